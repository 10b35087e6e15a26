#pragma once

#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <mutex>

// The narrow LED meter beside the visualisation: the output peak over 40 dB in LEDs, a red
// peak-hold bar, the limiter ceiling as a bright line and, at the right edge, a strip for the
// limiter's gain reduction and the remaining gain change. Message thread; its five values come
// through a mailbox that the visualisation's timer fills from the engine.
class PeakGRMeter : public LoudnessInterfaceObserver,
                    public LoudnessInterfaces<1, 1, 1, 0>,
                    public juce::Component,
                    public juce::SettableTooltipClient
{
public:
    // Output peak, peak hold, limiter ceiling, total gain change, limiter gain reduction (dB).
    using Values = std::array<float, 5>;
    static constexpr float infinity = std::numeric_limits<float>::infinity();
    static constexpr Values initialValues { -infinity, -infinity, -infinity, 0.0f, 0.0f };

    // Attaches itself to the hub (the editor); build it where the page is attached, never from
    // inside one of the hub's broadcasts.
    explicit PeakGRMeter (LoudnessInterfaceManager& hub);
    ~PeakGRMeter() override;

    // The five values as the engine publishes them now.
    static Values readEngine (const Loudness& engine);

    void writeMailbox (const Values& values);
    // Takes new values when there are any; repaints when one moved by 0.01 dB or more (a NaN
    // always counts as moved). True when it repainted.
    bool takeMailbox();
    const Values& getDisplayedValues() const noexcept { return displayed; }

    void paint (juce::Graphics& g) override;
    // A click clears the engine's peak hold.
    void mouseDown (const juce::MouseEvent& event) override;

private:
    LoudnessInterfaceManager& hub;
    std::mutex mailboxMutex;
    Values mailbox = initialValues;
    bool newValues = false;
    Values displayed = initialValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeakGRMeter)
};

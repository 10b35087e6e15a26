#pragma once

#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_loudness/metering/LoudnessInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class PluginAudioParameterState;
class PluginParams;

// The two-thumb sliders of the parameter pairs that are ranges (a minimum and a maximum float):
// the compression curve's source and target ranges in LUFS and in dBFS and the visualiser's
// loudness, delta and sample ranges. An edit reaches the store only as an ordered pair, written
// so that the store never holds it inverted, not even between its two writes; a disordered edit
// snaps the slider back. The sliders are children of the control surface that pages may place.
//
// Message thread, except the store notification (capture areas, capture mode only).
class LoudnessGuiRanges : public LoudnessInterfaceObserver,
                          public LoudnessInterfaces<1, 1, 1, 0>,
                          public PluginParamsListener
{
public:
    enum Slot : int
    {
        sourceLufs,
        targetLufs,
        sourceDbfs,
        targetDbfs,
        sourcePercentile, // no slider
        distribution,     // no slider
        visualLoudness,
        visualDelta,
        visualSample,
        slotCount
    };

    class RangeSlider : public juce::Slider
    {
    public:
        enum DragMode : int
        {
            dragNone = 0,
            dragMinimum = 1,
            dragUndecided = 2, // both thumbs on one pixel: the first move decides
            dragRange = 3,
            dragMaximum = 4
        };

        RangeSlider (juce::Component& controlSurface, int minimumIndex, int maximumIndex, float defaultMinimum,
                     float defaultMaximum);

        // The host range of the minimum's parameter, when the deliverable publishes it.
        void setRangeFromParameters (const PluginAudioParameterState& parameters);

        // Which part of the slider a press at x (whole pixels) takes.
        int hitTest (int x, bool ctrlOrShift) const;
        // Sets both ends without moving one past the other in between (asynchronous notification).
        void setRangeInOrder (double minimum, double maximum);

        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;

        const int minimumIndex, maximumIndex;
        const float defaultMinimum, defaultMaximum;

    private:
        bool isEditable() const;

        juce::Component& owner;
        int dragMode = dragNone;
        double minimumAtDown = 0.0, maximumAtDown = 0.0, valueAtDown = 0.0;
        bool ctrlHeld = false;
        int anchorX = 0, anchorY = 0;
    };

    explicit LoudnessGuiRanges (juce::Component& controlSurface);
    ~LoudnessGuiRanges() override;

    // Null for the slots without a slider.
    RangeSlider* getSlider (int slot) const { return sliders[(size_t) slot].get(); }

    void applyStyles();
    void setRangesFromParameters (const PluginAudioParameterState& parameters);

    // Re-seat the sliders after a store change (no notification).
    void updateFromFloat (int index, float value);
    void updateFromInt (int index, int value);

    // Whether a pair may be stored: the target ranges may have zero width, the others not.
    static bool isOrdered (int slot, float minimum, float maximum);

    void managerAttached (LoudnessInterfaceManager& manager) override;
    void managerDetached (LoudnessInterfaceManager& manager) override;
    void interfacesChanging() override;
    void interfacesChanged() override;

    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;

private:
    void storeEdit (int slot);
    void leaveEngine();

    std::array<std::unique_ptr<RangeSlider>, slotCount> sliders;
    PluginParams* listenedStore = nullptr;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiRanges)
};

#pragma once

#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"
#include "zarnit_loudness/metering/RollingValueHistory.h"
#include "zarnit_loudness/visualisation/LoudnessParameterDrag.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>
#include <vector>

// What the visualisation hands the guard meter each frame: the guard record of the channel the
// guard acts on most, and the guard's configuration.
struct GuardSnapshot
{
    RollingValueHistory record;
    int channel = -1;
    bool guardEnabled = false, tailEnabled = false, transientEnabled = false;
    bool acting = false;                 // a guard flag set and the action at least 0.05 dB
    float tailPercentile = 0.0f, transientPercentile = 100.0f;

    const RollingValueSample& latest() const noexcept { return record.latest; }
};

// The snapshot of a frame: the guard configuration (percentiles clamped to 0..100, swapped when
// both guards are on and out of order) and, for the current loudness type, the channel with the
// largest action (or level when no guard acts) with its latest step. The percentile ring of the
// record is left to the caller, which copies only what changed. Under the history lock;
// allocation-free.
void chooseGuardRecord (GuardSnapshot& snapshot, const RollingValueHistory* const* channelRecords, int channelCount,
                        int guardMode, float tailPercentile, float transientPercentile);

struct GuardRibbonEntry
{
    float intensity = 0.0f;
    bool used = false;
};
using GuardRibbon = std::vector<GuardRibbonEntry>;

// One entry per row (bottom first): every row the recent percentiles passed through, weighted
// by how recent the sample is (oldest 0, newest 1).
GuardRibbon buildGuardRibbon (const RollingValueHistory& record, bool guardEnabled, int rows);
bool ribbonEquals (const GuardRibbon& a, const GuardRibbon& b);

// The meter's geometry for a component of width w and height h.
struct GuardMeterLayout
{
    juce::Rectangle<float> meter, inner, column, track;
    juce::Rectangle<int> innerInt, columnInt;
    float handleWidth = 0, accentWidth = 0, meterCorner = 0, beadInset = 0, beadRadius = 0, handleLength = 0, handleHalfHeight = 0;
    int bottomRow = 0, topRow = 0, rows = 0;
    float pixelsPerPercent = 0;

    static GuardMeterLayout compute (float w, float h);
    bool hasInner() const noexcept { return ! innerInt.isEmpty(); }
    int percentileToRow (float percentile) const;
};

// The leveler's percentile guard as a small vertical meter: the rolling percentile scale (0 %
// at the bottom), a ribbon of recent percentiles, tinted guarded zones, the current percentile
// as a bead and two handles that drag or reset the tail and transient thresholds. Message thread,
// but for the mailbox, which the visualisation fills while it builds a frame.
class GuardMeter : public LoudnessInterfaceObserver,
                   public LoudnessInterfaces<1, 1, 1, 0>,
                   public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    // Shows or clears a handle's tooltip in the visualisation (text, position and area in the
    // meter's parent coordinates; an empty text clears).
    using MessageSink = std::function<void (const juce::String& text, juce::Point<float> position, juce::Rectangle<float> area)>;

    GuardMeter (LoudnessInterfaceManager& hub, MessageSink message);
    ~GuardMeter() override;

    // Render thread: the next snapshot, exchanged for the storage of one the meter no longer
    // needs, so that publishing allocates nothing once the rings have their size.
    void publish (GuardSnapshot& snapshot);
    // Takes a new snapshot and repaints when it moved beyond the meter's tolerances. True when it
    // repainted.
    bool update();

    const GuardSnapshot& getSnapshot() const noexcept { return current; }
    const GuardRibbon& getRibbon() const noexcept { return ribbon; }
    const GuardMeterLayout& getLayout() const noexcept { return layout; }
    // 0 none, 1 tail, 2 transient.
    int hitTestHandle (juce::Point<float> position) const;
    int getHoveredHandle() const noexcept { return hoveredHandle; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    static int parameterOf (int handle);
    bool isOffered (int handle) const;
    float getHandleValue (int handle) const;
    void setHandleValue (int handle, float value);
    int getHandleRow (int handle) const;
    // The handle a left-button press grabs; 0 for other buttons or none in reach.
    int handleUnderLeftButton (const juce::MouseEvent& event) const;
    void updateHover (juce::Point<float> position);
    void endDrag();

    LoudnessInterfaceManager& hub;
    MessageSink showMessage;
    std::mutex mailboxMutex;
    GuardSnapshot mailbox;
    bool mailboxNew = false;
    GuardSnapshot incoming;   // message thread: the snapshot taken from the mailbox
    GuardSnapshot current;
    GuardRibbon ribbon;
    GuardMeterLayout layout;
    bool dragging = false;
    int dragHandle = 0;
    juce::Point<float> dragStart;
    float dragStartValue = 0.0f;
    int hoveredHandle = 0;
    juce::Point<float> mousePosition { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
    LoudnessParameterDrag gesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardMeter)
};

#pragma once

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/metering/LoudnessInterfaces.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/engine/leveler/CorvalenTargetConfig.h"
#include "zarnit_loudness/metering/LoudnessWindowCopy.h"
#include "zarnit_loudness/visualisation/LoudnessAxisLabels.h"
#include "zarnit_loudness/visualisation/LoudnessAxisRanges.h"
#include "zarnit_loudness/visualisation/LoudnessToleranceZone.h"
#include "zarnit_loudness/visualisation/LoudnessHover.h"
#include "zarnit_loudness/visualisation/LoudnessHistoryTrace.h"
#include "zarnit_loudness/visualisation/LoudnessPanelLayout.h"
#include "zarnit_loudness/visualisation/LoudnessRangeSmoothing.h"
#include "zarnit_loudness/visualisation/GuardMeter.h"
#include "zarnit_loudness/visualisation/LoudnessDetectorEqPanel.h"
#include "zarnit_loudness/visualisation/LoudnessThresholds.h"
#include "zarnit_loudness/visualisation/LoudnessTransferPanel.h"
#include "zarnit_loudness/visualisation/PeakGRMeter.h"

#include "zarnit_common/dsp/PluginRingStorage.h"
#include "zarnit_common/gui/PluginFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

class Loudness;
class PluginLookAndFeelManager;

// The editor's measurement display: histograms and scrolling loudness traces of source, target
// and output, with status and statistics texts. A component the page places, and a renderer of
// the editor's frame: the message thread positions it and asks for frames every 16 ms; the
// render thread builds each frame from copies of the engine's histories and histograms, taken
// under the engine's history and snapshot locks and released before anything is drawn. The
// copies are kept between frames and only what changed is copied, so that the audio thread, which
// takes the history lock every block, never waits for work that grows with the history.
// It follows the editor's interface set as an observer of the editor's hub and joins the
// listener list of the engine the set names.
// juce::Component is the first base, so that the component and the object share one address.
class LoudnessVisualizationComponent : public juce::Component,
                                       public LoudnessInterfaceObserver,
                                       public LoudnessInterfaces<1, 1, 1, 0>,
                                       public LoudnessListener,
                                       public LoudnessVisualizationComponentDetectorEQFeature,
                                       public LoudnessAudioProcessorEditor::Renderer,
                                       private juce::Timer
{
public:
    static constexpr const char* componentName = "LoudnessVisualizationComponent";

    // Attaches to the editor's hub and registers as a renderer of the editor. Build it where the
    // page is attached, never from an observer callback of the editor's hub (that hub's broadcast
    // holds the observer list).
    explicit LoudnessVisualizationComponent (LoudnessAudioProcessorEditor& editor);
    ~LoudnessVisualizationComponent() override;

    // LoudnessInterfaceHolder / LoudnessInterfaceObserver (message thread): leave the old
    // engine's listener list before the set changes and on detach, join the new one's after it
    // changed; the frames' pointers follow (see engine below).
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager& manager) override;

    void resized() override;
    void moved() override { setVisualizationBounds (visualisationBounds); }
    // The mouse goes to the thresholds, which also keep the position the layers' hover tests
    // and read-outs follow.
    void mouseMove (const juce::MouseEvent& event) override { thresholds.mouseMove (event); }
    void mouseExit (const juce::MouseEvent& event) override { thresholds.mouseExit (event); }
    void mouseDown (const juce::MouseEvent& event) override { thresholds.mouseDown (event); }
    void mouseDrag (const juce::MouseEvent& event) override { thresholds.mouseDrag (event); }
    void mouseUp (const juce::MouseEvent& event) override { thresholds.mouseUp (event); }
    void mouseDoubleClick (const juce::MouseEvent& event) override { thresholds.mouseDoubleClick (event); }
    // Only when the editor's OpenGL path is unusable: the error box in place of the picture.
    void paint (juce::Graphics& g) override;
    // The drawing area inside the component (the whole component by default).
    void setVisualizationBounds (juce::Rectangle<float> bounds);
    // Back to the whole component but for the visible meters at its right edge.
    void resetVisualizationBounds() { resized(); }

    // Renderer (render thread).
    void drawRasterFX (GLuint meterTexture, GLuint traceTexture) override;
    void swapDrawLists() override;
    void paintOverlay (juce::Graphics& g) override;
    // Draws the last painted overlay image over the bound frame buffer (no pass of the frame calls
    // it; the editor composites the overlay itself).
    void drawOverlay() override;
    void contextClosing() override;
    void setText (const std::string& text) override;

    // Work for the end of the frame being built (render thread, inside drawRasterFX): GL calls
    // run by swapDrawLists, 2-D calls by paintOverlay with its graphics context, each in queue
    // order. A call captures at most a pointer and an index, which std::function keeps in its
    // own storage, so a warmed-up frame queues without allocating; data a call needs goes in a
    // per-frame list of its owner.
    template <typename Call>
    void deferGlCall (Call&& call)
    {
        static_assert (fitsDeferredStorage<Call>(), "a deferred call captures a pointer and an index at most");
        deferredGlCalls.emplace_back (std::forward<Call> (call));
    }
    template <typename Call>
    void deferOverlayCall (Call&& call)
    {
        static_assert (fitsDeferredStorage<Call>(), "a deferred call captures a pointer and an index at most");
        deferredOverlayCalls.emplace_back (std::forward<Call> (call));
    }

    // A text anchored at a point (component coordinates), such as a drag tooltip, shown in place
    // of the hover read-outs; an empty text or a non-finite point clears it. Any thread.
    void setMessage (const juce::String& text, juce::Point<float> position, juce::Rectangle<float> area);
    void clearMessage();

    // Forgets the all-time maximum and minimum of every history series (the peak lines), under
    // the engine's history lock. Message thread.
    void resetHistoryPeaks();

    // Whether thresholds can be shown and edited: not in milk mode or while a file loads; then
    // while "showThresholds" is on or a float parameter was just touched. Any thread.
    bool areThresholdsInteractive() const;

    // How visible the thresholds are now (1 while shown, a fade around a touched float
    // parameter, else 0). Any thread; reads the engine's context without writing it.
    float getThresholdFade() const;

    // What the last frame showed, for tests and read-outs (under the text mutex).
    juce::StringArray getPublishedStatusLines() const;
    juce::StringArray getPublishedStatisticsLines() const;
    int getCachedTraceCount() const;
    // Render thread (tests run it between frames): the zone band last drawn under a histogram (trace false) or a trace of a
    // measurement, in render coordinates; the value range of a panel's axis as the layers map it
    // (margins included). Any thread: the longest holds of the history lock by the last frame, in
    // microseconds of the clock and of the render thread's own processor time (which leaves out
    // the time the thread was not running): those that copied what the frame draws, and those
    // that applied the history's due entries or noted the storage they write (whose cost is the
    // history's own).
    struct ZoneBand
    {
        LoudnessToleranceZone zone;
        juce::Rectangle<float> strip;   // render coordinates
        float lower = 0.0f, upper = 0.0f;   // along the value axis
        bool alongX = false;
    };
    ZoneBand getLastZoneBand (bool trace, int measurementType) const noexcept { return lastBands[trace ? 1 : 0][(size_t) measurementType & 3]; }
    std::pair<float, float> getAxisRange (int measurementType) const;
    struct HistoryHolds
    {
        double copyClock = 0.0, copyCpu = 0.0, entriesClock = 0.0, entriesCpu = 0.0;
    };
    HistoryHolds getLastFrameHistoryHolds() const;
    PeakGRMeter& getPeakMeter() noexcept { return peakMeter; }
    GuardMeter& getGuardMeter() noexcept { return guardMeter; }
    LoudnessThresholds& getThresholds() noexcept { return thresholds; }
    // The read-out box's text of the last frame: the message, else the hover lines.
    juce::String getPublishedReadOut() const;
    // Render thread (tests run it between frames): the axis records of the last frame, the label
    // image's signature and how often the label image was painted.
    const std::vector<LoudnessAxisRecord>& getAxisRecords() const noexcept { return axisRecords; }
    uint64_t getOverlaySignature() const noexcept { return overlaySignature; }
    int getOverlayRepaintCount() const noexcept { return overlayRepaints; }

private:
    friend class LoudnessThresholds;
    using HistoryKey = std::tuple<int, int, bool, bool, int>;   // channel, measurement, delta, companion, loudness type

    using SeriesKey = std::tuple<int, int, bool, bool>;   // channel, measurement, delta, companion
    using HistogramKey = std::tuple<int, int, bool>;       // channel, measurement, delta

    // A history series as the frames follow it: a copy of its window kept between frames, to
    // which each frame adds what the window gained, and the window's totals.
    struct SeriesCopy
    {
        LoudnessWindowCopy values;
        uint64_t pushes = 0;
        float allTimeMax = 0.0f, allTimeMin = 0.0f;
        bool present = false;
        uint64_t lastUse = 0;
    };

    // The buckets of one histogram layer over the value range the frame shows (the buckets
    // outside it are never read), reused between frames.
    struct HistogramSpan
    {
        std::vector<float> counts;
        int firstBucket = 0;
        bool present = false;
    };

    struct ChannelRead
    {
        float bandGain = 0.0f;        // the guard record's lower gain
        bool bandFlag = false;        // its third flag
        LoudnessThresholdRangeRecord record;
    };

    struct FrameCopy
    {
        std::map<SeriesKey, SeriesCopy> series;
        std::map<HistogramKey, HistogramSpan> liveHistograms, storedSnapshots;
        std::vector<ChannelRead> channels;
        std::vector<const RollingValueHistory*> guardRecords;
        std::vector<LoudnessWindowCopy> guardPercentiles;   // per channel
        std::vector<float> captureBuckets;                   // a whole histogram, for a pending capture
        LoudnessAxisRangeInputs ranges;
        float firstValue = 0.0f, bucketsPerDb = 1.0f;
        float deltaFirstValue = 0.0f, deltaBucketsPerDb = 1.0f;
        int bucketCount = 0;
        double elapsedSamples = 0.0;                          // since the history's last entry
    };

    void timerCallback() override;
    void copyFrameData (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    // Under the history lock (and, for histograms and snapshots, the snapshot lock after it), in
    // the order the frame needs them.
    void copyChannelsAndGuard (Loudness& engine, int loudnessType, FrameCopy& copy);
    void copySeries (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    void copyPercentiles (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    void copyHistograms (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    void completePendingCaptures (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    // Off the lock, then in holds of bounded work: the series copies made afresh.
    void finishSeriesCopies (Loudness& engine, int loudnessType, FrameCopy& copy);
    void publishGuard (Loudness& engine, FrameCopy& copy);
    struct HoldStart
    {
        std::chrono::steady_clock::time_point clock;
        double cpu;
    };
    static HoldStart startHistoryHold();
    void noteHistoryHold (const HoldStart& start, bool entries);
    // Notes a hold of the history lock from its construction to the end of its scope: declared
    // after the locks, it counts the time they are owned, not the wait for them.
    struct HoldEnd
    {
        HoldEnd (LoudnessVisualizationComponent& o, bool appliesEntries) : owner (o), entries (appliesEntries), start (startHistoryHold()) {}
        ~HoldEnd() { owner.noteHistoryHold (start, entries); }
        HoldEnd (const HoldEnd&) = delete;
        HoldEnd& operator= (const HoldEnd&) = delete;

        LoudnessVisualizationComponent& owner;
        bool entries;
        HoldStart start;
    };
    void prepareRangeInputs (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    std::pair<float, float> rangeFor (int measurementType, bool delta) const;
    LoudnessToleranceZone zoneFor (const LoudnessPanelLayer& layer, bool delta) const;
    void applyZone (LoudnessRasterQuad& quad, const LoudnessPanelLayer& layer, bool delta, bool vertical, float lo, float hi, bool trace);
    void drawHistory (const LoudnessPanelLayer& layer, FrameCopy& copy, bool delta, int loudnessType, bool vertical,
                      juce::Colour colour, float bucketSize);
    void drawHistogram (const LoudnessPanelLayer& layer, const FrameCopy& copy, bool delta, bool vertical, juce::Colour colour,
                        float bucketSize);
    // Frame geometry, taken once per frame from what the message thread published.
    struct FrameGeometry
    {
        juce::Rectangle<float> bounds;           // drawing area, component coordinates
        juce::Point<float> origin;               // the component's top left in the editor
        float scaleX = 1.0f, scaleY = 1.0f;      // frame-buffer pixels per editor pixel
        float frameBufferHeight = 0.0f;
    };
    FrameGeometry readGeometry() const;
    juce::Rectangle<float> toRender (juce::Rectangle<float> componentRect) const;
    juce::Rectangle<float> toComponent (juce::Rectangle<float> renderRect) const;
    // The hover test of a layer's element (render coordinates); on a hit it takes the frame and
    // crosshair of the element.
    bool isHovered (juce::Rectangle<float> element, juce::Rectangle<float> panel, int mode);
    void addHoverLine (const juce::String& line);
    // The read-out line of a hovered element, added when swapDrawLists runs the frame's GL calls.
    void queueHoverLine (juce::String line);
    template <typename Call>
    static constexpr bool fitsDeferredStorage()
    {
        using Stored = std::decay_t<Call>;
        return std::is_trivially_copyable_v<Stored> && sizeof (Stored) <= 2 * sizeof (void*);
    }
    // Points the frames at the set's engine, manager and processor (null: frames draw nothing),
    // under the editor's renderer-list mutex. Message thread.
    void publishFrameInterfaces (bool fromSet);
    juce::String measurementName (int measurementType, bool delta) const;
    juce::String channelPrefix (int channel, int loudnessType) const;
    // The detector EQ's response in its side panel (render coordinates).
    void renderDetectorEQ (juce::Rectangle<float> panel, bool vertical, float bucketSize);
    // The leveler's static curve over the shared axis range in its side panel (render coordinates).
    void renderTransferFunction (juce::Rectangle<float> panel, bool vertical, float bucketSize, int loudnessType);
    void drawPeakLine (const LoudnessPanelLayer& layer, float position, juce::Colour colour, bool vertical);
    uint64_t computeOverlaySignature() const;
    void paintAxisImage();

    LoudnessAudioProcessorEditor& editor;
    // What frames read of the interface set. The hub changes the set on the message thread while
    // the render thread may be building a frame; these copies change only under the editor's
    // renderer-list mutex, which every renderer operation runs under. So a change waits for the
    // frame in progress, a frame never sees half a change, and once interfacesChanged returned no
    // frame uses the old engine any more (its owner lets it go only after the change). The
    // message thread, the only writer, reads them without the lock.
    Loudness* engine = nullptr;
    PluginLookAndFeelManager* manager = nullptr;
    LoudnessAudioProcessor* processor = nullptr;

    juce::Rectangle<float> visualisationBounds;
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 };
    std::array<float, 4> publishedBounds {};   // under textMutex: the render thread's copy of the bounds
    juce::Point<float> publishedOrigin;         // under textMutex
    std::atomic<float> mouseX { std::numeric_limits<float>::infinity() }, mouseY { std::numeric_limits<float>::infinity() };
    std::atomic<bool> labelImageStale { true };   // resize and bounds invalidate the label image
    std::atomic<bool> thresholdDragging { false };  // holds the displayed ranges still

    // Render thread only (the interface hooks reset the caches and queues under the renderer-list
    // mutex).
    LoudnessAxisRangeState ranges;
    uint64_t frameCounter = 0;
    std::map<HistoryKey, LoudnessHistoryTrace> traces;
    std::vector<std::function<void()>> deferredGlCalls;
    std::vector<std::function<void (juce::Graphics&)>> deferredOverlayCalls;
    std::vector<juce::String> deferredHoverLines;   // the lines the queued GL calls add
    struct RowBuffers
    {
        std::vector<float> rows;     // four floats per bucket, as the editor's trace buffer takes them
        std::vector<float> values;   // a histogram layer's resampled buckets
    };
    RowBuffers& nextRowBuffers();
    std::vector<RowBuffers> rowBuffers;
    size_t rowBuffersUsed = 0;
    std::array<std::array<ZoneBand, 4>, 2> lastBands;
    std::vector<LevelerLearnedRange> learnedWindows;
    LevelerLearnedRange learnedOverall;
    GuardSnapshot guardSnapshot;
    // Written by frames, read by measurements: copies, then entries, clock then processor time.
    std::array<std::atomic<double>, 4> longestHolds {};
    // The storage the frame's entries write first, noted under the lock and prefaulted off it.
    PluginRingPrefault prefault;
    float histogramScale = 0.0f;
    juce::StringArray statusLines, statisticsLines, hoverLines;
    FrameCopy frameCopy;
    FrameGeometry geometry;
    DetectorEqCurve detectorEqCurve;
    LevelerStaticCurve levelerCurve;              // refreshed from the engine every frame it can be
    TransferFunctionCurve transferCurve;
    std::vector<juce::String> frameChannelNames;
    juce::Point<float> frameMouse;                // frame-buffer pixels, y down; inf: none
    std::optional<LoudnessHoverHit> hover;        // frame-buffer pixels, y down
    juce::Rectangle<float> labelAnchor;           // the hovered band (component): read-outs avoid it
    std::vector<LoudnessAxisRecord> axisRecords, previousAxisRecords;
    LoudnessAxisSwitches axisSwitches;
    LoudnessLabelMetrics labelMetrics;
    // The render thread's own typeface: a face's glyphs load lazily without a lock, so no face the
    // message thread draws with is drawn with here. Made with the component (on the message
    // thread, where the other faces are made: making faces shares the font library), used by
    // frames only.
    juce::Font labelFont { createMonospaceFont (13.0f) };
    juce::Image labelImage;
    uint64_t overlaySignature = 0;
    int overlayRepaints = 0;

    mutable std::mutex textMutex;
    std::string freeText;
    juce::StringArray publishedStatus, publishedStatistics;
    juce::String publishedReadOut;
    juce::Point<float> publishedReadOutAnchor;   // component coordinates; inf: the mouse
    juce::Rectangle<float> publishedAvoid;
    std::vector<juce::String> channelNames;     // refreshed by the timer
    juce::String message;
    juce::Point<float> messagePosition { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
    juce::Rectangle<float> messageArea;

    LoudnessThresholds thresholds { *this };
    LoudnessThresholdOverlayComponent overlay;
    GuardMeter guardMeter;
    PeakGRMeter peakMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};

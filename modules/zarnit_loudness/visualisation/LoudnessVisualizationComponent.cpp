#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/visualisation/LoudnessOverlaySignature.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/LoudnessContext.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/visualisation/LoudnessHistogramBars.h"
#include "zarnit_loudness/visualisation/LoudnessThresholdFade.h"
#include "zarnit_loudness/visualisation/LoudnessTickStep.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationTexts.h"

#include <chrono>
#include <ctime>

namespace
{
    bool isPeakKind (int loudnessType) { return loudnessType == 3 || loudnessType == 4 || loudnessType == 8 || loudnessType == 9; }
    bool isPerChannelType (int loudnessType) { return (loudnessType >= 0 && loudnessType <= 4) || loudnessType == 10; }
    bool isDeltaRasterType (int rasterType) { return rasterType == 2 || rasterType == 4 || rasterType == 6; }

    constexpr float infinity = std::numeric_limits<float>::infinity();

    double threadCpuMicroseconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1e6 + (double) t.tv_nsec / 1e3;
    }

    // Values a hold of the history lock copies at most: a series copied whole (new to the
    // frames, or its window replaced) is copied in holds of this many values.
    constexpr int seriesCopyBudget = 4096;
    // How long a hold of the lock applies due entries at most; the cost of an entry grows with
    // what it moves in the windows, so the budget is time, checked every few entries.
    constexpr std::chrono::microseconds entryHold { 10 };
    constexpr int entriesPerCheck = 1;

    // Under the history lock: applies due entries for about entryHold, or until a block waits for
    // the lock (one at least, so that a block kept waiting elsewhere cannot stall the frames);
    // true when some are left.
    bool applyDueEntriesBriefly (Loudness& e)
    {
        const auto end = std::chrono::steady_clock::now() + entryHold;
        bool more = e.history.applyDueEntries (entriesPerCheck);
        while (more && std::chrono::steady_clock::now() < end && e.processWaitingForLocks.load() == 0)
            more = e.history.applyDueEntries (entriesPerCheck);
        return more;
    }
    // Window sets a hold of the lock notes for prefaulting.
    constexpr int prefaultSetsPerHold = 8;
    // Holds a frame spends at most on such copies or entries; what is left waits for the next
    // frame.
    constexpr int maxCopyRounds = 1024;

    // The sidechain's window of a channel, when the history keeps one for the loudness type.
    const LoudnessRunningWindow* companionRecord (const LoudnessHistory& history, int channel, int loudnessType)
    {
        const auto* companion = history.getCompanion();
        if (companion == nullptr || loudnessType < 0 || loudnessType >= (int) companion->windows.size()
            || ! companion->typeFlags[(size_t) loudnessType])
            return nullptr;
        const auto& windows = companion->windows[(size_t) loudnessType];
        return channel >= 0 && channel < windows.getChannelCount() ? &windows.channels[(size_t) channel] : nullptr;
    }

    std::pair<float, float> withMargin (std::pair<float, float> r)
    {
        const float w = r.second - r.first;
        return { r.first - 0.1f * w, std::max (r.second + 0.1f * w, r.first - 0.1f * w) };
    }
}

LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessAudioProcessorEditor& e)
    : LoudnessInterfaceObserver (componentName), editor (e),
      guardMeter (e, [this] (const juce::String& text, juce::Point<float> position, juce::Rectangle<float> area)
                  { text.isEmpty() ? clearMessage() : setMessage (text, position, area); }),
      peakMeter (e)
{
    overlay.target = this;
    overlay.hitTestCallback = [this] (juce::Point<float> p) { return thresholds.findHitRegion (p).has_value(); };
    overlay.onMouseDown = [this] (const juce::MouseEvent& e) { thresholds.mouseDown (e); };
    overlay.onMouseDrag = [this] (const juce::MouseEvent& e) { thresholds.mouseDrag (e); };
    overlay.onMouseUp = [this] (const juce::MouseEvent& e) { thresholds.mouseUp (e); };
    overlay.onMouseDoubleClick = [this] (const juce::MouseEvent& e) { thresholds.mouseDoubleClick (e); };
    overlay.onMouseMove = [this] (const juce::MouseEvent& e)
    {
        thresholds.mouseMove (e);
        overlay.setMouseCursor (getMouseCursor());
    };
    overlay.onMouseExit = [this] (const juce::MouseEvent& e)
    {
        thresholds.mouseExit (e);
        setMouseCursor (juce::MouseCursor::NormalCursor);
    };
    addChildComponent (guardMeter);
    addChildComponent (peakMeter);
    addAndMakeVisible (overlay);
    overlay.toFront (false);
    setName (componentName);
    setComponentID (componentName);
    // The frame shows through: this component paints nothing itself.
    setOpaque (false);
    // The mouse drives the hover read-outs and the thresholds; the meters take their own clicks.
    setInterceptsMouseClicks (true, true);
    // The frame's queues reach their working size once; after that clearing keeps it.
    deferredGlCalls.reserve (64);
    deferredOverlayCalls.reserve (16);
    deferredHoverLines.reserve (32);
    editor.attachObserver (*this);
    editor.addRenderer (this);
    startTimer (16);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    // Under the renderer-list mutex: no frame runs on a half-destroyed component.
    editor.removeRenderer (this);
    editor.detachObserver (*this);
}

void LoudnessVisualizationComponent::interfacesChanging()
{
    if (auto* old = getEngine())
        old->removeListener (this);
}

void LoudnessVisualizationComponent::interfacesChanged()
{
    publishFrameInterfaces (true);
    if (auto* current = getEngine())
        current->addListener (this);
}

void LoudnessVisualizationComponent::managerDetached (LoudnessInterfaceManager&)
{
    if (auto* old = getEngine())
        old->removeListener (this);
    publishFrameInterfaces (false);
}

void LoudnessVisualizationComponent::publishFrameInterfaces (bool fromSet)
{
    auto* newEngine = fromSet ? getEngine() : nullptr;
    auto* newManager = fromSet ? getLookAndFeelManager() : nullptr;
    auto* newProcessor = fromSet ? getProcessor() : nullptr;
    if (newEngine == engine && newManager == manager && newProcessor == processor)
        return;
    const auto lock = editor.lockRenderers();
    engine = newEngine;
    manager = newManager;
    processor = newProcessor;
    // Another engine's data: its traces start afresh and its first ranges are not animated; a
    // frame half built from the old pointers does not finish its queued work with the new ones.
    traces.clear();
    frameCopy.series.clear();
    ranges.previousMs = -1.0;
    deferredGlCalls.clear();
    deferredOverlayCalls.clear();
    deferredHoverLines.clear();
    labelImageStale = true;
}

void LoudnessVisualizationComponent::timerCallback()
{
    // Channel names change with the host's layout on the message thread; frames read a copy.
    if (engine != nullptr)
    {
        std::vector<juce::String> names ((size_t) std::max (0, engine->getPreparedInputCount()));
        for (size_t i = 0; i < names.size(); ++i)
            names[i] = engine->getChannelName ((int) i);
        const std::scoped_lock lock (textMutex);
        channelNames.swap (names);
    }
    if (engine != nullptr)
    {
        const bool peakShown = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER);
        const bool guardShown = engine->getInt (PLUGIN_PARAM_INT_GUARD_MODE) != 0;
        if (peakShown != peakMeter.isVisible() || guardShown != guardMeter.isVisible())
        {
            peakMeter.setVisible (peakShown);
            guardMeter.setVisible (guardShown);
            resized();
        }
        peakMeter.writeMailbox (PeakGRMeter::readEngine (*engine));
        peakMeter.takeMailbox();
        guardMeter.update();
    }
    if (editor.getOpenGLContext().isAttached())
        editor.getOpenGLContext().triggerRepaint();
}

void LoudnessVisualizationComponent::resized()
{
    // The meters run down the right edge, the LED meter outermost; the drawing area ends where
    // the visible ones begin, so that the axis labels stay clear of them.
    auto area = getLocalBounds();
    overlay.setBounds (area);
    if (peakMeter.isVisible())
        peakMeter.setBounds (area.removeFromRight (18).reduced (2, 4));
    if (guardMeter.isVisible())
        guardMeter.setBounds (area.removeFromRight (28).reduced (0, 4));
    setVisualizationBounds (area.toFloat());
}

bool LoudnessVisualizationComponent::areThresholdsInteractive() const
{
    if (engine == nullptr || engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
        return false;
    if (processor != nullptr && processor->getAudioFileObject().getState() == AUDIO_FILE_STATE_LOADING)
        return false;
    const auto context = engine->readParamContext();
    return engine->getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS)
           || (context.kind == PARAM_CONTEXT_FLOAT && context.index >= 0 && engine->getTimeMs() < context.endMs);
}

void LoudnessVisualizationComponent::setMessage (const juce::String& text, juce::Point<float> position,
                                                 juce::Rectangle<float> area)
{
    if (text.isEmpty() || ! std::isfinite (position.x) || ! std::isfinite (position.y))
        return clearMessage();
    const std::scoped_lock lock (textMutex);
    message = text;
    messagePosition = position;
    messageArea = area;
}

void LoudnessVisualizationComponent::clearMessage()
{
    const std::scoped_lock lock (textMutex);
    message.clear();
    messagePosition = { infinity, infinity };
    messageArea = {};
}

void LoudnessVisualizationComponent::resetHistoryPeaks()
{
    if (engine == nullptr)
        return;
    const std::lock_guard<PluginPriorityMutex> lock (engine->historyLock);
    const int channels = std::max (1, engine->getPreparedInputCount());
    const auto reset = [] (LoudnessRunningWindow* record)
    {
        if (record != nullptr)
        {
            record->allTimeMax = -infinity;
            record->allTimeMin = infinity;
        }
    };
    for (int channel = 0; channel < channels; ++channel)
        for (int type = 0; type < 12; ++type)
        {
            for (int m = 0; m < 4; ++m)
                reset (engine->history.getHistoryRecord (channel, type, m, false));
            for (int m : { MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT })
                reset (engine->history.getHistoryRecord (channel, type, m, true));
        }
}

void LoudnessVisualizationComponent::paint (juce::Graphics& g)
{
    if (editor.isOpenGLUsable() || manager == nullptr)
        return;
    const auto text = manager->getEffectiveColour (THEME_COLOUR_OUTPUT);
    const juce::String message ("Error: Incompatible OpenGL. Unable to draw visualization");
    const auto font = manager->getSecondaryFont (13.0f);
    const float w = font.getStringWidthFloat (message) + 10.0f, h = font.getHeight() + 9.0f;
    const auto box = juce::Rectangle<float> (w, h).withCentre (visualisationBounds.getCentre());
    g.setColour (manager->getEffectiveColour (THEME_COLOUR_NORMAL).withMultipliedAlpha (0.95f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (text);
    g.drawRoundedRectangle (box, 8.0f, 1.0f);
    g.setColour (juce::Colour::fromHSV (0.0f, text.getSaturation(), text.getBrightness(), text.getFloatAlpha()));
    g.setFont (font);
    g.drawText (message, box.reduced (5.0f, 4.0f), juce::Justification::centredLeft, false);
}

void LoudnessVisualizationComponent::setVisualizationBounds (juce::Rectangle<float> bounds)
{
    visualisationBounds = bounds;
    componentWidth = getWidth();
    componentHeight = getHeight();
    {
        const std::scoped_lock lock (textMutex);
        publishedBounds = { bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight() };
        publishedOrigin = editor.getLocalPoint (this, juce::Point<float>());
    }
    labelImageStale = true;
    // The shaders frame the drawing area: frame-buffer pixels, y from the top.
    const auto scale = (float) editor.getOpenGLContext().getRenderingScale();
    const auto inEditor = editor.getLocalArea (this, bounds);
    editor.publishViewport (inEditor * scale, inEditor.getCentre() * scale);
}

LoudnessVisualizationComponent::FrameGeometry LoudnessVisualizationComponent::readGeometry() const
{
    FrameGeometry g;
    {
        const std::scoped_lock lock (textMutex);
        g.bounds = { publishedBounds[0], publishedBounds[1], publishedBounds[2], publishedBounds[3] };
        g.origin = publishedOrigin;
    }
    auto& frame = editor.getFrameResources();
    g.scaleX = (float) frame.frameBufferWidth / (float) std::max (1, frame.geometry.width.load());
    g.scaleY = (float) frame.frameBufferHeight / (float) std::max (1, frame.geometry.height.load());
    g.frameBufferHeight = (float) frame.frameBufferHeight;
    return g;
}

juce::Rectangle<float> LoudnessVisualizationComponent::toRender (juce::Rectangle<float> r) const
{
    const auto& g = geometry;
    return { (g.origin.x + r.getX()) * g.scaleX, g.frameBufferHeight - (g.origin.y + r.getBottom()) * g.scaleY,
             r.getWidth() * g.scaleX, r.getHeight() * g.scaleY };
}

juce::Rectangle<float> LoudnessVisualizationComponent::toComponent (juce::Rectangle<float> r) const
{
    const auto& g = geometry;
    const float w = r.getWidth() / g.scaleX, h = r.getHeight() / g.scaleY;
    return { r.getX() / g.scaleX - g.origin.x, (g.frameBufferHeight - r.getBottom()) / g.scaleY - g.origin.y, w, h };
}

bool LoudnessVisualizationComponent::isHovered (juce::Rectangle<float> element, juce::Rectangle<float> panel, int mode)
{
    // Render rectangles grow upwards; the hover test works with y down like the mouse.
    const auto flip = [this] (juce::Rectangle<float> r)
    { return juce::Rectangle<float> (r.getX(), geometry.frameBufferHeight - r.getBottom(), r.getWidth(), r.getHeight()); };
    auto hit = testHover (frameMouse, flip (element), flip (panel), mode);
    if (! hit)
        return false;
    hover = hit;
    return true;
}

void LoudnessVisualizationComponent::addHoverLine (const juce::String& line)
{
    if (line.isNotEmpty())
        hoverLines.addIfNotAlreadyThere (line);
}

void LoudnessVisualizationComponent::queueHoverLine (juce::String line)
{
    deferredHoverLines.push_back (std::move (line));
    deferGlCall ([this, index = deferredHoverLines.size() - 1] { addHoverLine (deferredHoverLines[index]); });
}

juce::String LoudnessVisualizationComponent::measurementName (int m, bool delta) const
{
    const juce::String name = m == MEASUREMENT_TYPE_SOURCE ? "source" : m == MEASUREMENT_TYPE_TARGET ? "target" : "output";
    return delta ? name + " - source" : name;
}

juce::String LoudnessVisualizationComponent::channelPrefix (int channel, int loudnessType) const
{
    if (! isPerChannelType (loudnessType) || engine == nullptr)
        return {};
    const auto& name = (size_t) channel < frameChannelNames.size() ? frameChannelNames[(size_t) channel] : juce::String();
    return name.isEmpty() ? juce::String() : name + " ";
}

void LoudnessVisualizationComponent::copyFrameData (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType,
                                                    FrameCopy& copy)
{
    // Storage first, off the locks: what this frame copies into has its size before they are taken.
    const int channels = std::max (1, e.getPreparedInputCount());
    copy.channels.resize ((size_t) channels);
    copy.guardRecords.reserve ((size_t) channels);
    copy.guardPercentiles.resize ((size_t) channels);
    for (auto& percentiles : copy.guardPercentiles)
        percentiles.reserve();
    // Entries for what this frame draws exist before the locks are taken (making one allocates).
    for (const auto& panel : layout.panels)
        for (const auto& layer : panel.layers)
        {
            const bool delta = layer.rasterKind == 2 || layer.rasterKind == 4;
            if (layer.rasterKind >= 3)
                copy.series.try_emplace ({ layer.channel, layer.measurementType, delta, layer.companion });
            else
            {
                copy.liveHistograms.try_emplace ({ layer.channel, layer.measurementType, delta });
                copy.storedSnapshots.try_emplace ({ layer.channel, layer.measurementType, delta });
            }
        }
    for (auto& [key, series] : copy.series)
        series.values.reserve();
    const size_t buckets = (size_t) std::max (copy.bucketCount, 1);
    copy.captureBuckets.reserve (buckets);
    for (auto* spans : { &copy.liveHistograms, &copy.storedSnapshots })
        for (auto& [key, span] : *spans)
            span.counts.reserve (buckets);
    learnedWindows.resize ((size_t) channels);
    // The learned windows live under the context lock, which is taken before the history lock;
    // while a block holds it the frame keeps the windows it read last.
    e.readLearnedSourceWindows (learnedWindows.data(), channels, learnedOverall);

    for (auto& hold : longestHolds)
        hold = 0.0;
    // The storage that the entries below write first is made resident before, a few window sets
    // a hold: its page faults would otherwise be taken under the lock.
    for (int set = 0; set >= 0;)
    {
        {
            const auto historyLock = e.lockHistoryAfterWaitingBlocks();
            const HoldEnd held { *this, true };
            set = e.history.notePrefault (prefault, set, prefaultSetsPerHold);
        }
        prefault.prefault();
    }
    // The entries that came due since the last frame, in holds of bounded work: the more time
    // passed, the more holds, none longer than the others. Those due only after the last of them
    // wait for the next frame.
    for (int round = 0; round < maxCopyRounds; ++round)
    {
        bool more = false;
        {
            const auto historyLock = e.lockHistoryAfterWaitingBlocks();
            const HoldEnd held { *this, true };
            more = applyDueEntriesBriefly (e);
        }
        if (! more)
            break;
    }

    {
        const auto historyLock = e.lockHistoryAfterWaitingBlocks();
        const HoldEnd held { *this, false };
        copy.elapsedSamples = e.history.getSamplesSinceLastEntry();
        copyChannelsAndGuard (e, loudnessType, copy);
        copySeries (e, layout, loudnessType, copy);
    }
    // The percentile windows in a hold of their own: each is a search down a histogram's tree.
    {
        const auto historyLock = e.lockHistoryAfterWaitingBlocks();
        const HoldEnd held { *this, false };
        copyPercentiles (e, layout, loudnessType, copy);
    }
    // The ranges follow from what was just read; the histogram layers need only the buckets
    // inside them, each layer's in a hold of its own.
    prepareRangeInputs (e, layout, loudnessType, copy);
    updateAxisRanges (ranges, copy.ranges, e.getTimeMs(),
                      [this] (float lo, float hi) { return tickStepFor (previousAxisRecords, lo, hi, labelMetrics); });
    copyHistograms (e, layout, loudnessType, copy);
    completePendingCaptures (e, layout, loudnessType, copy);
    finishSeriesCopies (e, loudnessType, copy);
    publishGuard (e, copy);
}

LoudnessVisualizationComponent::HoldStart LoudnessVisualizationComponent::startHistoryHold()
{
    return { std::chrono::steady_clock::now(), threadCpuMicroseconds() };
}

void LoudnessVisualizationComponent::noteHistoryHold (const HoldStart& start, bool entries)
{
    const std::chrono::duration<double, std::micro> held = std::chrono::steady_clock::now() - start.clock;
    auto& clock = longestHolds[entries ? 2 : 0];
    auto& cpu = longestHolds[entries ? 3 : 1];
    clock = std::max (clock.load(), held.count());
    cpu = std::max (cpu.load(), threadCpuMicroseconds() - start.cpu);
}

LoudnessVisualizationComponent::HistoryHolds LoudnessVisualizationComponent::getLastFrameHistoryHolds() const
{
    return { longestHolds[0].load(), longestHolds[1].load(), longestHolds[2].load(), longestHolds[3].load() };
}

void LoudnessVisualizationComponent::copyChannelsAndGuard (Loudness& e, int loudnessType, FrameCopy& copy)
{
    auto& history = e.history;
    const int target = (int) copy.channels.size();
    const float targetLoudness = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), tolerance = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    const int toleranceMode = e.getInt (PLUGIN_PARAM_INT_TOLERANCE_MODE);
    copy.guardRecords.clear();
    for (int channel = 0; channel < target; ++channel)
    {
        const auto& band = history.getBand (channel);
        auto& read = copy.channels[(size_t) channel];
        read.bandGain = band.latest.baseGain;
        read.bandFlag = band.latest.lowLevelActive;
        const auto& learned = learnedWindows[(size_t) channel];
        read.record = makeThresholdRangeRecord (toleranceMode, { learned.centre, learned.width }, { learnedOverall.centre, learnedOverall.width },
                                                targetLoudness, tolerance);
        copy.guardRecords.push_back (&band);
    }

    // The guard meter's data: for the current loudness type, the channel's record whose guard
    // acts most (the all-channel record without per-channel ones), and of its percentiles only
    // those pushed since the last frame.
    const int guardChannels = isPerChannelType (loudnessType) ? target : 1;
    chooseGuardRecord (guardSnapshot, copy.guardRecords.data(), guardChannels, e.getInt (PLUGIN_PARAM_INT_GUARD_MODE),
                       e.getFloat (PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE), e.getFloat (PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE));
    if (guardSnapshot.channel >= 0)
        copy.guardPercentiles[(size_t) guardSnapshot.channel].update (copy.guardRecords[(size_t) guardSnapshot.channel]->percentiles,
                                                                      history.getRingGeneration(), seriesCopyBudget);
}

void LoudnessVisualizationComponent::copySeries (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy)
{
    auto& history = e.history;
    int budget = seriesCopyBudget;
    for (const auto& panel : layout.panels)
        for (const auto& layer : panel.layers)
        {
            if (layer.rasterKind < 3)
                continue;
            const bool delta = layer.rasterKind == 4;
            auto& series = copy.series[{ layer.channel, layer.measurementType, delta, layer.companion }];
            series.lastUse = frameCounter;
            const auto* record = layer.companion ? companionRecord (history, layer.channel, loudnessType)
                                                 : history.getHistoryRecord (layer.channel, loudnessType, layer.measurementType, delta);
            series.present = record != nullptr;
            if (record == nullptr)
            {
                series.values.clear();
                continue;
            }
            budget -= series.values.update (record->values, history.getRingGeneration(), budget);
            series.pushes = (uint64_t) std::max<int64_t> (0, record->pushes);
            series.allTimeMax = record->allTimeMax;
            series.allTimeMin = record->allTimeMin;
        }
}

void LoudnessVisualizationComponent::finishSeriesCopies (Loudness& e, int loudnessType, FrameCopy& copy)
{
    // A series new to the frames, or one whose window the history replaced, is copied whole, in
    // holds of the lock of bounded work; the values pushed meanwhile join at the next hold. A
    // window that outruns the copy (or a busy capture thread) leaves it for the next frame.
    for (int round = 0; round < maxCopyRounds; ++round)
    {
        bool pending = false;
        for (auto& [key, series] : copy.series)
            if (series.present && series.lastUse == frameCounter && ! series.values.isCurrent())
            {
                series.values.reserve();
                pending = true;
            }
        if (! pending)
            break;
        {
            const auto historyLock = e.lockHistoryAfterWaitingBlocks();
            const HoldEnd held { *this, false };
            int budget = seriesCopyBudget;
            for (auto& [key, series] : copy.series)
            {
                if (! series.present || series.lastUse != frameCounter || series.values.isCurrent())
                    continue;
                const auto& [channel, measurement, delta, companion] = key;
                const auto* record = companion ? companionRecord (e.history, channel, loudnessType)
                                               : e.history.getHistoryRecord (channel, loudnessType, measurement, delta);
                if (record == nullptr)
                {
                    series.present = false;
                    continue;
                }
                budget -= series.values.update (record->values, e.history.getRingGeneration(), budget);
                series.pushes = (uint64_t) std::max<int64_t> (0, record->pushes);
                series.allTimeMax = record->allTimeMax;
                series.allTimeMin = record->allTimeMin;
            }
        }
    }
    for (auto it = copy.series.begin(); it != copy.series.end();)
        it = it->second.lastUse == frameCounter ? std::next (it) : copy.series.erase (it);
}

void LoudnessVisualizationComponent::publishGuard (Loudness&, FrameCopy& copy)
{
    // Off the lock: the chosen channel's percentiles from the copy into the snapshot's ring,
    // whose storage goes round between the meter and the frames.
    auto& ring = guardSnapshot.record.percentiles;
    ring.clear();
    if (guardSnapshot.channel >= 0)
    {
        const auto& percentiles = copy.guardPercentiles[(size_t) guardSnapshot.channel];
        if (ring.capacity != percentiles.size())
            ring.setCapacity (percentiles.size());
        for (int i = 0; i < percentiles.size(); ++i)
            ring.push (percentiles.at (i));
    }
    guardMeter.publish (guardSnapshot);
}

void LoudnessVisualizationComponent::copyPercentiles (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType,
                                                      FrameCopy& copy)
{
    auto& history = e.history;
    auto& loudnessHistograms = history.getLoudnessHistograms();
    auto& deltaHistograms = history.getDeltaHistograms();
    copy.firstValue = loudnessHistograms.getMinimum();
    copy.bucketsPerDb = loudnessHistograms.getResolution() > 0.0f ? 1.0f / loudnessHistograms.getResolution() : 1.0f;
    copy.deltaFirstValue = deltaHistograms.getMinimum();
    copy.deltaBucketsPerDb = deltaHistograms.getResolution() > 0.0f ? 1.0f / deltaHistograms.getResolution() : 1.0f;
    copy.bucketCount = std::max (loudnessHistograms.getBucketCount(), deltaHistograms.getBucketCount());

    const int channels = isPerChannelType (loudnessType) ? (int) copy.channels.size() : 1;
    const float upper = isPeakKind (loudnessType) ? 0.99f : 0.95f;
    // The percentile window of a measurement over every channel of a histogram set.
    const auto percentileRange = [&] (LoudnessHistograms& histograms, int m)
    {
        auto range = emptyLoudnessRange();
        for (int channel = 0; channel < channels; ++channel)
        {
            float lo = 0.0f, hi = 0.0f;
            histograms.getPercentileRange (channel, loudnessType, m, lo, hi, 0.1f, upper);
            range = unionOf (range, { lo, hi });
        }
        return range;
    };
    auto& in = copy.ranges;
    for (int m : { 0, 2, 3 })
    {
        in.percentiles[(size_t) m] = percentileRange (loudnessHistograms, m);
        in.deltaPercentiles[(size_t) m] = m == 0 ? emptyLoudnessRange() : percentileRange (deltaHistograms, m);
    }
    in.companionPercentiles = emptyLoudnessRange();
    const bool companionDrawn = std::any_of (layout.panels.begin(), layout.panels.end(), [] (const LoudnessPanel& panel)
    { return std::any_of (panel.layers.begin(), panel.layers.end(), [] (const LoudnessPanelLayer& layer) { return layer.companion; }); });
    if (companionDrawn && ! layout.delta)
        if (auto* companion = history.getCompanionHistograms())
            in.companionPercentiles = percentileRange (*companion, MEASUREMENT_TYPE_SOURCE);
}

void LoudnessVisualizationComponent::prepareRangeInputs (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType,
                                                         FrameCopy& copy)
{
    auto& in = copy.ranges;
    in.autoRange = e.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO);
    in.rasterType = e.getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    in.sourceMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE);
    in.targetMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE);
    in.outputMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE);
    in.panelShown = {};
    for (const auto& panel : layout.panels)
        in.panelShown[(size_t) panel.measurementType] = true;
    in.thresholdsShown = areThresholdsInteractive();
    in.frozen = thresholdDragging.load();
    in.loudnessMin = e.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
    in.loudnessMax = e.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);
    in.deltaMin = e.getFloat (PLUGIN_PARAM_FLOAT_DELTA_MIN);
    in.deltaMax = e.getFloat (PLUGIN_PARAM_FLOAT_DELTA_MAX);

    LoudnessThresholdExtentInputs t;
    t.dynamicsType = e.getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    t.lowLevelType = e.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);
    t.sidechainMode = e.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    t.peakKind = isPeakKind (loudnessType);
    t.thresholdLufs = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
    t.thresholdDbfs = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS);
    t.target = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    t.tolerance = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    t.secondary = e.getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS);
    t.secondaryTolerance = e.getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE);
    t.lowLevelThreshold = e.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD);
    t.lowLevelKnee = e.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE);
    t.sidechainThreshold = e.getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD);
    t.sidechainKnee = e.getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE);
    t.sourceMinimum = e.getFloat (t.peakKind ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    t.sourceMaximum = e.getFloat (t.peakKind ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    t.sourceWindows = emptyLoudnessRange();
    for (int channel = 0; channel < (int) copy.channels.size(); ++channel)
    {
        const auto record = thresholds.getRangeRecord (channel);
        t.sourceWindows = unionOf (t.sourceWindows, { record.sourceLower, record.sourceUpper });
    }
    for (int m : { 0, 2, 3 })
        in.thresholdExtents[(size_t) m] = thresholdExtent (t, m);
    in.parameterExtent = parameterExtent (t);
}

void LoudnessVisualizationComponent::copyHistograms (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType,
                                                     FrameCopy& copy)
{
    auto& history = e.history;
    for (auto* spans : { &copy.liveHistograms, &copy.storedSnapshots })
        for (auto& [key, span] : *spans)
            span.present = false;
    // The buckets a layer's resampling reads over the range it shows, as floats.
    const auto copySpan = [] (auto first, int size, float firstValue, float perDb, std::pair<float, float> range, HistogramSpan& span)
    {
        const int a = std::max (0, (int) ((range.first - firstValue) * perDb));
        const int b = std::min (size - 1, (int) ((range.second - firstValue) * perDb) + 1);
        span.firstBucket = a;
        span.counts.resize ((size_t) std::max (0, b - a + 1));
        for (int k = a; k <= b; ++k)
            span.counts[(size_t) (k - a)] = (float) first[k];
        span.present = true;
    };
    for (const auto& panel : layout.panels)
        for (const auto& layer : panel.layers)
        {
            if (layer.rasterKind > 2)
                continue;
            const bool delta = layer.rasterKind == 2;
            const auto range = rangeFor (layer.measurementType, delta);
            const auto historyLock = e.lockHistoryAfterWaitingBlocks();
            const std::lock_guard<std::mutex> snapshotLock (e.snapshotLock);
            const HoldEnd held { *this, false };
            auto& histograms = delta ? history.getDeltaHistograms() : history.getLoudnessHistograms();
            const auto& counts = histograms.getHistogram (layer.channel, loudnessType, layer.measurementType);
            const float first = delta ? copy.deltaFirstValue : copy.firstValue, perDb = delta ? copy.deltaBucketsPerDb : copy.bucketsPerDb;
            copySpan (counts.data(), (int) counts.size(), first, perDb, range, copy.liveHistograms[{ layer.channel, layer.measurementType, delta }]);
            if (const auto* stored = e.snapshots.getSnapshot (layer.measurementType, layer.channel))
                copySpan (stored->data(), (int) stored->size(), first, perDb, range,
                          copy.storedSnapshots[{ layer.channel, layer.measurementType, delta }]);
        }
}

void LoudnessVisualizationComponent::completePendingCaptures (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType,
                                                              FrameCopy& copy)
{
    // Every measurement point of every channel hands its live histogram to the store, drawn or
    // not, so that an armed capture completes even for a hidden panel. The store reads the
    // buckets only for a pending capture, so only those are converted.
    const int raster = copy.ranges.rasterType;
    if (raster != 1 && raster != 2 && raster != 5 && raster != 6)
        return;
    const auto historyLock = e.lockHistoryAfterWaitingBlocks();
    const std::lock_guard<std::mutex> snapshotLock (e.snapshotLock);
    const HoldEnd held { *this, false };
    auto& histograms = layout.delta ? e.history.getDeltaHistograms() : e.history.getLoudnessHistograms();
    const int channels = isPerChannelType (loudnessType) ? (int) copy.channels.size() : 1;
    for (int channel = 0; channel < channels; ++channel)
        for (int m = 0; m < 4; ++m)
        {
            if (! e.snapshots.isCapturePending (m, channel))
                continue;
            const auto& counts = histograms.getHistogram (channel, loudnessType, m);
            copy.captureBuckets.assign (counts.begin(), counts.end());
            e.snapshots.setBuckets (m, channel, (int) copy.captureBuckets.size(), copy.captureBuckets.data(), false);
        }
}

std::pair<float, float> LoudnessVisualizationComponent::rangeFor (int measurementType, bool delta) const
{
    const bool perPanel = engine->getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    const auto& pair = (delta ? ranges.axisDelta : ranges.axisLoudness)[(size_t) (perPanel ? measurementType : 1)];
    return withMargin ({ pair.shownMin, pair.shownMax });
}

LoudnessToleranceZone LoudnessVisualizationComponent::zoneFor (const LoudnessPanelLayer& layer, bool delta) const
{
    LoudnessToleranceZoneInputs in;
    in.dynamicsType = engine->getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    in.toleranceMode = engine->getInt (PLUGIN_PARAM_INT_TOLERANCE_MODE);
    in.delta = delta;
    in.measurementType = layer.measurementType;
    const bool secondary = isSecondaryRangeActive (engine->getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), engine->getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE));
    const float centre = engine->getFloat (secondary ? PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS : PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    const float tolerance = engine->getFloat (secondary ? PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE : PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    in.windowLower = centre - tolerance;
    in.windowUpper = centre + tolerance;
    if (layer.channel >= 0 && layer.channel < (int) frameCopy.channels.size())
    {
        const auto& channel = frameCopy.channels[(size_t) layer.channel];
        in.record = thresholds.getRangeRecord (layer.channel);
        in.bandGain = channel.bandGain;
        in.bandFlag = channel.bandFlag;
    }
    for (int c = 0; c < 4; ++c)
        in.colours[(size_t) c] = manager->getEffectiveColour (c);
    return computeToleranceZone (in);
}

void LoudnessVisualizationComponent::applyZone (LoudnessRasterQuad& quad, const LoudnessPanelLayer& layer, bool delta, bool vertical,
                                                float lo, float hi, bool trace)
{
    const auto strip = layer.strip;
    const auto zone = zoneFor (layer, delta);
    auto& band = lastBands[trace ? 1 : 0][(size_t) layer.measurementType & 3];
    band = { zone, strip, 0.0f, 0.0f, vertical };
    if (! zone.on || strip.isEmpty() || ! (hi > lo))
        return;
    // Values run along x with vertical orientation, along y otherwise (render coordinates).
    const float start = vertical ? strip.getX() : strip.getY(), length = vertical ? strip.getWidth() : strip.getHeight();
    const auto position = [&] (float value) { return start + juce::jlimit (0.0f, 1.0f, (value - lo) / (hi - lo)) * length; };
    quad.bandLower = position (zone.lower);
    quad.bandUpper = position (zone.upper);
    quad.bandColour = zone.colour.getARGB();
    quad.bandAlongX = vertical;
    quad.bandOn = true;
    band.lower = quad.bandLower;
    band.upper = quad.bandUpper;
}

std::pair<float, float> LoudnessVisualizationComponent::getAxisRange (int measurementType) const
{
    return engine != nullptr ? rangeFor (measurementType, isDeltaRasterType (engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE)))
                             : std::pair<float, float> {};
}

void LoudnessVisualizationComponent::drawRasterFX (GLuint, GLuint)
{
    if (engine == nullptr || manager == nullptr)
        return;
    auto& e = *engine;
    ++frameCounter;
    labelMetrics = LoudnessLabelMetrics::fromFont (labelFont);
    const int raster = e.getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    const int loudnessType = e.getLoudnessType();
    const bool vertical = e.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    const float bucketSize = std::max (1.0f, e.getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE));

    hoverLines.clear();
    deferredGlCalls.clear();
    deferredOverlayCalls.clear();
    deferredHoverLines.clear();
    hover.reset();
    labelAnchor = {};
    thresholds.beginFrame();
    previousAxisRecords.swap (axisRecords);
    axisRecords.clear();

    statusLines = makeStatusLines ({ e.getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE), e.getBool (PLUGIN_PARAM_BOOL_BYPASS),
                                     e.getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK), e.getVibeCheckPhase(),
                                     e.getInt (PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE),
                                     e.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE) });
    statisticsLines.clear();
    {
        const std::scoped_lock lock (textMutex);
        if (! freeText.empty())
            statisticsLines.add (juce::String::fromUTF8 (freeText.c_str()));
    }
    // The parameter just touched, read without resetting the engine's context.
    const auto context = e.readParamContext();
    if (e.getBool (PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT) && context.kind == PARAM_CONTEXT_FLOAT && context.index >= 0)
    {
        LoudnessParameterStatisticsInputs stats;
        stats.contextIndex = context.index;
        stats.dbfsKind = e.isDbfsLoudnessType (loudnessType);
        stats.sourceMinLufs = e.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
        stats.sourceMaxLufs = e.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
        stats.sourceMinDbfs = e.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS);
        stats.sourceMaxDbfs = e.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS);
        stats.targetLoudness = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
        stats.targetTolerance = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
        stats.thresholdLufs = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
        stats.thresholdDbfs = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS);
        if (const auto line = makeParameterStatisticsLine (stats); line.isNotEmpty())
            statisticsLines.add (line);
    }

    // How far the look-ahead buffers have filled, while that takes long enough to be worth telling.
    if (! isCaptureMode() && ! (processor != nullptr && processor->isNonRealtime()))
    {
        const auto counts = e.getBufferCounts();
        const double total = (double) counts.delaySamples + (double) counts.hostSamples;
        const double used = (double) std::max (32, e.getBlocksize()) + (double) counts.waitingSamples;
        if (const auto line = makeBufferLine (total, used, e.getSampleRate()); line.isNotEmpty())
            statisticsLines.add (line);
    }

    geometry = readGeometry();
    {
        const std::scoped_lock lock (textMutex);
        frameChannelNames = channelNames;
    }
    // The mouse in frame-buffer pixels (y down); none in capture mode, whose frames show no pointer.
    const float mx = mouseX.load(), my = mouseY.load();
    frameMouse = std::isfinite (mx) && std::isfinite (my) && ! isCaptureMode()
                     ? juce::Point<float> ((geometry.origin.x + mx) * geometry.scaleX, (geometry.origin.y + my) * geometry.scaleY)
                     : juce::Point<float> (infinity, infinity);

    axisSwitches = LoudnessAxisSwitches::fromParameters (vertical, e.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS),
                                                         e.getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES),
                                                         e.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS),
                                                         e.getBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES),
                                                         e.getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL));
    LoudnessPanelLayoutInputs inputs;
    inputs.area = toRender (geometry.bounds);
    inputs.rasterType = raster;
    inputs.sourceMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE);
    inputs.targetMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE);
    inputs.outputMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE);
    inputs.vertical = vertical;
    inputs.channelCount = isPerChannelType (loudnessType) ? std::max (1, e.getPreparedInputCount()) : 1;
    // The detector EQ's panel also shows while one of its parameters was just touched.
    inputs.detectorEqWanted = e.getBool (PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ)
                              || (isDetectorEqParameterContext (context.kind, context.index) && e.getTimeMs() < context.endMs);
    const int sidechainMode = e.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    inputs.companion = e.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && sidechainMode >= 1 && sidechainMode <= 5;
    inputs.transferWanted = e.getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE) != 0 || e.getBool (PLUGIN_PARAM_BOOL_SHOW_TRANSFER);
    inputs.areaAxes = [this] (juce::Rectangle<float> area)
    { return toRender (registerAxis (axisRecords, toComponent (area), MEASUREMENT_TYPE_NORMAL, axisSwitches, labelMetrics)); };
    inputs.panelAxes = [this] (int m, juce::Rectangle<float> panel)
    { return toRender (registerAxis (axisRecords, toComponent (panel), m, axisSwitches, labelMetrics)); };
    const auto layout = computePanelLayout (inputs);
    // A frame rendered without the timer (capture) still shows current meter values.
    peakMeter.writeMailbox (PeakGRMeter::readEngine (e));
    // Every trace, partner, snapshot and peak line of the widest layout gets its row.
    editor.getFrameResources().ensureTraceRows (rasterRowsNeeded (layout));

    copyFrameData (e, layout, loudnessType, frameCopy);

    // Everything below draws from the copies; no engine lock is held.
    histogramScale = 0.0f;
    rowBuffersUsed = 0;
    for (const auto& panel : layout.panels)
    {
        for (const auto& layer : panel.layers)
        {
            const auto colour = manager->getEffectiveColour (layer.measurementType);
            if (layer.rasterKind <= 2)
                drawHistogram (layer, frameCopy, layout.delta, vertical, colour, bucketSize);
            else
                drawHistory (layer, frameCopy, layout.delta, loudnessType, vertical, colour, bucketSize);
        }
        // Target and output panels show the target's thresholds.
        const int thresholdType = panel.measurementType == MEASUREMENT_TYPE_SOURCE ? MEASUREMENT_TYPE_SOURCE : MEASUREMENT_TYPE_TARGET;
        if (raster != 0)
            thresholds.requestPanel (thresholdType, layout.delta, panel.rectangle, rangeFor (thresholdType, layout.delta));
    }

    if (! layout.detectorEq.isEmpty())
        renderDetectorEQ (layout.detectorEq, vertical, bucketSize);
    if (! layout.transfer.isEmpty())
        renderTransferFunction (layout.transfer, vertical, bucketSize, loudnessType);

    for (auto it = traces.begin(); it != traces.end();)
        it = it->second.lastUse == frameCounter ? std::next (it) : traces.erase (it);
}

void LoudnessVisualizationComponent::renderDetectorEQ (juce::Rectangle<float> panel, bool vertical, float bucketSize)
{
    auto& e = *engine;
    const int n = std::max (1, (int) std::ceil (panel.getWidth() / bucketSize));
    const float b = panel.getWidth() / (float) n;
    if (! computeCurve (e.getSampleRate(), LoudnessContext::makeDetectorEqSettings (e), e.getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE), n,
                        detectorEqCurve))
        return;
    if (std::isfinite (frameMouse.x) && ! e.getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
    {
        for (int i = 0; i < n; ++i)
        {
            const float top = detectorEqCurve.rows[(size_t) i * 4 + 1], bottom = detectorEqCurve.rows[(size_t) i * 4 + 2];
            const juce::Rectangle<float> bucket (panel.getX() + (float) i * b, panel.getY() + bottom * panel.getHeight(), std::max (1.0f, b),
                                                 std::max (1.0f, (top - bottom) * panel.getHeight()));
            if (isHovered (bucket, panel, 3))
                queueHoverLine (detectorEqReadOut (detectorEqCurve.frequencies[(size_t) i], detectorEqCurve.gains[(size_t) i]));
        }
    }
    LoudnessRasterQuad quad;
    quad.overscan = { panel.getX() - 1.5f * b, panel.getY(), panel.getWidth() + 3.0f * b, panel.getHeight() };
    quad.inner = quad.outer = { panel.getX(), panel.getY(), panel.getWidth(), panel.getHeight() };
    quad.colour = manager->getEffectiveColour (THEME_COLOUR_SOURCE).getARGB();
    quad.bucketCount = (float) n;
    quad.bucketData = detectorEqCurve.rows.data();
    quad.rotate = vertical;
    editor.drawRasterQuad (quad);
}

void LoudnessVisualizationComponent::renderTransferFunction (juce::Rectangle<float> panel, bool vertical, float bucketSize,
                                                             int loudnessType)
{
    auto& e = *engine;
    const int n = std::max (1, (int) std::ceil (panel.getWidth() / bucketSize));
    const float b = panel.getWidth() / (float) n;
    // No engine lock is held here; the curve copies what it needs without waiting for a block.
    e.readLevelerCurve (levelerCurve);
    const auto [lo, hi] = rangeFor (MEASUREMENT_TYPE_NORMAL, false);
    computeTransferCurve (levelerCurve, lo, hi, n, e.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN), transferCurve);
    if (transferCurve.rows.empty())
        return;
    if (std::isfinite (frameMouse.x) && ! e.getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
    {
        const auto unit = juce::String (getLoudnessUnitSuffix (loudnessType));
        for (int i = 0; i < n; ++i)
        {
            const float output = transferCurve.outputs[(size_t) i];
            if (! std::isfinite (output))
                continue;
            const float top = juce::jlimit (1.0f, panel.getHeight(), transferCurve.rows[(size_t) i * 4 + 1] * panel.getHeight());
            const juce::Rectangle<float> bucket (panel.getX() + (float) i * b, panel.getY(), std::max (1.0f, b), top);
            if (isHovered (bucket, panel, 3))
                queueHoverLine (transferFunctionReadOut (transferCurve.inputs[(size_t) i], output, unit));
        }
    }
    LoudnessRasterQuad quad;
    quad.overscan = { panel.getX() - 1.5f * b, panel.getY(), panel.getWidth() + 3.0f * b, panel.getHeight() };
    quad.inner = quad.outer = { panel.getX(), panel.getY(), panel.getWidth(), panel.getHeight() };
    quad.colour = manager->getEffectiveColour (THEME_COLOUR_TARGET).getARGB();
    quad.bucketCount = (float) n;
    quad.bucketData = transferCurve.rows.data();
    quad.rotate = vertical;
    editor.drawRasterQuad (quad);
}

LoudnessVisualizationComponent::RowBuffers& LoudnessVisualizationComponent::nextRowBuffers()
{
    // The frame's buffers, one set per raster row drawn, kept between frames.
    if (rowBuffersUsed >= rowBuffers.size())
        rowBuffers.emplace_back();
    return rowBuffers[rowBuffersUsed++];
}

void LoudnessVisualizationComponent::drawPeakLine (const LoudnessPanelLayer& layer, float position, juce::Colour colour,
                                                   bool vertical)
{
    const auto strip = layer.strip;
    const float extent = vertical ? strip.getWidth() : strip.getHeight();
    const float half = 0.5f / std::max (1.0f, extent);
    auto& rows = nextRowBuffers().rows;
    rows = { 0.0f, position + half, position - half, 1.0f };
    LoudnessRasterQuad quad;
    quad.overscan = quad.inner = quad.outer = { strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight() };
    quad.colour = colour.getARGB();
    quad.bucketCount = 1.0f;
    quad.bucketData = rows.data();
    quad.rotate = vertical;
    editor.drawRasterQuad (quad);
}

void LoudnessVisualizationComponent::drawHistory (const LoudnessPanelLayer& layer, FrameCopy& copy, bool delta,
                                                  int loudnessType, bool vertical, juce::Colour colour, float bucketSize)
{
    if (delta && layer.measurementType == MEASUREMENT_TYPE_SOURCE)
        return;
    const bool companion = layer.companion;
    const auto found = copy.series.find ({ layer.channel, layer.measurementType, delta, companion });
    // A series still being copied whole waits for the frame that finishes it.
    if (found == copy.series.end() || ! found->second.present || ! found->second.values.isCurrent() || found->second.values.size() == 0)
        return;
    const auto& series = found->second;
    const auto samples = series.values.runs();
    const auto strip = layer.strip;
    const float start = vertical ? strip.getY() : strip.getX();
    const float length = vertical ? strip.getHeight() : strip.getWidth();
    const auto geometryOfColumns = LoudnessHistoryTrace::computeGeometry (start, length, bucketSize, samples.size());
    // Strips under one pixel have no columns to divide.
    if (geometryOfColumns.columns <= 0 || strip.getWidth() < 1.0f || strip.getHeight() < 1.0f)
        return;

    auto& trace = traces[{ layer.channel, layer.measurementType, delta, companion, loudnessType }];
    trace.lastUse = frameCounter;
    const bool columnsChanged = trace.update (samples, series.pushes, geometryOfColumns, isPeakKind (loudnessType), loudnessType);

    const auto [lo, hi] = rangeFor (layer.measurementType, delta);
    const float span = hi - lo > 0.0f ? hi - lo : 1.0f;
    const bool hoverable = std::isfinite (frameMouse.x) && ! engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);
    // The row the editor's trace buffer holds from the previous frame is still right unless the
    // columns or the range moved, the buffer was recreated or the trace got another row; under
    // the mouse the rows are made again for their hover test.
    const auto& resources = editor.getFrameResources();
    auto& upload = trace.upload;
    auto& rows = upload.rows;
    const bool rewrite = columnsChanged || hoverable || upload.frame + 1 != frameCounter
                         || upload.generation != resources.traceGeneration || upload.row != resources.quadCount
                         || upload.low != lo || upload.high != hi || rows.size() != (size_t) geometryOfColumns.columns * 4;
    upload.frame = frameCounter;
    upload.generation = resources.traceGeneration;
    upload.row = resources.quadCount;
    upload.low = lo;
    upload.high = hi;
    if (rewrite)
        rows.assign ((size_t) geometryOfColumns.columns * 4, 0.0f);
    const auto unit = juce::String (delta ? getLoudnessDeltaUnitSuffix (loudnessType) : getLoudnessUnitSuffix (loudnessType));
    // Columns are right-aligned: the newest is the last.
    const int offset = geometryOfColumns.columns - trace.getColumnCount();
    for (int i = 0; rewrite && i < geometryOfColumns.columns; ++i)
    {
        const int c = i - offset;
        const float v = c >= 0 ? trace.getColumn (c) : -infinity;
        float* row = rows.data() + (size_t) i * 4;
        row[0] = (float) i;
        row[3] = 1.0f;
        if (! std::isfinite (v))
        {
            row[1] = row[2] = delta ? 0.5f : -100.0f;
            continue;
        }
        const float p = (v - lo) / span;
        row[1] = p;
        row[2] = delta ? 0.5f : 0.0f;
        if (! hoverable)
            continue;
        // The column across the strip, from the bar's base (the middle in delta views) to p.
        const float along = geometryOfColumns.extendedStart + (float) i * geometryOfColumns.columnWidth;
        const float base = delta ? 0.5f : 0.0f;
        const float a = std::min (base, p), b = std::max (base, p);
        const auto element = vertical
            ? juce::Rectangle<float> (strip.getX() + a * strip.getWidth(), along, std::max (1.0f, (b - a) * strip.getWidth()),
                                      geometryOfColumns.columnWidth)
            : juce::Rectangle<float> (along, strip.getY() + a * strip.getHeight(), geometryOfColumns.columnWidth,
                                      std::max (1.0f, (b - a) * strip.getHeight()));
        if (isHovered (element, strip, vertical ? 2 : 3))
            queueHoverLine (channelPrefix (layer.channel, loudnessType)
                            + (companion ? juce::String ("sidechain") : measurementName (layer.measurementType, delta)) + ": "
                            + formatBounded ("%.2f", (double) v) + unit);
    }

    LoudnessRasterQuad quad;
    quad.overscan = vertical ? std::array<float, 4> { strip.getX(), geometryOfColumns.extendedStart, strip.getWidth(), geometryOfColumns.extendedLength }
                             : std::array<float, 4> { geometryOfColumns.extendedStart, strip.getY(), geometryOfColumns.extendedLength, strip.getHeight() };
    quad.inner = quad.outer = { strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight() };
    // The sidechain's trace: paler, brighter and thinner than the trace it accompanies.
    const auto traceColour = companion ? colour.withSaturation (std::min (1.0f, colour.getSaturation() * 0.65f))
                                             .withBrightness (std::min (1.0f, colour.getBrightness() * 1.2f))
                                             .withAlpha ((juce::uint8) 0xf2)
                                       : colour;
    quad.colour = traceColour.getARGB();
    quad.shaderParam3Scale = companion ? 0.6f : 1.0f;
    quad.bucketCount = (float) geometryOfColumns.columns;
    // Between two entries the trace moves on with the time elapsed since the newer one.
    quad.bucketOffset = -LoudnessHistoryTrace::scrollOffset (series.pushes, geometryOfColumns, copy.elapsedSamples,
                                                             (double) std::max (1, engine->getHistoryLengthSamples()))
                        / geometryOfColumns.extendedLength;
    quad.bucketData = rows.data();
    quad.uploadBuckets = rewrite;
    quad.rotate = vertical;
    quad.newestDot = ! delta && ! companion;
    if (! companion)
        applyZone (quad, layer, delta, vertical, lo, hi, true);
    editor.drawRasterQuad (quad);

    // The series' all-time extremes since the last reset: the maximum, and in delta views also
    // the minimum.
    if (! companion && engine->getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK))
    {
        if (std::isfinite (series.allTimeMax))
            drawPeakLine (layer, (series.allTimeMax - lo) / span, colour, vertical);
        if (delta && std::isfinite (series.allTimeMin))
            drawPeakLine (layer, (series.allTimeMin - lo) / span, colour, vertical);
    }
}

void LoudnessVisualizationComponent::drawHistogram (const LoudnessPanelLayer& layer, const FrameCopy& copy, bool delta,
                                                    bool vertical, juce::Colour colour, float bucketSize)
{
    if (delta && layer.measurementType == MEASUREMENT_TYPE_SOURCE)
        return;
    const auto strip = layer.strip;
    const float length = vertical ? strip.getWidth() : strip.getHeight();
    // Strips under one pixel have no buckets to divide.
    if (length < 1.0f || strip.getWidth() < 1.0f || strip.getHeight() < 1.0f)
        return;
    const int n = (int) std::ceil (length / bucketSize);
    const float bucket = length / (float) n;
    const float across = vertical ? strip.getHeight() : strip.getWidth();
    const auto [lo, hi] = rangeFor (layer.measurementType, delta);
    const float first = delta ? copy.deltaFirstValue : copy.firstValue;
    const float perDb = delta ? copy.deltaBucketsPerDb : copy.bucketsPerDb;
    const int loudnessType = engine->getLoudnessType();
    const bool hoverable = std::isfinite (frameMouse.x) && ! engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE);

    const auto draw = [&] (const HistogramSpan& span, juce::Colour c, bool outline, bool live)
    {
        auto& buffers = nextRowBuffers();
        auto& values = buffers.values;
        resampleHistogram (span.counts, span.firstBucket, first, perDb, lo, hi, n, values);
        if (values.empty())
            return;
        auto& rows = buffers.rows;
        histogramScale = std::max (histogramScale, *std::max_element (values.begin(), values.end()));
        const float normaliser = 1.1f * histogramScale;
        makeHistogramRows (values, normaliser, layer.channelKind, delta, (0.0f - lo) / std::max (1e-6f, hi - lo), rows);
        LoudnessRasterQuad quad;
        quad.overscan = quad.inner = quad.outer = { strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight() };
        quad.colour = c.getARGB();
        quad.bucketCount = (float) n;
        quad.bucketData = rows.data();
        quad.rotate = ! vertical;
        quad.zeroShaderParam2 = outline;
        applyZone (quad, layer, delta, vertical, lo, hi, false);
        editor.drawRasterQuad (quad);

        if (! live || ! hoverable || normaliser <= 0.0f)
            return;
        const auto unit = juce::String (getLoudnessUnitSuffix (loudnessType));
        for (int j = 0; j < n; ++j)
        {
            const float value = std::isfinite (values[(size_t) j]) ? values[(size_t) j] : 0.0f;
            const float bar = std::min (value / normaliser * across, across);
            if (bar < 1.0f)
                continue;
            // Bars anchored as the channel kind says: centred, at the far or at the near edge.
            const float offsetAcross = layer.channelKind == 1 ? across - bar : layer.channelKind == 2 ? 0.0f : (across - bar) / 2.0f;
            const float along = (float) j * bucket;
            const auto element = vertical ? juce::Rectangle<float> (strip.getX() + along, strip.getY() + offsetAcross, bucket, bar)
                                          : juce::Rectangle<float> (strip.getX() + offsetAcross, strip.getY() + along, bar, bucket);
            if (isHovered (element, strip, vertical ? 1 : 0))
            {
                const float lower = lo + (float) j / (float) n * (hi - lo), upper = lo + (float) (j + 1) / (float) n * (hi - lo);
                queueHoverLine (channelPrefix (layer.channel, loudnessType) + measurementName (layer.measurementType, delta) + ": ["
                                + formatBounded ("%.2f", (double) lower) + unit + ", " + formatBounded ("%.2f", (double) upper) + unit + ")");
            }
        }
    };

    static constexpr int enableOf[4] = { PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, -1, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT };
    static constexpr int showOf[4] = { PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, -1, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT };
    static constexpr int fillOf[4] = { PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, -1, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT };
    const int m = layer.measurementType;
    if (m != MEASUREMENT_TYPE_NORMAL && engine->getBool (enableOf[m]) && engine->getBool (showOf[m]))
    {
        const auto stored = copy.storedSnapshots.find ({ layer.channel, m, delta });
        if (stored != copy.storedSnapshots.end() && stored->second.present)
        {
            const bool fill = engine->getBool (fillOf[m]);
            auto faded = colour.withSaturation (std::min (1.0f, colour.getSaturation() * 0.8f));
            faded = faded.withBrightness (std::min (1.0f, faded.getBrightness() * 1.3f))
                        .withAlpha ((juce::uint8) juce::roundToInt ((fill ? 0.65f : 0.8f) * 255.0f));
            draw (stored->second, faded, ! fill, false);
        }
    }
    const auto live = copy.liveHistograms.find ({ layer.channel, m, delta });
    if (live != copy.liveHistograms.end() && live->second.present)
        draw (live->second, colour, false, true);
}

void LoudnessVisualizationComponent::swapDrawLists()
{
    // The frame's queued work: the hover lines of its layers and the thresholds' bands, which go
    // into the threshold batch; then the bands' regions are published for the mouse.
    for (const auto& call : deferredGlCalls)
        call();
    deferredGlCalls.clear();
    thresholds.publishRegions();
    const std::scoped_lock lock (textMutex);
    publishedStatus = statusLines;
    publishedStatistics = statisticsLines;
    const bool anchored = message.isNotEmpty() && std::isfinite (messagePosition.x) && std::isfinite (messagePosition.y);
    publishedReadOut = anchored ? message : hoverLines.joinIntoString ("\n");
    publishedReadOutAnchor = anchored ? messagePosition : juce::Point<float> (infinity, infinity);
    publishedAvoid = anchored ? messageArea : labelAnchor;
}

uint64_t LoudnessVisualizationComponent::computeOverlaySignature() const
{
    LoudnessOverlaySignature signature;
    const auto addRect = [&signature] (juce::Rectangle<float> r)
    {
        signature.add (r.getX());
        signature.add (r.getY());
        signature.add (r.getWidth());
        signature.add (r.getHeight());
    };
    const auto& frame = editor.getFrameResources();
    signature.add ((int) frame.frameBufferWidth);
    signature.add ((int) frame.frameBufferHeight);
    addRect (geometry.bounds);
    signature.add (labelMetrics.rowHeight);
    signature.add (labelMetrics.columnWidth);
    signature.add (labelMetrics.columnWidth);
    signature.add (labelMetrics.bandHeight);
    signature.add (0.06f);
    for (int c = 0; c < 4; ++c)
        signature.add ((uint32_t) manager->getEffectiveColour (c).getARGB());
    signature.add (axisSwitches.bottomLabels);
    signature.add (axisSwitches.bottomLines);
    signature.add (axisSwitches.rightLabels);
    signature.add (axisSwitches.rightLines);
    signature.add (engine->getInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE));
    signature.add (editor.isOpenGLUsable());
    signature.add ((int) axisRecords.size());
    const bool delta = isDeltaRasterType (engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE));
    for (const auto& r : axisRecords)
    {
        addRect (r.panel);
        addRect (r.fill);
        addRect (r.label);
        signature.add (r.measurementType);
        signature.add (r.bottom);
        signature.add (true);
        const auto [lo, hi] = rangeFor (r.measurementType, delta);
        signature.add (lo);
        signature.add (hi);
        const auto [u, t] = roundedLabelRange (lo, hi);
        signature.add (u);
        signature.add (t);
        signature.add (tickStepFor (axisRecords, u, t, labelMetrics));
    }
    return signature.get();
}

void LoudnessVisualizationComponent::paintAxisImage()
{
    labelImage.clear (labelImage.getBounds());
    juce::Graphics g (labelImage);
    g.reduceClipRegion (geometry.bounds.getSmallestIntegerContainer());
    LoudnessAxisPaint paint;
    const bool delta = isDeltaRasterType (engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE));
    paint.range = [this, delta] (int m) { return rangeFor (m, delta); };
    for (int c = 0; c < 4; ++c)
        paint.colours[(size_t) c] = manager->getEffectiveColour (c);
    paint.font = labelFont;
    paint.gridAlpha = engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK) ? 0.06f : 0.09f;
    paintAxisLayer (g, axisRecords, axisSwitches, labelMetrics, paint);
    ++overlayRepaints;
}

void LoudnessVisualizationComponent::paintOverlay (juce::Graphics& g)
{
    if (manager == nullptr || engine == nullptr)
        return;
    const auto bounds = geometry.bounds.toNearestInt();
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    juce::StringArray status, statistics;
    juce::String readOut;
    juce::Point<float> anchor;
    juce::Rectangle<float> avoid;
    {
        const std::scoped_lock lock (textMutex);
        status = publishedStatus;
        statistics = publishedStatistics;
        readOut = publishedReadOut;
        anchor = publishedReadOutAnchor;
        avoid = publishedAvoid;
    }
    const juce::Graphics::ScopedSaveState saved (g);
    // The overlay image is the editor's; this component draws at its place in it.
    g.addTransform (juce::AffineTransform::translation (geometry.origin));
    g.reduceClipRegion (bounds);

    // The labels change rarely: a cached image repainted only when what it shows changed.
    const int imageWidth = std::max (1, juce::roundToInt (geometry.bounds.getRight())),
              imageHeight = std::max (1, juce::roundToInt (geometry.bounds.getBottom()));
    bool valid = ! labelImageStale.exchange (false);
    if (! labelImage.isValid() || labelImage.getWidth() != imageWidth || labelImage.getHeight() != imageHeight)
    {
        labelImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true);
        valid = false;
    }
    const auto signature = computeOverlaySignature();
    if (! valid || signature != overlaySignature)
    {
        paintAxisImage();
        overlaySignature = signature;
    }
    if (! g.isClipEmpty())
        g.drawImageAt (labelImage, 0, 0);

    const auto textColour = manager->getEffectiveColour (THEME_COLOUR_OUTPUT);
    // Crosshair and frame of the hovered element (frame-buffer pixels to component coordinates).
    if (hover && std::isfinite (frameMouse.x))
    {
        const auto toLocal = [this] (juce::Rectangle<float> r)
        {
            return juce::Rectangle<float> (r.getX() / geometry.scaleX - geometry.origin.x, r.getY() / geometry.scaleY - geometry.origin.y,
                                           r.getWidth() / geometry.scaleX, r.getHeight() / geometry.scaleY);
        };
        const auto frameRect = toLocal (hover->frame);
        const float cx = (std::isfinite (hover->crossX) ? hover->crossX : frameMouse.x) / geometry.scaleX - geometry.origin.x;
        const float cy = (std::isfinite (hover->crossY) ? hover->crossY : frameMouse.y) / geometry.scaleY - geometry.origin.y;
        if (std::isfinite (hover->crossX) || std::isfinite (hover->crossY))
        {
            for (const auto& [shift, alpha] : { std::pair<float, juce::uint8> { 0.0f, 0x66 }, { -1.0f, 0x1a }, { 1.0f, 0x1a } })
            {
                g.setColour (textColour.withAlpha (alpha));
                g.fillRect (juce::Rectangle<float> (cx + shift, frameRect.getY(), 1.0f, frameRect.getHeight()));
                g.fillRect (juce::Rectangle<float> (frameRect.getX(), cy + shift, frameRect.getWidth(), 1.0f));
            }
        }
        if (! frameRect.isEmpty())
        {
            g.setColour (textColour.withAlpha ((juce::uint8) 0x66));
            g.drawRect (frameRect, 1.0f);
            g.setColour (textColour.withAlpha ((juce::uint8) 0x1a));
            g.drawRect (frameRect.reduced (1.0f), 1.0f);
        }
    }

    // What the layers queued for the 2-D layer, in component coordinates, under the text boxes.
    for (const auto& call : deferredOverlayCalls)
        call (g);

    const auto boxColour = manager->getEffectiveColour (THEME_COLOUR_NORMAL);
    const bool vertical = engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    const bool showAxis = engine->getBool (PLUGIN_PARAM_BOOL_SHOW_AXIS);
    const auto& b = geometry.bounds;
    const juce::Rectangle<float> area (b.getX() + 8.0f, b.getY() + 8.0f,
                                       std::max (0.0f, b.getWidth() - 16.0f - (! vertical && showAxis ? labelMetrics.columnWidth : 0.0f)),
                                       std::max (0.0f, b.getHeight() - 16.0f - (vertical && showAxis ? labelMetrics.bandHeight : 0.0f)));
    const auto& font = labelFont;

    const auto drawBox = [&] (juce::Rectangle<float> box, const juce::StringArray& rows, juce::Colour colour)
    {
        g.setColour (boxColour.withMultipliedAlpha (0.95f));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (textColour);
        g.drawRoundedRectangle (box, 8.0f, 1.0f);
        g.setColour (colour);
        g.setFont (font);
        for (int i = 0; i < rows.size(); ++i)
            g.drawText (rows[i], box.getX() + 5.0f, box.getY() + 5.0f + (float) i * (font.getHeight() + 2.0f),
                        box.getWidth() - 5.0f, font.getHeight(), juce::Justification::topLeft, false);
    };
    const auto linesOf = [] (const juce::String& entry)
    {
        juce::StringArray rows;
        rows.addLines (entry.trimEnd());
        return rows;
    };
    // One row of boxes per list, the first centred, each next one further left.
    const auto drawRow = [&] (const juce::StringArray& entries, float top, juce::Colour colour)
    {
        float centre = area.getCentreX();
        for (const auto& entry : entries)
        {
            const auto rows = linesOf (entry);
            const auto size = measureTextBox (rows, font);
            drawBox ({ centre - size.x / 2.0f, top, size.x, size.y }, rows, colour);
            centre -= size.x + 12.0f;
        }
    };
    const auto orange = juce::Colour (0xffffa500);
    const float boxHeight = measureTextBox ({ "x" }, font).y;
    drawRow (status, area.getY() + 12.0f,
             juce::Colour::fromHSV (orange.getHue(), textColour.getSaturation(), textColour.getBrightness(), textColour.getFloatAlpha()));
    drawRow (statistics, area.getY() + 12.0f + 1.5f * boxHeight, textColour);

    if (readOut.isNotEmpty())
    {
        if (! std::isfinite (anchor.x) && std::isfinite (frameMouse.x))
        {
            anchor = { frameMouse.x / geometry.scaleX - geometry.origin.x, frameMouse.y / geometry.scaleY - geometry.origin.y };
            if (hover)
                avoid = { hover->frame.getX() / geometry.scaleX - geometry.origin.x, hover->frame.getY() / geometry.scaleY - geometry.origin.y,
                          hover->frame.getWidth() / geometry.scaleX, hover->frame.getHeight() / geometry.scaleY };
            // A panel-sized frame leaves no room beside it: keep the box just above the mouse.
            if (avoid.getWidth() >= area.getWidth() * 0.9f && avoid.getHeight() >= area.getHeight() * 0.9f)
                avoid = {};
        }
        if (std::isfinite (anchor.x) && std::isfinite (anchor.y))
        {
            const auto rows = linesOf (readOut);
            drawBox (placeReadOut (anchor, measureTextBox (rows, font), avoid, area), rows, textColour);
        }
    }
}

void LoudnessVisualizationComponent::drawOverlay()
{
    GLint viewport[4] {};
    juce::gl::glGetIntegerv (juce::gl::GL_VIEWPORT, viewport);
    editor.drawOverlayImage ({ viewport[0], viewport[1], viewport[2], viewport[3] });
}

void LoudnessVisualizationComponent::contextClosing()
{
    traces.clear();
    labelImage = {};
    overlaySignature = 0;
}

void LoudnessVisualizationComponent::setText (const std::string& text)
{
    const std::scoped_lock lock (textMutex);
    freeText = text;
}

juce::StringArray LoudnessVisualizationComponent::getPublishedStatusLines() const
{
    const std::scoped_lock lock (textMutex);
    return publishedStatus;
}

juce::String LoudnessVisualizationComponent::getPublishedReadOut() const
{
    const std::scoped_lock lock (textMutex);
    return publishedReadOut;
}

juce::StringArray LoudnessVisualizationComponent::getPublishedStatisticsLines() const
{
    const std::scoped_lock lock (textMutex);
    return publishedStatistics;
}

float LoudnessVisualizationComponent::getThresholdFade() const
{
    if (engine == nullptr)
        return 0.0f;
    const auto context = engine->readParamContext();
    return thresholdFade (engine->getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS), context.kind == PARAM_CONTEXT_FLOAT && context.index >= 0,
                          engine->getTimeMs(), context.startMs, context.endMs, context.durationMs);
}

int LoudnessVisualizationComponent::getCachedTraceCount() const { return (int) traces.size(); }

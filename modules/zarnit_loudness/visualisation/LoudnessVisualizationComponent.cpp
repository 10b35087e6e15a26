#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/visualisation/LoudnessHistogramBars.h"
#include "zarnit_loudness/visualisation/LoudnessThresholdFade.h"
#include "zarnit_loudness/visualisation/LoudnessTickStep.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationTexts.h"

namespace
{
    bool isPeakKind (int loudnessType) { return loudnessType == 3 || loudnessType == 4 || loudnessType == 8 || loudnessType == 9; }
    bool isPerChannelType (int loudnessType) { return (loudnessType >= 0 && loudnessType <= 4) || loudnessType == 10; }

    std::pair<float, float> withMargin (std::pair<float, float> r)
    {
        const float w = r.second - r.first;
        return { r.first - 0.1f * w, std::max (r.second + 0.1f * w, r.first - 0.1f * w) };
    }
}

LoudnessVisualizationComponent::LoudnessVisualizationComponent (LoudnessAudioProcessorEditor& e)
    : editor (e), engine (e.getEngine()), manager (e.getLookAndFeelManager())
{
    setName (componentName);
    setComponentID (componentName);
    // The frame shows through: this component paints nothing itself.
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    editor.addRenderer (this);
    startTimer (16);
}

LoudnessVisualizationComponent::~LoudnessVisualizationComponent()
{
    stopTimer();
    // Under the renderer-list mutex: no frame runs on a half-destroyed component.
    editor.removeRenderer (this);
}

void LoudnessVisualizationComponent::timerCallback()
{
    if (editor.getOpenGLContext().isAttached())
        editor.getOpenGLContext().triggerRepaint();
}

void LoudnessVisualizationComponent::resized() { resetVisualizationBounds(); }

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
    }
    // The shaders frame the drawing area: frame-buffer pixels, y from the top.
    const auto scale = (float) editor.getOpenGLContext().getRenderingScale();
    const auto inEditor = editor.getLocalArea (this, bounds);
    editor.publishViewport (inEditor * scale, inEditor.getCentre() * scale);
}

juce::Rectangle<float> LoudnessVisualizationComponent::toRender (juce::Rectangle<float> r) const
{
    const auto& frame = editor.getFrameResources();
    const float sx = (float) frame.frameBufferWidth / (float) std::max (1, componentWidth.load());
    const float sy = (float) frame.frameBufferHeight / (float) std::max (1, componentHeight.load());
    return { r.getX() * sx, (float) frame.frameBufferHeight - r.getBottom() * sy, r.getWidth() * sx, r.getHeight() * sy };
}

void LoudnessVisualizationComponent::copyFrameData (Loudness& e, const LoudnessPanelLayout& layout, int loudnessType,
                                                    FrameCopy& copy)
{
    // Only copies under the engine's locks; the audio thread takes the history lock every block.
    const std::lock_guard<std::mutex> historyLock (e.historyLock);
    const std::lock_guard<std::mutex> snapshotLock (e.snapshotLock);
    auto& history = e.history;
    history.applyDueEntries();

    const auto copyCounts = [] (const std::vector<int32_t>& counts, std::vector<float>& into)
    {
        into.resize (counts.size());
        std::copy (counts.begin(), counts.end(), into.begin());
    };

    for (const auto& panel : layout.panels)
    {
        for (const auto& layer : panel.layers)
        {
            const bool delta = layer.rasterKind == 2 || layer.rasterKind == 4;
            if (layer.rasterKind >= 3 && ! layer.companion)
            {
                auto& series = copy.series[{ layer.channel, layer.measurementType, delta, false }];
                series.ring.clear();
                if (const auto* record = history.getHistoryRecord (layer.channel, loudnessType, layer.measurementType, delta))
                {
                    for (int32_t i = 0; i < record->values.count; ++i)
                        series.ring.push_back (record->values.at (i));
                    series.pushes = (uint64_t) std::max<int64_t> (0, record->pushes);
                    series.allTimeMax = record->allTimeMax;
                    series.allTimeMin = record->allTimeMin;
                }
            }
            if (layer.rasterKind <= 2)
            {
                auto& histograms = delta ? history.getDeltaHistograms() : history.getLoudnessHistograms();
                auto& live = copy.liveHistograms[{ layer.channel, layer.measurementType, delta }];
                copyCounts (histograms.getHistogram (layer.channel, loudnessType, layer.measurementType), live);
                // The store takes the live buckets for display and to complete a pending snapshot.
                e.snapshots.setBuckets (layer.measurementType, layer.channel, (int) live.size(), live.data(), false);
                if (const auto* stored = e.snapshots.getSnapshot (layer.measurementType, layer.channel))
                    copy.storedSnapshots[{ layer.channel, layer.measurementType, delta }] = *stored;
                else
                    copy.storedSnapshots.erase ({ layer.channel, layer.measurementType, delta });
            }
        }
    }

    auto& loudnessHistograms = history.getLoudnessHistograms();
    copy.firstValue = loudnessHistograms.getMinimum();
    copy.bucketsPerDb = loudnessHistograms.getResolution() > 0.0f ? 1.0f / loudnessHistograms.getResolution() : 1.0f;
    auto& deltaHistograms = history.getDeltaHistograms();
    copy.deltaFirstValue = deltaHistograms.getMinimum();
    copy.deltaBucketsPerDb = deltaHistograms.getResolution() > 0.0f ? 1.0f / deltaHistograms.getResolution() : 1.0f;

    const int channels = isPerChannelType (loudnessType) ? std::max (1, e.getPreparedInputCount()) : 1;
    const float upper = isPeakKind (loudnessType) ? 0.99f : 0.95f;
    const bool delta = layout.delta;
    for (int m : { 0, 2, 3 })
    {
        float lowest = std::numeric_limits<float>::infinity(), highest = -std::numeric_limits<float>::infinity();
        for (int channel = 0; channel < channels; ++channel)
        {
            float lo = 0.0f, hi = 0.0f;
            (delta ? deltaHistograms : loudnessHistograms).getPercentileRange (channel, loudnessType, m, lo, hi, 0.1f, upper);
            if (std::isfinite (lo) && std::isfinite (hi) && hi >= lo)
            {
                lowest = std::min (lowest, lo);
                highest = std::max (highest, hi);
            }
        }
        copy.percentiles[(size_t) m] = { lowest, highest };
    }
}

void LoudnessVisualizationComponent::updateRanges (Loudness& e, const FrameCopy& copy, bool delta, int loudnessType)
{
    const bool autoRange = e.getBool (PLUGIN_PARAM_BOOL_RANGE_AUTO);
    const double now = e.getTimeMs();
    LoudnessRangeSmoothingInputs inputs;
    inputs.autoRange = autoRange;
    inputs.firstFrame = previousFrameMs < 0.0;
    inputs.secondsSincePrevious = inputs.firstFrame ? 0.0 : std::max (0.0, (now - previousFrameMs) / 1000.0);
    const float rowHeight = 19.0f;
    const float axisLength = std::max (1.0f, visualisationBounds.getHeight());

    float sharedLo = std::numeric_limits<float>::infinity(), sharedHi = -std::numeric_limits<float>::infinity();
    for (int m : { 0, 2, 3 })
    {
        float lo, hi;
        if (autoRange && ! delta && std::isfinite (copy.percentiles[(size_t) m].first))
        {
            std::tie (lo, hi) = copy.percentiles[(size_t) m];
            widenLoudnessRange (lo, hi);
        }
        else if (autoRange && delta && std::isfinite (copy.percentiles[(size_t) m].first))
        {
            std::tie (lo, hi) = copy.percentiles[(size_t) m];
            shapeDeltaRange (lo, hi);
        }
        else if (delta)
        {
            lo = e.getFloat (PLUGIN_PARAM_FLOAT_DELTA_MIN), hi = e.getFloat (PLUGIN_PARAM_FLOAT_DELTA_MAX);
        }
        else
        {
            lo = e.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN), hi = e.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);
        }
        if (autoRange && ! delta)
        {
            // An axis never spans more than 90 dB.
            const float top = std::max (hi, -120.0f);
            lo = std::max (lo, top - 90.0f);
            hi = top;
        }
        auto& pair = delta ? deltaRanges[(size_t) m] : loudnessRanges[(size_t) m];
        inputs.delta = delta;
        inputs.tickStep = computeTickStep (pair.targetMin, pair.targetMax, { { axisLength, false } }, 90.0f, rowHeight);
        smoothRange (pair, lo, hi, inputs);
        sharedLo = std::min (sharedLo, pair.shownMin);
        sharedHi = std::max (sharedHi, pair.shownMax);
    }
    auto& shared = delta ? deltaRanges[1] : loudnessRanges[1];
    shared.targetMin = shared.shownMin = sharedLo;
    shared.targetMax = shared.shownMax = sharedHi;
    previousFrameMs = now;
    juce::ignoreUnused (loudnessType);
}

std::pair<float, float> LoudnessVisualizationComponent::rangeFor (int measurementType, bool delta) const
{
    const bool perPanel = engine->getBool (PLUGIN_PARAM_BOOL_RANGE_PER_PANEL);
    const auto& pair = (delta ? deltaRanges : loudnessRanges)[(size_t) (perPanel ? measurementType : 1)];
    return withMargin ({ pair.shownMin, pair.shownMax });
}

void LoudnessVisualizationComponent::drawRasterFX (GLuint, GLuint)
{
    if (engine == nullptr || manager == nullptr)
        return;
    auto& e = *engine;
    ++frameCounter;
    const int raster = e.getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    const int loudnessType = e.getLoudnessType();
    const bool vertical = e.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    const float bucketSize = std::max (1.0f, e.getFloat (PLUGIN_PARAM_FLOAT_BUCKET_SIZE));

    statusLines = makeStatusLines ({ e.getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE), e.getBool (PLUGIN_PARAM_BOOL_BYPASS),
                                     e.getBool (PLUGIN_PARAM_BOOL_VIBE_CHECK), 0.0f,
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

    std::array<float, 4> bounds;
    {
        const std::scoped_lock lock (textMutex);
        bounds = publishedBounds;
    }
    LoudnessPanelLayoutInputs inputs;
    inputs.area = toRender ({ bounds[0], bounds[1], bounds[2], bounds[3] });
    inputs.rasterType = raster;
    inputs.sourceMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE);
    inputs.targetMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE);
    inputs.outputMode = e.getInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE);
    inputs.vertical = vertical;
    inputs.channelCount = isPerChannelType (loudnessType) ? std::max (1, e.getPreparedInputCount()) : 1;
    const auto layout = computePanelLayout (inputs);

    copyFrameData (e, layout, loudnessType, frameCopy);
    updateRanges (e, frameCopy, layout.delta, loudnessType);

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
            else if (! layer.companion)
                drawHistory (layer, frameCopy, layout.delta, loudnessType, vertical, colour, bucketSize);
        }
    }

    for (auto it = traces.begin(); it != traces.end();)
        it = it->second.lastUse == frameCounter ? std::next (it) : traces.erase (it);
}

void LoudnessVisualizationComponent::drawHistory (const LoudnessPanelLayer& layer, const FrameCopy& copy, bool delta,
                                                  int loudnessType, bool vertical, juce::Colour colour, float bucketSize)
{
    if (delta && layer.measurementType == MEASUREMENT_TYPE_SOURCE)
        return;
    const auto found = copy.series.find ({ layer.channel, layer.measurementType, delta, false });
    if (found == copy.series.end() || found->second.ring.empty())
        return;
    const auto& series = found->second;
    const auto strip = layer.strip;
    const float start = vertical ? strip.getY() : strip.getX();
    const float length = vertical ? strip.getHeight() : strip.getWidth();
    const auto geometry = LoudnessHistoryTrace::computeGeometry (start, length, bucketSize, (int) series.ring.size());
    if (geometry.columns <= 0)
        return;

    auto& trace = traces[{ layer.channel, layer.measurementType, delta, false, loudnessType }];
    trace.lastUse = frameCounter;
    trace.update (series.ring.data(), (int) series.ring.size(), series.pushes, geometry, isPeakKind (loudnessType), loudnessType);

    const auto [lo, hi] = rangeFor (layer.measurementType, delta);
    const float span = hi - lo > 0.0f ? hi - lo : 1.0f;
    if (rowBuffersUsed >= rowBuffers.size())
        rowBuffers.emplace_back();
    auto& rows = rowBuffers[rowBuffersUsed++];
    const auto& columns = trace.getColumns();
    rows.assign ((size_t) geometry.columns * 4, 0.0f);
    // Columns are right-aligned: the newest is the last.
    const int offset = geometry.columns - (int) columns.size();
    for (int i = 0; i < geometry.columns; ++i)
    {
        const int c = i - offset;
        const float v = c >= 0 ? columns[(size_t) c] : -std::numeric_limits<float>::infinity();
        float* row = rows.data() + (size_t) i * 4;
        row[0] = (float) i;
        if (! std::isfinite (v))
        {
            row[1] = row[2] = delta ? 0.5f : -100.0f;
        }
        else
        {
            row[1] = (v - lo) / span;
            row[2] = delta ? 0.5f : 0.0f;
        }
        row[3] = 1.0f;
    }

    LoudnessRasterQuad quad;
    quad.overscan = vertical ? std::array<float, 4> { strip.getX(), geometry.extendedStart, strip.getWidth(), geometry.extendedLength }
                             : std::array<float, 4> { geometry.extendedStart, strip.getY(), geometry.extendedLength, strip.getHeight() };
    quad.inner = quad.outer = { strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight() };
    quad.colour = colour.getARGB();
    quad.bucketCount = (float) geometry.columns;
    quad.bucketOffset = -LoudnessHistoryTrace::scrollOffset (series.pushes, geometry, 0.0, (double) series.ring.size())
                        / geometry.extendedLength;
    quad.bucketData = rows.data();
    quad.rotate = vertical;
    quad.newestDot = ! delta;
    editor.drawRasterQuad (quad);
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
    const auto [lo, hi] = rangeFor (layer.measurementType, delta);
    const float first = delta ? copy.deltaFirstValue : copy.firstValue;
    const float perDb = delta ? copy.deltaBucketsPerDb : copy.bucketsPerDb;

    const auto draw = [&] (const std::vector<float>& buckets, juce::Colour c, bool outline)
    {
        std::vector<int32_t> counts (buckets.size());
        std::transform (buckets.begin(), buckets.end(), counts.begin(), [] (float v) { return (int32_t) v; });
        const auto values = resampleHistogram (counts, first, perDb, lo, hi, n);
        if (values.empty())
            return;
        histogramScale = std::max (histogramScale, *std::max_element (values.begin(), values.end()));
        if (rowBuffersUsed >= rowBuffers.size())
            rowBuffers.emplace_back();
        auto& rows = rowBuffers[rowBuffersUsed++];
        rows = makeHistogramRows (values, 1.1f * histogramScale, layer.channelKind, delta, (0.0f - lo) / std::max (1e-6f, hi - lo));
        LoudnessRasterQuad quad;
        quad.overscan = quad.inner = quad.outer = { strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight() };
        quad.colour = c.getARGB();
        quad.bucketCount = (float) n;
        quad.bucketData = rows.data();
        quad.rotate = ! vertical;
        quad.zeroShaderParam2 = outline;
        editor.drawRasterQuad (quad);
    };

    static constexpr int enableOf[4] = { PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, -1, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT };
    static constexpr int showOf[4] = { PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, -1, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT };
    static constexpr int fillOf[4] = { PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, -1, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT };
    const int m = layer.measurementType;
    if (m != MEASUREMENT_TYPE_NORMAL && engine->getBool (enableOf[m]) && engine->getBool (showOf[m]))
    {
        const auto stored = copy.storedSnapshots.find ({ layer.channel, m, delta });
        if (stored != copy.storedSnapshots.end())
        {
            const bool fill = engine->getBool (fillOf[m]);
            auto faded = colour.withSaturation (std::min (1.0f, colour.getSaturation() * 0.8f));
            faded = faded.withBrightness (std::min (1.0f, faded.getBrightness() * 1.3f))
                        .withAlpha ((juce::uint8) juce::roundToInt ((fill ? 0.65f : 0.8f) * 255.0f));
            draw (stored->second, faded, ! fill);
        }
    }
    const auto live = copy.liveHistograms.find ({ layer.channel, m, delta });
    if (live != copy.liveHistograms.end())
        draw (live->second, colour, false);
}

void LoudnessVisualizationComponent::swapDrawLists()
{
    const std::scoped_lock lock (textMutex);
    publishedStatus = statusLines;
    publishedStatistics = statisticsLines;
}

void LoudnessVisualizationComponent::paintOverlay (juce::Graphics& g)
{
    if (manager == nullptr)
        return;
    juce::StringArray status, statistics;
    std::array<float, 4> bounds;
    {
        const std::scoped_lock lock (textMutex);
        status = publishedStatus;
        statistics = publishedStatistics;
        bounds = publishedBounds;
    }
    if (bounds[2] <= 0.0f || bounds[3] <= 0.0f)
        return;
    const auto font = manager->getSecondaryFont (13.0f);
    const auto textColour = manager->getEffectiveColour (THEME_COLOUR_OUTPUT);
    const auto boxColour = manager->getEffectiveColour (THEME_COLOUR_NORMAL);
    const juce::Rectangle<float> area (bounds[0] + 8.0f, bounds[1] + 8.0f, std::max (0.0f, bounds[2] - 16.0f),
                                       std::max (0.0f, bounds[3] - 16.0f));

    // One row of boxes per list, centred, each next box further left.
    const auto drawRow = [&] (const juce::StringArray& lines, float top, juce::Colour colour)
    {
        float right = area.getCentreX();
        for (const auto& line : lines)
        {
            juce::StringArray rows;
            rows.addLines (line.trimEnd());
            float widest = 0.0f;
            for (const auto& row : rows)
                widest = std::max (widest, font.getStringWidthFloat (row));
            const float w = widest + 10.0f, h = (float) rows.size() * font.getHeight() + 2.0f * (float) (rows.size() - 1) + 9.0f;
            const juce::Rectangle<float> box (right - w / 2.0f, top, w, h);
            g.setColour (boxColour.withMultipliedAlpha (0.95f));
            g.fillRoundedRectangle (box, 8.0f);
            g.setColour (textColour);
            g.drawRoundedRectangle (box, 8.0f, 1.0f);
            g.setColour (colour);
            g.setFont (font);
            for (int i = 0; i < rows.size(); ++i)
                g.drawText (rows[i], box.getX() + 5.0f, box.getY() + 5.0f + (float) i * (font.getHeight() + 2.0f), widest + 2.0f,
                            font.getHeight(), juce::Justification::topLeft, false);
            right -= w + 12.0f;
        }
    };
    const auto orange = juce::Colour (0xffffa500);
    drawRow (status, area.getY() + 12.0f,
             juce::Colour::fromHSV (orange.getHue(), textColour.getSaturation(), textColour.getBrightness(), textColour.getFloatAlpha()));
    drawRow (statistics, area.getY() + 12.0f + 1.5f * (font.getHeight() + 9.0f), textColour);
}

void LoudnessVisualizationComponent::contextClosing()
{
    traces.clear();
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

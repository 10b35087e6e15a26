/*
 * Turns the measured percentile windows and the parameter limits into the ranges shown on the
 * axes, once per frame. The layout modes first decide which panels each axis takes in. Panel
 * ranges are then computed and smoothed, and only after that is each axis built from the panels'
 * smoothed values and smoothed again, so the two passes can't be swapped. The state carries the
 * smoothed ranges and the clock of the last update from one frame to the next.
 */
#include "zarnit_loudness/visualisation/LoudnessAxisRanges.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int source = 0, normal = 1, target = 2, output = 3;
    constexpr int panels[] = { source, target, output };

    // An empty range fails this test because its ends are infinite, and so does an inverted one. A
    // single point such as (0, 0) passes.
    bool isFiniteRange (LoudnessRange r) { return std::isfinite (r.first) && std::isfinite (r.second) && r.first <= r.second; }
}

LoudnessRange unionOf (LoudnessRange a, LoudnessRange b)
{
    // The order of the tests matters when neither range is usable: a is returned as it came, so
    // the result can still be empty and callers test it again. With (-30, -10) and (-20, -5) the
    // result is (-30, -5).
    if (! isFiniteRange (b))
        return a;
    if (! isFiniteRange (a))
        return b;
    return { std::min (a.first, b.first), std::max (a.second, b.second) };
}

LoudnessAxisCoverage computeAxisCoverage (int sourceMode, int targetMode, int outputMode, bool thresholdsShown)
{
    LoudnessAxisCoverage c {};
    // Each type an axis takes in is also marked in the shared row, so that row gathers whatever
    // the three modes ask for. Source mode 3 with target mode 2 gives source and target in the
    // source row, target alone in the target row, and both in the shared row.
    const auto cover = [&c] (int axis, std::initializer_list<int> types)
    {
        for (int t : types)
        {
            c[(size_t) axis][(size_t) t] = true;
            c[normal][(size_t) t] = true;
        }
    };
    // Modes not listed here or below leave that axis's row empty, which updateAxisRanges handles
    // by falling back to all three panels.
    if (sourceMode == 1 || sourceMode == 2)
        cover (source, { source });
    else if (sourceMode == 3)
        cover (source, { source, target });
    else if (sourceMode == 4)
        cover (source, { source, output });

    if (targetMode == 2)
        cover (target, { target });
    else if (targetMode == 3)
        cover (target, { target, source });
    else if (targetMode == 4)
        cover (target, { target, output });

    if (outputMode == 2)
        cover (output, { output });
    else if (outputMode == 3)
        cover (output, { source, output });
    else if (outputMode == 1 || outputMode == 4)
        cover (output, { target, output });

    if (thresholdsShown)
    {
        c[source][source] = c[target][target] = c[output][output] = true;
        c[normal][source] = c[normal][target] = true;
    }
    return c;
}

void updateAxisRanges (LoudnessAxisRangeState& state, const LoudnessAxisRangeInputs& in, double nowMs,
                       const std::function<float (float, float)>& tickStep)
{
    const bool loudnessView = in.rasterType == 1 || in.rasterType == 3 || in.rasterType == 5;
    const bool deltaView = in.rasterType == 2 || in.rasterType == 4 || in.rasterType == 6;
    const bool historyView = in.rasterType >= 3 && in.rasterType <= 6;
    const auto coverage = computeAxisCoverage (in.sourceMode, in.targetMode, in.outputMode, in.thresholdsShown);

    LoudnessRangeSmoothingInputs smoothing;
    smoothing.autoRange = in.autoRange;
    smoothing.firstFrame = state.previousMs < 0.0;
    smoothing.frozen = in.frozen;
    // Elapsed time is clamped at 0 so that a clock running backwards can't give a negative step.
    // From 1000 ms to 1016 ms it is 0.016 s.
    smoothing.secondsSincePrevious = smoothing.firstFrame ? 0.0 : std::max (0.0, (nowMs - state.previousMs) / 1000.0);
    // One inputs object serves every call, so the delta flag and tick step must be set again for
    // each pair. The tick step comes from the target the pair held before this call.
    const auto smooth = [&] (LoudnessRangePair& pair, LoudnessRange r, bool delta)
    {
        smoothing.delta = delta;
        smoothing.tickStep = tickStep (pair.targetMin, pair.targetMax);
        smoothRange (pair, r.first, r.second, smoothing);
    };

    for (int m : panels)
    {
        // A panel missing from the shared row is not updated and keeps the range of an earlier
        // frame.
        if (! coverage[normal][(size_t) m])
            continue;
        // Starting empty is what leads fixed ranges and delta views into the fallback below.
        LoudnessRange r = emptyLoudnessRange();
        if (in.autoRange && loudnessView)
        {
            r = in.percentiles[(size_t) m];
            if (in.thresholdsShown)
                r = unionOf (r, in.thresholdExtents[(size_t) m]);
            widenLoudnessRange (r.first, r.second);
        }
        // Before anything was measured an automatic range shows the parameters' one.
        if (! isFiniteRange (r))
        {
            if (in.autoRange && in.thresholdsShown)
            {
                r = in.parameterExtent;
                if (m == source)
                    r = unionOf (r, in.thresholdExtents[source]);
            }
            // Taking the minimum and maximum against an empty range yields exactly the parameter
            // limits, here -60 to 0 by default. A parameter extent of (-70, -10) would give (-70,
            // 0) instead.
            r = { std::min (r.first, in.loudnessMin), std::max (r.second, in.loudnessMax) };
        }
        smooth (state.panelLoudness[(size_t) m], r, false);
    }

    // The source has no delta range. Unlike the loudness ranges, these two are updated whatever
    // the coverage says.
    for (int m : { target, output })
    {
        LoudnessRange r;
        if (in.autoRange && deltaView)
        {
            // When the source axis shows the source, the range starts from the point 0, so 0 stays
            // inside it: percentiles of (2, 5) become (0, 5) before shaping.
            r = coverage[source][source] ? LoudnessRange { 0.0f, 0.0f } : emptyLoudnessRange();
            r = unionOf (r, in.deltaPercentiles[(size_t) m]);
            if (isFiniteRange (r))
                shapeDeltaRange (r.first, r.second);
        }
        if (! isFiniteRange (r))
            r = { in.deltaMin, in.deltaMax };
        smooth (state.panelDelta[(size_t) m], r, true);
    }

    // The companion range joins at the axes and not at the panels, so it never changes a panel's
    // own range.
    LoudnessRange companion = emptyLoudnessRange();
    if (in.autoRange && loudnessView && isFiniteRange (in.companionPercentiles))
    {
        companion = in.companionPercentiles;
        widenLoudnessRange (companion.first, companion.second);
    }
    const bool anyPanel = in.panelShown[source] || in.panelShown[target] || in.panelShown[output];

    for (int axis = 0; axis < 4; ++axis)
    {
        const auto& row = coverage[(size_t) axis];
        // An axis no shown panel uses still gets a range: the union of every panel's.
        const bool coversAny = row[source] || row[target] || row[output];
        LoudnessRange loudness = emptyLoudnessRange(), delta = emptyLoudnessRange();
        for (int m : panels)
            if (row[(size_t) m] || ! coversAny)
            {
                const auto& pair = state.panelLoudness[(size_t) m];
                loudness = unionOf (loudness, { pair.shownMin, pair.shownMax });
                if (m != source)
                    delta = unionOf (delta, { state.panelDelta[(size_t) m].shownMin, state.panelDelta[(size_t) m].shownMax });
            }
        const bool ownPanelShown = axis == normal ? anyPanel : in.panelShown[(size_t) axis];
        if (historyView && ownPanelShown)
            loudness = unionOf (loudness, companion);
        if (in.autoRange)
        {
            // An automatic axis never spans more than 90 dB.
            const float top = std::max (loudness.second, -120.0f);
            // The top is kept and the bottom raised: (-130, -10) becomes (-100, -10). The top is
            // also held at -120 or above, so (-150, -130) becomes (-150, -120).
            loudness = { std::max (loudness.first, top - 90.0f), top };
        }
        smooth (state.axisLoudness[(size_t) axis], loudness, false);
        // An axis that takes in only the source has gathered no delta range and uses the parameter
        // limits.
        if (! isFiniteRange (delta))
            delta = { in.deltaMin, in.deltaMax };
        smooth (state.axisDelta[(size_t) axis], delta, true);
    }
    // Stored last because the elapsed time above is measured from the old value. It also ends the
    // first-frame state once nowMs is not negative.
    state.previousMs = nowMs;
}

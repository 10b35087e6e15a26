/*
 * Samples the detector equaliser's magnitude response at the centre of each display bucket and
 * turns it into bars around a 0 dB line, along with the frequencies and gains for the read-out.
 * The filter state is kept between calls and prepared again only when the sample rate changes,
 * while the settings are applied on every call before the response is read.
 */
#include "zarnit_loudness/visualisation/LoudnessDetectorEqPanel.h"

#include "zarnit_common/gui/PluginAxisScale.h"

#include <cmath>

std::pair<float, float> detectorEqFrequencyRange (double rate)
{
    // A rate of 48000 ends the range at 23520 Hz. Results between 10 and 11 are raised to 11
    // below, so the range is at least 1 Hz wide.
    double f = rate * 0.5 * 0.98;
    if (! std::isfinite (rate) || ! std::isfinite (f) || f <= 10.0)
        f = 21609.0;
    return { 10.0f, (float) std::max (11.0, f) };
}

juce::String detectorEqReadOut (float frequency, float gainDb)
{
    const auto hz = frequency >= 1000.0f ? juce::String (frequency / 1000.0f, 1) + " kHz" : juce::String (frequency) + " Hz";
    return "detector eq: " + hz + " => " + juce::String (gainDb, 2) + " dB";
}

bool isDetectorEqParameterContext (int kind, int index)
{
    switch (kind)
    {
        case 1: return index >= 155 && index <= 160;
        case 2: return index >= 50 && index <= 52;
        case 3: return index >= 68 && index <= 70;
        default: return false;
    }
}

bool LoudnessVisualizationComponentDetectorEQFeature::computeCurve (double rate, const DetectorEqSettings& settings, int scaleType,
                                                                   int buckets, DetectorEqCurve& curve)
{
    // Written as a negation so that a NaN rate is refused too. The curve is left untouched in that
    // case.
    if (! (rate > 0.0) || buckets <= 0)
        return false;
    if (! prepared || rate != preparedRate)
    {
        state.prepare (1, rate, 1);
        preparedRate = rate;
        prepared = true;
    }
    state.setSettings (settings);
    const auto [low, high] = detectorEqFrequencyRange (rate);
    const auto n = (size_t) buckets;
    curve.rows.resize (n * 4);
    curve.frequencies.resize (n);
    curve.gains.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const float f = axisPositionToValue (((float) i + 0.5f) / (float) buckets, { low, high }, scaleType);
        float gain = state.getMagnitudeDb (f);
        // This must come before the clamp, which would not turn a NaN into a usable number.
        if (! std::isfinite (gain))
            gain = -displayRangeDb;
        gain = juce::jlimit (-displayRangeDb, displayRangeDb, gain);
        // A bar from the 0 dB line in the middle up or down to the gain.
        const float p = (gain + displayRangeDb) / (2.0f * displayRangeDb);
        float* row = curve.rows.data() + i * 4;
        row[0] = (float) i;
        row[1] = std::max (0.5f, p);
        row[2] = std::min (0.5f, p);
        row[3] = 1.0f;
        curve.frequencies[i] = f;
        curve.gains[i] = gain;
    }
    return true;
}

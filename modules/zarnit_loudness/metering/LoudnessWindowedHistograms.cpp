/*
 * Pairs histograms with running windows of the same block values, so that a value counted on
 * arrival can be taken out again once it leaves the window. bind() sets up either half or both,
 * and addValue() and the length changes then keep the two in step. Eviction uses boundType, so
 * that type has to match the values the windows hold.
 */
#include "zarnit_loudness/metering/LoudnessWindowedHistograms.h"

void LoudnessWindowedHistograms::bind (int newChannelCount, Loudness* newEngine, int loudnessType, int length, bool resize,
                                       bool rebuild)
{
    channelCount = newChannelCount;
    engine = newEngine;

    if (resize)
    {
        boundType = loudnessType;
        windows.prepare (channelCount, length);
        windowLength = length;
    }
    // Independent of resize: rebuilding alone leaves boundType and the windows as they are.
    if (rebuild)
    {
        LoudnessHistograms::TypeFlags types {};
        if (loudnessType >= 0 && loudnessType < LoudnessHistograms::typeCount)
            types[(size_t) loudnessType] = true;
        else
            types = LoudnessHistograms::allTypesEnabled();
        // The flag at index 1 is MEASUREMENT_TYPE_NORMAL, the slot addValue() and the evictions
        // use.
        histograms.configure (channelCount, -70.0f, 20.0f, 0.01f, engine, types, { false, true, false, false });
    }
}

void LoudnessWindowedHistograms::rebind (int newChannelCount, Loudness* newEngine, int loudnessType, int length, bool resize,
                                         bool rebuild)
{
    bind (newChannelCount, newEngine, loudnessType, length, resize, rebuild);
    // Bounded by the windows' own count, since bind() without resize changes channelCount but not
    // the windows.
    for (int channel = 0; channel < windows.getChannelCount(); ++channel)
    {
        if (! (resize && rebuild))
            evictExpiredValues (windows, histograms, channel, boundType, MEASUREMENT_TYPE_NORMAL, length);
        windows.setLength (channel, length);
    }
    windowLength = length;
}

void LoudnessWindowedHistograms::setWindowLength (int length)
{
    for (int channel = 0; channel < windows.getChannelCount(); ++channel)
    {
        // Evicted while the window still has its old length, before setLength() changes it.
        evictExpiredValues (windows, histograms, channel, boundType, MEASUREMENT_TYPE_NORMAL, length);
        windows.setLength (channel, length);
    }
    windowLength = length;
}

void LoudnessWindowedHistograms::addValue (int length, int channel, int loudnessType, float value)
{
    // An unbound set also takes this path on its first concrete type, using the channel count and
    // engine from the last bind().
    if (loudnessType != boundType)
        bind (channelCount, engine, loudnessType, length, true, true);

    histograms.addValue (channel, loudnessType, MEASUREMENT_TYPE_NORMAL, value);
    evictExpiredValues (windows, histograms, channel, boundType, MEASUREMENT_TYPE_NORMAL, length);
    windows.push (channel, value);
}

void LoudnessWindowedHistograms::clear()
{
    // Both halves are emptied together; values left in the windows would later be evicted from
    // histograms that no longer count them.
    histograms.clear (LoudnessHistograms::allTypes, MEASUREMENT_TYPE_NORMAL);
    windows.reset();
}

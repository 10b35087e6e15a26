/*
 * Drives a leveler engine with a generated sine tone and collects what it published afterwards.
 * Configuration comes first: it writes the parameters, prepares the engine for them and returns
 * the block length that the feeding step needs. Feeding then runs a range of samples block by
 * block through the engine's own context, so state carries over between calls that continue at the
 * next position. The readings are taken from the engine after the run, each group under its own
 * lock.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTestToneScenario.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <mutex>

int configureToneScenario (Loudness& engine, const ToneScenarioSettings& s)
{
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
    engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, s.release);
    engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, s.lookaheadMode);
    engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, s.lookaheadMs);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, s.lookaheadMs);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, s.lookaheadPercent);
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 1);
    engine.setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, true);
    if (s.loudnessType)
        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, *s.loudnessType);
    engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, s.lowLevelType);
    if (s.lowLevelThreshold)
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, *s.lowLevelThreshold);
    if (s.lowLevelKnee)
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, *s.lowLevelKnee);
    engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, s.sidechainMode);
    if (s.sidechainThreshold)
        engine.setFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD, *s.sidechainThreshold);
    if (s.sidechainKnee)
        engine.setFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, *s.sidechainKnee);
    engine.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, s.targetLoudness);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 0.0f);
    if (s.secondaryLoudness)
    {
        engine.setFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS, *s.secondaryLoudness);
        engine.setFloat (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE, 0.0f);
    }
    engine.setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, s.dryWet);
    if (s.learnCompensationMode)
    {
        // The mode first: switching learning on starts it in the mode in force.
        engine.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 0.0f);
        engine.setInt (PLUGIN_PARAM_INT_COMPENSATION_MODE, *s.learnCompensationMode);
        engine.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true);
    }

    // The rate and both block-size parameters go in before the block size is read back, because
    // the size is given in milliseconds: 10 ms at 44100 Hz is 441 samples.
    engine.setSampleRate (static_cast<float> (std::max (s.sampleRate, 1.0)));
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 10.0f);
    const int blockSize = engine.getBlocksize();
    // The size handed to prepare is the one returned to the caller, so the blocks fed later match
    // what the engine was prepared for.
    engine.prepare (s.sampleRate, blockSize, s.numInputs, s.numOutputs);
    engine.reconfigure (s.numInputs, s.numOutputs, s.sampleRate, true);
    return blockSize;
}

float toneAmplitude (float db)
{
    // An infinite or NaN level becomes silence instead of spreading through the signal. For a
    // finite one, -20 dB gives 10^-1 = 0.1.
    return std::isfinite (db) ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

float toneSample (int64_t n, float amplitude)
{
    // The phase comes from the absolute sample index, not from a running value, so neighbouring
    // blocks join without a jump and a repeated range gives identical samples. The divisor is
    // fixed: a run at 48000 Hz hears the tone at about 1085 Hz.
    return amplitude * std::sin (static_cast<float> (n) * 6264.3359375f / 44100.0f);
}

void feedTone (Loudness& engine, int blockSize, int64_t begin, int64_t end, const ToneLevels& source,
               const ToneLevels& key, juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& keyBuffer,
               juce::AudioBuffer<float>& output, const std::function<void (int64_t)>& afterBlock)
{
    // The level is looked up for each sample, so an amplitude switch may fall in the middle of a
    // block.
    const auto writeTone = [] (juce::AudioBuffer<float>& buffer, const ToneLevels& levels, int64_t first, int count)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            float* samples = buffer.getWritePointer (channel);
            for (int i = 0; i < count; ++i)
                samples[i] = toneSample (first + i, levels.at (first + i));
        }
    };

    // blockSize must be positive, or the loop would not advance. With begin 0, end 1000 and blocks
    // of 441, the starts are 0, 441 and 882; the last block gets 118 tone samples and the rest of
    // it stays silent.
    for (int64_t start = begin; start < end; start += blockSize)
    {
        // All clearing happens before any writing: the buffers may be the same object, and a later
        // clear would wipe the tone.
        input.clear();
        keyBuffer.clear();
        output.clear();
        const int count = static_cast<int> (std::min<int64_t> (blockSize, end - start));
        writeTone (input, source, start, count);
        // With a shared buffer the source tone serves as the key too; writing the key levels here
        // would overwrite the source.
        if (&keyBuffer != &input)
            writeTone (keyBuffer, key, start, count);
        engine.process (engine.getContextHolder(), true, input.getNumChannels(), output.getNumChannels(), input,
                        keyBuffer, output, start, false);
        if (afterBlock)
            afterBlock (start);
    }
}

ToneScenarioReadings readToneScenario (Loudness& engine)
{
    ToneScenarioReadings readings;
    readings.latestGainDeltaDb = engine.getLatestGainDeltaDb();
    const int type = engine.getLoudnessType();
    {
        // The context lock ends with this scope, before the history lock is taken below, so this
        // function does not hold both at once.
        auto context = engine.getContextHolder().lock();
        // A meter that does not exist leaves its reading at minus infinity.
        if (context->detectorMeter != nullptr)
            readings.detectorLoudness = context->detectorMeter->getMeasurement (0, type, false);
        if (context->outputMeter != nullptr)
            readings.outputLoudness = context->outputMeter->getMeasurement (0, type, false);
        readings.targetLoudness = context->currentRecords.getEntry (0, type, 0)[MEASUREMENT_TYPE_TARGET];
    }
    readings.lowLevelActive = readLowLevelActive (engine);
    return readings;
}

bool readLowLevelActive (Loudness& engine)
{
    const std::scoped_lock lock (engine.historyLock);
    return engine.history.getRollingRecord (0).latest.lowLevelActive;
}

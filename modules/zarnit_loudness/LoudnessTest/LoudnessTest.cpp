/*
 * Puts a newly built engine into one known parameter state before a test case uses it, and stops
 * its history worker when the case is done. The constructor writes loudness ranges, block size,
 * ballistics, windows and modes one by one, so a case need only change what it examines. File
 * formats are registered last, for the reader that opens test files.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

namespace
{
constexpr int lufsRangeIndices[] = { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS,
                                     PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS };
constexpr int dbfsRangeIndices[] = { PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS,
                                     PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS };
// Same order as the index arrays above: source minimum and maximum, then target minimum and
// maximum.
constexpr float rangeValues[] = { -70.0f, 0.0f, -70.0f, 0.0f };
}

LoudnessTest::LoudnessTest (int testId) : m_testId (testId)
{
    // Every change goes through the store with a zero flag, so the engine's own dispatch sees it.
    setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0);
    setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0);
    setSampleRate (44100.0f);
    setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE, 0);

    for (const int loudnessType : loudnessTypeOrder)
    {
        // Loudness types of one family share the same four parameters, so later passes write the
        // same values again.
        const auto& indices = isDbfsLoudnessType (loudnessType) ? dbfsRangeIndices : lufsRangeIndices;
        for (int i = 0; i < 4; ++i)
            setFloat (indices[i], rangeValues[i]);
    }
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -70.0f);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, 0.0f);

    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f);
    setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    for (int meterType = 0; meterType <= 5; ++meterType)
        setBool (getLimiterEnableIndex (meterType), false);

    // One sample of attack and release, in samples and in milliseconds.
    const float oneSampleMs = 1000.0f / 44100.0f;
    // The units are set to 0 and both forms of each time are written: 1 sample, or 1000 / 44100 =
    // about 0.0227 ms.
    setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0);
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 1.0f);
    setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, oneSampleMs);
    setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 1.0f);
    setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, oneSampleMs);

    setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 0.0f);
    setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 1);
    setPlaybackState (PLAYBACK_PLAYING);
    setInt (PLUGIN_PARAM_INT_METER_TYPE, 7);
    setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false);
    setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, false);
    setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0f);
    setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f);
    setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f);
    setInt (PLUGIN_PARAM_INT_TIMING_MODE, 1);
    setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0);
    setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 0);

    m_formatManager.registerBasicFormats();
}

// The worker is stopped here, while the fixture's own members and overrides still exist; the base
// destructors run only afterwards.
LoudnessTest::~LoudnessTest() { stopHistoryLengthWorker(); }

#include "support/Infinity.h"
#include "support/TextFileLines.h"
#include "zarnit_loudness/capture/LoudnessCaptureMeasurements.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace
{
    // The engine's clock runs on the audio it processed, as it does in a capture run, so that
    // the history's queued entries fall due with the blocks.
    struct AudioClockEngine : Loudness
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point now() const override
        {
            const double seconds = (double) getProcessedSamples() / std::max (1.0, (double) getSampleRate());
            return start + std::chrono::nanoseconds ((int64_t) (seconds * 1e9));
        }
    };

    juce::String factorText (float db)
    {
        return juce::String::formatted ("%f", (double) measurementFactor (db));
    }
}

// Values are the engine's dB printed as linear factors with six decimals; no value prints 0.
TEST (CaptureMeasurements, LinesHoldLinearFactors)
{
    const TemporaryHome home;
    Loudness engine;
    const auto path = home.getHome().getChildFile ("m.csv");
    LoudnessCaptureMeasurements file (engine, path.getFullPathName().toStdString());
    ASSERT_TRUE (file.openMeasurementsFile());
    file.printMeasurementLine (0, -6.0206f, -inf, 0.0f, std::numeric_limits<float>::quiet_NaN(), 6.0206f);
    file.printMeasurementLine (1, -20.0f, -40.0f, -120.0f, inf, 20.0f);
    file.close();
    EXPECT_EQ (readLines (path).joinIntoString ("\n"), "0,0.500000,0.000000,1.000000,0.000000,2.000000\n"
                                                       "1,0.100000,0.010000,0.000001,inf,10.000000");

    LoudnessCaptureMeasurements none (engine, {});
    EXPECT_FALSE (none.openMeasurementsFile());
    none.writeMeasurementRow();
    EXPECT_FALSE (none.writeTimelineMeasurements());
}

// Entry n (from 1) of a rolling history, while the window still holds it.
TEST (CaptureMeasurements, HistoryEntriesByNumber)
{
    LoudnessRunningWindow window;
    window.values.setCapacity (4);
    EXPECT_EQ (readHistoryValue (&window, 1), -inf);
    for (float v = 1.0f; v <= 6.0f; v += 1.0f)
    {
        window.values.push (-v);
        ++window.pushes;
    }
    const struct
    {
        int64_t n;
        float value;
    } cases[] = { { 0, -inf }, { 1, -inf }, { 2, -inf }, { 3, -3.0f }, { 5, -5.0f }, { 6, -6.0f }, { 7, -inf } };
    for (const auto& c : cases)
        EXPECT_EQ (readHistoryValue (&window, c.n), c.value) << c.n;
    window.values.popFront(); // an expired value leaves the window
    EXPECT_EQ (readHistoryValue (&window, 3), -inf);
    EXPECT_EQ (readHistoryValue (&window, 4), -4.0f);
    EXPECT_EQ (readHistoryValue (nullptr, 1), -inf);
}

// A row written after each block past the engine's latency holds the history entry of the
// block the row counts (row 0: entry 1, the first block's value), not the newest value; the
// meters are read before the history lock is taken, in the order the engine takes its locks.
TEST (CaptureMeasurements, RowsFollowTheHistoryByEntry)
{
    const TemporaryHome home;
    AudioClockEngine engine;
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 2048.0f);
    ASSERT_TRUE (engine.prepare (48000.0, 2048, 2, 2));
    const int block = engine.getBlocksize();
    const int latency = engine.getProcessingLatencySamples();
    ASSERT_EQ (latency % block, 0) << latency;

    const auto path = home.getHome().getChildFile ("rows.csv");
    LoudnessCaptureMeasurements file (engine, path.getFullPathName().toStdString());
    juce::AudioBuffer<float> buffer (2, block);
    const int blocks = latency / block + 12;
    for (int k = 0; k < blocks; ++k)
    {
        // A level of its own for every block, so that neighbouring entries differ.
        const float amplitude = std::pow (10.0f, -0.05f * (float) (10 + 2 * k));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, amplitude * std::sin (0.0654f * (float) (k * block + i)));
        engine.process (engine.getContextHolder(), true, 2, 2, buffer, buffer, buffer, (int64_t) k * block, false);
        if (k * block >= latency)
            file.writeMeasurementRow();
    }
    file.close();

    const auto lines = readLines (path);
    ASSERT_EQ (lines.size(), blocks - latency / block);
    const std::scoped_lock lock (engine.historyLock);
    const int type = engine.getLoudnessType();
    for (int row = 0; row < lines.size(); ++row)
    {
        juce::StringArray columns;
        columns.addTokens (lines[row], ",", "");
        ASSERT_EQ (columns.size(), 6) << lines[row];
        EXPECT_EQ (columns[0], juce::String (row));
        const int measurementTypes[] = { MEASUREMENT_TYPE_NORMAL, MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_OUTPUT };
        for (int m = 0; m < 3; ++m)
        {
            const auto* window = engine.history.getHistoryRecord (0, type, measurementTypes[m], false);
            EXPECT_EQ (columns[m + 1], factorText (readHistoryValue (window, row + 1))) << "row " << row << ", column " << m + 2;
        }
    }
    // The rows differ from block to block: they read the entry, not a constant.
    EXPECT_NE (lines[2].fromFirstOccurrenceOf (",", false, false), lines[3].fromFirstOccurrenceOf (",", false, false));
}

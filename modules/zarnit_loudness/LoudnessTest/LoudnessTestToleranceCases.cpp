/*
 * Checks how the engine measures, learns and corrects loudness: the companion trace of a
 * sidechain, the gain that each tolerance mode asks for, the sizes of the histories, and the order
 * in which file analysis takes its locks. Three of the tests work with 10 ms blocks at 48000 Hz,
 * so that times turn into round counts, such as 100 entries for 1 s. Code that reads or fills the
 * history holds historyLock for as long as it uses pointers into it. The tolerance mode test needs
 * no audio, since it sets the learned range directly and calls the gain computation.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
// 10 ms blocks at 48000 Hz, one channel in and out.
int prepareTenMillisecondBlocks (Loudness& engine)
{
    // Rate, unit and duration have to be set before getBlocksize is called, because the size in
    // samples follows from them: 48000 * 0.010 = 480. The same size then goes to prepare, so host
    // blocks and engine blocks match.
    engine.setSampleRate (48000.0f);
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 10.0f);
    const int blockSize = engine.getBlocksize();
    engine.prepare (48000.0, blockSize, 1, 1);
    engine.reconfigure (1, 1, 48000.0, true);
    return blockSize;
}

// The newest value of a trace; minus infinity for an empty one.
float newest (const PluginRingBuffer<float>& values)
{
    // back() needs at least one value. Minus infinity stands for no measurement and fails a later
    // isfinite check.
    return values.count > 0 ? values.back() : -INFINITY;
}
}

// Input and sidechain carry the same sine at different levels, so any frequency weighting acts on
// both alike and only the level difference remains between the two traces.
void LoudnessTest::runSidechainCompanionTest()
{
    setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 3);
    setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true);
    const int blockSize = prepareTenMillisecondBlocks (*this);

    // 3 s of a 1 kHz sine, the sidechain 20 dB below the input.
    juce::AudioBuffer<float> input (1, blockSize), sidechain (1, blockSize), output (1, blockSize);
    // Counts samples across all blocks, which keeps the sine continuous at block boundaries.
    // Restarting at 0 in each block would be harmless only when a block holds whole periods.
    int64_t n = 0;
    for (int block = 0; block < 300; ++block)
    {
        // The inner loop advances n, so the position of the block's first sample has to be saved
        // for process.
        const int64_t blockStart = n;
        for (int i = 0; i < blockSize; ++i, ++n)
        {
            const auto s = static_cast<float> (std::sin (static_cast<double> (n) * 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0));
            // The factors 0.1 and 0.01 differ by ten, which is 20 dB in amplitude.
            input.setSample (0, i, s * 0.1f);
            sidechain.setSample (0, i, s * 0.01f);
        }
        process (getContextHolder(), true, 1, 1, input, sidechain, output, blockStart, false);
    }

    const int loudnessType = getLoudnessType();
    // Held to the end of the function, because the record and companion pointers below lead into
    // the history that it guards.
    const std::scoped_lock lock (historyLock);
    history.applyDueEntries();
    const auto* sourceRecord = history.getHistoryRecord (0, loudnessType, MEASUREMENT_TYPE_SOURCE, false);
    const auto* companion = history.getCompanion();
    const auto* sourceSamples = sourceRecord != nullptr ? &sourceRecord->values : nullptr;
    // Stays null unless the companion exists, is flagged for this loudness type and has at least
    // one channel. The last condition has to hold before channels[0] is touched.
    const PluginRingBuffer<float>* companionSamples = nullptr;
    if (companion != nullptr && companion->typeFlags[(size_t) loudnessType]
        && companion->windows[(size_t) loudnessType].getChannelCount() > 0)
        companionSamples = &companion->windows[(size_t) loudnessType].channels[0].values;

    PLUGIN_TEST_EXPECT (sourceSamples != nullptr && sourceSamples->count > 0, "sourceSamples != nullptr && !sourceSamples->empty()");
    PLUGIN_TEST_EXPECT (companionSamples != nullptr && companionSamples->count > 0,
                        "companionSamples != nullptr && !companionSamples->empty()");
    const float sourceLoudness = newest (*sourceSamples);
    const float companionLoudness = newest (*companionSamples);
    // An empty trace or one without measurements gives an infinite value. Checking this first
    // separates a missing measurement from a wrong level difference.
    PLUGIN_TEST_EXPECT (std::isfinite (sourceLoudness) && std::isfinite (companionLoudness),
                        "std::isfinite(sourceLoudness) && std::isfinite(companionLoudness)");
    PLUGIN_TEST_EXPECT (std::abs (sourceLoudness - companionLoudness - 20.0f) < 1.0f,
                        "std::abs(sourceLoudness - companionLoudness - 20.0f) < 1.0f");
}

// Computes gains for chosen loudness values and compares the modes with each other. The learned
// range width is changed between steps and stays in force until the next change, so the order of
// the steps matters.
void LoudnessTest::runAdaptiveToleranceTest()
{
    // The tolerance band -20..-8 around the centre -14, on one channel whose learned range is 0.
    constexpr float targetCenter = -14.0f;
    constexpr float toleranceRadius = 6.0f;
    constexpr float errorToCenterInsideBand = 5.0f; // from -19
    LearnContext* learnContext = &context.lock()->learnContext;
    learnContext->reset();
    // One channel is enough, and all the calls below use channel index 0.
    learnContext->trendStatistics.resize (1);
    learnContext->setLearnedRangeWidth (0, 0.0f);

    const auto band = [] (int toleranceMode) { return LevelerTargetBand { toleranceMode, targetCenter, toleranceRadius }; };
    // The statistics' tolerance step, and the same through the learn context's curve.
    const auto observeStatistics = [&] (float loudness, int toleranceMode)
    { return learnContext->trendStatistics.computeTargetGainDeltaDb (loudness, 0.0f, band (toleranceMode), 0); };
    // Only the primary band is filled in and the other fields keep their value-initialised state.
    // The same loudness goes in for both loudness arguments.
    const auto observeLearnContext = [&] (float loudness, int toleranceMode)
    {
        LevelerTargetConfig config {};
        config.primary = band (toleranceMode);
        return learnContext->computeTargetGainDeltaDb (loudness, loudness, 0.0f, config, 0);
    };
    constexpr int deadZone = 0, lraScaling = 1, adaptive = 2;

    // -19 lies inside the band, 1 dB above its lower edge. Adaptive mode still has to pull towards
    // the centre, but by less than the full 5 dB.
    const float deltaAdaptiveStable = observeStatistics (-19.0f, adaptive);
    PLUGIN_TEST_EXPECT (deltaAdaptiveStable > LOUDNESS_INC_UI, "deltaAdaptiveStable > LOUDNESS_INC_UI");
    PLUGIN_TEST_EXPECT (deltaAdaptiveStable < errorToCenterInsideBand, "deltaAdaptiveStable < errorToCenterInsideBand");

    // A wider learned range has to weaken the pull on the same input without removing it.
    learnContext->setLearnedRangeWidth (0, 12.0f);
    const float deltaAdaptiveDynamic = observeStatistics (-19.0f, adaptive);
    PLUGIN_TEST_EXPECT (deltaAdaptiveDynamic > 0.0f, "deltaAdaptiveDynamic > 0.0f");
    PLUGIN_TEST_EXPECT (deltaAdaptiveDynamic < deltaAdaptiveStable, "deltaAdaptiveDynamic < deltaAdaptiveStable");

    // Dead zone mode leaves anything inside the band alone, so the expected gain is 0 even though
    // the centre is 5 dB away.
    const float deltaDeadZone = observeStatistics (-19.0f, deadZone);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (deltaDeadZone, 0.0f), "LoudnessParams::equalUI(deltaDeadZone, 0.0f)");
    PLUGIN_TEST_EXPECT (deltaAdaptiveStable > deltaDeadZone, "deltaAdaptiveStable > deltaDeadZone");

    // Back to a width of 0 for an input 1 dB below the band. Adaptive mode has to land between the
    // lower edge and the centre, whereas dead zone mode lifts -21 just to the edge at -20.
    learnContext->setLearnedRangeWidth (0, 0.0f);
    const float deltaAdaptiveNearEdge = observeStatistics (-21.0f, adaptive);
    const float outputAdaptiveNearEdge = -21.0f + deltaAdaptiveNearEdge;
    PLUGIN_TEST_EXPECT (outputAdaptiveNearEdge > targetCenter - toleranceRadius, "outputAdaptiveNearEdge > targetCenter - toleranceRadius");
    PLUGIN_TEST_EXPECT (outputAdaptiveNearEdge < targetCenter, "outputAdaptiveNearEdge < targetCenter");

    const float deltaDeadZoneNearEdge = observeStatistics (-21.0f, deadZone);
    const float outputDeadZoneNearEdge = -21.0f + deltaDeadZoneNearEdge;
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputDeadZoneNearEdge, targetCenter - toleranceRadius),
                        "LoudnessParams::equalUI(outputDeadZoneNearEdge, targetCenter - toleranceRadius)");
    PLUGIN_TEST_EXPECT (deltaAdaptiveNearEdge > deltaDeadZoneNearEdge, "deltaAdaptiveNearEdge > deltaDeadZoneNearEdge");

    // 12 dB below the centre, twice the radius, the adaptive mode corrects the whole error: -26 +
    // 12 = -14.
    const float deltaAdaptiveOutside = observeLearnContext (-26.0f, adaptive);
    const float outputAdaptiveOutside = -26.0f + deltaAdaptiveOutside;
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputAdaptiveOutside, targetCenter),
                        "LoudnessParams::equalUI(outputAdaptiveOutside, targetCenter)");

    // Dead zone mode stops at the nearest edge, so the same input needs only 6 dB to reach -20.
    const float deltaDeadZoneOutside = observeLearnContext (-26.0f, deadZone);
    const float outputDeadZoneOutside = -26.0f + deltaDeadZoneOutside;
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputDeadZoneOutside, targetCenter - toleranceRadius),
                        "LoudnessParams::equalUI(outputDeadZoneOutside, targetCenter - toleranceRadius)");
    PLUGIN_TEST_EXPECT (deltaAdaptiveOutside > deltaDeadZoneOutside, "deltaAdaptiveOutside > deltaDeadZoneOutside");

    // The measured range [-26, -14] maps linearly onto the band, clamped at its ends.
    learnContext->setLearnedRangeCenter (0, -20.0f);
    learnContext->setLearnedRangeWidth (0, 12.0f);
    // Measured range and band are both 12 dB wide, so the mapping is a shift of +6 dB: -21 becomes
    // -15 and, further down, -17 becomes -11.
    const float outputLraScalingNearEdge = -21.0f + observeLearnContext (-21.0f, lraScaling);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputLraScalingNearEdge, -15.0f), "LoudnessParams::equalUI(outputLraScalingNearEdge, -15.0f)");
    // The lower end of the measured range has to meet the lower edge of the band: -26 becomes -20.
    const float outputLraScalingOutside = -26.0f + observeLearnContext (-26.0f, lraScaling);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputLraScalingOutside, targetCenter - toleranceRadius),
                        "LoudnessParams::equalUI(outputLraScalingOutside, targetCenter - toleranceRadius)");
    const float outputLraScalingUpperInside = -17.0f + observeLearnContext (-17.0f, lraScaling);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputLraScalingUpperInside, -11.0f),
                        "LoudnessParams::equalUI(outputLraScalingUpperInside, -11.0f)");
    // Lies 1 dB above the measured range. The shift alone would give -7, so the clamp has to hold
    // the result at the upper edge, -8.
    const float outputLraScalingUpperOutside = -13.0f + observeLearnContext (-13.0f, lraScaling);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (outputLraScalingUpperOutside, targetCenter + toleranceRadius),
                        "LoudnessParams::equalUI(outputLraScalingUpperOutside, targetCenter + toleranceRadius)");

    // The centre needs no correction in adaptive mode, although the learned range is still 12 dB
    // wide and centred on -20.
    const float deltaAtCenter = observeLearnContext (-14.0f, adaptive);
    PLUGIN_TEST_EXPECT (LoudnessParams::equalUI (deltaAtCenter, 0.0f), "LoudnessParams::equalUI(deltaAtCenter, 0.0f)");
}

// Follows three sizes that are set in time but counted in blocks: the visible history, the guard
// window and the learn window. Changed durations take effect through prepare, so each change is
// followed by it before the counts are read.
void LoudnessTest::runToleranceLearnHistoryTest()
{
    setSampleRate (48000.0f);
    setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 10.0f);
    setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1);
    setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 1.0f);
    setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 1000.0f);
    const int blockSize = getBlocksize();
    prepare (48000.0, blockSize, 1, 1);
    reconfigure (1, 1, 48000.0, true);

    // Returns -1 when there is no learn set, so its absence cannot pass for an empty histogram.
    // This helper and the two after it reach into the history, so the caller has to hold
    // historyLock.
    const auto learnTotal = [this]
    {
        const auto* learn = history.getLearnHistograms();
        return learn != nullptr ? learn->getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL) : -1;
    };
    // The window is the largest number of values the learn histogram may keep. Nothing is added
    // when no sets are bound, and the totals checked afterwards would then be wrong.
    const auto addLearnValue = [this] (int window, float value)
    {
        if (auto* sets = history.getBoundSets())
            sets->learn.addValue (window, 0, LOUDNESS_TYPE_MOMENTARY, value);
    };
    // Hands out a pointer to the live values, not a copy, so values added later are visible
    // through it.
    const auto trace = [this]
    {
        const auto* record = history.getHistoryRecord (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, false);
        return record != nullptr ? &record->values : nullptr;
    };

    {
        const std::scoped_lock lock (historyLock);
        const int visualizationHistoryCount = history.getHistoryCount();
        const int guardHistoryCount = history.getGuardHistoryCount();
        // Blocks of 10 ms give 1 s / 10 ms = 100 entries, and the guard window of 1000 ms gives
        // the same number.
        PLUGIN_TEST_EXPECT (visualizationHistoryCount == 100, "visualizationHistoryCount == 100");
        PLUGIN_TEST_EXPECT (guardHistoryCount == 100, "guardHistoryCount == 100");
        // Compares addresses: the learn histograms have to be a set of their own, or the values
        // added below would also change the loudness histograms.
        PLUGIN_TEST_EXPECT (history.getLearnHistograms() != &history.getLoudnessHistograms(),
                            "&lockedHistory->getLearnHistograms() != &lockedHistory->getLoudnessHistograms()");

        // The trace is full from the start: minus infinity until values arrive, the newest last.
        const auto* visualizationSamples = trace();
        PLUGIN_TEST_EXPECT (visualizationSamples != nullptr, "visualizationSamples != nullptr");
        PLUGIN_TEST_EXPECT (visualizationSamples && visualizationSamples->count == visualizationHistoryCount,
                            "visualizationSamples && static_cast<int>(visualizationSamples->size()) == visualizationHistoryCount");
        PLUGIN_TEST_EXPECT (visualizationSamples && std::isinf (visualizationSamples->at (visualizationHistoryCount - 1)),
                            "visualizationSamples && isinf(visualizationSamples->at(visualizationHistoryCount - 1))");
        // The new value enters at the last index, 99, and index 98 must still hold minus infinity.
        history.addChannelValue (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL, -18.0f);
        PLUGIN_TEST_EXPECT (visualizationSamples && std::isinf (visualizationSamples->at (visualizationHistoryCount - 2)),
                            "visualizationSamples && isinf(visualizationSamples->at(visualizationHistoryCount - 2))");
        PLUGIN_TEST_EXPECT (visualizationSamples && LoudnessParams::equalUI (visualizationSamples->at (visualizationHistoryCount - 1), -18.0f),
                            "visualizationSamples && LoudnessParams::equalUI(visualizationSamples->at(visualizationHistoryCount - 1), -18.0f)");

        // The learn set keeps exactly one window and leaves the loudness histograms alone.
        PLUGIN_TEST_EXPECT (learnTotal() == 0,
                            "lockedHistory->getLearnHistograms().getHistogramTotal(0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL) == 0");
        // Taken after the trace value above and before the learn values, so it isolates the effect
        // of the learn values on this set.
        const auto visualizationHistogramTotal
            = history.getLoudnessHistograms().getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL);
        // 124 values go into a window of 100, so 24 old ones must drop out. The values run through
        // -24 to -13 and repeat, which makes the removal work across several levels.
        for (int i = 0; i < visualizationHistoryCount + 24; ++i)
            addLearnValue (visualizationHistoryCount, static_cast<float> (i % 12) - 24.0f);
        PLUGIN_TEST_EXPECT (learnTotal() == visualizationHistoryCount,
                            "lockedHistory->getLearnHistograms().getHistogramTotal(0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL) == visualizationHistoryCount");
        PLUGIN_TEST_EXPECT (history.getLoudnessHistograms().getHistogramTotal (0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL)
                                == visualizationHistogramTotal,
                            "lockedHistory->getLoudnessHistograms().getHistogramTotal(0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL) == visualizationHistogramTotal");

        if (auto* sets = history.getBoundSets())
            sets->learn.clear();
        PLUGIN_TEST_EXPECT (learnTotal() == 0,
                            "lockedHistory->getLearnHistograms().getHistogramTotal(0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL) == 0");
    }

    // Half the history length halves the history, not the guard window.
    setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 0.5f);
    // The lock was released at the end of the block above, so it is not held while prepare runs.
    // The trace pointer from that block ended with it and is fetched again below.
    prepare (48000.0, blockSize, 1, 1);
    {
        const std::scoped_lock lock (historyLock);
        // 0.5 s / 10 ms = 50 entries. The guard window still has its 1000 ms, and so may be longer
        // than the visible history.
        PLUGIN_TEST_EXPECT (history.getHistoryCount() == 50, "lockedHistory->getHistoryCount() == 50");
        PLUGIN_TEST_EXPECT (history.getGuardHistoryCount() == 100, "lockedHistory->getGuardHistoryCount() == 100");
        const auto* visualizationSamples = trace();
        PLUGIN_TEST_EXPECT (visualizationSamples != nullptr, "visualizationSamples != nullptr");
        PLUGIN_TEST_EXPECT (visualizationSamples && visualizationSamples->count == history.getHistoryCount(),
                            "visualizationSamples && static_cast<int>(visualizationSamples->size()) == lockedHistory->getHistoryCount()");
        // The window has shrunk with the history, so of 80 values 50 have to remain.
        for (int i = 0; i < 80; ++i)
            addLearnValue (history.getHistoryCount(), -20.0f);
        PLUGIN_TEST_EXPECT (learnTotal() == 50,
                            "lockedHistory->getLearnHistograms().getHistogramTotal(0, LOUDNESS_TYPE_MOMENTARY, MEASUREMENT_TYPE_NORMAL) == 50");
    }

    // The opposite case: 250 ms / 10 ms = 25 guard entries, while the visible history keeps its
    // 50.
    setFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 250.0f);
    prepare (48000.0, blockSize, 1, 1);
    {
        const std::scoped_lock lock (historyLock);
        PLUGIN_TEST_EXPECT (history.getHistoryCount() == 50, "lockedHistory->getHistoryCount() == 50");
        PLUGIN_TEST_EXPECT (history.getGuardHistoryCount() == 25, "lockedHistory->getGuardHistoryCount() == 25");
    }
}

// Turns a lock order into something that can be observed. With the context lock held here, the
// analysis thread must stop at that lock first, and if it already held the timeline lock while
// waiting, the try_lock below would fail.
void LoudnessTest::runToleranceAnalysisLockOrderTest()
{
    setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 1);
    prepareTenMillisecondBlocks (*this);

    // 4 s of 997 Hz at -20 dBFS peak.
    juce::AudioBuffer<float> buffer (1, 192000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, std::sin (static_cast<float> (i) * 6264.3359375f / 48000.0f) * 0.1f);

    // The analysis must take the context lock before the timeline lock, as block processing
    // does: while this thread holds the context lock, the timeline lock must stay free.
    bool analyzed = false;
    // Both flags and the buffer are declared outside the inner block, so they outlive the analysis
    // thread that uses them by reference.
    bool timelineFree = false;
    {
        // A unique_lock is needed because it has to be released before the block ends, ahead of
        // the join.
        std::unique_lock contextLock (getContextHolder().getMutex());
        const auto started = std::chrono::steady_clock::now();
        std::thread analysis ([this, &buffer, &analyzed] { analyzed = analyzeFile (buffer, [] (float) { return true; }); });
        // Gives the other thread time to start and reach its first lock. The deadline counts from
        // before the thread was created, so the start itself is part of the 500 ms.
        std::this_thread::sleep_until (started + std::chrono::milliseconds (500));
        // A blocking lock would hang with the wrong order, as each thread would then wait for the
        // other. try_lock returns at once and turns that case into a failed check.
        if (timelineLock.try_lock())
        {
            timelineFree = true;
            // Given back at once, because the analysis takes this lock itself once it can go on.
            timelineLock.unlock();
        }
        // Must come before the join: the analysis waits for this lock, so joining while still
        // holding it would never return. The join also makes the other thread's write to analyzed
        // visible here.
        contextLock.unlock();
        analysis.join();
    }
    PLUGIN_TEST_EXPECT (timelineFree, "timelineFree");
    PLUGIN_TEST_EXPECT (analyzed, "analyzed");
}

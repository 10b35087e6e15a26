// One editor frame of the Leveling page with a 20-minute history at 1 ms blocks (1.2 million
// values per series), stereo at 48 kHz, every history series filled, while an audio thread plays
// 1 ms blocks in real time (run on demand under tests/support/display/with-display.sh).
// Reported, each as the maximum and the 99th percentile over the frames of a frame's longest:
// the render thread's holds of the history lock for its copies, by the clock and by its own
// processor time (which leaves out the time it was preempted on a loaded machine); the same for
// the holds in which it applies the history's due entries; the audio thread's wait for that lock
// before a block; and the floor that the machine puts under processor times (ProcessorTimeNoise).
// For the frames that copy the series whole at first (warm-up) and for the frames after them
// (steady).
#include "support/EditorFrameTiming.h"
#include "support/ProcessorTimeNoise.h"
#include "support/RealTimeAudio.h"
#include "support/TemporaryHome.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int blockSize = 48;   // 1 ms at 48 kHz
    constexpr int historyBlocks = 20 * 60 * 1000;

    // Fills every history window of the current loudness type, in runs, the lock released between.
    void fillHistory (Loudness& engine)
    {
        const int type = engine.getLoudnessType();
        for (int done = 0; done < historyBlocks;)
        {
            const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
            for (int end = std::min (historyBlocks, done + 20000); done < end; ++done)
            {
                const float value = -30.0f + 6.0f * (float) std::sin (done * 0.001);
                for (int channel = 0; channel < 2; ++channel)
                    for (int m = 0; m < 4; ++m)
                        engine.history.addChannelValue (channel, type, m, value + (float) m);
            }
        }
    }

    void longHistoryFrame (benchmark::State& state)
    {
        TemporaryHome home;
        LoudnessAudioProcessor processor;
        auto& engine = processor.getLoudness();
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 1.0f);
        engine.setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 2);
        engine.setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 20.0f);
        engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, (int) state.range (0));
        processor.prepareToPlay (48000.0, blockSize);
        // The length may be installed off the caller's thread: wait for it.
        for (int waited = 0; waited < 600; ++waited)
        {
            {
                const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
                if (engine.history.getHistoryCount() == historyBlocks)
                    break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        {
            const std::lock_guard<PluginPriorityMutex> lock (engine.historyLock);
            if (engine.history.getHistoryCount() != historyBlocks)
            {
                state.SkipWithError ("the history did not take its 20-minute length");
                return;
            }
        }
        fillHistory (engine);

        RealTimeAudio realTime (processor, blockSize, 48000.0);
        ProcessorTimeNoise noise;

        auto editor = openEditorOnDisplay (processor, 1024, 576, 0);
        auto* vis = editor->getVisualization();
        // The first frames copy every series whole, in holds of bounded work. Per frame: the
        // longest holds (copies by clock and processor, entries the same), the audio thread's
        // longest wait and the noise floor's longest time in that frame.
        std::array<std::vector<double>, 6> perFrame;
        const auto noteFrame = [&]
        {
            if (vis == nullptr)
                return;
            const auto h = vis->getLastFrameHistoryHolds();
            const double values[] = { h.copyClock, h.copyCpu, h.entriesClock, h.entriesCpu,
                                      realTime.longestWaitMicroseconds(), noise.longestMicroseconds() };
            for (size_t i = 0; i < perFrame.size(); ++i)
                perFrame[i].push_back (values[i]);
            realTime.restartWait();
            noise.restart();
        };
        const auto report = [&] (const std::string& prefix)
        {
            for (auto& values : perFrame)
                std::sort (values.begin(), values.end());
            if (perFrame[0].empty())
                return;
            const auto p99 = [] (const std::vector<double>& v) { return v[(size_t) ((double) (v.size() - 1) * 0.99)]; };
            const char* names[] = { "copy_hold", "copy_hold_cpu", "entry_hold", "entry_hold_cpu", "audio_wait", "noise_cpu" };
            for (size_t i = 0; i < perFrame.size(); ++i)
            {
                state.counters[prefix + names[i] + "_max_us"] = perFrame[i].back();
                state.counters[prefix + names[i] + "_p99_us"] = p99 (perFrame[i]);
                perFrame[i].clear();
            }
        };
        for (int i = 0; i < 30; ++i)
        {
            editor->waitForRenderedFrame();
            noteFrame();
        }
        report ("warmup_");
        timeEditorFrames (state, *editor, noteFrame);
        report ("");
        editor = nullptr;
    }
}

// Raster types 3 (history traces) and 5 (histograms beside the traces).
BENCHMARK (longHistoryFrame)
    ->ArgNames ({ "raster" })
    ->Arg (3)
    ->Arg (5)
    ->UseManualTime()
    ->Iterations (240)
    ->Unit (benchmark::kMillisecond);

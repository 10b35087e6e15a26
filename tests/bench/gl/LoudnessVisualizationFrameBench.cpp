// Milliseconds per editor frame with the visualisation drawing three panels (source over target,
// target over output, output over target) of a stereo signal in the combined raster, at
// 1024 x 576 and 1920 x 1080 (run on demand under tests/support/display/with-display.sh).
// Meanwhile an audio thread feeds the processor and a probe thread takes the engine's history
// lock every millisecond as each block does; the longest wait for it is reported, not judged, as
// are the trace rows a frame could leave in the trace buffer.
#include "support/EditorFrameTiming.h"
#include "support/TemporaryHome.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    void visualizationFrame (benchmark::State& state)
    {
        const int width = (int) state.range (0), height = (int) state.range (1);
        TemporaryHome home;
        LoudnessAudioProcessor processor;
        auto& engine = processor.getLoudness();
        engine.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 5);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, 3);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, 4);
        engine.setInt (PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, 4);
        engine.setBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, true);
        constexpr int blockSize = 512;
        processor.prepareToPlay (48000.0, blockSize);

        std::atomic<bool> running { true };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (7);
            auto next = Clock::now();
            while (running)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
                processor.processBlock (block, midi);
                next += std::chrono::microseconds (blockSize * 1000000 / 48000);
                std::this_thread::sleep_until (next);
            }
        });
        std::atomic<int64_t> longestWaitNs { 0 };
        std::thread probe ([&]
        {
            while (running)
            {
                const auto start = Clock::now();
                {
                    const std::lock_guard<std::mutex> lock (engine.historyLock);
                    const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
                    if (waited > longestWaitNs)
                        longestWaitNs = waited;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

        auto editor = openEditorOnDisplay (processor, width, height, 30);
        longestWaitNs = 0;
        auto& statistics = editor->getFrameStatistics();
        const int keptBefore = statistics.keptRows, framesBefore = statistics.frames;

        timeEditorFrames (state, *editor);
        running = false;
        audio.join();
        probe.join();
        state.counters["history_lock_wait_max_us"] = (double) longestWaitNs.load() / 1000.0;
        state.counters["dropped_quads"] = statistics.droppedQuads.load();
        // Trace rows left in the trace buffer from the frame before (a still history keeps all).
        state.counters["kept_rows_per_frame"] = (double) (statistics.keptRows - keptBefore) / std::max (1, statistics.frames - framesBefore);
        editor = nullptr;
    }
}

BENCHMARK (visualizationFrame)
    ->ArgNames ({ "width", "height" })
    ->Args ({ 1024, 576 })
    ->Args ({ 1920, 1080 })
    ->UseManualTime()
    ->Iterations (120)
    ->Unit (benchmark::kMillisecond);

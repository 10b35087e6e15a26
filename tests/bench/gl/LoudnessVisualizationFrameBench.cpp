// Milliseconds per editor frame with the visualisation drawing three panels (source over target,
// target over output, output over target) of a stereo signal in the combined raster, at
// 1024 x 576 and 1920 x 1080 (run on demand under tests/support/display/with-display.sh).
// Meanwhile an audio thread feeds the processor and a probe thread takes the engine's history
// lock every millisecond as each block does; the longest wait for it is reported, not judged, as
// are the trace rows a frame could leave in the trace buffer.
#include "support/EditorFrameTiming.h"
#include "support/RealTimeAudio.h"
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

        RealTimeAudio realTime (processor, blockSize, 48000.0);

        std::unique_ptr<LoudnessAudioProcessorEditor> editor (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        editor->setSize (width, height);
        editor->addToDesktop (0);
        editor->setVisible (true);
        for (int i = 0; i < 30; ++i)
            editor->waitForRenderedFrame();
        realTime.restartWait();
        auto& statistics = editor->getFrameStatistics();
        const int keptBefore = statistics.keptRows, framesBefore = statistics.frames;

        timeEditorFrames (state, *editor);
        state.counters["history_lock_wait_max_us"] = realTime.longestWaitMicroseconds();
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

/*
 * Opens the processor's editor on the display and times its frames for the benchmarks. Opening
 * waits for a number of frames before the editor is handed over, so that timing starts on one that
 * already renders. Timing then feeds each wait to the benchmark as manual time and keeps its own
 * list, from which the mean and 95th percentile are worked out after the loop.
 */
#include "EditorFrameTiming.h"

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <vector>

std::unique_ptr<LoudnessAudioProcessorEditor> openEditorOnDisplay (LoudnessAudioProcessor& processor, int width, int height,
                                                                   int frames)
{
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    editor->setSize (width, height);
    editor->addToDesktop (0);
    editor->setVisible (true);
    for (int i = 0; i < frames; ++i)
        editor->waitForRenderedFrame();
    return editor;
}

bool timeEditorFrames (benchmark::State& state, LoudnessAudioProcessorEditor& editor,
                       const std::function<void()>& beforeFrame)
{
    std::vector<double> milliseconds;
    bool rendered = true;
    for (auto _ : state)
    {
        if (beforeFrame)
            beforeFrame();
        const auto start = std::chrono::steady_clock::now();
        const auto result = editor.waitForRenderedFrame();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        if (result != LoudnessAudioProcessorEditor::FrameWait::rendered)
        {
            // Google Benchmark expects the loop to be left after an error is set. Frames timed so
            // far still feed the counters below.
            state.SkipWithError ("a frame did not render");
            rendered = false;
            break;
        }
        milliseconds.push_back (elapsed.count());
        state.SetIterationTime (elapsed.count() / 1000.0);
    }
    if (! milliseconds.empty())
    {
        std::sort (milliseconds.begin(), milliseconds.end());
        state.counters["mean_ms"] = std::accumulate (milliseconds.begin(), milliseconds.end(), 0.0) / (double) milliseconds.size();
        // The index rounds down: 120 frames give 119 x 0.95 = 113.05, so the value at sorted index
        // 113.
        state.counters["p95_ms"] = milliseconds[(size_t) ((double) (milliseconds.size() - 1) * 0.95)];
    }
    return rendered;
}

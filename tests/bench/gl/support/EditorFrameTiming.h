#pragma once

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <functional>

// Times every iteration of the benchmark as the wait for one rendered editor frame, reported as
// manual time with the mean and the 95th percentile as counters. `beforeFrame` runs untimed ahead
// of each frame. Returns false (and marks the run as failed) when a frame did not render.
bool timeEditorFrames (benchmark::State& state, LoudnessAudioProcessorEditor& editor,
                       const std::function<void()>& beforeFrame = {});

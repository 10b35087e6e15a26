#pragma once

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

class LoudnessAudioProcessor;

// The processor's editor at that size on the test display, after it rendered `frames` frames.
std::unique_ptr<LoudnessAudioProcessorEditor> openEditorOnDisplay (LoudnessAudioProcessor& processor, int width, int height,
                                                                   int frames);

// Times every iteration of the benchmark as the wait for one rendered editor frame, reported as
// manual time with the mean and the 95th percentile as counters. `beforeFrame` runs untimed ahead
// of each frame. Returns false (and marks the run as failed) when a frame did not render.
bool timeEditorFrames (benchmark::State& state, LoudnessAudioProcessorEditor& editor,
                       const std::function<void()>& beforeFrame = {});

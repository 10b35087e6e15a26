#pragma once

#include <cstdint>
#include <vector>

// The bars of one histogram layer: source buckets resampled onto display buckets over a value
// range, then turned into raster rows (index, top, bottom, has bottom) normalised by the frame's
// shared scale.

// Display bucket values for the value range (min, max) from a histogram whose bucket k starts at
// firstValue + k / bucketsPerDb; empty without counts.
std::vector<float> resampleHistogram (const std::vector<int32_t>& counts, float firstValue, float bucketsPerDb,
                                      float min, float max, int displayBuckets);

// Rows for the raster draw. normaliser: 1.1 x the largest value of the frame so far (0 draws
// nothing). channelKind 0 centred, 1 from the far edge, 2 from the near edge; in delta views
// kind 2 grows from the position of 0 (zeroPosition) without a bottom.
std::vector<float> makeHistogramRows (const std::vector<float>& values, float normaliser, int channelKind, bool delta,
                                      float zeroPosition);

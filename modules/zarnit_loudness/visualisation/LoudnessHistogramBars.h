#pragma once

#include <cstdint>
#include <vector>

// The bars of one histogram layer: source buckets resampled onto display buckets over a value
// range, then turned into raster rows (index, top, bottom, has bottom) normalised by the frame's
// shared scale. Both write into buffers the caller keeps between frames (allocating only when a
// buffer grows).

// Display bucket values for the value range (min, max) from the buckets counts[i] = bucket
// firstBucket + i of a histogram whose bucket k starts at firstValue + k / bucketsPerDb (buckets
// outside the span count as empty); values is left empty without counts.
void resampleHistogram (const std::vector<float>& counts, int firstBucket, float firstValue, float bucketsPerDb, float min,
                        float max, int displayBuckets, std::vector<float>& values);

// Rows for the raster draw. normaliser: 1.1 x the largest value of the frame so far (0 draws
// nothing). channelKind 0 centred, 1 from the far edge, 2 from the near edge; in delta views
// kind 2 grows from the position of 0 (zeroPosition) without a bottom.
void makeHistogramRows (const std::vector<float>& values, float normaliser, int channelKind, bool delta, float zeroPosition,
                        std::vector<float>& rows);

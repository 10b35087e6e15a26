#pragma once

// Reproducible white noise for the filter and interpolator tests.

#include <cstddef>
#include <random>
#include <vector>

// Uniform samples in [-1, 1); the same seed always gives the same samples.
inline std::vector<float> seededNoise (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

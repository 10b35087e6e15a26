#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include <algorithm>
#include <cmath>

void LoudnessTest::forEachMsCase (MsCheck check)
{
    for (const float sampleRate : { 44100.0f, 22050.0f })
        for (const float ms : { 5.0f, 10.0f, 100.0f })
            check (sampleRate, ms, (int) std::ceil (sampleRate / 1000.0f * ms));
}

void LoudnessTest::forEachBeatsCase (BeatsCheck check)
{
    for (const float sampleRate : { 44100.0f, 22050.0f })
        for (const float bpm : { 128.0f, 128.5f, 256.0f })
            for (const float numerator : { 1.0f, 2.5f, 16.0f })
                for (const float denominator : { 1.0f, 2.5f, 16.0f })
                {
                    // Samples per millisecond first, as the engine's own conversion groups it: left
                    // to right, single precision lands one sample off in some rows (330751 for 330750).
                    const float samplesPerMs = sampleRate / 1000.0f;
                    const int expected = std::max (1, (int) std::ceil (60000.0f / bpm / denominator * numerator * samplesPerMs));
                    check (sampleRate, bpm, numerator, denominator, expected);
                }
}

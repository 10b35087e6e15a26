#pragma once

// Deterministic interleaved test signals for the loudness measurement tests and benchmarks.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

enum class TestSignalKind
{
    silence,
    sine,  // peak level, phase continues across segments
    noise  // uniform white noise, peak level, independent per channel
};

struct TestSignalSegment
{
    double seconds = 0.0;
    TestSignalKind kind = TestSignalKind::silence;
    double peakDb = 0.0;
    double frequency = 1000.0; // sine only; Hz
    double phase = 0.0;        // sine only; radians at sample 0 of the whole signal
};

struct TestSignal
{
    unsigned channels = 0;
    unsigned sampleRate = 0;
    std::vector<float> samples; // interleaved

    size_t frames() const noexcept { return channels == 0 ? 0 : samples.size() / channels; }
};

/** Renders the segments one after another. Channel c is attenuated by c × channelStepDb so that a
    meter mixing up channels or their weights reads differently. */
inline TestSignal renderTestSignal (unsigned channels, unsigned sampleRate, const std::vector<TestSignalSegment>& segments,
                                    uint32_t seed = 1, double channelStepDb = 0.0)
{
    TestSignal signal;
    signal.channels = channels;
    signal.sampleRate = sampleRate;

    size_t totalFrames = 0;
    for (const auto& segment : segments)
        totalFrames += (size_t) std::llround (segment.seconds * sampleRate);

    signal.samples.reserve (totalFrames * channels);
    std::mt19937 random (seed);
    size_t frame = 0;

    for (const auto& segment : segments)
    {
        const auto frames = (size_t) std::llround (segment.seconds * sampleRate);
        const double amplitude = std::pow (10.0, segment.peakDb / 20.0);
        const double omega = 2.0 * M_PI * segment.frequency / sampleRate;

        for (size_t i = 0; i < frames; ++i, ++frame)
        {
            for (unsigned c = 0; c < channels; ++c)
            {
                const double gain = amplitude * std::pow (10.0, -channelStepDb * c / 20.0);
                double value = 0.0;

                if (segment.kind == TestSignalKind::sine)
                    value = std::sin (omega * (double) frame + segment.phase);
                else if (segment.kind == TestSignalKind::noise)
                    value = (double) random() / 2147483648.0 - 1.0;

                signal.samples.push_back ((float) (gain * value));
            }
        }
    }

    return signal;
}

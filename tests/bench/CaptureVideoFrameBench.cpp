#include "zarnit_common/capture/CaptureVideoWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

// The RGB24 conversion of one 1920 x 1080 capture frame (the landscape view) before it goes to
// the encoder's pipe, read row by row from the picture's bitmap. Counter: frames per second of
// conversion; a capture needs 60 per view and second of audio to keep up with real time.
namespace
{
void convertFrame (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Image frame (juce::Image::ARGB, 1920, 1080, false, juce::SoftwareImageType());
    {
        juce::Graphics g (frame);
        g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0.0f, 0.0f, juce::Colours::orange, 1920.0f,
                                                 1080.0f, false));
        g.fillAll();
    }
    std::vector<uint8_t> rgb;
    for (auto _ : state)
    {
        CaptureVideoWriter::convertToRgb24 (frame, rgb);
        benchmark::DoNotOptimize (rgb.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed ((int64_t) state.iterations() * 1920 * 1080 * 4);
}

// The same picture read pixel by pixel through the bitmap's colour accessor, for comparison.
void convertFramePixelByPixel (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Image frame (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
    std::vector<uint8_t> rgb ((size_t) 1920 * 1080 * 3);
    for (auto _ : state)
    {
        const juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::readOnly);
        auto* out = rgb.data();
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x, out += 3)
            {
                const auto colour = pixels.getPixelColour (x, y);
                out[0] = colour.getRed();
                out[1] = colour.getGreen();
                out[2] = colour.getBlue();
            }
        benchmark::DoNotOptimize (rgb.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
}

BENCHMARK (convertFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (convertFramePixelByPixel)->Unit (benchmark::kMillisecond);

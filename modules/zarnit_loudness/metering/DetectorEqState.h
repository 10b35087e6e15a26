#pragma once

#include "zarnit_loudness/metering/DetectorEqSettings.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

// Shapes the detector signal before it is measured: trim, Butterworth high-pass (6..48 dB/oct),
// mid band (bell, shelves or band-pass), Butterworth low-pass, then a dry/wet mix. Float biquads
// in transposed direct form II with memory per channel. No lock: one thread at a time.
class DetectorEqState
{
public:
    // One biquad, a0 normalised to 1, with its memory.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    static constexpr int maxSecondOrderSections = 4;
    static constexpr int sectionsPerChannel = 11;

    DetectorEqState() = default;

    // Sizes the filters for the channels and scratch buffers for maxBlockSize samples and clears
    // all memory; audio passes unchanged until the next setSettings. Allocates.
    void prepare (int numChannels, double newSampleRate, int newMaxBlockSize);

    // Zeroes the memory of every filter (discontinuities); coefficients stay.
    void resetState() noexcept;

    // Takes new settings (Q clamped to 0.2..20, mix to 0..1) and redesigns the filters when
    // anything that shapes the response changed. Filter memory is kept. Allocation-free.
    void setSettings (const DetectorEqSettings& newSettings);

    // Trims and filters one channel's block. Returns (dry = trimmed input, wet = filtered); both
    // are the input itself when nothing is enabled, the count is not positive, the input is null
    // or the channel was not prepared. The pointers stay valid until the next call. Allocates only
    // when count exceeds the prepared block size.
    std::pair<const float*, const float*> processChannel (int channel, const float* samples, int count);

    // The block a meter measures: the dry/wet blend of processChannel's outputs.
    const float* processMixed (int channel, const float* samples, int count);

    // Response of the whole chain (trim and mix included) in dB at a frequency in Hz; 0 without
    // channels or rate, minus infinity at a null of the response.
    float getMagnitudeDb (double frequency) const;

    const DetectorEqSettings& getSettings() const noexcept { return settings; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getHighPassCorner() const noexcept { return highPassCorner; }
    float getLowPassCorner() const noexcept { return lowPassCorner; }
    // Sections of one channel: [0] high-pass first order, [1..4] high-pass second order,
    // [5] low-pass first order, [6..9] low-pass second order, [10] mid band.
    const std::array<Section, sectionsPerChannel>& getSections (int channel) const { return sections.at ((std::size_t) channel); }
    // Q of the second-order Butterworth sections of the high-pass (unused entries 0.70710677).
    const std::array<float, maxSecondOrderSections>& getHighPassQs() const noexcept { return highPassQs; }
    int getHighPassSections() const noexcept { return highPassSections; }
    bool hasHighPassFirstOrder() const noexcept { return highPassFirstOrder; }

private:
    struct Butterworth
    {
        std::array<float, maxSecondOrderSections> q { 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f };
        int secondOrderSections = 0;
        bool firstOrder = false;
    };

    static Butterworth splitButterworth (int order) noexcept;
    float clampFrequency (float frequency) const noexcept;
    bool midBandActive() const noexcept;
    bool changedFromPrevious() const noexcept;
    void designCoefficients() noexcept;
    void designMidBand (Section& section) const noexcept;
    template <typename Visitor>
    void forEachActiveSection (Visitor&& visit) const;

    int channels = 0;
    double sampleRate = 0.0;
    int maxBlockSize = 0;
    DetectorEqSettings settings;
    DetectorEqSettings previous;
    bool dirty = true;
    float highPassCorner = 90.0f;
    float lowPassCorner = 20000.0f;
    float midCorner = 1000.0f;
    int highPassSections = 0;
    int lowPassSections = 0;
    bool highPassFirstOrder = false;
    bool lowPassFirstOrder = false;
    std::array<float, maxSecondOrderSections> highPassQs { 0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f };
    std::vector<std::array<Section, sectionsPerChannel>> sections;
    std::vector<float> gained;
    std::vector<float> processed;
    std::vector<float> mixed;
};

#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The output stage's detector-EQ monitor: lets the user hear the detector path (before or after
// the detector EQ, or their difference) in place of the levelled output, with short fades in and
// out of monitoring and crossfades between monitor modes.
// Modes: 0 Monitor Off, 1 Detector (Post Mix), 2 Pre-EQ, 3 Post-EQ, 4 Delta (Wet - Dry).
class LoudnessMonitorStage
{
public:
    // Fade length in samples: 5 ms, at least 16 and at most 2048.
    static int getRampLength (double sampleRate);

    // Sizes the ramp buffers for blocks of up to maxFrames samples. Message thread; allocates.
    void prepare (double sampleRate, int maxFrames);

    // Starts a fade of the mix towards target (clamped to 0..1) over the ramp length.
    void setMonitorMixTarget (float target);
    // Called every block with the requested mode; starts the fades and crossfades it needs.
    void setMonitorMode (int mode);

    // Renders one block into `outputs` (channels x frames). `normal` are the levelled channels
    // (or null), `detector` the detector input channels (or null). `eq` provides
    //   void setSettings (const Settings&)
    //   std::pair<const float*, const float*> processChannel (int channel, const float* x, int n)
    // returning the pre-EQ and post-EQ signals; `settings.mix` is the detector EQ's dry/wet.
    // Audio thread; allocates only when frames exceed the prepared size.
    template <typename Sample, typename Eq, typename Settings>
    void renderMonitor (Eq& eq, Sample* const* outputs, const Sample* const* normal, const Sample* const* detector,
                        int channels, int frames, int mode, const Settings& settings);

    int32_t currentMode = 0;
    int32_t nextMode = 0;
    bool crossfading = false;
    int32_t previousMode = 0;
    float mixLevel = 0.0f;
    float mixTarget = 0.0f;
    int32_t mixSteps = 0;
    float mixStep = 0.0f;
    float crossfadePosition = 1.0f;
    int32_t crossfadeSteps = 0;
    float crossfadeStep = 0.0f;
    bool outputClear = false; // the output channels are known to hold silence

private:
    void ensureFrames (int frames);
    void fillMixRamp (int frames);
    void fillCrossfadeRamp (int frames);
    void finishBlock (int requestedMode);
    static float monitorSample (int mode, float pre, float post, float mix);

    int rampLength = 16;
    std::vector<float> mixRamp, crossfadeRamp, work;
};

template <typename Sample, typename Eq, typename Settings>
void LoudnessMonitorStage::renderMonitor (Eq& eq, Sample* const* outputs, const Sample* const* normal,
                                          const Sample* const* detector, int channels, int frames, int mode,
                                          const Settings& settings)
{
    if (channels <= 0 || frames <= 0)
    {
        if (! outputClear)
        {
            for (int ch = 0; ch < channels; ++ch)
                std::fill (outputs[ch], outputs[ch] + std::max (frames, 0), Sample (0));
            outputClear = true;
        }
        return;
    }

    eq.setSettings (settings);
    setMonitorMode (mode);
    ensureFrames (frames);
    const size_t n = static_cast<size_t> (frames);

    if (currentMode == 0 && mixLevel <= 0.0f && mixTarget <= 0.0f)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const Sample* in = normal != nullptr ? normal[ch] : nullptr;
            if (in != nullptr)
            {
                if (in != outputs[ch])
                    std::memmove (outputs[ch], in, n * sizeof (Sample));
            }
            else if (! outputClear)
                std::fill (outputs[ch], outputs[ch] + n, Sample (0));
        }
        outputClear = normal == nullptr;
        return;
    }

    fillMixRamp (frames);
    const auto rendered = [] (int m) { return m == 0 ? 1 : m; };
    const bool blending = crossfading;
    const int oldMode = rendered (blending ? previousMode : currentMode);
    const int newMode = blending ? rendered (nextMode) : oldMode;
    if (blending)
        fillCrossfadeRamp (frames);
    const float mix = settings.mix;

    for (int ch = 0; ch < channels; ++ch)
    {
        const Sample* key = detector != nullptr ? detector[ch] : nullptr;
        if (key == nullptr)
            std::fill (work.begin(), work.begin() + static_cast<std::ptrdiff_t> (n), 0.0f);
        else
            for (size_t i = 0; i < n; ++i)
                work[i] = static_cast<float> (key[i]);

        const auto [dry, wet] = eq.processChannel (ch, work.data(), frames);
        const float* pre = dry != nullptr ? dry : work.data();
        const float* post = wet != nullptr ? wet : pre;
        const Sample* in = normal != nullptr ? normal[ch] : nullptr;
        Sample* out = outputs[ch];
        for (size_t i = 0; i < n; ++i)
        {
            float monitor = monitorSample (oldMode, pre[i], post[i], mix);
            if (blending)
                monitor = monitor + (monitorSample (newMode, pre[i], post[i], mix) - monitor) * crossfadeRamp[i];
            const float m = mixRamp[i];
            const Sample levelled = in != nullptr ? in[i] : Sample (0);
            out[i] = static_cast<Sample> (1.0f - m) * levelled + static_cast<Sample> (m) * static_cast<Sample> (monitor);
        }
    }
    outputClear = false;
    finishBlock (mode);
}

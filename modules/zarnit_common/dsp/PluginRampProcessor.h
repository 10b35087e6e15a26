#pragma once

/** Framework ramp processor: moves a mix ratio between two signals towards a target. */
class PluginRampProcessor
{
public:
    virtual ~PluginRampProcessor() = default;

    /** Writes output[k] = (1 - a) * from[k] + a * to[k] for count samples, where a starts at
        ratio, moves by `step` per sample (the first sample already one step on) and stops at
        targetRatio, always limited to [0, 1]; step 0 holds the ratio. Returns the ratio of the
        last sample (ratio itself, limited only for step 0, when count < 1). Output may be the
        same buffer as from or to. Real-time safe. */
    static float crossfade (float ratio, float targetRatio, float step, int count, float* output, const float* from, const float* to) noexcept;
};

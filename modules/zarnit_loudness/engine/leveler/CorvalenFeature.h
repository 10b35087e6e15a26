#pragma once

#include <array>

#include "zarnit_common/params/PluginRelaxedAtomic.h"
#include "zarnit_loudness/engine/leveler/CorvalenTargetConfig.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

class LoudnessParams;

// The leveler feature's per-block copy of its parameters (the process state) and the global
// correction (compensation) it keeps for the engine's lifetime.
class CorvalenFeature
{
public:
    static constexpr int32_t COMPENSATION_MODE_AVERAGE = 0;
    static constexpr int32_t COMPENSATION_MODE_INTEGRATED = 1;
    static constexpr int32_t MEASUREMENT_BASIS_LUFS = 0;

    struct GlobalCorrectionConfig
    {
        static constexpr int32_t MEASUREMENT_SOURCE_OUTPUT_AVERAGE = 0;
        static constexpr int32_t MEASUREMENT_SOURCE_OUTPUT_INTEGRATED = 1;

        int32_t compensationMode = COMPENSATION_MODE_AVERAGE;
        int32_t measurementSource = MEASUREMENT_SOURCE_OUTPUT_AVERAGE;
        int32_t measurementLoudnessType = 0;
        int32_t accumulatedMeasurementBasis = MEASUREMENT_BASIS_LUFS;
        bool learnEnabled = false;
        bool requiresIntegratedMeasurement = false;
        float gainDeltaDb = 0.0f;
    };

    // Written by the audio thread's leveler and by parameter changes on the host's threads.
    struct GlobalCorrectionLearnState
    {
        PluginRelaxedAtomic<int32_t> compensationMode { COMPENSATION_MODE_AVERAGE };
        PluginRelaxedAtomic<bool> learnEnabled { false };
        PluginRelaxedAtomic<float> liveGainDeltaDb { 0.0f };
        PluginRelaxedAtomic<float> appliedGainDeltaDb { 0.0f };
        PluginRelaxedAtomic<int32_t> resetCount { 0 };
    };

    struct ProcessState
    {
        LevelerTargetConfig targetConfig;
        LowLevelConfig lowLevelConfig;
        LoudnessGuardConfig guardConfig;
        GlobalCorrectionConfig globalCorrectionConfig;
    };

    // The parameter values the process state is built from (units as the parameters store them).
    struct ParameterValues
    {
        int32_t sidechainMode = 0;        // int 49
        int32_t toleranceMode = 0;        // int 47
        float targetLoudness = 0.0f;      // float 149
        float targetTolerance = 0.0f;     // float 150
        float secondaryLoudness = 0.0f;   // float 199
        float secondaryTolerance = 0.0f;  // float 200
        float sidechainThreshold = 0.0f;  // float 153
        float sidechainKnee = 0.0f;       // float 154
        int32_t lowLevelType = 0;         // int 20
        float lowLevelThreshold = 0.0f;   // float 151
        float lowLevelKnee = 0.0f;        // float 152
        int32_t guardMode = 0;            // int 68
        float tailPercentile = 0.0f;      // float 192
        float transientPercentile = 0.0f; // float 193
        float guardWindowMs = 0.0f;       // float 194
        float tailSuppressionDb = 0.0f;   // float 195
        int32_t compensationMode = 0;     // int 70
        bool compensationLearn = false;   // bool 86
        float compensationGainDeltaDb = 0.0f; // float 197
        int32_t loudnessType = 0;         // the engine's current loudness type
    };

    // Rewrites the process state from the values and refreshes the learn state's mode and
    // learn flag. While learning, the applied correction is the learned live value.
    void updateFromValues (const ParameterValues& values);
    // The target configuration updateFromValues takes from the values, with the correction
    // the learn state holds now. Writes nothing; any thread.
    LevelerTargetConfig makeTargetConfig (const ParameterValues& values) const;
    // The same from the engine's parameters, at the start of every block and before every
    // offline evaluation. Lock-free reads; does not allocate.
    void updateFromParams (const LoudnessParams& params);
    static ParameterValues readParameterValues (const LoudnessParams& params);

    const ProcessState& getProcessState() const noexcept { return processState; }
    // Compensation learning writes the learned correction into the state between refreshes.
    ProcessState& getProcessState() noexcept { return processState; }
    GlobalCorrectionLearnState& getGlobalCorrectionLearnState() noexcept { return learnState; }
    const GlobalCorrectionLearnState& getGlobalCorrectionLearnState() const noexcept { return learnState; }

    // Number of output-meter channels the compensation reads: one for a linked type, else the
    // output channel count (at least 1).
    int getCompensationChannelCount (int outputChannelCount) const noexcept;

    // Gain (dB, clamped to the compensation range) that moves the output meter's reading onto
    // the primary target; -infinity when nothing finite was measured. `meter` provides
    // float getMeasurement (int channel, int loudnessType, bool averaged).
    template <typename Meter>
    float measureCompensationGainDeltaDb (const Meter& meter, int outputChannelCount) const;
    // The compensation's configured reading averaged over the meter's compensation channels;
    // -infinity when none is finite.
    template <typename Meter>
    float getMeterLoudness (const Meter& meter, int outputChannelCount) const;

    // Set by a file export: a measuring pass runs while exportMeasuring is set, and the output
    // loudness it measured is kept per measurement basis for the applying pass.
    std::array<float, 4> exportCompensationMeasurements {};
    bool exportMeasuring = false;

private:
    ProcessState processState;
    GlobalCorrectionLearnState learnState;
};

template <typename Meter>
float CorvalenFeature::measureCompensationGainDeltaDb (const Meter& meter, int outputChannelCount) const
{
    const float mean = getMeterLoudness (meter, outputChannelCount);
    const float target = processState.targetConfig.primary.target;
    if (! std::isfinite (mean) || ! std::isfinite (target))
        return -std::numeric_limits<float>::infinity();
    return std::clamp (target - mean, COMPENSATION_GAIN_MIN, COMPENSATION_GAIN_MAX);
}

template <typename Meter>
float CorvalenFeature::getMeterLoudness (const Meter& meter, int outputChannelCount) const
{
    const GlobalCorrectionConfig& config = processState.globalCorrectionConfig;
    const int channels = getCompensationChannelCount (outputChannelCount);
    double sum = 0.0;
    int count = 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        float value = -std::numeric_limits<float>::infinity();
        if (config.measurementSource == GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_AVERAGE)
            value = meter.getMeasurement (ch, config.measurementLoudnessType, true);
        else if (config.measurementSource == GlobalCorrectionConfig::MEASUREMENT_SOURCE_OUTPUT_INTEGRATED)
            value = meter.getMeasurement (ch, config.measurementLoudnessType, false);
        if (std::isfinite (value))
        {
            sum += value;
            ++count;
        }
    }
    return count == 0 ? -std::numeric_limits<float>::infinity() : static_cast<float> (sum / count);
}

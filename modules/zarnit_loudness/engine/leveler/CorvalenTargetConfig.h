#pragma once

#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <cstdint>
#include <limits>

// Plain records the leveler's decision functions work on. They are copied from the parameters
// once per block, so every field is a value the user sees (dB, LUFS or a choice index).

// One target with its tolerance band. toleranceMode: 0 Dead Zone, 1 LRA Scaling, 2 Adaptive.
struct LevelerTargetBand
{
    int32_t toleranceMode = 0;
    float target = 0.0f;    // LUFS (dBFS for the peak types)
    float tolerance = 0.0f; // dB either side of the target
};

// The leveler curve's configuration. sidechainMode: 0 Disabled, 1 Engage, 2 Disengage, 3 Direct,
// 4 Engage Trg, 5 Disengage Trg.
struct LevelerTargetConfig
{
    int32_t sidechainMode = 0;
    LevelerTargetBand primary;
    LevelerTargetBand secondary;
    float sidechainThreshold = 0.0f; // dB: key level at which the sidechain is fully engaged
    float sidechainKnee = 0.0f;      // dB: width of the soft transition below the threshold
    float globalCorrectionGainDeltaDb = 0.0f;
};

// Handling of material below a threshold. type: 0 Disabled, 1 Hold, 2 Bypass, 3 Gate, 4 Target.
struct LowLevelConfig
{
    int32_t type = 0;
    float threshold = 0.0f; // dB
    float knee = 0.0f;      // dB
};

// What range learning found for one channel (or for all channels): the centre of the learned
// loudness window and its width. Both -infinity until something has been learned.
struct LevelerLearnedRange
{
    float centre = -std::numeric_limits<float>::infinity();
    float width = -std::numeric_limits<float>::infinity();
};

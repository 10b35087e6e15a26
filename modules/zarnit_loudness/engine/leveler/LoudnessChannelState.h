#pragma once

#include "zarnit_loudness/engine/leveler/LoudnessGainKernel.h"
#include "zarnit_loudness/engine/leveler/LoudnessGuard.h"
#include "zarnit_loudness/engine/leveler/LoudnessLevelerTiming.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <array>
#include <cstdint>
#include <limits>

// The leveler's state of one input channel in a processing context.
struct LoudnessChannelState
{
    bool pendingJump = false;               // the next valid target is taken at once
    float gainDeltaDb = 0.0f;               // applied gain after the last sub-block
    LoudnessKernelState kernel;
    float expectedOutputLoudness = -std::numeric_limits<float>::infinity(); // source loudness + curve gain
    std::array<float, LOUDNESS_TYPE_COUNT> typeLoudness {}; // latest detector loudness per loudness type
    bool vibeDirection = true;
    uint64_t ditherBlock = ~uint64_t {};    // sub-block the dither offset was drawn for
    uint32_t ditherState = 0;               // 0 = not seeded
    float ditherOffset = 0.0f;              // dB
    LoudnessGateState gate;
    LoudnessGuardHoldState guardHold;       // the live guard hold
    LoudnessGuardResult scheduledTarget;    // target predicted for the next sub-block (low latency)
    LoudnessGuardHoldState scheduledGuardState;
    bool scheduledTargetValid = false;

    void clearScheduledTarget() noexcept
    {
        scheduledTarget = {};
        scheduledGuardState = {};
        scheduledTargetValid = false;
    }
};

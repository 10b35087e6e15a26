#pragma once

#include "zarnit_loudness/engine/leveler/CorvalenGainComputer.h"

#include <cmath>
#include <limits>

// The per-type target step of the leveler: the curve's target loudness for one loudness type
// and channel, and the jump of the applied gain onto it after a reset or a discontinuity.
namespace Corvalen
{
    struct LevelerTargetStep
    {
        float inputLoudness = -std::numeric_limits<float>::infinity();
        float gainDeltaDb = 0.0f;
        float targetLoudness = -std::numeric_limits<float>::infinity();
        bool valid = false;    // a target and a detector loudness exist
        float jumpDeltaDb = 0.0f; // target - detector; 0 when invalid or bypassed
    };

    // When the applied gain may jump: the engine's jump-on-discontinuity answer, the context's
    // pending jump after a rebuild, and whether this block brought a discontinuity.
    struct LevelerJumpRequest
    {
        bool jumpOnDiscontinuity = false;
        bool jumpPending = false;
        bool discontinuity = false;
    };

    // The curve for one (type, channel): `currentGain` is the applied gain of the channel whose
    // state the type uses (linked types share channel 0).
    LevelerTargetStep computeLevelerTarget (const LevelerLearnedRange& learned, const LevelerTargetConfig& config,
                                            float detectorLoudness, float mainLoudness, float currentGain,
                                            bool bypassed);

    // Jump handling for the current loudness type only. `channels` are all channel states of the
    // context (fields `pendingJump` and `gainDeltaDb`); `channel` is the state the type uses;
    // linked types set every channel. Audio thread; does not allocate.
    template <typename ChannelState>
    void applyLevelerJump (ChannelState* channels, int channelCount, int channel, bool linked,
                           const LevelerTargetStep& step, const LevelerJumpRequest& request)
    {
        if (channel < 0 || channel >= channelCount)
            return;
        const int first = linked ? 0 : channel;
        const int end = linked ? channelCount : channel + 1;

        if ((request.jumpOnDiscontinuity || request.jumpPending) && (request.discontinuity || request.jumpPending))
        {
            for (int c = first; c < end; ++c)
            {
                channels[c].gainDeltaDb = step.valid ? step.jumpDeltaDb : 0.0f;
                if (! step.valid)
                    channels[c].pendingJump = true;
            }
        }
        if (channels[channel].pendingJump && step.valid)
        {
            for (int c = first; c < end; ++c)
            {
                channels[c].gainDeltaDb = step.jumpDeltaDb;
                channels[c].pendingJump = false;
            }
        }
    }
}

/*
 * Rounds the leveler's gain to steps counted from the applied gain, using noise whose state the
 * caller keeps per channel: seed once, then draw, then quantise.
 */
#include "zarnit_loudness/engine/leveler/LoudnessLevelerStepMath.h"

#include <algorithm>
#include <cmath>

namespace Corvalen
{
namespace
{
    uint32_t xorshift (uint32_t x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

}

bool isDitheredBallistics (int ballisticsType)
{
    return ballisticsType != 1 && ballisticsType != 3;
}

uint32_t seedDitherState (int channel)
{
    const uint32_t seed = (static_cast<uint32_t> (channel) + 1u) * 0x9E3779B9u ^ 0xA5A5A5A5u;
    // Xorshift maps 0 to 0, so a zero state would hold every later offset at 0.
    return seed != 0u ? seed : 0xA5A5A5A5u;
}

float drawDitherOffset (uint32_t& state, float stepDb)
{
    const uint32_t u1 = xorshift (state);
    const uint32_t u2 = xorshift (u1);
    state = u2;
    const double unit = 1.0 / 4294967296.0;
    return static_cast<float> ((u1 * unit - u2 * unit) * stepDb * 0.5);
}

float quantiseTargetGain (float targetDb, float appliedDb, float ditherOffsetDb, float stepDb)
{
    // Target -3.2, applied -1, no offset and step 0.5 give -4.4, rounded to -4, hence -3 dB.
    const float steps = std::round ((targetDb - appliedDb + ditherOffsetDb) / stepDb);
    return steps * stepDb + appliedDb;
}

bool updateVibeDirection (bool direction, float appliedDb, float targetDb)
{
    if (! std::isfinite (appliedDb))
        return direction;
    // A NaN target fails this comparison and the one below, so the direction stays.
    if (! direction)
        return appliedDb >= std::min (targetDb, 6.0f) - 0.01f;
    return ! (appliedDb <= std::max (targetDb, -6.0f) + 0.01f);
}
}

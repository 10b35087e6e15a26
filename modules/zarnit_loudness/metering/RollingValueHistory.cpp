/*
 * Keeps a channel's newest guard step next to a ring of its recent percentiles. reset() sizes the
 * ring, update() then overwrites the step and pushes one percentile, and moves empty the source's
 * ring.
 */
#include "zarnit_loudness/metering/RollingValueHistory.h"

#include <limits>
#include <utility>

RollingValueHistory::RollingValueHistory (RollingValueHistory&& other) noexcept
    : latest (other.latest), percentiles (std::move (other.percentiles))
{
    // Assigning a default ring fixes the source's state whatever the ring's own move leaves
    // behind; other.latest keeps its values.
    other.percentiles = {};
}

RollingValueHistory& RollingValueHistory::operator= (RollingValueHistory&& other) noexcept
{
    // Without this test a self-move would end by wiping its own ring.
    if (this != &other)
    {
        latest = other.latest;
        percentiles = std::move (other.percentiles);
        other.percentiles = {};
    }
    return *this;
}

void RollingValueHistory::reset (int capacity)
{
    latest = {};
    percentiles.clear();
    percentiles.setCapacity (capacity);
}

void RollingValueHistory::update (const RollingValueSample& sample) noexcept
{
    latest.appliedGain = sample.appliedGain;
    latest.baseGain = sample.baseGain;
    latest.lowLevelActive = sample.lowLevelActive;
    latest.percentile = sample.percentile;
    latest.percentileValid = sample.percentileValid;

    if (sample.lowLevelActive)
    {
        latest.guardedGain = sample.baseGain;
        latest.tailGuardActive = false;
        latest.transientGuardActive = false;
    }
    else
    {
        latest.guardedGain = sample.guardedGain;
        latest.tailGuardActive = sample.tailGuardActive;
        latest.transientGuardActive = sample.transientGuardActive;
    }

    // One push per update, valid or not, keeps ring positions in step with updates.
    percentiles.push (sample.percentileValid ? sample.percentile : std::numeric_limits<float>::quiet_NaN());
}

const RollingValueHistory& emptyRollingRecord()
{
    static const RollingValueHistory empty;
    return empty;
}

#pragma once

#include "zarnit_loudness/update/LoudnessUpdateChecker.h"

#include <string>

// An update checker that asks a loopback server (LoopbackHttpServer) instead of the configured
// feed, within the given total time; stopping its thread stops a fetch under way.
class LoopbackUpdateChecker : public LoudnessUpdateChecker
{
public:
    LoopbackUpdateChecker (LoudnessInterfaceManager& hub, std::string feedAddress, int totalTimeMs = UpdateFeedLimits().totalTimeMs)
        : LoudnessUpdateChecker (hub), address (std::move (feedAddress)), totalTime (totalTimeMs)
    {
    }

    ~LoopbackUpdateChecker() override { stopThread (-1); }

protected:
    UpdateFeedResult fetchFeed() override
    {
        UpdateFeedLimits limits;
        limits.allowLoopbackHttp = true;
        limits.totalTimeMs = totalTime;
        limits.shouldStop = [this] { return threadShouldExit(); };
        return updateFeedFetch (address, limits);
    }

private:
    std::string address;
    int totalTime;
};

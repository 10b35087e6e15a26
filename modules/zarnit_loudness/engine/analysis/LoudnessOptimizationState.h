#pragma once

#include "zarnit_loudness/metering/LoudnessRangeRecord.h"

#include <atomic>
#include <cstdint>

// The optimisation state of the engine and the range tables analysis and optimisation fill.
// States: 0 idle, 1 (unused), 2 analysing, 3 analysed, 4 optimising, 5 optimised.
class LoudnessOptimizationState
{
public:
    enum : int32_t
    {
        OPTIMIZATION_IDLE = 0,
        OPTIMIZATION_ONE = 1,
        OPTIMIZATION_ANALYZING = 2,
        OPTIMIZATION_ANALYZED = 3,
        OPTIMIZATION_OPTIMIZING = 4,
        OPTIMIZATION_OPTIMIZED = 5
    };

    virtual ~LoudnessOptimizationState() = default;

    virtual int getOptimizationState() const { return optimizationState.load(); }
    virtual void setOptimizationState (int state) { optimizationState.store (state); }
    virtual void setStateOne() { setOptimizationState (OPTIMIZATION_ONE); }
    virtual void setStateIdle() { setOptimizationState (OPTIMIZATION_IDLE); }
    virtual void setStateAnalyzing() { setOptimizationState (OPTIMIZATION_ANALYZING); }
    virtual void setStateAnalyzed() { setOptimizationState (OPTIMIZATION_ANALYZED); }
    virtual void cancelOptimization() { setOptimizationState (OPTIMIZATION_IDLE); }
    virtual void startOptimization() { setOptimizationState (OPTIMIZATION_OPTIMIZING); }
    virtual void waitForOptimization() { setOptimizationState (OPTIMIZATION_ANALYZED); }
    virtual void setStateOptimized() { setOptimizationState (OPTIMIZATION_OPTIMIZED); }
    virtual void finishOptimization() { setOptimizationState (OPTIMIZATION_ANALYZED); }

    LoudnessRangeTable measuredRanges;     // per channel: the low and high loudness analysis found
    LoudnessRangeTable distributionBounds; // per type: lower and upper bound of the target distribution
    LoudnessRangeTable distributionShape;  // per type: centre (low) and width (high) of that distribution

protected:
    std::atomic<int32_t> optimizationState { OPTIMIZATION_IDLE };
};

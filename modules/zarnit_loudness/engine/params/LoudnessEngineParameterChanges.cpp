/*
 * Turns a changed float, int or bool parameter into work on the engine. Each callback builds a
 * short-lived target around the engine and passes it to the static dispatch, which picks the
 * reactions and calls them back through the LoudnessDispatchTarget interface. The target itself
 * holds only a reference and one flag; lasting state stays in the engine, and reactions that touch
 * the context, history or snapshots go through their locks.
 */
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/leveler/LoudnessCompensationLearning.h"
#include "zarnit_loudness/engine/params/LoudnessParameterDispatch.h"

#include <mutex>

namespace
{
    // The dispatch's reactions carried out on the engine's own state, with its locks in the
    // engine's order (context, history, snapshot).
    class EngineDispatchTarget final : public LoudnessDispatchTarget
    {
    public:
        // keepRunningWindows: the change must not re-window the running measurements.
        explicit EngineDispatchTarget (Loudness& e, bool keepRunningWindows = false) noexcept
            : engine (e), keepWindows (keepRunningWindows)
        {
        }

        void setParamContext (int kind, int index) override { engine.setParamContext (kind, index); }
        void bumpConfigGeneration() override
        {
            // The generation counter is left alone when the running windows must survive; the
            // other reactions still run.
            if (! keepWindows)
                engine.configGeneration.fetch_add (1);
        }
        void requestReconfigure (bool force) override { engine.requestReconfigure (force); }

        void changeCompensationMode (int32_t mode) override
        {
            auto& state = engine.getGlobalCorrectionLearnState();
            // An ARA target learns in its Commit's measuring pass, which starts afresh anyway: a
            // mode change must not drop what the last Commit learned.
            if (engine.isARATarget())
            {
                // Only the mode is stored, so the learned gains in the state stay as they are.
                state.compensationMode = mode;
                return;
            }
            Corvalen::changeCompensationMode (state, mode, engine.getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN));
        }

        void startCompensationLearn() override
        {
            auto& state = engine.getGlobalCorrectionLearnState();
            Corvalen::startCompensationLearn (state, engine.getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE));
            // An ARA target plays on with the fixed compensation until a Commit measures again.
            if (engine.isARATarget())
                state.liveGainDeltaDb = state.appliedGainDeltaDb = engine.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
        }

        void freezeCompensationLearn() override
        {
            auto& state = engine.getGlobalCorrectionLearnState();
            // Starts as the parameter's present value and is written back only when
            // stopCompensationLearn reports true, so a refused stop leaves the parameter
            // unchanged.
            float stored = engine.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
            if (Corvalen::stopCompensationLearn (state, engine.getInt (PLUGIN_PARAM_INT_COMPENSATION_MODE), stored))
            {
                engine.setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, stored, 0);
                // The store may have clamped the learned value; the applied gain is what it kept.
                state.appliedGainDeltaDb = engine.getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
            }
        }

        void resetLevelerState (bool alsoHistory) override
        {
            // What lock() returns lives until the end of the statement and so spans the whole
            // call. The history is passed with its lock not taken here, which leaves the context
            // first in the locking order.
            engine.context.lock()->resetLevelerState (alsoHistory, &engine.history, &engine.historyLock);
        }

        void prepareHistory (bool resize, bool rebuild, bool withContextLock) override
        {
            // With no flag set, the work goes to the history length worker instead of being done
            // directly here.
            if (! resize && ! rebuild && ! withContextLock)
                return engine.historyLengthWorker.prepare();
            // The context mutex is passed only when the caller asks for it; null means this call
            // does not involve it.
            prepareHistoryLocked (engine.history, engine.historyLock, resize, rebuild,
                                  withContextLock ? &engine.context.getMutex() : nullptr);
        }

        void updateActiveLoudnessTypes (bool recreate) override
        {
            const std::scoped_lock lock (engine.historyLock);
            engine.history.updateActiveLoudnessTypes (recreate);
        }

        void resetScheduledTargets() override { engine.context.lock()->resetScheduledTargets(); }

        void resetLearnStatistics() override
        {
            engine.context.lock()->resetLearnStatistics (&engine.publishedLearnContext);
        }

        void loudnessTypeChanged() override
        {
            {
                // Each lock has its own scope and is released before the next one is taken.
                // Holding the snapshot lock while taking the history lock would reverse the
                // engine's order and could deadlock against a thread that follows it.
                const std::scoped_lock lock (engine.snapshotLock);
                for (int type = 0; type < 4; ++type)
                    engine.snapshots.reset (type, false);
            }
            {
                const std::scoped_lock lock (engine.historyLock);
                // Past the analyzing state the history is kept and only its active types are
                // updated; up to and including that state it is prepared again with both flags
                // set.
                if (engine.getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_ANALYZING)
                    engine.history.updateActiveLoudnessTypes (false);
                else
                    engine.history.prepare (true, true);
            }
            // Called after both scopes have closed, because it locks the context, which comes
            // before the history and the snapshots in the order.
            resetLearnStatistics();
        }

        void resetSnapshot (int measurementType, bool keep) override
        {
            const std::scoped_lock lock (engine.snapshotLock);
            engine.snapshots.reset (measurementType, keep);
        }

        void setDistributionBounds (float low, float high) override
        {
            // Bounds of -30 and -20 are also stored as centre -25 and width 10.
            writeDistribution (low, high, (low + high) * 0.5f, high - low);
        }

        void setDistributionShape (float centre, float width) override
        {
            // The reverse of setDistributionBounds: centre -25 and width 10 give bounds of -30 and
            // -20. Both setters end in writeDistribution, so the two forms stay in step.
            writeDistribution (centre - width * 0.5f, centre + width * 0.5f, centre, width);
        }

        void applyThemeColours() override
        {
            // The colour target may be null, in which case nothing is applied.
            if (auto* target = engine.getThemeColourTarget())
                target->setThemeColours (engine);
        }

        void notifyStateChanged() override { engine.notifyStateChanged(); }

    private:
        // Writes both forms of the range to every record, but only in the slot of the engine's
        // current loudness type; the slots of other types keep their values.
        void writeDistribution (float low, float high, float centre, float width)
        {
            const auto type = (size_t) engine.getLoudnessType();
            for (auto& record : engine.distributionBounds)
                record.ranges[type] = { low, high };
            for (auto& record : engine.distributionShape)
                record.ranges[type] = { centre, width };
        }

        // Not owned. The target lives on the stack of one callback, so the engine outlives it.
        Loudness& engine;
        const bool keepWindows;
    };
}

// The previous value is unnamed because the dispatch works from the new value and the flags alone,
// as in the two callbacks below.
void Loudness::floatParameterChanged (int index, float, float newValue, uint8_t flags)
{
    EngineDispatchTarget target (*this);
    LoudnessParameterDispatch::floatChanged (target, *this, index, newValue, flags);
}

void Loudness::intParameterChanged (int index, int32_t, int32_t newValue, uint8_t flags)
{
    EngineDispatchTarget target (*this);
    LoudnessParameterDispatch::intChanged (target, *this, index, newValue, flags);
}

void Loudness::boolParameterChanged (int index, bool, bool newValue, uint8_t flags)
{
    // An ARA target's engine keeps its running measurements when compensation learning switches.
    EngineDispatchTarget target (*this, index == PLUGIN_PARAM_BOOL_COMPENSATION_LEARN && isARATarget());
    LoudnessParameterDispatch::boolChanged (target, *this, index, newValue, flags);
}

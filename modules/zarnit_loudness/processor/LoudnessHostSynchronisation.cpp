#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_loudness/processor/LoudnessEditorCommands.h"

#include <algorithm>
#include <limits>

namespace
{
// The look-ahead host parameters whose range follows the engine's look-ahead budget, with the
// largest range end each may get.
struct LookaheadRange
{
    int index;
    float maximum;
};

constexpr LookaheadRange lookaheadRanges[] = {
    { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, std::numeric_limits<float>::infinity() },
    { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, std::numeric_limits<float>::infinity() },
    { PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 40.0f },
};
} // namespace

void LoudnessAudioProcessor::refreshHostParameters()
{
    // Hosts read the ranges on their own threads meanwhile, which the parameters' published
    // ranges allow.
    {
        const std::scoped_lock lock (hostRefreshMutex);
        refreshPending = true;
    }
    triggerAsyncUpdate();
}

bool LoudnessAudioProcessor::updateLookaheadParameterRange (int index, double budgetSamples, double sampleRate, float maximum)
{
    if (! hasFloatParameter (index) || sampleRate <= 0.0)
        return false;

    auto& parameter = getFloatParameter (index);
    const float budgetMs = (float) (std::max (0.0, budgetSamples) / sampleRate * 1000.0);
    auto range = parameter.getNormalisableRange();
    const float interval = range.interval;
    const float end = std::min (std::max (budgetMs, interval), maximum);
    const float plain = parameter.get();
    const float normalised = static_cast<juce::AudioProcessorParameter&> (parameter).getValue();

    range.start = 0.0f;
    range.end = end;
    parameter.setRange (range);
    engine.setFloatRange (index, std::min (end, 0.0f), std::max (end, 0.0f), std::max (interval, 0.0f));
    engine.setFloat (index, engine.getFloat (index));

    return parameter.get() == plain && range.convertTo0to1 (range.snapToLegalValue (plain)) != normalised;
}

LoudnessAudioProcessor::ScopedHostCall::ScopedHostCall (LoudnessAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    processor.hostCallThread.store (std::this_thread::get_id());
}

LoudnessAudioProcessor::ScopedHostCall::~ScopedHostCall()
{
    processor.runPendingHostRefresh();
}

bool LoudnessAudioProcessor::isHostCallThread() const noexcept
{
    const auto host = hostCallThread.load();
    return host == std::thread::id() || host == std::this_thread::get_id();
}

void LoudnessAudioProcessor::handleAsyncUpdate()
{
    // Left queued for the host's own thread otherwise.
    if (isHostCallThread())
        runPendingHostRefresh();
}

void LoudnessAudioProcessor::runPendingHostRefresh()
{
    const std::scoped_lock running (hostRefreshRunMutex);
    {
        const std::scoped_lock lock (hostRefreshMutex);
        if (! refreshPending)
            return;
        refreshRunning = true;
        refreshPending = false;
    }

    // One reading of the rate for the budget and its conversion to ms: a preparation on the
    // host's thread may set the rate meanwhile, and a budget counted at the placeholder rate of
    // an engine not yet prepared (1 Hz: a few samples) read as ms at the real rate shrinks the
    // ranges to a fraction of a millisecond, clamping the values for good.
    const float sampleRate = engine.getSampleRate();
    const double budget = engine.getLookaheadBudget (sampleRate);
    bool rangesChanged = false;
    for (const auto& r : lookaheadRanges)
    {
        const float end = hasFloatParameter (r.index) ? getFloatParameter (r.index).getNormalisableRange().end : 0.0f;
        const bool reannounce = updateLookaheadParameterRange (r.index, budget, sampleRate, r.maximum);
        rangesChanged = reannounce || rangesChanged
                        || (hasFloatParameter (r.index) && getFloatParameter (r.index).getNormalisableRange().end != end);
    }

    {
        const ScopedSilentPublish silent (*this);
        for (const auto& r : lookaheadRanges)
            if (hasFloatParameter (r.index))
            {
                auto& parameter = getFloatParameter (r.index);
                parameter.sendValueChangedMessageToListeners (parameter.convertTo0to1 (parameter.get()));
            }
    }
    if (rangesChanged)
    {
        updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));
        // This may run after the layout the change itself caused: the pages lay out again to
        // take the new ranges.
        editors.forEach ([] (auto* editor) { LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::reloadFromEngine); });
    }

    const std::scoped_lock lock (hostRefreshMutex);
    refreshRunning = false;
}

void LoudnessAudioProcessor::processingPrepared (int, int, double, bool)
{
    refreshHostParameters();
}

void LoudnessAudioProcessor::parametersChanged()
{
    editors.forEach ([] (auto* editor) { LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::refreshFromParameters); });
}

void LoudnessAudioProcessor::stateChanged()
{
    editors.forEach ([] (auto* editor)
    {
        LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::reloadFromEngine);
        LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::refreshFromParameters);
    });
}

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
    // Ranges change on the message thread only: hosts read them there without a lock.
    {
        const std::scoped_lock lock (hostRefreshMutex);
        refreshPending = true;
    }
    triggerAsyncUpdate();
}

bool LoudnessAudioProcessor::updateLookaheadParameterRange (int index, double budgetSamples, float maximum)
{
    const double sampleRate = engine.getSampleRate();
    if (! hasFloatParameter (index) || sampleRate <= 0.0)
        return false;

    auto& parameter = getFloatParameter (index);
    const float budgetMs = (float) (std::max (0.0, budgetSamples) / sampleRate * 1000.0);
    const float interval = parameter.range.interval;
    const float end = std::min (std::max (budgetMs, interval), maximum);
    const float plain = parameter.get();
    const float normalised = static_cast<juce::AudioProcessorParameter&> (parameter).getValue();

    auto range = parameter.range;
    range.start = 0.0f;
    range.end = end;
    parameter.range = range;
    engine.setFloatRange (index, std::min (end, 0.0f), std::max (end, 0.0f), std::max (interval, 0.0f));
    engine.setFloat (index, engine.getFloat (index));

    return parameter.get() == plain && range.convertTo0to1 (range.snapToLegalValue (plain)) != normalised;
}

void LoudnessAudioProcessor::handleAsyncUpdate()
{
    {
        const std::scoped_lock lock (hostRefreshMutex);
        refreshRunning = true;
        refreshPending = false;
    }

    const double budget = engine.getLookaheadBudget();
    bool rangesChanged = false;
    for (const auto& r : lookaheadRanges)
    {
        const float end = hasFloatParameter (r.index) ? getFloatParameter (r.index).range.end : 0.0f;
        const bool reannounce = updateLookaheadParameterRange (r.index, budget, r.maximum);
        rangesChanged = reannounce || rangesChanged
                        || (hasFloatParameter (r.index) && getFloatParameter (r.index).range.end != end);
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
        updateHostDisplay (ChangeDetails().withParameterInfoChanged (true));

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

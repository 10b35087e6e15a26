/*
 * Saves and restores the processor's whole state and handles the A/B slots that are part of it.
 * Saving gathers parameters, editor size, measurement snapshots, A/B slots and preset hints in the
 * live state tree, then turns a copy of it into the host's bytes. Loading checks the bytes first,
 * swaps the tree, and passes the values on in a fixed order: to the engine, to the host, and back
 * into the tree as they ended up. Both directions run under stateMutex with the registry's storing
 * flag set.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"
#include "zarnit_loudness/processor/LoudnessParameterStateLoader.h"
#include "zarnit_loudness/processor/LoudnessStateChunk.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

namespace
{
// Restores the registry's storing flag on every way out.
class ScopedStoring
{
public:
    // previous is read before the body sets the flag, so a nested instance puts true back and
    // leaves the outer one in force.
    explicit ScopedStoring (PluginAudioParameterState& stateToUse) : state (stateToUse), previous (state.isStoring())
    {
        state.setStoring (true);
    }
    ~ScopedStoring() { state.setStoring (previous); }
    ScopedStoring (const ScopedStoring&) = delete;
    ScopedStoring& operator= (const ScopedStoring&) = delete;

private:
    // Declared before previous, whose initialiser already reads through this reference.
    PluginAudioParameterState& state;
    bool previous;
};

constexpr const char* presetMatchHintId = "presetMatchHint";
constexpr const char* loadedPresetForcesLoadPresetRangesId = "loadedPresetForcesLoadPresetRanges";
} // namespace

void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const std::scoped_lock lock (stateMutex);
    const ScopedStoring storing (*this);
    auto& tree = getStateTree();
    // Passed as the listener to skip: the registry is not told of properties written from its own
    // values.
    auto* registryListener = static_cast<PluginAudioParameterState*> (this);

    LoudnessStateSerializationBase<0> (&engine, this).writeParameterProperties (tree, registryListener, nullptr);
    saveEditorSize (tree, registryListener);

    // The tree outlives a save, so the snapshots of the last one must go first, or a second save
    // would hold two Snapshots children.
    tree.removeChild (tree.getChildWithName ("Snapshots"), nullptr);
    juce::ValueTree snapshots;
    {
        const std::scoped_lock snapshotLock (engine.snapshotLock);
        snapshots = engine.snapshots.writeState (engine.snapshots.getChannelCount(), std::nullopt);
    }
    // Attached once snapshotLock is released, so tree listeners do not run under it.
    if (snapshots.getNumChildren() > 0)
        tree.appendChild (snapshots, nullptr);

    abSlots.writeState (tree, engine, *this);

    auto& presets = static_cast<LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>&> (engine);
    tree.setPropertyExcludingListener (registryListener, presetMatchHintId, presets.presetMatchHint, nullptr);
    tree.setPropertyExcludingListener (registryListener, loadedPresetForcesLoadPresetRangesId,
                                       presets.loadedPresetForcesLoadPresetRanges, nullptr);

    destination = LoudnessStateChunk::write (tree.createCopy());
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const ScopedHostCall hostCall (*this);
    const std::scoped_lock lock (stateMutex);
    const ScopedStoring storing (*this);

    juce::ValueTree loaded;
    juce::StringArray repairs;
    if (const auto result = LoudnessStateChunk::read (data, sizeInBytes, getStateTree().getType(), loaded, repairs); result.failed())
    {
        // The current state stays as it is, A/B slots and snapshots included.
        juce::Logger::writeToLog ("Ignored a saved state of " + juce::String (sizeInBytes) + " bytes: " + result.getErrorMessage());
        return;
    }
    for (const auto& repair : repairs)
        juce::Logger::writeToLog ("Saved state: " + repair);
    auto& tree = getStateTree();
    // Replaces the whole tree, so properties of the former state do not linger. Parameters the new
    // tree lacks keep their current values and are added by the write-back below.
    tree = loaded;

    abSlots.readState (tree, *this);

    auto& presets = static_cast<LoudnessPresets<LOUDNESS_PRESET_LIST_PRESETS>&> (engine);
    // The fallbacks make a state without these properties clear both hints instead of keeping
    // those of the former state.
    presets.presetMatchHint = tree.getProperty (presetMatchHintId, juce::String()).toString();
    presets.loadedPresetForcesLoadPresetRanges = tree.getProperty (loadedPresetForcesLoadPresetRangesId, false);
    // Set before loadParameterState, so that a value stored under the parameter's own ID wins. The
    // property is then removed, or the next save would write it again.
    engine.setBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, tree.getProperty ("gainCorrection", false), 1);
    tree.removeProperty ("gainCorrection", nullptr);
    {
        // These settings live in a shared object, not in this instance, and a state can move each
        // one only one way: loadPresetVisuals to false, loadPresetRanges to true. The opposite
        // stored value changes nothing.
        auto& settings = LoudnessGlobalSettings::getInstance();
        if (tree.hasProperty ("loadPresetVisuals"))
        {
            if (! (bool) tree.getProperty ("loadPresetVisuals"))
            {
                const std::scoped_lock settingsLock (settings.mutex);
                settings.values.loadPresetVisuals = false;
            }
            tree.removeProperty ("loadPresetVisuals", nullptr);
        }
        if (tree.hasProperty ("loadPresetRanges"))
        {
            if ((bool) tree.getProperty ("loadPresetRanges"))
            {
                const std::scoped_lock settingsLock (settings.mutex);
                settings.values.loadPresetRanges = true;
            }
            tree.removeProperty ("loadPresetRanges", nullptr);
        }
    }

    LoudnessParameterStateLoader::loadParameterState (tree, &engine);
    // The empty tree asks for a full publish. It must come before the write-back below, which
    // prefers the host parameters to the engine and would otherwise store their values from before
    // the load.
    publishParameterValuesToHost ({});
    loadEditorSize (tree);

    engine.notifyParametersChanged();
    // Until the processor is first prepared the sample rate is 0 and there is no setup to renew;
    // later the engine keeps its channel counts and rate.
    if (getSampleRate() > 0.0)
    {
        const auto& prepared = engine.getContextHolder().getUnlocked();
        engine.reconfigure ((int) prepared.numInputs, (int) prepared.numOutputs, getSampleRate(), false);
    }

    if (const auto snapshots = tree.getChildWithName ("Snapshots"); snapshots.isValid())
    {
        const std::scoped_lock snapshotLock (engine.snapshotLock);
        // LoudnessStateChunk::read has already tried each snapshot on a scratch object and dropped
        // those that failed.
        engine.snapshots.readState (snapshots, std::nullopt);
    }

    // The loaded properties are XML text and may lie outside their range. Writing them back leaves
    // typed, clamped values: a stored 99 for a float that ends at 12 becomes the number 12.
    LoudnessStateSerializationBase<0> (&engine, this)
        .writeParameterProperties (tree, static_cast<PluginAudioParameterState*> (this), nullptr);

    resetGainChangeWrite();
    setHostParameterValue (0.0f);
    clearUndoHistory();
}

void LoudnessAudioProcessor::publishParameterValuesToHost (const juce::ValueTree& previous)
{
    // Every publish notifies the host, also of a value it already holds: after a state load the
    // host must hear of every parameter.
    const bool everything = ! previous.isValid() || previous.getNumProperties() == 0;
    const auto& shown = getHostEngine();
    // Given a previous tree, only a value that it holds and that differs is sent: 3.0 before and
    // now stays silent, 3.0 before and 4.0 now is sent, an ID it lacks is skipped.
    const auto publish = [&] (juce::AudioProcessorParameter& parameter, const char* id, const juce::var& current,
                              float normalised) {
        const auto& old = previous.getProperty (id);
        if (everything || (! old.isVoid() && ! (old == current)))
            parameter.setValueNotifyingHost (normalised);
    };
    // Latency parameters of all three kinds go out before any other, the order in which the loader
    // applies them too.
    for (const bool latencyPass : { true, false })
    {
        for (int index = 0; index < PluginParameterState::floatCount; ++index)
            if (engine.isLatencyParameter (PLUGIN_PARAM_KIND_FLOAT, index) == latencyPass && hasFloatParameter (index))
            {
                const float value = shown.getFloat (index);
                const auto& range = getFloatRange (index);
                // On a linear range of 0 to 10 in steps of 0.5, a value of 2.6 snaps to 2.5 and is
                // sent as 0.25; the comparison with the previous tree uses the unsnapped 2.6.
                publish (getFloatParameter (index), getFloatParameterId (index), (double) value,
                         range.convertTo0to1 (range.snapToLegalValue (value)));
            }
        for (int index = 0; index < PluginParameterState::intCount; ++index)
            if (engine.isLatencyParameter (PLUGIN_PARAM_KIND_INT, index) == latencyPass && hasIntParameter (index))
            {
                auto& parameter = getIntParameter (index);
                const int32_t value = shown.getInt (index);
                publish (parameter, getIntParameterId (index), (int) value, parameter.convertTo0to1 ((float) value));
            }
        for (int index = 0; index < PluginParameterState::boolCount; ++index)
            if (engine.isLatencyParameter (PLUGIN_PARAM_KIND_BOOL, index) == latencyPass && hasBoolParameter (index))
            {
                const bool value = shown.getBool (index);
                publish (getBoolParameter (index), getBoolParameterId (index), value, value ? 1.0f : 0.0f);
            }
    }
}

void LoudnessAudioProcessor::publishParameterValuesToHostGuarded (const juce::ValueTree& previous)
{
    const ScopedSilentPublish silent (*this);
    publishParameterValuesToHost (previous);
}

void LoudnessAudioProcessor::storeABSlot (int slot)
{
    abSlots.store (slot, engine, *this);
}

void LoudnessAudioProcessor::recallABSlot (int slot)
{
    // When nothing was recalled, the gain change write and its host parameter stay as they are.
    if (! abSlots.recall (slot, engine, *this))
        return;
    resetGainChangeWrite();
    setHostParameterValue (0.0f);
}

// Fills every slot with the current values, whatever the flags say, so that switching slots
// afterwards cannot bring back settings from before the reset.
void LoudnessAudioProcessor::parametersDidReset (bool, bool, bool)
{
    abSlots.activeSlot = 0;
    for (int slot = 0; slot < LoudnessABSlots::slotCount; ++slot)
        abSlots.store (slot, engine, *this);
    editors.forEach ([] (auto* editor) { LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::abSlotsReset); });
}

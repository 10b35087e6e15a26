/*
 * Carries parameter values between the host parameters, the state tree and the undo history.
 * Publishes, host changes, undo and loads meet in parameterValueChanged, where two thread-local
 * markers and the storing and applying flags tell which source is at work, and so whether the
 * store hook runs and whether the tree records the change. Undo and redo run the other way: the
 * tree change reaches applyStateProperty, which sets the host parameter, and the resulting
 * callback updates the store. The markers and flags must be set before a host parameter is
 * notified, because its listeners run inside that call.
 */
#include "zarnit_common/host/PluginAudioParameterState.h"

#include "zarnit_common/host/PluginApproximatelyEqual.h"
#include "zarnit_common/host/PluginSaturatingCast.h"

#include <algorithm>
#include <cmath>

namespace
{
// Per thread, so that a publish on one thread never hides a genuine host change on another.
thread_local PluginAudioParameterState* publishingState = nullptr;
// Non-null only while publishingState points to the same registry, so a silent publish also skips
// the store hook.
thread_local PluginAudioParameterState* silentPublishingState = nullptr;

constexpr int undoTransactionNameLength = 64;

// The parameter ID is the property key for writing, and findParameterById matches it when reading,
// so changing an ID cuts a parameter off from its saved value.
juce::Identifier propertyNameOf (const juce::AudioProcessorParameterWithID& parameter)
{
    return parameter.paramID;
}
} // namespace

PluginAudioParameterState* PluginAudioParameterState::getPublishingState() noexcept { return publishingState; }
PluginAudioParameterState* PluginAudioParameterState::getSilentPublishingState() noexcept { return silentPublishingState; }

// Inside the scope, parameterValueChanged skips both the store hook and the tree record for this
// registry. The markers are per thread, so the object must be destroyed on the thread that created
// it, and nested scopes in reverse order.
PluginAudioParameterState::ScopedSilentPublish::ScopedSilentPublish (PluginAudioParameterState& state) noexcept
    : previousPublishing (publishingState), previousSilent (silentPublishingState)
{
    publishingState = &state;
    silentPublishingState = &state;
}

PluginAudioParameterState::ScopedSilentPublish::~ScopedSilentPublish()
{
    publishingState = previousPublishing;
    silentPublishingState = previousSilent;
}

void PluginAudioParameterState::resetStateTree (const juce::Identifier& type)
{
    valueTreeState.replaceState (juce::ValueTree (type));
}

// Runs setIfDifferent between setting and restoring the markers. A null parameter returns before
// the callable runs, so the lambdas may dereference what they captured.
template <typename Publish>
bool PluginAudioParameterState::publish (juce::AudioProcessorParameter* parameter, uint8_t flags, Publish&& setIfDifferent)
{
    if (parameter == nullptr)
        return false;

    // Publishes can nest: if one by registry A leads to one by registry B on this thread, A's
    // markers must be back when B's has finished.
    auto* const outerPublishing = publishingState;
    auto* const outerSilent = silentPublishingState;
    publishingState = this;
    // A publish without flags inside a silent one clears the silent marker for its own duration,
    // so its change can still be recorded.
    silentPublishingState = flags != 0 ? this : nullptr;

    setIfDifferent();

    publishingState = outerPublishing;
    silentPublishingState = outerSilent;
    return true;
}

bool PluginAudioParameterState::publishFloatValue (int index, float value, uint8_t flags)
{
    auto* parameter = hasFloatParameter (index) ? &getFloatParameter (index) : nullptr;
    return publish (parameter, flags, [parameter, value] {
        // The store may hold a value the host range can't, so the comparison uses the snapped one.
        // With a start of 0 and an interval of 0.5, 1.3 becomes 1.5, and a parameter already at
        // 1.5 is not notified again.
        const auto& range = parameter->getNormalisableRange();
        const float snapped = range.snapToLegalValue (value);
        if (! pluginApproximatelyEqual (parameter->get(), snapped))
            parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
    });
}

bool PluginAudioParameterState::publishIntValue (int index, int32_t value, uint8_t flags)
{
    auto* parameter = hasIntParameter (index) ? &getIntParameter (index) : nullptr;
    return publish (parameter, flags, [parameter, value] {
        // convertTo0to1 does the clamping: in a range of 0 to 10, a value of 15 normalises to 1.0.
        if (parameter->get() != value)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (value)));
    });
}

bool PluginAudioParameterState::publishBoolValue (int index, bool value, uint8_t flags)
{
    auto* parameter = hasBoolParameter (index) ? &getBoolParameter (index) : nullptr;
    return publish (parameter, flags, [parameter, value] {
        if (parameter->get() != value)
            parameter->setValueNotifyingHost (value ? 1.0f : 0.0f);
    });
}

// An unmapped host index has kind -1 and ends in the default branch; the null result is what keeps
// such a parameter out of the tree.
juce::AudioProcessorParameterWithID* PluginAudioParameterState::getStoreParameter (const StoreParameter& parameter) const
{
    switch (parameter.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return hasFloatParameter (parameter.index) ? &getFloatParameter (parameter.index) : nullptr;
        case PLUGIN_PARAM_KIND_INT: return hasIntParameter (parameter.index) ? &getIntParameter (parameter.index) : nullptr;
        case PLUGIN_PARAM_KIND_BOOL: return hasBoolParameter (parameter.index) ? &getBoolParameter (parameter.index) : nullptr;
        default: return nullptr;
    }
}

// Gives the plain value, not the normalised one. The parameter must exist, which the callers
// establish through getStoreParameter.
juce::var PluginAudioParameterState::currentTreeValue (const StoreParameter& parameter) const
{
    switch (parameter.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return static_cast<double> (getFloatParameter (parameter.index).get());
        case PLUGIN_PARAM_KIND_INT: return static_cast<int> (getIntParameter (parameter.index).get());
        case PLUGIN_PARAM_KIND_BOOL: return getBoolParameter (parameter.index).get();
        default: return {};
    }
}

void PluginAudioParameterState::parameterValueChanged (int hostIndex, float newValue)
{
    // A host may hand in anything; the store and the tree take only real values from it.
    if (! std::isfinite (newValue))
        return;
    // Undo and loading set no publish marker, so their values pass through here into the store as
    // well.
    if (publishingState != this)
        hostParameterChanged (hostIndex, newValue);

    const auto mapped = mapHostIndex (hostIndex);
    auto* parameter = getStoreParameter (mapped);

    // Automation on the audio thread, flagged publishes, whole-tree writes and undo itself never
    // become undo steps.
    const bool recordable = parameter != nullptr && juce::MessageManager::existsAndIsCurrentThread()
                            && silentPublishingState != this && ! storing && ! applying && ! undoManager.isPerformingUndoRedo()
                            && ! isMeterCategory (parameter->getCategory())
                            && ! isParameterExcludedFromState (mapped.kind, mapped.index);
    // The value is read from the parameter after the hook has run, so an adjustment the hook makes
    // to the host parameter is what gets recorded.
    if (recordable)
        recordInTree (*parameter, mapped);

    // Also runs for this registry's own echoes and for changes the tree did not record.
    afterHostParameterChanged (hostIndex, newValue);
}

void PluginAudioParameterState::recordInTree (juce::AudioProcessorParameterWithID& parameter, const StoreParameter& mapped)
{
    // The transaction must open before setProperty adds its action. Changes at 0, 300 and 700 ms
    // share one step, while the next at 1300 ms opens another; a step is named after the parameter
    // that opened it.
    if (undoTimer.recordChange())
        undoManager.beginNewTransaction (parameter.getName (undoTransactionNameLength));

    // This registry hears the tree but acts only inside undo and redo, so it stays subscribed:
    // a redo replays the recorded action with the listener it excluded, and would then never
    // reach the host parameters.
    valueTreeState.state.setProperty (propertyNameOf (parameter), currentTreeValue (mapped), &undoManager);
}

// JUCE also reports property changes of child trees to a listener on the root, hence the
// comparison with the state tree.
void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only undo and redo flow from the tree to the host; every other tree write mirrors a value
    // the host parameters already hold.
    if (! storing && tree == valueTreeState.state && undoManager.isPerformingUndoRedo())
        applyStateProperty (property, tree.getProperty (property));
}

// Replacing the tree through replaceState lands here, so after resetStateTree or loadState the
// next change starts a new undo step.
void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == valueTreeState.state)
        undoTimer.reset();
}

// Searches the processor's whole list, so the result may be a parameter this registry does not
// map; applyStateProperty checks that separately.
juce::AudioProcessorParameterWithID* PluginAudioParameterState::findParameterById (const juce::Identifier& name) const
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID == name.toString())
                return withId;
    return nullptr;
}

// The callback runs inside setValueNotifyingHost and sees applying set, so a restored value does
// not become an undo step of its own. The earlier flag is put back to allow nesting.
void PluginAudioParameterState::setNotifyingHostWhileApplying (juce::AudioProcessorParameter& parameter, float normalisedValue)
{
    const bool wasApplying = applying;
    applying = true;
    parameter.setValueNotifyingHost (normalisedValue);
    applying = wasApplying;
}

bool PluginAudioParameterState::applyStateProperty (const juce::Identifier& name, const juce::var& value)
{
    auto* found = findParameterById (name);
    if (found == nullptr)
        return false;

    const auto mapped = mapHostIndex (found->getParameterIndex());
    if (! mapped.isValid())
        return false;
    // An excluded parameter counts as found, so the result is true although its value is left
    // alone.
    if (isParameterExcludedFromState (mapped.kind, mapped.index))
        return true;

    // Undoing the write that first added a property removes it again, and the value then arrives
    // void. Values loaded from XML arrive as strings, which the casts parse: "0.5" becomes 0.5 and
    // "1" becomes true.
    switch (mapped.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT:
        {
            auto& parameter = getFloatParameter (mapped.index);
            const auto& range = parameter.getNormalisableRange();
            const float current = parameter.get();
            const float target = range.snapToLegalValue (value.isVoid() ? current : static_cast<float> (static_cast<double> (value)));
            if (target != current)
                setNotifyingHostWhileApplying (parameter, range.convertTo0to1 (target));
            break;
        }
        case PLUGIN_PARAM_KIND_INT:
        {
            auto& parameter = getIntParameter (mapped.index);
            const auto& range = parameter.getNormalisableRange();
            const int current = parameter.get();
            const int low = static_cast<int> (range.start);
            // std::clamp needs low <= high, so high is raised to low if the range end lies below
            // its start. In a range of 0 to 10, a value of 25 becomes 10.
            const int high = std::max (low, static_cast<int> (range.end));
            const int target = value.isVoid() ? current : std::clamp (saturatingInt32 (static_cast<double> (value)), low, high);
            if (target != current)
                setNotifyingHostWhileApplying (parameter, parameter.convertTo0to1 (static_cast<float> (target)));
            break;
        }
        case PLUGIN_PARAM_KIND_BOOL:
        {
            auto& parameter = getBoolParameter (mapped.index);
            const bool current = parameter.get();
            const bool target = value.isVoid() ? current : static_cast<bool> (value);
            if (target != current)
                setNotifyingHostWhileApplying (parameter, target ? 1.0f : 0.0f);
            break;
        }
        default: break;
    }
    return true;
}

// Updates the tree in place, so properties that belong to no parameter survive.
void PluginAudioParameterState::storeState()
{
    const bool wasStoring = storing;
    storing = true;

    auto& tree = valueTreeState.state;
    auto write = [this, &tree] (const StoreParameter& parameter) {
        // The loops cover whole tables; an index without a host parameter gives null here and is
        // skipped.
        if (auto* withId = getStoreParameter (parameter))
            tree.setPropertyExcludingListener (this, propertyNameOf (*withId), currentTreeValue (parameter), nullptr);
    };
    for (int index = 0; index < static_cast<int> (floatParameters.size()); ++index)
        write ({ PLUGIN_PARAM_KIND_FLOAT, index });
    for (int index = 0; index < static_cast<int> (intParameters.size()); ++index)
        write ({ PLUGIN_PARAM_KIND_INT, index });
    for (int index = 0; index < static_cast<int> (boolParameters.size()); ++index)
        write ({ PLUGIN_PARAM_KIND_BOOL, index });

    storing = wasStoring;
}

void PluginAudioParameterState::loadState (const void* data, int sizeInBytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || tree.getType() != valueTreeState.state.getType())
        return;

    // Swaps the tree before applying it, which also drops undo steps that refer to the old one.
    valueTreeState.replaceState (tree);

    // Applying may not change the tree, but walk a copy of the names all the same.
    const auto& loaded = valueTreeState.state;
    std::vector<juce::Identifier> names;
    names.reserve (static_cast<size_t> (loaded.getNumProperties()));
    for (int i = 0; i < loaded.getNumProperties(); ++i)
        names.push_back (loaded.getPropertyName (i));
    // Parameters missing from the block keep their values. Applying does not write back, so a
    // loaded 25 clamped to 10 stays 25 in the tree until a recorded change or storeState replaces
    // it.
    for (const auto& name : names)
        applyStateProperty (name, loaded.getProperty (name));
}

bool PluginAudioParameterState::undo()
{
    if (! undoManager.canUndo() || ! undoManager.undo())
        return false;
    // Without the reset, a change made soon after the undo could be taken as a continuation of the
    // earlier group.
    undoTimer.reset();
    return true;
}

// Takes the same route to the host as undo, since isPerformingUndoRedo is true for both.
bool PluginAudioParameterState::redo()
{
    if (! undoManager.canRedo() || ! undoManager.redo())
        return false;
    undoTimer.reset();
    return true;
}

void PluginAudioParameterState::clearUndoHistory()
{
    undoManager.clearUndoHistory();
    undoTimer.reset();
}

/*
 * Writes the parameter block of a state tree, one property per parameter ID. forEachBlockParameter
 * decides which parameters belong to it, writeBlock turns each into a property, and a function
 * passed in decides where the value comes from. The variant with StandAlone 0 prefers the host
 * parameters and falls back to the engine; the variant with 1 reads the engine alone. The
 * processor uses the first both to save a state and to bring the tree up to date after loading
 * one.
 */
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessStateOnlyParameters.h"

namespace
{
// A kind that is neither float nor int is taken for a bool, so kind must be one of the three.
juce::Identifier parameterId (int kind, int index)
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return getFloatParameterId (index);
        case PLUGIN_PARAM_KIND_INT: return getIntParameterId (index);
        default: return getBoolParameterId (index);
    }
}

template <typename ValueOf>
void writeBlock (juce::ValueTree& tree, ValueOf&& valueOf, juce::ValueTree::Listener* excludedListener,
                 juce::UndoManager* undoManager)
{
    LoudnessStateSerializationCommon::forEachBlockParameter ([&] (int kind, int index) {
        tree.setPropertyExcludingListener (excludedListener, parameterId (kind, index), valueOf (kind, index), undoManager);
    });
    // The walk leaves these two out, but a tree taken over from a loaded state can still hold
    // them. Unlike the writes above, this removal excludes no listener.
    for (const int index : { (int) PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, (int) PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE })
        tree.removeProperty (getFloatParameterId (index), undoManager);
}
} // namespace

bool LoudnessStateSerializationCommon::isTransientFloat (int index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

void LoudnessStateSerializationCommon::forEachBlockParameter (const std::function<void (int, int)>& visit)
{
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (PluginAudioParameterState::isRegisteredFloat (index) && ! isTransientFloat (index))
            visit (PLUGIN_PARAM_KIND_FLOAT, index);
    for (int index = 0; index < PluginParameterState::intCount; ++index)
        if (PluginAudioParameterState::isRegisteredInt (index))
            visit (PLUGIN_PARAM_KIND_INT, index);
    for (int index = 0; index < PluginParameterState::boolCount; ++index)
        if (PluginAudioParameterState::isRegisteredBool (index))
            visit (PLUGIN_PARAM_KIND_BOOL, index);

    // State-only parameters follow the registered ones and need no registration:
    // PLUGIN_PARAM_BOOL_ANALYZE_ALL is passed over by the bool loop above when it is not
    // registered, and visited here.
    for (const int kind : { (int) PLUGIN_PARAM_KIND_FLOAT, (int) PLUGIN_PARAM_KIND_INT, (int) PLUGIN_PARAM_KIND_BOOL })
    {
        const int count = kind == PLUGIN_PARAM_KIND_FLOAT ? PluginParameterState::floatCount
                          : kind == PLUGIN_PARAM_KIND_INT ? PluginParameterState::intCount
                                                          : PluginParameterState::boolCount;
        for (int index = 0; index < count; ++index)
            if (LoudnessStateOnlyParameters::contains (kind, index))
                visit (kind, index);
    }
}

template <int StandAlone>
LoudnessStateSerializationBase<StandAlone>::LoudnessStateSerializationBase (Loudness* engine, LoudnessAudioProcessor* processor,
                                                                          PluginLookAndFeelManager* lookAndFeelManager)
{
    // The pointers are stored unchecked. The writing methods test for a missing engine themselves,
    // and a missing processor only switches the values to the engine's.
    LoudnessInterfaceSet set;
    set.engine = engine;
    set.processor = processor;
    set.lookAndFeelManager = lookAndFeelManager;
    this->setInterfaces (set);
}

template <int StandAlone>
juce::var LoudnessStateSerializationBase<StandAlone>::engineValue (int kind, int index) const
{
    // Dereferences the engine without a check, so callers must have ruled out null, as
    // writeParameterProperties and fillParameterStateTree do.
    const auto& store = *this->getEngine();
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return (double) store.getFloat (index);
        case PLUGIN_PARAM_KIND_INT: return (int) store.getInt (index);
        default: return store.getBool (index);
    }
}

template <int StandAlone>
juce::var LoudnessStateSerializationBase<StandAlone>::hostValue (const PluginAudioParameterState& registry, int kind,
                                                                int index) const
{
    // A host value may be ahead of the engine (set by the host, not yet applied); the saved
    // state is what the host shows.
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT:
            if (registry.hasFloatParameter (index))
                return (double) registry.getFloatParameter (index).get();
            break;
        case PLUGIN_PARAM_KIND_INT:
            if (registry.hasIntParameter (index))
                return registry.getIntParameter (index).get();
            break;
        case PLUGIN_PARAM_KIND_BOOL:
            if (registry.hasBoolParameter (index))
                return registry.getBoolParameter (index).get();
            break;
        default: break;
    }
    // Reached when the deliverable has no such host parameter, as for a state-only one: the engine
    // then supplies the value.
    return engineValue (kind, index);
}

template <int StandAlone>
void LoudnessStateSerializationBase<StandAlone>::writeParameterProperties (juce::ValueTree& tree,
                                                                           juce::ValueTree::Listener* excludedListener,
                                                                           juce::UndoManager* undoManager)
    requires (StandAlone == 0)
{
    // Without an engine the tree is left as it is, transient properties included.
    if (this->getEngine() == nullptr)
        return;
    const auto* processor = this->getProcessor();
    writeBlock (
        tree,
        [&] (int kind, int index) {
            return processor != nullptr ? hostValue (*processor, kind, index) : engineValue (kind, index);
        },
        excludedListener, undoManager);
}

template <int StandAlone>
juce::ValueTree LoudnessStateSerializationBase<StandAlone>::createParameterStateTree()
    requires (StandAlone == 1)
{
    // Without an engine the caller still gets a valid tree of this type, only with no properties.
    juce::ValueTree tree (standAloneType);
    fillParameterStateTree (tree);
    return tree;
}

template <int StandAlone>
void LoudnessStateSerializationBase<StandAlone>::fillParameterStateTree (juce::ValueTree& tree)
    requires (StandAlone == 1)
{
    if (this->getEngine() == nullptr)
        return;
    // No listener is excluded and no undo step is recorded.
    writeBlock (tree, [this] (int kind, int index) { return engineValue (kind, index); }, nullptr, nullptr);
}

// The member bodies are visible only here, so other files link against these two instantiations,
// and another StandAlone value would not link. Each one gets just the members whose requires
// clause it meets.
template class LoudnessStateSerializationBase<0>;
template class LoudnessStateSerializationBase<1>;

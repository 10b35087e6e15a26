/*
 * Joins a value store to the host parameters in both directions and saves their state. Store
 * changes enter through the listener callbacks and go to the publish operations; host changes come
 * back through hostParameterChanged into whatever store getParameterStore returns. Saving and
 * loading pass through the state tree, which carries the editor size beside the parameters.
 */
#include "zarnit_common/host/PluginAudioProcessor.h"

PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses, Counts counts, const juce::Identifier& stateIdentifier)
    : juce::AudioProcessor (buses), PluginAudioParameterState (static_cast<juce::AudioProcessor&> (*this), counts)
{
    editorWidth = defaultEditorWidth;
    editorHeight = defaultEditorHeight;
    // The identifier becomes the tree type that loadState compares against, so a block saved under
    // another one is ignored.
    resetStateTree (stateIdentifier);
}

PluginAudioProcessor::PluginAudioProcessor() : PluginAudioProcessor (createBusesProperties (false), parameterCounts)
{
    // The order matters: registration takes the store's current values as host defaults, so the
    // reset comes first, and listening starts only once the host parameters exist.
    parameterStore.resetParameters (true, true, 0);
    registerParameters (parameterStore);
    parameterStore.addListener (this);
    listensToOwnStore = true;

    // Every value is in the tree before the first recorded change, so that undoing that change
    // has a value to return to.
    storeState();
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    // The main constructor does not subscribe, so only the generic instance has a listener to
    // remove, while its store member is still alive.
    if (listensToOwnStore)
        parameterStore.removeListener (this);
}

juce::AudioProcessor::BusesProperties PluginAudioProcessor::createBusesProperties (bool withSidechain)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    if (withSidechain)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::stereo(), true);
    return buses;
}

// The caller takes ownership of the editor.
juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    saveEditorSize (getStateTree(), this);
    storeState();
    if (const auto xml = getStateTree().createXml())
        copyXmlToBinary (*xml, destination);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadState (data, sizeInBytes);
    // If loadState ignored the block, the size comes from the tree that was already there.
    loadEditorSize (getStateTree());
}

void PluginAudioProcessor::floatParameterChanged (int index, float, float newValue, uint8_t flags)
{
    publishFloatValue (index, newValue, flags);
}

void PluginAudioProcessor::intParameterChanged (int index, int32_t, int32_t newValue, uint8_t flags)
{
    publishIntValue (index, newValue, flags);
}

void PluginAudioProcessor::boolParameterChanged (int index, bool, bool newValue, uint8_t flags)
{
    publishBoolValue (index, newValue, flags);
}

void PluginAudioProcessor::hostParameterChanged (int hostIndex, float)
{
    // The host passes a normalised value, so the plain one is read from the parameter: 0.5 on a
    // linear range of 0 to 10 stores 5.
    const auto mapped = mapHostIndex (hostIndex);
    const uint8_t flags = getSilentPublishingState() == this ? 1 : 0;
    auto& store = getParameterStore();
    // Should the store report the change back to this listener, the publish finds the host
    // parameter already at that value and the loop ends there.
    switch (mapped.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: store.setFloat (mapped.index, getFloatParameter (mapped.index).get(), flags); break;
        case PLUGIN_PARAM_KIND_INT: store.setInt (mapped.index, getIntParameter (mapped.index).get(), flags); break;
        case PLUGIN_PARAM_KIND_BOOL: store.setBool (mapped.index, getBoolParameter (mapped.index).get(), flags); break;
        default: break;
    }
}

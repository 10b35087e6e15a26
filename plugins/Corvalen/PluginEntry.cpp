#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/standalone/LoudnessStandaloneFilterApp.h"

// Every wrapper of this target (standalone holder, VST3 component) creates the product's
// processor with the product identity as its state type.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

// The standalone program's application object (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP).
juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}

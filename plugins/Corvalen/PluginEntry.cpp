#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

// Every wrapper of this target (standalone holder, VST3 component) creates the product's
// processor with the product identity as its state type.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

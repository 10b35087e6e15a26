#include "zarnit_loudness/ara/LoudnessARAFactory.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

// The VST3 component creates the product's processor, as in every build.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LoudnessAudioProcessor();
}

// The bundle's ARA factory, for hosts that drive the ARA layer of this build.
extern "C" __attribute__ ((visibility ("default"))) const PluginARAFactory* ZarnitCorvalenGetARAFactory()
{
    return &getLoudnessARAFactory();
}

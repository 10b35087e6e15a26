// Prints the latency the product's processor reports after a prepare, in-process and without
// any plug-in wrapper, as the reference for the latency a host sees through the plug-in.
//
//   corvalen_engine_latency [--rate 48000] [--block 512]
//
// Output: one JSON object {"processor": N, "engine": N}.

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    const auto option = [&args] (const char* name, const char* fallback)
    {
        const int index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String (fallback);
    };
    const double rate = option ("--rate", "48000").getDoubleValue();
    const int block = option ("--block", "512").getIntValue();
    if (rate <= 0.0 || block <= 0)
    {
        std::cerr << "usage: corvalen_engine_latency [--rate Hz] [--block samples]" << std::endl;
        return 1;
    }

    LoudnessAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    std::cout << "{\"processor\": " << processor.getLatencySamples()
              << ", \"engine\": " << processor.getLoudness().getLatencySamples() << "}" << std::endl;
    processor.releaseResources();
    return 0;
}

#include "zarnit_common/host/PluginParameterTraitsDump.h"
#include "zarnit_common/standalone/PluginStandaloneFilterApp.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <cstdio>

// The product's standalone program: the framework's application with the product's name and
// version, its own processor for the traits file, and "--resetParams" on the window's processor.
class LoudnessStandaloneFilterApp final : public PluginStandaloneFilterApp
{
public:
    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }

protected:
    bool dumpParameterTraits (const juce::String& path) override
    {
        LoudnessAudioProcessor processor;
        return parameterTraitsDump (processor, processor.getLoudness(), path);
    }

    // "--resetParams" comes before any preset option, so a preset loaded after it starts from
    // the defaults.
    void handleWindowOptions (const juce::ArgumentList& args) override
    {
        if (! args.containsOption ("--resetParams"))
            return;

        auto* processor = getWindowProcessor();

        if (processor == nullptr)
        {
            std::fputs ("Failed to access the standalone processor.\n", stderr);
            return;
        }

        auto* loudnessProcessor = dynamic_cast<LoudnessAudioProcessor*> (processor);

        if (loudnessProcessor == nullptr)
        {
            std::fputs ("Failed to access the loudness processor.\n", stderr);
            return;
        }

        loudnessProcessor->getLoudness().resetParameters (true, true, 1);
    }

    juce::String getUsage() override
    {
        return PluginStandaloneFilterApp::getUsage()
             + "  --resetParams                   reset every parameter to its default after start\n";
    }
};

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}

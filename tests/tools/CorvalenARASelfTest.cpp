// Runs the ARA build's built-in self-tests the way the standalone program runs its own: the ARA
// flavour of the processor with its editor in a window, which under "--unit-tests" starts the
// ARA suite. The ARA deliverable is a plug-in only, so this test program stands in for a
// standalone. The process ends with the runner's exit value ("--test-auto-close" stops it).
//
//   corvalen_ara_selftest --unit-tests --test-auto-close [self-test options]

#include "zarnit_common/standalone/PluginProductTitle.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
class CorvalenARASelfTestApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return productDisplayName; }
    const juce::String getApplicationVersion() override { return productVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        processor = std::make_unique<LoudnessAudioProcessor>();
        window = std::make_unique<juce::DocumentWindow> (getApplicationName(), juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (processor->createEditorIfNeeded(), true);
        window->setVisible (true);
    }

    void shutdown() override
    {
        if (window != nullptr)
            window->clearContentComponent();
        window = nullptr;
        if (auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr)
        {
            processor->editorBeingDeleted (editor);
            delete editor;
        }
        processor = nullptr;
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<LoudnessAudioProcessor> processor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

START_JUCE_APPLICATION (CorvalenARASelfTestApplication)

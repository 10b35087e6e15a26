#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

#include "zarnit_common/PluginTests/PluginTestGui.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct UnitTestMode
{
    UnitTestMode() { overrideUnitTestModeForTesting (true); }
    ~UnitTestMode() { overrideUnitTestModeForTesting (std::nullopt); }
};
}

TEST (LoudnessAudioProcessorEditorTest, SelfTestModeOpensTheTestTableAndStartsTheRun)
{
    TemporaryHome home;
    UnitTestMode unitTests;
    LoudnessAudioProcessor processor;

    testing::internal::CaptureStdout();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto output = testing::internal::GetCapturedStdout();

    auto* testEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (editor.get());
    ASSERT_NE (testEditor, nullptr);
    ASSERT_NE (testEditor->getTestGui(), nullptr);
    EXPECT_EQ (processor.getEditorCount(), 1);
    EXPECT_GE (editor->getWidth(), LoudnessAudioProcessorEditor::unitTestWidth);
    EXPECT_GE (editor->getHeight(), LoudnessAudioProcessorEditor::unitTestHeight);
    EXPECT_EQ (testEditor->getTestGui()->getBounds(), editor->getLocalBounds());

    // Nothing is registered yet: the placeholder case has run and the run has finished.
    auto& runner = testEditor->getTestGui()->getRunner();
    EXPECT_TRUE (runner.hasFinished());
    EXPECT_TRUE (runner.getResults().at ("Corvalen").at ("No unit test suites registered").passed);
    EXPECT_NE (output.find ("TEST SUMMARY tests=1 failures=0"), std::string::npos) << output;

    editor.reset();
    EXPECT_EQ (processor.getEditorCount(), 0);
}

TEST (LoudnessAudioProcessorEditorTest, NormalModeOpensNoTestTable)
{
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* loudnessEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (editor.get());
    ASSERT_NE (loudnessEditor, nullptr);
    EXPECT_EQ (loudnessEditor->getTestGui(), nullptr);
}

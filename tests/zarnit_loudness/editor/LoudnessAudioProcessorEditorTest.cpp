/*
 * Checks that the unit-test override decides whether a new editor carries the self-test table.
 * With the override set, creating the editor also starts the run, and the test turns the message
 * loop until the runner has finished, then reads its results and the captured output.
 */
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
// Holds the override for one scope, so an early return from a failed ASSERT also clears it. It has
// to exist before createEditor is called.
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

    // The capture starts before the editor exists because creating it starts the run.
    testing::internal::CaptureStdout();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    auto* testEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (editor.get());
    ASSERT_NE (testEditor, nullptr);
    ASSERT_NE (testEditor->getTestGui(), nullptr);
    EXPECT_EQ (processor.getEditorCount(), 1);
    EXPECT_GE (editor->getWidth(), LoudnessAudioProcessorEditor::unitTestWidth);
    EXPECT_GE (editor->getHeight(), LoudnessAudioProcessorEditor::unitTestHeight);
    EXPECT_EQ (testEditor->getTestGui()->getBounds(), editor->getLocalBounds());

    // The engine registration runs: the null case, then the framework's cases.
    auto& runner = testEditor->getTestGui()->getRunner();
    while (! runner.hasFinished())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Fetching the text also ends the capture, so it waits until the run is over and the summary
    // is printed.
    const auto output = testing::internal::GetCapturedStdout();
    const auto results = runner.getResults();
    // A missing entry makes at() throw, which fails the test just as a failed case does.
    EXPECT_TRUE (results.at ("Null test").at ("Null").passed);
    EXPECT_TRUE (results.at ("SQLite test").at ("SQLite").passed);
    EXPECT_EQ (results.count ("Corvalen"), 0u);
    EXPECT_NE (output.find ("TEST SUMMARY tests="), std::string::npos) << output;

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

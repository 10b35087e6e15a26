#pragma once

#include "zarnit_common/gui/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Loudness;
class LoudnessAudioProcessor;
class PluginLookAndFeelManager;

// The batch export's dialog: the export directory (chosen with "Browse...") and the file name
// pattern, in which "%filename%" stands for an input's base name. Edits the global settings
// "exportDirectory" and "exportPattern"; "OK" stores both and closes with result 1, "Cancel",
// the close button and Escape close with result 0. "Reset" stores the default pattern at once.
// Message thread.
class LoudnessAudioFileExportDialog : public juce::Component, private juce::Button::Listener
{
public:
    static constexpr int width = 600;
    static constexpr int height = 140;

    explicit LoudnessAudioFileExportDialog (Loudness& engine);
    ~LoudnessAudioFileExportDialog() override;

    // Shows the dialog modally in a "Batch Export" window, centred on the window of the
    // processor's editor when there is one, in style 1 of the processor's look-and-feel manager
    // on that style's window background; true for "OK".
    static bool show (Loudness& engine, LoudnessAudioProcessor* processor);

    // Replaces the directory chooser ("Browse..."): returns the chosen folder, or none.
    void setDirectoryChooser (std::function<juce::File()> chooser) { directoryChooser = std::move (chooser); }

    void resized() override;

    PluginPlainTextEditor& getDirectoryEditor() noexcept { return directoryEditor; }
    PluginPlainTextEditor& getPatternEditor() noexcept { return patternEditor; }
    juce::TextButton& getButton (const juce::String& text);

private:
    void buttonClicked (juce::Button* button) override;
    void closeWith (int result);
    juce::File chooseDirectory();

    Loudness& engine;
    juce::Label directoryLabel { {}, "Export Directory:" };
    juce::Label patternLabel { {}, "Filename Pattern:" };
    PluginPlainTextEditor directoryEditor;
    PluginPlainTextEditor patternEditor;
    juce::Label noteLabel { {}, "Note: Enter %filename% for input filename" };
    juce::TextButton browseButton { "Browse..." };
    juce::TextButton resetButton { "Reset" };
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
    std::function<juce::File()> directoryChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioFileExportDialog)
};

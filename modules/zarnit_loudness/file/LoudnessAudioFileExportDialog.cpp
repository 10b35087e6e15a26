/*
 * Runs the modal batch export dialog and writes its two fields to the engine's settings. show()
 * builds the window on the stack, hands it the dialog and blocks in a modal loop until a button,
 * the close button or Escape supplies a result. The constructor fills the editors from the global
 * settings, and later edits stay in the editors until OK copies them through
 * engine.changeSettings(). Reset is the exception: it writes to the engine straight away, so a
 * Cancel after it does not bring the former pattern back.
 */
#include "zarnit_loudness/file/LoudnessAudioFileExportDialog.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

namespace
{
    constexpr int rowHeight = 22;
    constexpr int gap = 8;
    constexpr int labelWidth = 120;
    constexpr int buttonWidth = 120;
    // The text Reset restores; an input with the base name "mix" would give "mix-optimized".
    constexpr const char* defaultPattern = "%filename%-optimized";

    // These helpers set only widths. With no height given, flex stretching makes each item as tall
    // as the row that holds it.
    juce::FlexItem fixed (juce::Component& c, int w) { return juce::FlexItem (c).withWidth ((float) w); }
    juce::FlexItem flexible (juce::Component& c) { return juce::FlexItem (c).withFlex (1.0f); }
    juce::FlexItem space (int w) { return juce::FlexItem().withWidth ((float) w); }

    juce::FlexBox rowOf (std::initializer_list<juce::FlexItem> items)
    {
        juce::FlexBox row;
        row.flexDirection = juce::FlexBox::Direction::row;
        for (const auto& item : items)
            row.items.add (item);
        return row;
    }

    // The dialog window: Escape and the close button end it like "Cancel".
    class BatchExportWindow final : public juce::DialogWindow
    {
    public:
        using juce::DialogWindow::DialogWindow;
        // The result passed here becomes the return value of runModalLoop() in show(), where
        // anything but 1 counts as not confirmed.
        void closeButtonPressed() override { exitModalState (0); }
    };
}

LoudnessAudioFileExportDialog::LoudnessAudioFileExportDialog (Loudness& engineToUse) : engine (engineToUse)
{
    const auto settings = LoudnessGlobalSettings::getInstance().get();
    // Typing is blocked here, so the user changes this text only through the Browse button.
    directoryEditor.setReadOnly (true);
    directoryEditor.setText (settings.exportDirectory, juce::dontSendNotification);
    patternEditor.setText (settings.exportPattern, juce::dontSendNotification);
    for (juce::Component* child : std::initializer_list<juce::Component*> { &directoryLabel, &patternLabel, &directoryEditor,
                                                                           &patternEditor, &noteLabel, &browseButton,
                                                                           &resetButton, &okButton, &cancelButton })
        addAndMakeVisible (child);
    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->addListener (this);
    // setSize() calls resized(), which gives the children their bounds, and show() later sizes the
    // window from this content size.
    setSize (width, height);
}

LoudnessAudioFileExportDialog::~LoudnessAudioFileExportDialog()
{
    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        button->removeListener (this);
}

// Looks a button up by its visible caption, so changing a caption also changes the key callers
// must pass. An unknown caption asserts in debug builds and yields the Cancel button, because a
// reference has to be returned.
juce::TextButton& LoudnessAudioFileExportDialog::getButton (const juce::String& text)
{
    for (auto* button : { &browseButton, &resetButton, &okButton, &cancelButton })
        if (button->getButtonText() == text)
            return *button;
    jassertfalse;
    return cancelButton;
}

void LoudnessAudioFileExportDialog::resized()
{
    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    // The column's items keep pointers to these nested boxes, so the array must stay alive until
    // performLayout() has run.
    juce::FlexBox rows[] = {
        rowOf ({ fixed (directoryLabel, labelWidth), space (gap), flexible (directoryEditor), space (gap), fixed (browseButton, buttonWidth) }),
        rowOf ({ fixed (patternLabel, labelWidth), space (gap), flexible (patternEditor), space (gap), fixed (resetButton, buttonWidth) }),
        rowOf ({ flexible (noteLabel), space (gap), space (buttonWidth) }),
        rowOf ({ juce::FlexItem().withFlex (1.0f), fixed (okButton, buttonWidth), space (gap), fixed (cancelButton, buttonWidth) }),
    };
    column.items.add (juce::FlexItem (rows[0]).withHeight ((float) rowHeight));
    column.items.add (juce::FlexItem().withHeight ((float) gap));
    column.items.add (juce::FlexItem (rows[1]).withHeight ((float) rowHeight));
    column.items.add (juce::FlexItem().withHeight ((float) gap));
    column.items.add (juce::FlexItem (rows[2]).withHeight ((float) rowHeight));
    // Takes up the spare height and pushes the button row to the bottom: of 140 pixels, 120 remain
    // inside the margins, the four rows and two gaps use 104, and this spacer gets 16.
    column.items.add (juce::FlexItem().withFlex (1.0f));
    column.items.add (juce::FlexItem (rows[3]).withHeight ((float) rowHeight));
    column.performLayout (getLocalBounds().reduced (10));
}

void LoudnessAudioFileExportDialog::buttonClicked (juce::Button* button)
{
    if (button == &browseButton)
    {
        const auto folder = directoryChooser != nullptr ? directoryChooser() : chooseDirectory();
        // An empty File means that no folder was picked, and the previous directory then stays.
        if (folder != juce::File())
            directoryEditor.setText (folder.getFullPathName(), juce::sendNotification);
    }
    else if (button == &resetButton)
    {
        engine.setExportPattern (defaultPattern);
        patternEditor.setText (defaultPattern, juce::sendNotification);
    }
    else if (button == &okButton)
    {
        const auto directory = directoryEditor.getText();
        const auto pattern = patternEditor.getText();
        // Both values go into one changeSettings() call, so the engine gets them as a single
        // change.
        engine.changeSettings ([&] (LoudnessSettingsValues& values) {
            values.exportDirectory = directory;
            values.exportPattern = pattern;
        });
        closeWith (1);
    }
    else if (button == &cancelButton)
        closeWith (0);
}

// The dialog does not close itself but ends the modal state of the window around it. Outside a
// DialogWindow this does nothing, though OK has stored its values by then.
void LoudnessAudioFileExportDialog::closeWith (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

juce::File LoudnessAudioFileExportDialog::chooseDirectory()
{
    juce::FileChooser chooser ("Select export directory...", juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*");
    // This blocks until the native chooser closes; like runModalLoop() below, it needs a JUCE
    // build that permits modal loops.
    if (! chooser.browseForDirectory())
        return {};
    return chooser.getResult();
}

bool LoudnessAudioFileExportDialog::show (Loudness& engine, LoudnessAudioProcessor* processor)
{
    // Stays null without an open editor or a surrounding DocumentWindow; centreAroundComponent()
    // then falls back to the active top-level window or the screen.
    juce::Component* centre = nullptr;
    if (processor != nullptr)
        if (auto* editor = processor->getActiveEditor())
            centre = editor->findParentComponentOfClass<juce::DocumentWindow>();

    // The theme's dialog style; the default look and feel only without a processor.
    PluginLookAndFeelManager* manager = processor != nullptr ? &processor->getLookAndFeelManager() : nullptr;
    const auto background = manager != nullptr ? manager->getLookAndFeel (1).findColour (juce::ResizableWindow::backgroundColourId)
                                               : juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    BatchExportWindow window ("Batch Export", background, true, true);
    window.setUsingNativeTitleBar (true);
    window.setResizable (false, false);
    // The raw pointer is owned by nobody until setContentOwned() below passes it to the window,
    // which deletes the dialog when it goes out of scope.
    auto* dialog = new LoudnessAudioFileExportDialog (engine);
    if (manager != nullptr)
    {
        applyLookAndFeelStyle (*manager, 1, dialog);
        applyLookAndFeelStyle (*manager, 1, &window);
    }
    // Passing true resizes the window to fit the dialog, so this has to come before the centring,
    // which reads the window's size.
    window.setContentOwned (dialog, true);
    window.centreAroundComponent (centre, window.getWidth(), window.getHeight());
    window.setVisible (true);
    return window.runModalLoop() == 1;
}

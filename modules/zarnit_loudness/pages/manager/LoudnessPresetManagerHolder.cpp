/*
 * Builds, shows and tears down the manager windows, at most one per kind. Opening fills a slot
 * with a window that creates its page, hooks it to the editor's hub and then shows itself. Closing
 * runs back through a posted message to the slot, which destroys the window; the page goes first,
 * while the selectors it points to still exist.
 */
#include "zarnit_loudness/pages/manager/LoudnessPresetManagerHolder.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

LoudnessPresetManagerHolder::LoudnessPresetManagerHolder (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& editorToJoin,
                                                          int kindToShow, LoudnessPresetSelectors* selectors,
                                                          std::function<void()> onCloseRequest)
    : juce::DocumentWindow (kindToShow == 0 ? "Preset Manager" : "Theme Manager",
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton),
      kind (kindToShow),
      editor (editorToJoin),
      engineSelectors (processor),
      page (new LoudnessPresetManager (kindToShow, selectors != nullptr ? selectors : &engineSelectors)),
      onClose (std::move (onCloseRequest))
{
    setUsingNativeTitleBar (false);
    page->setSize (contentWidth, contentHeight);
    setContentOwned (page, true);
    setResizable (true, false);
    // The window already wraps the 800 x 480 page, so its present size, borders and title bar
    // included, becomes the minimum.
    setResizeLimits (getWidth(), getHeight(), std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    centreAroundComponent (&editor, getWidth(), getHeight());

    if (auto* manager = editor.getLookAndFeelManager())
    {
        applyLookAndFeelStyle (*manager, 1, page);
        applyLookAndFeelStyle (*manager, 1, this);
    }
    editor.attachObserver (*page);
    // Attaching leaves the page's size unchanged, so the layout is run explicitly.
    page->resized();
    setAlwaysOnTop (true);
    setVisible (true);
}

LoudnessPresetManagerHolder::~LoudnessPresetManagerHolder()
{
    editor.detachObserver (*page);
    page->getList().setModel (nullptr);
    // Deletes the owned page now; left to the base destructor, it would outlive engineSelectors,
    // which it may point to.
    clearContentComponent();
}

void LoudnessPresetManagerHolder::closeButtonPressed()
{
    // The owner deletes this window: not from inside the button's own callback.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<LoudnessPresetManagerHolder> (this)]
    {
        if (window != nullptr && window->onClose)
        {
            // The call destroys this window and its onClose member, so a local copy keeps the
            // running closure alive.
            const auto close = window->onClose;
            close();
        }
    });
}

LoudnessPresetManagerHolder& LoudnessPresetManagerSlots::open (LoudnessAudioProcessor& processor,
                                                               LoudnessAudioProcessorEditor& editor, int kind,
                                                               LoudnessPresetSelectors* selectors)
{
    auto& slot = holders[(size_t) kind];
    // The old window detaches before its successor attaches; references to it dangle from here.
    slot.reset();
    slot = std::make_unique<LoudnessPresetManagerHolder> (processor, editor, kind, selectors, [this, kind] { close (kind); });
    return *slot;
}

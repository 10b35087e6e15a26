#pragma once

#include "zarnit_loudness/pages/manager/LoudnessEnginePresetSelectors.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;

// The "Preset Manager" (kind 0) or "Theme Manager" (kind 1) window around a LoudnessPresetManager
// page attached to the editor's interface hub: close button only, resizable by its border, its
// content at least 800 x 480, always on top. Message thread.
class LoudnessPresetManagerHolder : public juce::DocumentWindow
{
public:
    static constexpr int contentWidth = 800, contentHeight = 480;

    // The selectors are the surface's that opens the window; without them (null) entries load
    // straight into the processor's engine. onClose is called,
    // after the close button's own callback has returned, to have the owner delete the window.
    LoudnessPresetManagerHolder (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& editor, int kind,
                                 LoudnessPresetSelectors* selectors, std::function<void()> onClose);
    ~LoudnessPresetManagerHolder() override;

    void closeButtonPressed() override;

    LoudnessPresetManager& getPage() noexcept { return *page; }
    const int kind;

private:
    LoudnessAudioProcessorEditor& editor;
    LoudnessEnginePresetSelectors engineSelectors;
    LoudnessPresetManager* page;
    juce::TooltipWindow tooltips { this };
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetManagerHolder)
};

// The pages' two manager windows, one per kind: opening a kind again replaces its window, and a
// window's close button empties its slot.
class LoudnessPresetManagerSlots
{
public:
    LoudnessPresetManagerHolder& open (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor& editor, int kind,
                                       LoudnessPresetSelectors* selectors = nullptr);
    LoudnessPresetManagerHolder* get (int kind) const noexcept { return holders[(size_t) kind].get(); }
    void close (int kind) { holders[(size_t) kind].reset(); }

private:
    std::array<std::unique_ptr<LoudnessPresetManagerHolder>, 2> holders;
};

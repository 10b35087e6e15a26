#pragma once

#include <juce_core/juce_core.h>

class LoudnessGuiStandard;

// Where a "captureView" name leads on the control surface, worked out without any GUI. Names
// are matched trimmed and lower-cased: a page ("loudness", "limiter", ...; the leveling page has
// several names), a leveler sub-tab ("leveling.ballistics") or a limiter sub-tab
// ("limiter.true-peak"), or the preset browser ("presets"). The About page has none.
struct LoudnessCaptureView
{
    enum Kind
    {
        unknownView,
        unavailableView, // a view this program does not have (the sidechain tab of the standalone)
        pageView,
        levelerView,
        limiterView,
        presetsView
    };

    Kind kind = unknownView;
    int mainTab = -1; // 0 Leveling, 1 Loudness, 2 Limiter, 3 Visualization, 4 Theme, 5 Settings, 6 Update
    int subTab = -1;  // the position in the leveler's or the limiter's tab bar

    // standalone: the program's leveler tab bar has no sidechain tab.
    static LoudnessCaptureView find (const juce::String& name, bool standalone);

    bool isSelectable() const noexcept { return kind != unknownView && kind != unavailableView; }
    // The message for a view that cannot be selected, with the name as given.
    juce::String describeError (const juce::String& name) const;

    // Switches the surface to a selectable view: its page with a layout pass, then its sub-tab
    // with another (the sub-tab bar belongs to the page just built); the preset browser opens
    // over the current page without one.
    void showOn (LoudnessGuiStandard& surface) const;
};

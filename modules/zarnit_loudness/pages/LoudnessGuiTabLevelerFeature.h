#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#if ZARNIT_ARA_BUILD
#include <functional>
#endif

class LoudnessARATarget;
class LoudnessARATargetControls;
class LoudnessGuiTab;

// The Leveling page, a feature the tab carries (LoudnessGuiTab derives from its
// PluginOptionalBase): every leveler control with its rows, footers and settings pop-ups, and in
// the ARA build the commit row with the Start and Freeze buttons. It keeps no data: groups,
// widgets, the layout box pool and the engine all belong to the tab, reached through getTab().
// The page keeps nothing between layouts; every layout builds it again from the current values.
//
// Message thread only.
class LoudnessGuiTabLevelerFeature
{
public:
    using Owner = LoudnessGuiTab;

    // Lays the whole page out (LoudnessGuiTabLevelerFeature.cpp).
    void updatePageLeveler();

    // The page case of the leveler bar's index.
    int getLevelerPageCase() const;
    juce::FlexBox& getColumnLevelerGroups();
    juce::FlexBox& getRowCompensation();
    juce::FlexBox& getRowGuardMode();
    juce::FlexBox& getGroupLevelerTargetTolerance (int floatIndex);
    juce::FlexBox& getGroupLevelerLoudness (int floatIndex);
    juce::FlexBox& getGroupLowLevelThreshold();
    juce::FlexBox& getGroupSidechainThreshold();
    juce::FlexBox& getGroupLookahead();
    juce::FlexBox& getGroupBallistics();
    juce::FlexBox& getColumnBallistics (bool isAttack, bool isGate);
    void layoutFooterLookahead();
    void layoutFooterWithSettings (const juce::String& title, const juce::String& key, juce::ComboBox& box, juce::Button& button);

    // The settings pop-ups of the footers and the guard row (LoudnessGuiTabPopups.cpp, beside the
    // tab's other menus whose borrowed items they share).
    void showGuardSettings (juce::Component* anchor);
    void showMaxCorrectionRange (juce::Component* anchor);

#if ZARNIT_ARA_BUILD
    // The commit row (LoudnessGuiTabLevelerFeatureARA.cpp), only while the processor is bound to
    // an ARA document: fills the row, and mirrors the selected target's state into its buttons.
    void appendLevelerARACommitItems (juce::FlexBox& row);
    void updateLevelerARACommitItems();
    void onARAStartClicked();
    void onARAFreezeClicked();
    // Both task buttons cancel a running task of the selected target; otherwise the button's own
    // step runs on it. The commit row follows either way.
    void onARATaskButtonClicked (const std::function<void (LoudnessARATargetControls&, LoudnessARATarget&)>& whenIdle);
#endif

private:
    LoudnessGuiTab& getTab();
    const LoudnessGuiTab& getTab() const;
};

#pragma once

#include "zarnit_loudness/editor/EditorLoopTurn.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include <algorithm>

// Every page of the control surface, every leveler sub-tab and both ballistics tabs.
struct PageCase
{
    const char* what;
    int mainTab, levelerTab, ballisticsTab;
};

inline constexpr PageCase everyPageAndSubTab[] = {
    { "Leveling TARGET", LoudnessGuiStandard::tabLeveling, 0, 0 },
    { "Leveling ATTACK-RELEASE COMP", LoudnessGuiStandard::tabLeveling, 1, 0 },
    { "Leveling ATTACK-RELEASE GATE", LoudnessGuiStandard::tabLeveling, 1, 1 },
    { "Leveling LOOK-AHEAD", LoudnessGuiStandard::tabLeveling, 2, 0 },
    { "Leveling SIDECHAIN", LoudnessGuiStandard::tabLeveling, 3, 0 },
    { "Leveling LOW-LEVEL", LoudnessGuiStandard::tabLeveling, 4, 0 },
    { "Loudness", LoudnessGuiStandard::tabLoudness, 0, 0 },
    { "Limiter", LoudnessGuiStandard::tabLimiter, 0, 0 },
    { "Visualization", LoudnessGuiStandard::tabVisualization, 0, 0 },
    { "Theme", LoudnessGuiStandard::tabTheme, 0, 0 },
    { "Settings", LoudnessGuiStandard::tabSettings, 0, 0 },
    { "Update", LoudnessGuiStandard::tabUpdate, 0, 0 },
    { "About", LoudnessGuiStandard::tabAbout, 0, 0 },
};

// Selects the case's tabs (a leveler sub-tab past the bar's end, as in the standalone program,
// selects its last one) and turns the message loop until the page is laid out and refreshed.
inline void showPage (LoudnessGuiStandard& surface, const PageCase& page)
{
    surface.mainTabBar->setCurrentTabIndex (page.mainTab);
    surface.levelerTabBar->setCurrentTabIndex (std::min (page.levelerTab, surface.levelerTabBar->getNumTabs() - 1));
    surface.ballisticsTabBar->setCurrentTabIndex (page.ballisticsTab);
    runLoopAndPendingRefresh (surface.findParentComponentOfClass<LoudnessAudioProcessorEditor>(), 50);
}

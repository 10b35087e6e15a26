#pragma once

#include "zarnit_loudness/pages/LoudnessGuiComponentManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// What every page of the control surface shares: the layout boxes the page builders draw from
// (a fixed pool, so that a layout pass allocates none), the item margins, the page laid out last
// and a 100 ms timer for the live parts of a page. The control surface derives from it.
//
// Message thread only.
class LoudnessGuiTab : public LoudnessGuiComponentManager,
                       public juce::Timer
{
public:
    static constexpr size_t flexBoxPoolSize = 1024;
    static constexpr int timerPeriodMs = 100;

    enum PageId : int
    {
        pageNone = 0,
        pageLeveling = 2,
        pageLoudness = 10,
        pageLimiter = 11,
        pageVisualization = 12,
        pageTheme = 13,
        pageSettings = 14,
        pageUpdate = 15,
        pageAbout = 16
    };

    LoudnessGuiTab();
    ~LoudnessGuiTab() override;

    void timerCallback() override;

    using Margin = juce::FlexItem::Margin;
    const Margin rowMargin { 2.0f, 2.0f, 2.0f, 2.0f };        // top, right, bottom, left
    const Margin sideMargin { 0.0f, 2.0f, 0.0f, 2.0f };
    const Margin rowMarginNoBottom { 2.0f, 2.0f, 0.0f, 2.0f };
    const Margin rangeMinMargin { 2.0f, 0.0f, 0.0f, 2.0f };
    const Margin rangeBarMargin { 2.0f, 3.0f, 0.0f, 0.0f };
    const Margin rangeMaxMargin { 2.0f, 0.0f, 0.0f, 0.0f };
    const Margin sideMargin2 { 0.0f, 2.0f, 0.0f, 2.0f };
    const Margin rowMarginTop3 { 3.0f, 2.0f, 0.0f, 2.0f };
    const Margin sideMargin3 { 0.0f, 2.0f, 0.0f, 2.0f };

    FlexBoxPool flexBoxPool { flexBoxPoolSize };
    int currentPageId = pageNone;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiTab)
};

#pragma once

#include "zarnit_loudness/pages/LoudnessGuiComponentManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessGuiStandard;

// What every page of the control surface shares: the layout boxes the page builders draw from
// (a fixed pool, so that a layout pass allocates none), the item margins, the page laid out last,
// a 100 ms timer for the live parts of a page, and the controls several pages place (channel link,
// low-latency timing, output type, threshold link, theme editor, the limiter's per-type links,
// logos). The control surface derives from it and so does the preset and theme manager window,
// which names the surface it belongs to.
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

    // owner: the control surface the pages belong to (this object itself for the surface).
    explicit LoudnessGuiTab (LoudnessGuiStandard& owner);
    ~LoudnessGuiTab() override;

    // Creates the shared controls; run once by the surface while it builds (again when rebuilt).
    void setup();
    void setupLogos();
    void setupPageLimiting();
    void setupPageVisualization();
    void setupPageSettings();

    void timerCallback() override;

    // Whether the contour controls apply: no analysis result in place and a momentary,
    // short-term or integrated loudness type.
    bool contourApplies() const;
    void styleTimingButton (juce::Button& button, bool active);
    void syncOutputTypeButtons (int outputType);
    // Draws the product logo again (it follows nothing yet, but pages call it when shown).
    void reloadLogoImage();

    // The page column: the main tab bar, a gap and, for the Leveling page, the header row.
    juce::FlexBox& beginPageColumn (bool withHeader);
    // A row item of a group, growing by flexGrow, at least 52 px high.
    void appendGroupItem (juce::FlexBox& row, const juce::String& title, float flexGrow);

    // The page builders of the main tabs, run by the surface's layout pass after it reset the
    // pool. Each sets currentPageId.
    virtual void updatePageLeveler();
    virtual void updatePageLoudness();
    virtual void updatePageLimiter();
    virtual void updatePageVisualization();
    virtual void updatePageTheme();
    virtual void updatePageSettings();
    virtual void updatePageUpdate();
    virtual void updatePageAbout();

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

    std::unique_ptr<juce::ImageComponent> productLogo;
    // The plug-in's own text badge beside the logo (no trademark artwork ships); null in the
    // standalone program.
    std::unique_ptr<juce::Label> pluginBadge;
    std::unique_ptr<juce::ToggleButton> outputNormalButton, outputBypassButton, outputDeltaButton;
    juce::TextButton* channelLinkButton = nullptr;
    juce::TextButton* timingButton = nullptr;

protected:
    LoudnessGuiStandard& surface;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiTab)
};

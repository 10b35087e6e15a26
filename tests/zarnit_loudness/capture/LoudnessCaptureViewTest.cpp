/*
 * Checks how a view name becomes a tab position, an error message or a change on the editor's
 * surface. View::find takes the name and whether the program is standalone, and its result carries
 * a kind, a main tab and a sub-tab. One test compares these fields with a table, one compares the
 * text of describeError, and the last applies results with showOn and reads back the page and the
 * tab bars. That last test must open the pages before it touches the surface.
 */
#include "zarnit_loudness/capture/LoudnessCaptureView.h"

#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"

#include "zarnit_loudness/pages/PagesFixture.h"

#include <gtest/gtest.h>

using View = LoudnessCaptureView;

// Names as the "captureView" command gives them: trimmed and lower-cased, pages and sub-tabs by
// their positions in the tab bars of the program at hand.
TEST (CaptureView, NamesLeadToTabsAndSubTabs)
{
    // A position of -1 means that there is none. The standalone program has no sidechain tab, so
    // the tab after it moves down by one: low-level is sub-tab 4 in the plug-in and 3 standalone.
    // A known but absent tab gives unavailableView; an unknown page or sub-tab, or nothing after
    // the dot, gives unknownView.
    const struct
    {
        const char* name;
        bool standalone;
        View::Kind kind;
        int mainTab, subTab;
    } cases[] = {
        { " Limiter.True-Peak ", true, View::limiterView, 2, 5 },
        { "limiter.integrated", false, View::limiterView, 2, 0 },
        { "limiter.shortterm", true, View::limiterView, 2, 1 },
        { "limiter.momentary", true, View::limiterView, 2, 2 },
        { "limiter.rms", true, View::limiterView, 2, 3 },
        { "limiter.peak", true, View::limiterView, 2, 4 },
        { "leveling.ballistics", true, View::levelerView, 0, 1 },
        { "leveling.look-ahead", true, View::levelerView, 0, 2 },
        { "leveling.lowlevel", true, View::levelerView, 0, 3 }, // after the missing sidechain tab
        { "leveling.low-level", false, View::levelerView, 0, 4 },
        { "leveling.sidechain", false, View::levelerView, 0, 3 },
        { "leveling.sidechain", true, View::unavailableView, -1, -1 },
        { "LEVELING", true, View::pageView, 0, -1 },
        { "limiting.compensation", true, View::pageView, 0, -1 },
        { "loudness", true, View::pageView, 1, -1 },
        { "limiter", true, View::pageView, 2, -1 },
        { "visualization", true, View::pageView, 3, -1 },
        { "theme", true, View::pageView, 4, -1 },
        { "settings", true, View::pageView, 5, -1 },
        { "update", true, View::pageView, 6, -1 },
        { "presets", true, View::presetsView, -1, -1 },
        { "about", true, View::unknownView, -1, -1 },
        { "leveling.", true, View::unknownView, -1, -1 },
        { "limiter.loud", true, View::unknownView, -1, -1 },
        { "limiting.target", true, View::unknownView, -1, -1 },
        { "", true, View::unknownView, -1, -1 },
    };
    for (const auto& c : cases)
    {
        const auto view = View::find (c.name, c.standalone);
        // The label carries the mode because leveling.sidechain stands in the table once for each
        // mode, with different results.
        const auto what = juce::String ("'") + c.name + (c.standalone ? "' standalone" : "' plug-in");
        EXPECT_EQ (view.kind, c.kind) << what;
        EXPECT_EQ (view.mainTab, c.mainTab) << what;
        EXPECT_EQ (view.subTab, c.subTab) << what;
    }
}

// The messages name the view as it was given.
TEST (CaptureView, MessagesNameTheViewAsGiven)
{
    // The leading space of the name is kept in the text, hence the two spaces after the colon.
    EXPECT_EQ (View::find (" About", true).describeError (" About"), "Unknown capture view:  About");
    EXPECT_EQ (View::find ("leveling.sidechain", true).describeError ("leveling.sidechain"),
               "Capture view is unavailable: leveling.sidechain");
    EXPECT_EQ (View::find ("theme", true).describeError ("theme"), "");
}

// On the control surface of a plug-in editor a view shows its page and, for a sub-tab, the
// sub-tab in its bar; "presets" opens the browser over the page it finds.
TEST_F (PagesFixture, ViewsShowTheirPageAndSubTabOnTheSurface)
{
    openPages();
    const struct
    {
        const char* name;
        int page;
        int levelerTab, limiterTab; // -1: as before
    } cases[] = {
        { " Limiter.True-Peak ", LoudnessGuiTab::pageLimiter, -1, 5 },
        { "limiter.integrated", LoudnessGuiTab::pageLimiter, -1, 0 },
        { "leveling.ballistics", LoudnessGuiTab::pageLeveling, 1, -1 },
        { "leveling.sidechain", LoudnessGuiTab::pageLeveling, 3, -1 },
        { "settings", LoudnessGuiTab::pageSettings, -1, -1 },
        { "update", LoudnessGuiTab::pageUpdate, -1, -1 },
    };
    auto& s = surface();
    // The cases share one surface and run in order: the last leaves the update page open, which
    // the check after the loop relies on.
    for (const auto& c : cases)
    {
        View::find (c.name, false).showOn (s);
        runLoop();
        EXPECT_EQ (s.currentPageId, c.page) << c.name;
        if (c.levelerTab >= 0)
        {
            // The stored index and the bar are compared separately, so moving one without the
            // other fails.
            EXPECT_EQ (s.levelerTabIndex, c.levelerTab) << c.name;
            EXPECT_EQ (s.levelerTabBar->getCurrentTabIndex(), c.levelerTab) << c.name;
            EXPECT_TRUE (isShown (*s.levelerTabBar)) << c.name;
        }
        if (c.limiterTab >= 0)
        {
            EXPECT_EQ (s.limiterTabIndex, c.limiterTab) << c.name;
            EXPECT_EQ (s.loudnessTypeTabBar->getCurrentTabIndex(), c.limiterTab) << c.name;
        }
    }

    ASSERT_NE (s.presetBrowser, nullptr);
    View::find ("presets", false).showOn (s);
    runLoop();
    EXPECT_TRUE (s.presetBrowser->isShowing());
    // The presets view has no main tab, so the page stays the one the last case opened.
    EXPECT_EQ (s.currentPageId, (int) LoudnessGuiTab::pageUpdate);
}

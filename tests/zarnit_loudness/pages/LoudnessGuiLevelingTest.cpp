/*
 * Exercises the leveling page of the loudness editor from both ends: engine parameters are written
 * and the page is read back, or a widget is clicked and the engine is read back. A test normally
 * opens the page with openLeveling(), writes parameters, and calls relayout() so that messages are
 * handled and the layout is redone before anything is compared. Menus are mostly built in memory,
 * searched by item text and run through the found item's action, so they need not be on the
 * screen. Process-wide state such as the mouse modifiers and the file chooser's responder is put
 * back by the code that sets it.
 */
#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "support/display/TestScreenGrab.h"

#include "PagesFixture.h"

namespace
{
    // Every item of a menu and its sub-menus, depth first.
    void collectItems (const juce::PopupMenu& menu, std::vector<const juce::PopupMenu::Item*>& items)
    {
        // The iterator keeps its non-recursive default, so a sub-menu's items come in once,
        // through the recursion below. The collected pointers lead into the menu itself and are
        // good only while that menu exists.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            items.push_back (&it.getItem());
            if (it.getItem().subMenu != nullptr)
                collectItems (*it.getItem().subMenu, items);
        }
    }

    // Returns the match after skipping "occurrence" earlier ones, in depth-first order, or nullptr
    // when there are too few. The counter goes down only on a text match, because && stops before
    // it otherwise: with 1, the first match is passed over and the second returned. The pointer
    // belongs to the menu, so a temporary menu may be used only within the same full expression,
    // as in findItem (...)->action().
    const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text, int occurrence = 0)
    {
        std::vector<const juce::PopupMenu::Item*> items;
        collectItems (menu, items);
        for (const auto* item : items)
            if (item->text == text && occurrence-- == 0)
                return item;
        return nullptr;
    }
}

struct LevelingFixture : PagesFixture
{
    // Goes through openPages(), so a test that has set editor to nullptr gets a newly opened page
    // by calling it again.
    LoudnessGuiStandard& openLeveling()
    {
        openPages();
        return surface();
    }

    // The message loop gets its turn first, so that work queued by a parameter write or a click is
    // done before the layout is computed from it.
    void relayout()
    {
        runLoop();
        surface().updateLayout();
    }

    // Titles alone are ambiguous: "Loudness" and "Tolerance" each exist with an empty key and
    // again with a secondary key. The group is dereferenced without a check, so title and key must
    // name a group that exists.
    bool groupShown (const juce::String& title, const juce::String& key = {}) { return isShown (*surface().getGroup (title, key)); }

    // The windowing layer keeps the process-wide modifiers up to date; the test mouse does not.
    void clickWith (juce::Button& button, juce::ModifierKeys buttons)
    {
        mouse.pause();
        juce::ModifierKeys::currentModifiers = buttons;
        mouse.click (button, button.getLocalBounds().getCentre().toFloat(), buttons);
        // Cleared again because the modifiers are shared by the whole process; a right button left
        // set here would still be seen by later code that asks for the current modifiers.
        juce::ModifierKeys::currentModifiers = {};
        runLoop();
    }
};

// Opens a new editor for each case and checks every group and footer in the two lists, not only
// the expected ones, so a control left over from another sub-tab fails as surely as one that does
// not appear.
TEST_F (LevelingFixture, LeftColumnAndFooterFollowTheLevelerSubTab)
{
    struct Case
    {
        const char* what;
        bool standalone;
        int index;
        std::vector<std::pair<const char*, const char*>> groups;
        int footerComboBox; // -1: no footer
        // Rows that omit these get 0, which brings no secondary groups. Sidechain mode 5 and
        // low-level type 4 are the values that add the secondary loudness and tolerance groups.
        int sidechainMode = 0, lowLevelType = 0;
    };
    const Case cases[] = {
        { "TARGET", false, 0, { { "Loudness", "" }, { "Tolerance", "" } }, PLUGIN_PARAM_INT_TOLERANCE_MODE },
        { "ATTACK / RELEASE", false, 1, { { "Ballistics", "" } }, PLUGIN_PARAM_INT_RESPONSE_MODE },
        { "LOOK-AHEAD", false, 2, { { "Look-ahead", "" } }, PLUGIN_PARAM_INT_LOOKAHEAD_MODE },
        { "SIDECHAIN", false, 3, { { "Sidechain threshold", "" } }, PLUGIN_PARAM_INT_SIDECHAIN_MODE },
        { "SIDECHAIN with a secondary target", false, 3,
          { { "Sidechain threshold", "" }, { "Loudness", "levelerSecondaryLoudness" }, { "Tolerance", "levelerSecondaryTolerance" } },
          PLUGIN_PARAM_INT_SIDECHAIN_MODE, 5 },
        { "LOW-LEVEL", false, 4, { { "Low-Level threshold", "" } }, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE },
        { "LOW-LEVEL with a secondary target", false, 4,
          { { "Low-Level threshold", "" }, { "Loudness", "levelerSecondaryLoudness" }, { "Tolerance", "levelerSecondaryTolerance" } },
          PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0, 4 },
        { "standalone: the fourth tab is LOW-LEVEL", true, 3, { { "Low-Level threshold", "" } }, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE },
        { "an index past the bar", false, 9, {}, -1 },
    };
    const std::pair<const char*, const char*> allGroups[] = {
        { "Loudness", "" }, { "Tolerance", "" }, { "Ballistics", "" }, { "Look-ahead", "" }, { "Sidechain threshold", "" },
        { "Low-Level threshold", "" }, { "Loudness", "levelerSecondaryLoudness" }, { "Tolerance", "levelerSecondaryTolerance" },
    };
    const int footers[] = { PLUGIN_PARAM_INT_TOLERANCE_MODE, PLUGIN_PARAM_INT_RESPONSE_MODE, PLUGIN_PARAM_INT_LOOKAHEAD_MODE,
                            PLUGIN_PARAM_INT_SIDECHAIN_MODE, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Filled only for a standalone case and destroyed at the end of the loop body, so the page
        // is opened, laid out and closed while it is in force and the next case starts without it.
        std::optional<AsStandalone> standalone;
        if (c.standalone)
            standalone.emplace();
        engine().setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, c.sidechainMode);
        engine().setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, c.lowLevelType);
        auto& s = openLeveling();
        // The index is written straight to the member instead of through the tab bar, which is how
        // the last case can use 9 and expect neither groups nor a footer.
        s.levelerTabIndex = c.index;
        relayout();
        for (const auto& [title, key] : allGroups)
        {
            // Both sides are wrapped in juce::String because comparing two const char pointers
            // would compare addresses instead of text.
            const bool expected = std::find_if (c.groups.begin(), c.groups.end(), [&] (const auto& g)
                                                { return juce::String (g.first) == title && juce::String (g.second) == key; })
                                  != c.groups.end();
            EXPECT_EQ (groupShown (title, key), expected) << title << " " << key;
        }
        for (int footer : footers)
            EXPECT_EQ (isShown (widgets().comboBox (footer)), footer == c.footerComboBox) << "footer of int " << footer;
        // Closes the page so that the next case opens one with its own parameters already in the
        // engine.
        editor = nullptr;
    }
}

// Levels and differences carry different units: timing mode 4 gives dBFS and dB, modes 3 and 0
// give LUFS and LU. The second half covers the tolerance slider's conversion from value to text
// and back.
TEST_F (LevelingFixture, SuffixesFollowTheTimingModeAndToleranceTexts)
{
    struct Case
    {
        int timingMode;
        const char* level;
        const char* delta;
    };
    for (const auto& c : { Case { 4, " dBFS", " dB" }, Case { 3, " LUFS", " LU" }, Case { 0, " LUFS", " LU" } })
    {
        engine().setInt (PLUGIN_PARAM_INT_TIMING_MODE, c.timingMode);
        openLeveling();
        EXPECT_EQ (widgets().slider (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS).getTextValueSuffix(), c.level) << c.timingMode;
        EXPECT_EQ (widgets().slider (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE).getTextValueSuffix(), c.delta) << c.timingMode;
        editor = nullptr;
    }

    engine().setInt (PLUGIN_PARAM_INT_TIMING_MODE, 0);
    engine().setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 1.5f);
    openLeveling();
    auto& tolerance = widgets().slider (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    // The literal is split on purpose. A hex escape takes in all hex digits that follow, so
    // writing the 1 directly after \xb1 would make it part of the escape. The two bytes are the
    // UTF-8 form of the plus-minus sign.
    EXPECT_EQ (tolerance.getTextFromValue (tolerance.getValue()), juce::String::fromUTF8 ("\xc2\xb1" "1.50 LU"));
    // Reading back must skip the leading sign and the unit, giving 2.0. Text without a number
    // reads as 0.
    EXPECT_DOUBLE_EQ (tolerance.getValueFromText (juce::String::fromUTF8 ("\xc2\xb1" "2.0 LU")), 2.0);
    EXPECT_DOUBLE_EQ (tolerance.getValueFromText ("no digits"), 0.0);
}

// The two buttons step in opposite directions. A left click takes the limiter down with
// wrap-around, 0 to 2 to 1 to 0, and a right click takes it up; on the contour button a left click
// goes up, 2 to 3 and 4 to 0, and a right click goes down, 0 to 4.
TEST_F (LevelingFixture, ModeButtonsStepUnderLeftAndRightClicks)
{
    auto& s = openLeveling();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

    struct Step
    {
        bool rightClick;
        int expected;
        const char* text;
    };
    engine().setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    // The steps form a chain: each starts from the mode the click before it left in the engine, so
    // their order matters. Three left clicks return to 0, from where the right clicks begin.
    for (const auto& step : { Step { false, 2, "Peak" }, Step { false, 1, "True Peak" }, Step { false, 0, "OFF" },
                              Step { true, 1, "True Peak" }, Step { true, 2, "Peak" }, Step { true, 0, "OFF" } })
    {
        relayout();
        // The same arguments are used in each round although the caption has changed by then, so
        // "OFF" serves to find the button and says nothing about its present text.
        auto& limiter = *s.getButton ("OFF", "limiterMode");
        clickWith (limiter, step.rightClick ? right : left);
        EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE), step.expected) << (step.rightClick ? "right" : "left");
        relayout();
        EXPECT_EQ (limiter.getButtonText(), step.text);
        // A property that was never set also converts to false, so for mode 0 an absent property
        // passes as well.
        EXPECT_EQ ((bool) limiter.getProperties()["levelerLimiterActive"], step.expected != 0);
    }

    struct ContourStep
    {
        int from;
        bool rightClick;
        int expected;
    };
    // Unlike the limiter steps, each of these sets its own starting value, and two of the three
    // cross the wrap between 4 and 0.
    for (const auto& step : { ContourStep { 4, false, 0 }, ContourStep { 0, true, 4 }, ContourStep { 2, false, 3 } })
    {
        engine().setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, step.from);
        relayout();
        auto& contour = *s.getButton ("LUFS", "contourMode");
        ASSERT_TRUE (isShown (contour));
        clickWith (contour, step.rightClick ? right : left);
        EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE), step.expected) << step.from;
    }

    // Not for RMS (timing mode 4) nor while an analysis result is in place.
    engine().setInt (PLUGIN_PARAM_INT_TIMING_MODE, 4);
    relayout();
    EXPECT_FALSE (s.getButton ("LUFS", "contourMode")->isVisible());
    // The timing mode goes back to 0 first, so that the optimization state alone accounts for the
    // button being hidden in the second check.
    engine().setInt (PLUGIN_PARAM_INT_TIMING_MODE, 0);
    engine().setOptimizationState (3);
    relayout();
    EXPECT_FALSE (s.getButton ("LUFS", "contourMode")->isVisible());
    engine().setOptimizationState (0);
}

TEST_F (LevelingFixture, CompensationActionStates)
{
    auto& s = openLeveling();
    auto& action = *s.getButton ("Learn", "levelerCompensationAction");
    struct Case
    {
        bool learning;
        float delta;
        const char* text;
    };
    for (const auto& c : { Case { false, 0.005f, "Learn" }, Case { false, -0.01f, "Reset" }, Case { true, 3.0f, "Lock" } })
    {
        engine().setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, c.learning);
        engine().setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, c.delta);
        relayout();
        EXPECT_EQ (action.getButtonText(), c.text) << c.delta;
    }
    engine().setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false);
    engine().setFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, -0.5f);
    relayout();
    ASSERT_EQ (action.getButtonText(), "Reset");
    clickWith (action, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB), 0.0f);
    // No relayout() comes between the click and this check, so the caption has to change through
    // the click's own handling and the loop turn in clickWith().
    EXPECT_EQ (action.getButtonText(), "Learn") << "at once";
}

TEST_F (LevelingFixture, MenusHoldTheirItemsAndRunTheirActions)
{
    auto& s = openLeveling();
    struct Case
    {
        int raster;
        bool historyItems;
    };
    for (const auto& c : { Case { 0, false }, Case { 2, false }, Case { 3, true }, Case { 6, true } })
    {
        engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, c.raster);
        // Held in a variable because several lookups return pointers into it.
        const auto menu = s.makeVisualizerMenu();
        EXPECT_EQ (findItem (menu, "Show history peak") != nullptr, c.historyItems) << c.raster;
        EXPECT_EQ (findItem (menu, "Show companion") != nullptr, c.historyItems) << "plug-in, raster " << c.raster;
        EXPECT_NE (findItem (menu, "Show detector EQ"), nullptr);
    }
    {
        const AsStandalone standalone;
        EXPECT_EQ (findItem (s.makeVisualizerMenu(), "Show companion"), nullptr) << "never in the standalone program";
    }
    const bool thresholds = engine().getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS);
    // Each action gets a newly built menu. The temporary lives until the end of the statement, so
    // the item is still there while its action runs.
    findItem (s.makeVisualizerMenu(), "Show thresholds")->action();
    EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS), ! thresholds);
    findItem (s.makeVisualizerMenu(), "Combined: delta")->action();
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_RASTER_TYPE), 6);

    // A copy switches the destination's snapshot on.
    engine().setBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, false);
    findItem (s.makeSnapshotsMenu(), "Copy snapshot to output")->action(); // the source sub-menu's
    EXPECT_TRUE (engine().getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT));

    findItem (s.makeDynamicsMenu(), "Inertial: direct")->action();
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE), 3);
    findItem (s.makeDynamicsMenu(), "Limiter: Peak")->action();
    EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE), 2);
}

// Three attempts that must leave the source snapshot's switch alone: a cancelled file dialog, a
// file with broken XML and a web address. Only the broken file may raise an alert.
TEST_F (LevelingFixture, AMalformedSnapshotFileShowsItsErrorAndChangesNothing)
{
    auto& s = openLeveling();
    int launches = 0, flagsSeen = 0;
    // Answers in place of the dialog: it notes the flags and calls back at once with a chooser in
    // which nothing was picked. It captures locals by reference, so it has to be removed before
    // they go out of scope.
    AsyncFileChooser::testResponder = [&] (juce::FileChooser& chooser, int flags, const AsyncFileChooser::Callback& callback)
    {
        ++launches;
        flagsSeen = flags;
        callback (chooser); // cancelled: no result
    };
    const bool enabled = engine().getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC);
    findItem (s.makeSnapshotsMenu(), "Import snapshot ...")->action();
    AsyncFileChooser::testResponder = nullptr;
    EXPECT_EQ (launches, 1);
    EXPECT_TRUE ((flagsSeen & juce::FileBrowserComponent::openMode) != 0);

    const auto countAlerts = []
    {
        // Alerts are recognised by window name among the top-level windows. The name has no space
        // before the dots, whereas the menu item's text has one.
        int alerts = 0;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                alerts += alert->getName() == "Import snapshot..." ? 1 : 0;
        return alerts;
    };
    EXPECT_EQ (countAlerts(), 0) << "a cancel shows nothing";

    const auto file = home.getHome().getChildFile ("broken.xml");
    ASSERT_TRUE (file.replaceWithText ("<snapshot><not closed"));
    s.handleSnapshotChoice (0, false, juce::URL (file));
    runLoop (100);
    EXPECT_EQ (countAlerts(), 1) << "the error is shown";
    EXPECT_EQ (engine().getBool (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC), enabled);
    // The first alert is still open here, so a count of 1 afterwards means that no second one was
    // added.
    s.handleSnapshotChoice (0, false, juce::URL ("https://example.invalid/snapshot.xml"));
    runLoop (50);
    EXPECT_EQ (countAlerts(), 1) << "an address is not read";
    // Closes the alert, which would otherwise stay modal beyond this test; the loop turn after it
    // lets the dismissal finish.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    runLoop (50);
}

TEST_F (LevelingFixture, TheGuardPopUpLendsItsSlidersAndGivesThemBack)
{
    auto& s = openLeveling();
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3);
    relayout();
    auto& window = widgets().slider (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS);
    // The second round shows that a slider handed back once can be lent again.
    for (int round = 0; round < 2; ++round)
    {
        s.showGuardSettings (s.getButton ("<tune>", "guardMode"));
        EXPECT_NE (window.getParentComponent(), static_cast<juce::Component*> (&s)) << "inside the menu";
        juce::PopupMenu::dismissAllActiveMenus();
        runLoop (100);
        EXPECT_EQ (window.getParentComponent(), static_cast<juce::Component*> (&s)) << "back on the surface, round " << round;
    }
    // Checks the binding and not just the parent: a value set on the returned slider must still
    // reach the engine.
    window.setValue (window.getMinimum(), juce::sendNotificationSync);
    runLoop();
    EXPECT_FLOAT_EQ (engine().getFloat (PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS), (float) window.getMinimum()) << "still bound";

    // Closing the editor with the menu open.
    s.showGuardSettings (s.getButton ("<tune>", "guardMode"));
    // Nothing is compared after this. The point is that destroying the editor while the menu holds
    // its sliders, and handling the messages that follow, runs through.
    editor = nullptr;
    runLoop (100);
}

// The drawing sits inside the group by 12 at each side, 25 at the top and 5 at the bottom. A group
// of 400 x 300 at (10, 10) gives (22, 35) with 376 x 270. With both meters, 40 go to the guard
// meter at the left and 20 to the peak meter at the right, leaving (62, 35) with 316 x 270.
TEST_F (LevelingFixture, VisualisationArea)
{
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, false);
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0);
    engine().setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 1);
    auto& s = openLeveling();
    auto* group = s.getGroup ("Visualization", {});
    juce::Rectangle<float> area;
    s.layoutVisualizationArea (area);
    const auto bounds = group->getBounds().toFloat();
    EXPECT_EQ (area, juce::Rectangle<float> (bounds.getX() + 12, bounds.getY() + 25, bounds.getWidth() - 24, bounds.getHeight() - 30));

    auto& peak = s.getVisualization()->getPeakMeter();
    auto& guard = s.getVisualization()->getGuardMeter();
    EXPECT_FALSE (peak.isVisible());
    EXPECT_FALSE (guard.isVisible());

    // The meters' strips: the peak meter at the right, the guard meter at the left, each 2 px
    // above and 1 px below the drawing.
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true);
    engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, 1);
    s.layoutVisualizationArea (area);
    EXPECT_EQ (area, juce::Rectangle<float> (bounds.getX() + 12 + 40, bounds.getY() + 25, bounds.getWidth() - 24 - 60, bounds.getHeight() - 30));
    EXPECT_TRUE (peak.isVisible());
    EXPECT_TRUE (guard.isVisible());
    EXPECT_EQ (peak.getBounds(), juce::Rectangle<float> (area.getRight(), area.getY() - 2, 20, area.getHeight() + 3).toNearestInt());
    EXPECT_EQ (guard.getBounds(), juce::Rectangle<float> (area.getX() - 40, area.getY() - 2, 40, area.getHeight() + 3).toNearestInt());
    // The visualisation's own turn finds nothing to change and leaves them where the page put them.
    const auto placedPeak = peak.getBounds(), placedGuard = guard.getBounds();
    runLoop (200);
    EXPECT_EQ (peak.getBounds(), placedPeak);
    EXPECT_EQ (guard.getBounds(), placedGuard);

    // A width of 20 is less than the 24 of margins and the 60 of meters, so the plain sum would be
    // -64. The area's width must stop at 0.
    group->setBounds (group->getX(), group->getY(), 20, 100);
    s.layoutVisualizationArea (area);
    EXPECT_EQ (area.getWidth(), 0.0f);
}

TEST_F (LevelingFixture, EachSubTabPlacesItsControlsInsideTheSurfaceWithoutOverlap)
{
    auto& s = openLeveling();
    editor->setSize (1024, 576); // the editor's minimum size
    const auto output = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("pages");
    output.createDirectory();
    for (int tab = 0; tab < s.levelerTabBar->getNumTabs(); ++tab)
    {
        s.levelerTabBar->setCurrentTabIndex (tab);
        relayout();
        std::vector<juce::Component*> placed;
        // Groups are left out because they enclose other controls, and the visualisation and the
        // tooltip window are not placed controls either. Hidden children and those with empty
        // bounds take no room.
        for (auto* child : s.getChildren())
            if (isShown (*child) && ! child->getBounds().isEmpty() && dynamic_cast<juce::GroupComponent*> (child) == nullptr
                && dynamic_cast<LoudnessVisualizationComponent*> (child) == nullptr && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
                placed.push_back (child);
        // Keeps the checks below from passing on an empty or nearly empty list.
        EXPECT_GT (placed.size(), 10u);
        for (size_t i = 0; i < placed.size(); ++i)
        {
            EXPECT_TRUE (s.getLocalBounds().contains (placed[i]->getBounds()))
                << "tab " << tab << ": " << placed[i]->getName() << " " << placed[i]->getBounds().toString();
            // Starting at i + 1 compares each pair once and no control with itself. Rectangles
            // that only share an edge do not intersect.
            for (size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE (placed[i]->getBounds().intersects (placed[j]->getBounds()))
                    << "tab " << tab << ": " << placed[i]->getName() << " " << placed[i]->getBounds().toString() << " and "
                    << placed[j]->getName() << " " << placed[j]->getBounds().toString();
        }
        const auto picture = s.createComponentSnapshot (s.getLocalBounds());
        EXPECT_TRUE (writePng (picture, output.getChildFile ("leveling-" + juce::String (tab) + ".png")));
    }
}

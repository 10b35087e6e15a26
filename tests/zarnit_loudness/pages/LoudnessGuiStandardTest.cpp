/*
 * Opens the plugin's editor pages and checks how tabs, widgets, layout and the visualisation
 * follow the engine's parameters. Most tests change state by a parameter, a tab or a mouse
 * gesture, run the message loop so that the change arrives, and then inspect the surface. What is
 * decided while the pages are built, such as the initial tabs or the axis scale, must be set
 * before they are opened. The global settings are shared beyond one editor, so the test that
 * changes them writes plain values back at its end.
 */
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "PagesFixture.h"

#include <atomic>
#include <set>
#include <thread>

namespace
{
    // With no tab selected the index is -1, for which a JUCE string array gives an empty string,
    // so a comparison fails instead of reading out of range.
    juce::String currentTabName (juce::TabbedComponent& bar) { return bar.getTabNames()[bar.getCurrentTabIndex()]; }

    // Writes under the settings' own mutex. An open combo box is not told, so call this before the
    // pages are opened.
    void storeAxisScale (const juce::String& text)
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        settings.values.scaleFactorAxis = text;
    }
}

TEST_F (PagesFixture, TheBuildStartsOnLevelingAndTheBarsOnTheirInitialTabs)
{
    struct Case
    {
        int attackMode, releaseMode;
        const char* gateTab;
        const char* ballisticsTab;
    };
    // Both modes at 0 start on the compressor tab, and either one being non-zero is enough to
    // start on the gate tab. The two bars spell their tab names in different case.
    const Case cases[] = { { 0, 0, "comp", "COMP" }, { 1, 0, "gate", "GATE" }, { 0, 2, "gate", "GATE" } };
    for (const auto& c : cases)
    {
        // The modes are set before the build, since the starting tab is chosen there.
        engine().setInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE, c.attackMode);
        engine().setInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE, c.releaseMode);
        openPages();
        auto& s = surface();
        EXPECT_EQ (currentTabName (*s.mainTabBar), "Leveling");
        EXPECT_EQ (currentTabName (*s.loudnessTypeTabBar), "True Peak");
        EXPECT_EQ (s.limiterTabIndex, 5);
        EXPECT_EQ (currentTabName (*s.gateTabBar), c.gateTab) << c.attackMode << c.releaseMode;
        EXPECT_EQ (currentTabName (*s.ballisticsTabBar), c.ballisticsTab);
        EXPECT_EQ (s.gateTabIndex, s.gateTabBar->getCurrentTabIndex()) << "the members follow the bars";
        EXPECT_EQ (s.ballisticsTabIndex, s.ballisticsTabBar->getCurrentTabIndex());
        EXPECT_FALSE (s.applyButton->isEnabled());
        EXPECT_FALSE (s.discardButton->isEnabled());
        editor = nullptr;
    }
}

TEST_F (PagesFixture, TheLastEnabledLimiterInTheBarsOrderIsShownFirst)
{
    // Relies on the six enable parameters having consecutive indices. With types 0 and 4 on, a
    // rule that took the first enabled one would show momentary, so the result tells the two rules
    // apart.
    for (int type = 0; type < 6; ++type)
        engine().setBool (PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + type, type == 0 || type == 4); // momentary and peak
    openPages();
    EXPECT_EQ (currentTabName (*surface().loudnessTypeTabBar), "Peak");
}

TEST_F (PagesFixture, TheLevelerBarHasNoSidechainTabInTheStandaloneProgram)
{
    struct Case
    {
        bool standalone;
        int index, kind;
    };
    // Without the sidechain tab the later ones move down by one: low-level is index 4 in the
    // plugin and 3 in the standalone program. Indices outside the bar give -1.
    const Case cases[] = {
        { false, 0, LoudnessGuiStandard::levelerTarget }, { false, 3, LoudnessGuiStandard::levelerSidechain },
        { false, 4, LoudnessGuiStandard::levelerLowLevel }, { false, 5, -1 }, { false, -1, -1 },
        { true, 2, LoudnessGuiStandard::levelerLookahead }, { true, 3, LoudnessGuiStandard::levelerLowLevel }, { true, 4, -1 },
    };
    for (const auto& c : cases)
    {
        // Lives for one row only, so a standalone row does not affect the plugin rows.
        std::optional<AsStandalone> standalone;
        if (c.standalone)
            standalone.emplace();
        EXPECT_EQ (LoudnessGuiStandard::levelerTabForIndex (c.index), c.kind) << c.standalone << " " << c.index;
    }

    openPages();
    EXPECT_EQ (surface().levelerTabBar->getNumTabs(), 5);
    EXPECT_TRUE (surface().levelerTabBar->getTabNames().contains ("SIDECHAIN"));
    editor = nullptr;
    {
        // Declared before the pages are opened and destroyed after the editor is closed, so the
        // whole life of the editor falls within standalone mode.
        const AsStandalone standalone;
        openPages();
        EXPECT_EQ (surface().levelerTabBar->getTabNames(),
                   juce::StringArray ({ "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "LOW-LEVEL" }));
        editor = nullptr;
    }
}

TEST_F (PagesFixture, ChangesFromAnotherThreadReachTheWidgetsWithTheirEnableRules)
{
    openPages();
    // A page of its own (the Leveling page's ballistics have their own enable rule).
    surface().mainTabBar->setCurrentTabIndex (LoudnessGuiStandard::tabAbout);
    // Makes the change on another thread, waits for it to finish, then runs the loop so that the
    // widgets can catch up. The change itself must not wait for the message loop, because this
    // thread is blocked in join meanwhile.
    const auto fromThread = [this] (std::function<void (Loudness&)> change)
    {
        std::thread writer ([&] { change (engine()); });
        writer.join();
        runLoop (100);
    };
    auto& w = widgets();
    struct RateCase
    {
        int mode;
        bool times, rates;
    };
    // Mode 0 enables the times, mode 2 the rates and mode 1 both. In this order each group is seen
    // both disabled and enabled.
    for (const auto& c : { RateCase { 2, false, true }, RateCase { 0, true, false }, RateCase { 1, true, true } })
    {
        fromThread ([&] (Loudness& e) { e.setInt (PLUGIN_PARAM_INT_RATE_MODE, c.mode); });
        EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_ATTACK_MS).isEnabled(), c.times) << "rate mode " << c.mode;
        EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT).isEnabled(), c.times);
        EXPECT_EQ (w.comboBox (PLUGIN_PARAM_INT_RELEASE_UNITS).isEnabled(), c.times);
        EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_ATTACK_RATE).isEnabled(), c.rates);
        EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_RELEASE_RATE).isEnabled(), c.rates);
    }

    // Automatic comes first, so the second pass shows that the manual controls are enabled again
    // and not merely left as they were.
    for (bool automatic : { true, false })
    {
        fromThread ([&] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, automatic); });
        EXPECT_EQ (w.slider (PLUGIN_PARAM_FLOAT_SAMPLE_MAX).isEnabled(), ! automatic);
        EXPECT_EQ (surface().getRanges().getSlider (LoudnessGuiRanges::visualDelta)->isEnabled(), ! automatic);
        EXPECT_EQ (w.button (PLUGIN_PARAM_BOOL_RANGE_AUTO).getToggleState(), automatic);
    }

    fromThread ([] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, true); });
    EXPECT_FALSE (w.slider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).isEnabled());
    fromThread ([] (Loudness& e) { e.setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, false); });
    EXPECT_TRUE (w.slider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).isEnabled());

    // A theme colour recomputes the look and feel's scheme.
    auto& lookAndFeel = processor.getLookAndFeelManager().getLookAndFeel (1);
    const auto before = lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId);
    const float red = engine().getFloat (PLUGIN_PARAM_FLOAT_NORMAL_R);
    // Picks the far end of the channel, for example 0 from 200 and 255 from 100, so the value
    // moves by at least 127 whatever the theme starts with.
    fromThread ([red] (Loudness& e) { e.setFloat (PLUGIN_PARAM_FLOAT_NORMAL_R, red > 128.0f ? 0.0f : 255.0f); });
    EXPECT_NE (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), before);
}

// There is nothing to compare: the test passes by reaching its end. The writer starts before the
// first editor opens and stops after the last one has closed, so its writes fall into building,
// running and closing alike.
TEST_F (PagesFixture, LatencyWritesFromAnotherThreadWhileTheEditorOpensAndClosesCrashNothing)
{
    std::atomic<bool> running { true };
    std::thread writer ([this, &running]
    {
        for (int i = 0; running; ++i)
        {
            // Block sizes cycle through 256, 512, 768 and 1024, and the budgets through 0 to 6. As
            // 4 and 7 share no factor, a combination returns only after 28 passes.
            engine().setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, (float) (256 + (i % 4) * 256));
            engine().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, (float) (i % 7));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    for (int round = 0; round < 4; ++round)
    {
        openPages();
        runLoop (100);
        editor = nullptr;
        // Messages still queued for the closed editor are handled here, while new writes keep
        // coming.
        runLoop (20);
    }
    // Must come before the join, since the writer's loop ends only on this flag.
    running = false;
    writer.join();
}

TEST_F (PagesFixture, ALayoutParksWhatThePageDoesNotPlaceAndLeavesTheVisualisation)
{
    openPages();
    auto& s = surface();
    auto* visualisation = s.getVisualization();
    ASSERT_NE (visualisation, nullptr);
    // After the Loudness page, which places many controls, the About page shows only its own.
    s.mainTabBar->setCurrentTabIndex (LoudnessGuiStandard::tabLoudness);
    runLoop();
    s.mainTabBar->setCurrentTabIndex (LoudnessGuiStandard::tabAbout);
    runLoop();
    EXPECT_EQ (visualisation->getBounds(), s.getLocalBounds());
    // The controls are told apart by pointer, so a control of another page with a similar name
    // would still be checked.
    const std::set<juce::Component*> aboutControls = { s.mainTabBar.get(), s.getGroup ("About", {}), s.getLabel ("About:Description", {}),
                                                       s.getLabel ("About:Copyright", {}), s.productLogo.get(), s.pluginBadge.get() };
    for (auto* child : s.getChildren())
    {
        if (child == static_cast<juce::Component*> (visualisation) || aboutControls.count (child) != 0 || ! child->isVisible()
            || dynamic_cast<juce::HyperlinkButton*> (child) != nullptr)
            continue;
        // Parked controls sit at x = -10000 or further left. Lying wholly outside the surface is
        // accepted as well, since such a control cannot be seen either.
        EXPECT_TRUE (child->getX() <= -10000 || ! child->getBounds().intersects (s.getLocalBounds()))
            << child->getName() << " at " << child->getBounds().toString();
    }
    EXPECT_TRUE (s.getLocalBounds().contains (s.mainTabBar->getBounds()));
}

TEST_F (PagesFixture, MiniModeBuildsNoPageAndPaintsItsOwnBackground)
{
    openPages();
    auto& s = surface();
    engine().setBool (PLUGIN_PARAM_BOOL_MINI_MODE, true);
    runLoop();
    s.updateLayout();
    EXPECT_EQ (s.currentPageId, LoudnessGuiTab::pageNone);
    EXPECT_LE (s.mainTabBar->getX(), -10000) << "not even the tab bar";

    auto& manager = processor.getLookAndFeelManager();
    auto normal = manager.getEffectiveColour (1);
    if (normal.getBrightness() >= 0.5f)
    {
        // Moves a channel halfway towards white and drops the fraction: 200 becomes 227.5 and then
        // 227. This applies only to normal colours of at least half brightness; darker ones are
        // expected unchanged, and alpha is kept in both cases.
        const auto half = [] (juce::uint8 c) { return (juce::uint8) (int) (255.0 - (255.0 - c) * 0.5); };
        normal = juce::Colour (half (normal.getRed()), half (normal.getGreen()), half (normal.getBlue()), normal.getAlpha());
    }
    // Starts fully transparent, so the pixel read below can only come from the paint call.
    juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    {
        juce::Graphics g (image);
        // Calls the surface's own paint, which leaves its children out, so the centre pixel is the
        // background and not the visualisation.
        s.paint (g);
    }
    EXPECT_EQ (image.getPixelAt (s.getWidth() / 2, s.getHeight() / 2), normal);
}

TEST_F (PagesFixture, DoubleClickOnTheVisualisationZoomsAndTheHeaderFollows)
{
    auto& gui = openPages();
    auto& s = surface();
    auto* visualisation = s.getVisualization();
    auto* slotB = gui.getSlotButton (1);
    // Taken before zooming, to prove at the end that the header returns to exactly this place.
    const auto headerBounds = slotB->getBounds();
    const auto centre = visualisation->getLocalBounds().getCentre().toFloat();

    mouse.doubleClick (*visualisation, centre);
    runLoop (100);
    EXPECT_TRUE (s.isZoomed());
    EXPECT_FALSE (slotB->isVisible());
    EXPECT_FALSE (gui.getLegendLabel (0)->isVisible());
    // Later children are drawn on top in JUCE, so a higher index means in front and index 0 means
    // behind all the others.
    EXPECT_GT (s.getIndexOfChildComponent (visualisation), s.getIndexOfChildComponent (s.mainTabBar.get())) << "in front when zoomed";

    mouse.pause();
    mouse.doubleClick (*visualisation, centre);
    runLoop (100);
    EXPECT_FALSE (s.isZoomed());
    EXPECT_TRUE (slotB->isVisible());
    EXPECT_EQ (slotB->getBounds(), headerBounds) << "back in the same place";
    EXPECT_EQ (s.getIndexOfChildComponent (visualisation), 0) << "behind the page again";
}

TEST_F (PagesFixture, AttachingAgainReplacesWhatTheFirstAttachMade)
{
    openPages();
    auto& s = surface();
    // Taken after the first attach. An observer left behind by a rebuild would make the later
    // count larger.
    const int observers = editor->getObserverCount();
    const auto count = [&s] (const juce::String& name)
    {
        int found = 0;
        for (auto* child : s.getChildren())
            found += child->getName() == name ? 1 : 0;
        return found;
    };
    // Two different sizes in a row make each call a real change, so anything left over would have
    // two chances to pile up.
    editor->updateScale (1100, 640);
    runLoop();
    editor->updateScale (1024, 576);
    runLoop();
    EXPECT_EQ (editor->getObserverCount(), observers);
    for (const char* name : { "Preset combo box", "Color scheme combo box", "Settings apply", "Scale factor combo box",
                              "Velocity sensitive knobs", "LoudnessVisualizationComponent" })
        EXPECT_EQ (count (name), 1) << name;
    // The surface made a new visualisation behind its controls, and the editor draws it.
    ASSERT_NE (s.getVisualization(), nullptr);
    // Asks for the visualisation anew instead of keeping a pointer from before the rescaling, as
    // that one has been replaced.
    EXPECT_EQ (editor->getVisualization(), s.getVisualization());
    EXPECT_EQ (s.getVisualization()->getParentComponent(), &s);
    EXPECT_EQ (s.getIndexOfChildComponent (s.getVisualization()), 0);
    EXPECT_EQ (editor->waitForRenderedFrame(), LoudnessAudioProcessorEditor::FrameWait::rendered);
    // Counts by type instead of name, so a left-over bar is found whatever it is called. The five
    // are the main, loudness type, gate, ballistics and leveler bars.
    int tabBars = 0;
    for (auto* child : s.getChildren())
        tabBars += dynamic_cast<juce::TabbedComponent*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (tabBars, 5);

    // The rebuilt widgets still follow the engine.
    const int guard = engine().getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    // Chooses a mode that differs from the current one: 1 becomes 2, anything else becomes 1. The
    // combo box's item index, counted from zero, equals the mode.
    std::thread writer ([&] { engine().setInt (PLUGIN_PARAM_INT_GUARD_MODE, guard == 1 ? 2 : 1); });
    writer.join();
    runLoop (100);
    EXPECT_EQ (widgets().comboBox (PLUGIN_PARAM_INT_GUARD_MODE).getSelectedItemIndex(), guard == 1 ? 2 : 1);
}

TEST_F (PagesFixture, SharedControlsOfTheSurface)
{
    storeAxisScale ("105%");
    openPages();
    auto& s = surface();
    EXPECT_EQ (s.axisScaleCombo->getSelectedId(), 4) << "105 % is no step: 100 %";
    editor = nullptr;
    storeAxisScale ("200%");
    openPages();
    // A stored 200% ends on the same entry as 100%, just as 105% did.
    EXPECT_EQ (surface().axisScaleCombo->getSelectedId(), 4);
    storeAxisScale ("100%");

    // Output type: Bypass and Delta toggle back to Normal.
    auto& t = surface();
    struct Click
    {
        juce::ToggleButton* button;
        int expected;
    };
    // Output type is 0 for Normal, 1 for Bypass and 2 for Delta. The order matters, as each click
    // builds on the one before: a second click on the active button returns to 0, and the last
    // pair leaves Delta through the Normal button.
    for (const auto& c : { Click { t.outputBypassButton.get(), 1 }, Click { t.outputBypassButton.get(), 0 },
                           Click { t.outputDeltaButton.get(), 2 }, Click { t.outputDeltaButton.get(), 0 },
                           Click { t.outputDeltaButton.get(), 2 }, Click { t.outputNormalButton.get(), 0 } })
    {
        // Put at a known place before each click, so the click point lies within the button
        // wherever the layout has left it.
        place (*c.button, { 300, 200, 90, 22 });
        mouse.pause();
        mouse.click (*c.button, { 10.0f, 11.0f });
        runLoop();
        EXPECT_EQ (engine().getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE), c.expected) << c.button->getButtonText();
        EXPECT_EQ (t.outputNormalButton->getToggleState(), c.expected == 0);
        EXPECT_EQ (t.outputDeltaButton->getToggleState(), c.expected == 2);
    }

    // Bits per pixel go to the user's settings.
    t.bitsPerPixelCombo->setSelectedId (2, juce::sendNotificationSync);
    auto& settings = LoudnessGlobalSettings::getInstance();
    {
        const std::scoped_lock lock (settings.mutex);
        EXPECT_EQ (settings.values.renderBPP, 16);
        // Put back to 8 under the same lock, because the settings outlive this editor.
        settings.values.renderBPP = 8;
    }
}

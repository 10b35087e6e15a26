/*
 * Checks how the manager hands out numbered look-and-feel styles and how applying one marks a
 * component. Applying a style stores its index and a change counter in the component's properties,
 * and a later call compares them with the style's present state to decide whether anything has to
 * be announced. A probe component counts the notifications, so the tests can tell a new look and
 * feel from a mere change of colours. The last test covers the manager's font caches.
 */
#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"

namespace
{
// Counts what the manager's stamping tells a component.
struct ProbeComponent : juce::Component
{
    int colourChanges = 0, lookAndFeelChanges = 0;
    void colourChanged() override { ++colourChanges; }
    void lookAndFeelChanged() override { ++lookAndFeelChanges; }
};

// The fallback of -1 is no style index used here, so it shows that a property was not stored.
int storedInt (const juce::Component& component, const char* key, int fallback = -1)
{
    return (int) component.getProperties().getWithDefault (key, fallback);
}

TEST (PluginComponentStyles, StylesAreMadeOnceAndStamped)
{
    GuiThemeFixture fixture;
    auto& style2 = fixture.manager.getLookAndFeel (2);
    EXPECT_EQ (&style2, &fixture.manager.getLookAndFeel (2));
    EXPECT_EQ (style2.getStyleIndex(), 2);

    ProbeComponent probe;
    applyLookAndFeelStyle (fixture.manager, 2, &probe);
    EXPECT_EQ (&probe.getLookAndFeel(), &style2);
    EXPECT_EQ (storedInt (probe, "lookAndFeelKey"), 2);
    EXPECT_EQ (storedInt (probe, "lookAndFeelChangeCounter"), style2.getChangeCounter());
    // One notification, although three things were set: storing the two properties is silent.
    EXPECT_EQ (probe.lookAndFeelChanges, 1);
    EXPECT_EQ (PluginLookAndFeelManager::getComponentStyle (&probe), 2);
    EXPECT_EQ (PluginLookAndFeelManager::getComponentStyle (nullptr), 1);
}

TEST (PluginComponentStyles, SameLookAndFeelOnlyAnnouncesANewCounter)
{
    GuiThemeFixture fixture;
    ProbeComponent probe;
    applyLookAndFeelStyle (fixture.manager, 0, &probe);
    // Setting a look and feel may itself report a colour change, so later checks compare with this
    // baseline instead of zero.
    const int colourChangesAfterSetup = probe.colourChanges;

    applyLookAndFeelStyle (fixture.manager, 0, &probe);
    EXPECT_EQ (probe.colourChanges, colourChangesAfterSetup) << "same counter: nothing happens";
    EXPECT_EQ (probe.lookAndFeelChanges, 1);

    // A new theme raises the change counter of the existing style object and does not replace it.
    // That is why the next call reports colours and not a new look and feel.
    fixture.applyTheme ({ 0xff823d3d, 0xfff1f1f1, 0xff977272, 0xff544a4a }, false);
    ProbeComponent child;
    probe.addChildComponent (child);
    const int childChanges = child.colourChanges;
    applyLookAndFeelStyle (fixture.manager, 0, &probe);
    EXPECT_EQ (probe.colourChanges, colourChangesAfterSetup + 1) << "a new counter is a colour change";
    EXPECT_EQ (child.colourChanges, childChanges) << "only the component itself hears it";
    EXPECT_EQ (probe.lookAndFeelChanges, 1);
    EXPECT_EQ (storedInt (probe, "lookAndFeelChangeCounter"), fixture.manager.getLookAndFeel (0).getChangeCounter());

    // An inherited look and feel counts as in effect: the key stays as it was.
    ProbeComponent inheriting;
    probe.addChildComponent (inheriting);
    applyLookAndFeelStyle (fixture.manager, 0, &inheriting);
    EXPECT_EQ (storedInt (inheriting, "lookAndFeelKey"), -1);
}

TEST (PluginComponentStyles, RefreshReappliesToTheWholeTree)
{
    GuiThemeFixture fixture;
    ProbeComponent parent, child;
    parent.addChildComponent (child);
    // Stamped by hand with the key alone. The counter is left out, so its value after the refresh
    // must come from the refresh itself.
    parent.getProperties().set ("lookAndFeelKey", 3);
    parent.setLookAndFeel (&fixture.manager.getLookAndFeel (3));
    const int before = child.lookAndFeelChanges;

    fixture.manager.refreshComponentLookAndFeel (&parent);
    // The child has no look and feel of its own, so the one notification reached it through its
    // parent.
    EXPECT_EQ (child.lookAndFeelChanges, before + 1);
    EXPECT_EQ (storedInt (parent, "lookAndFeelChangeCounter"), fixture.manager.getLookAndFeel (3).getChangeCounter());

    ProbeComponent unstamped;
    fixture.manager.refreshComponentLookAndFeel (&unstamped);
    EXPECT_EQ (&unstamped.getLookAndFeel(), &fixture.manager.getLookAndFeel (1)) << "no key means style 1";
    EXPECT_EQ (storedInt (unstamped, "lookAndFeelKey"), 1);

    // Null is accepted and does nothing.
    fixture.manager.refreshComponentLookAndFeel (nullptr);
    parent.setLookAndFeel (nullptr);
    unstamped.setLookAndFeel (nullptr);
}

TEST (PluginComponentStyles, FontCachesShareOneEntryPerHundredth)
{
    GuiThemeFixture fixture;
    // 13.0 and 13.004 both round to 13.00, so the second request finds the entry of the first.
    const auto a = fixture.manager.getFont (13.0f);
    const auto b = fixture.manager.getFont (13.004f);
    EXPECT_EQ (a.getTypefacePtr(), b.getTypefacePtr()) << "heights within 0.01 share the entry";
    // The size asked for is not the font's height: 13 gives 11 for text and 15 for icons.
    EXPECT_FLOAT_EQ (a.getHeight(), 11.0f);
    EXPECT_NE (fixture.manager.getSecondaryFont (13.0f).getTypefacePtr(), a.getTypefacePtr())
        << "the secondary cache has a typeface of its own";
    EXPECT_FLOAT_EQ (fixture.manager.getIconFont (13.0f).getHeight(), 15.0f);
}
}

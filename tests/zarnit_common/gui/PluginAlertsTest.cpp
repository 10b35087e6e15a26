/*
 * Opens message boxes through the look-and-feel manager and checks when the confirm callback runs.
 * A box is found again as the currently modal component and pressed by button caption, after which
 * the message loop has to run for the result to arrive. The later tests cover lifetimes: an owner
 * that goes away before the click, and a manager destroyed while its box is open.
 */
#include "GuiThemeFixture.h"
#include "support/GuiTestEnvironment.h"

#include <optional>

namespace
{
// Gives null when nothing is modal or the modal component is no alert, so it also serves to check
// that a box has closed.
juce::AlertWindow* currentAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Clicks the alert's button with that caption and lets the posted callbacks run.
void click (const juce::String& caption)
{
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == caption)
            button->triggerClick();
    // triggerClick only posts a message; without running the loop the button would not have acted
    // by the time the caller checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

struct Alerts : ::testing::Test
{
    GuiThemeFixture fixture;
    int confirmed = 0;
    std::function<void()> onConfirm = [this] { ++confirmed; };
};

TEST_F (Alerts, ButtonsResultsAndStyle)
{
    auto two = fixture.manager.createAlertWindow ("Dark mode", "Switch?", "Switch", "Keep", nullptr);
    EXPECT_EQ (two->getNumButtons(), 2);
    EXPECT_EQ (&two->getLookAndFeel(), &fixture.manager.getLookAndFeel (1));
    // An empty cancel caption leaves the second button out.
    auto one = fixture.manager.createAlertWindow ("Note", "Done.", "OK", "", nullptr);
    EXPECT_EQ (one->getNumButtons(), 1);
}

TEST_F (Alerts, OnlyTheConfirmButtonOfATwoButtonBoxCallsBack)
{
    juce::Component owner;
    struct Case
    {
        juce::String cancelText, pressed;
        int calls;
        const char* why;
    };
    const Case cases[] = {
        { "Keep", "Switch", 1, "confirm of a two-button box" },
        { "Keep", "Keep", 0, "cancel" },
        { "", "OK", 0, "a one-button box never calls back" },
    };
    for (const auto& c : cases)
    {
        confirmed = 0;
        fixture.manager.showMessageBoxAsync ("Dark mode", "Switch?", c.cancelText.isEmpty() ? "OK" : "Switch", c.cancelText,
                                            &owner, onConfirm);
        click (c.pressed);
        EXPECT_EQ (confirmed, c.calls) << c.why;
        EXPECT_EQ (currentAlert(), nullptr);
    }
}

TEST_F (Alerts, NoCallbackWhenTheAssociatedComponentWent)
{
    auto owner = std::make_unique<juce::Component>();
    fixture.manager.showMessageBoxAsync ("Dark mode", "Switch?", "Switch", "Keep", owner.get(), onConfirm);
    // The box stays open without its owner, so the click below still finds a button to press; only
    // the callback is dropped.
    owner.reset();
    click ("Switch");
    EXPECT_EQ (confirmed, 0);

    fixture.manager.showMessageBoxAsync ("Reset", "Reset all?", "Reset", "Keep", nullptr, onConfirm);
    click ("Reset");
    EXPECT_EQ (confirmed, 1) << "without an associated component there is nothing to outlive";
}

TEST (AlertLifetime, ManagerClosesItsOpenAlertsFirst)
{
    auto fixture = std::make_unique<GuiThemeFixture>();
    bool called = false;
    fixture->manager.showMessageBoxAsync ("Dark mode", "Switch?", "Switch", "Keep", nullptr, [&called] { called = true; });
    // A SafePointer turns null when its component is deleted, so it can still be tested after the
    // manager has gone.
    juce::Component::SafePointer<juce::Component> alert (currentAlert());
    ASSERT_NE (alert, nullptr);
    // Destroying the styles while the alert still used one would be logged as an assertion.
    fixture.reset();
    // Gives any callback still queued the chance to run, so that a late call would show up in the
    // flag.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (alert, nullptr);
    EXPECT_FALSE (called);
}
}

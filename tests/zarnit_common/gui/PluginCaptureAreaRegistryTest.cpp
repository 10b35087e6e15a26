/*
 * Covers three small helpers. The first keeps named screen areas and moves a focus rectangle
 * towards them: areas are registered, each update advances time by the given step, and an area
 * that is not registered again expires. The others turn a number into whole-number text and pass a
 * file chooser's result to a callback.
 */
#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/gui/PluginCaptureAreaRegistry.h"
#include "zarnit_common/gui/PluginValueText.h"

#include "support/GuiTestEnvironment.h"

#include <limits>

namespace
{
const juce::Rectangle<float> fullHd { 0.0f, 0.0f, 1920.0f, 1080.0f };

// A new registry ignores areas until it is enabled, so tests that register any start from here.
PluginCaptureAreaRegistry enabledRegistry()
{
    PluginCaptureAreaRegistry registry;
    registry.enabled = true;
    return registry;
}

TEST (PluginCaptureAreaRegistry, AcceptsOnlyValidAreasOncePerName)
{
    PluginCaptureAreaRegistry disabled;
    disabled.setArea ("meter", { 10.0f, 10.0f, 50.0f, 50.0f });
    EXPECT_EQ (disabled.getAreaCount(), 0u);

    auto registry = enabledRegistry();
    struct Case
    {
        juce::Rectangle<float> area;
        size_t count;
        const char* why;
    };
    // The cases run in order on one registry: the rejected ones leave it empty, and the last
    // relies on the area stored by the one before.
    const Case cases[] = {
        { { -1.0f, 10.0f, 50.0f, 50.0f }, 0, "negative x" },
        { { 10.0f, 10.0f, 0.0f, 50.0f }, 0, "no width" },
        { { 10.0f, 10.0f, 50.0f, 50.0f }, 1, "valid" },
        { { 20.0f, 20.0f, 50.0f, 50.0f }, 1, "the same name again replaces it" },
    };
    for (const auto& c : cases)
    {
        registry.setArea ("meter", c.area);
        EXPECT_EQ (registry.getAreaCount(), c.count) << c.why;
    }
}

TEST (PluginCaptureAreaRegistry, TargetZoomsToHalfTheFrameAroundASmallArea)
{
    auto registry = enabledRegistry();
    registry.setArea ("gain", { 900.0f, 500.0f, 40.0f, 20.0f });
    // The 40 by 20 area is far below half the frame, so the target is 1920 / 2 by 1080 / 2,
    // centred on the area: 900 + 20 and 500 + 10.
    const auto target = registry.getTargetArea (fullHd);
    EXPECT_EQ (target.getWidth(), 960.0f);
    EXPECT_EQ (target.getHeight(), 540.0f);
    EXPECT_EQ (target.getCentre(), juce::Point<float> (920.0f, 510.0f));
}

TEST (PluginCaptureAreaRegistry, FocusSettlesAreasExpireAndBadFramesKeepIt)
{
    auto registry = enabledRegistry();
    for (int frame = 0; frame < 600; ++frame)
        registry.update (1.0 / 60.0, fullHd, 16.0f / 9.0f);
    EXPECT_NEAR (registry.getFocus().getWidth(), 1920.0f, 0.5f) << "no areas: the frame itself";
    EXPECT_NEAR (registry.getFocus().getX(), 0.0f, 0.5f);

    registry.setArea ("gain", { 900.0f, 500.0f, 40.0f, 20.0f });
    // 119 frames come to about 1.98 seconds, just short of expiry. The two further updates below
    // carry the total past two seconds without depending on how the sum of 1/60 steps rounds.
    for (int frame = 0; frame < 119; ++frame)
        registry.update (1.0 / 60.0, fullHd, 1.0f);
    EXPECT_EQ (registry.getAreaCount(), 1u);
    EXPECT_LT (registry.getFocus().getWidth(), 1920.0f) << "zooming in";
    registry.update (1.0 / 60.0, fullHd, 1.0f);
    registry.update (1.0 / 60.0, fullHd, 1.0f);
    EXPECT_EQ (registry.getAreaCount(), 0u) << "two seconds of rendered time without a new registration";

    const auto before = registry.getFocus();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An unusable frame leaves the focus exactly as it was, so one bad frame cannot spoil the
    // motion that follows.
    EXPECT_EQ (registry.update (1.0 / 60.0, { nan, nan, nan, nan }, 1.0f), before);
}

TEST (PluginCaptureAreaRegistry, AspectWidensTheTarget)
{
    auto registry = enabledRegistry();
    registry.frequency = 100.0f;   // a stiff spring lands on the target quickly
    registry.damping = 1.0f;
    registry.setArea ("gain", { 900.0f, 500.0f, 40.0f, 20.0f });
    // These steps add up to half a second, so the area has not expired and still sets the target.
    for (int frame = 0; frame < 3000; ++frame)
        registry.update (1.0 / 6000.0, fullHd, 1.0f);
    EXPECT_NEAR (registry.getFocus().getWidth(), registry.getFocus().getHeight(), 1.0f) << "a square view";
}

TEST (PluginValueText, TruncatesTowardsZero)
{
    EXPECT_EQ (integerValueText (512.7), "512");
    EXPECT_EQ (integerValueText (2.9), "2");
    // Rounding down would give -3 here; dropping the fraction gives -2.
    EXPECT_EQ (integerValueText (-2.9), "-2");
}

TEST (AsyncFileChooser, DeliversTheResultToTheStoredCallback)
{
    int calls = 0, seenFlags = 0;
    // The responder is static and outlives this test, while the lambda refers to a local variable;
    // it therefore has to be cleared again before the test returns.
    AsyncFileChooser::testResponder = [&seenFlags] (juce::FileChooser& chooser, int flags, const AsyncFileChooser::Callback& callback)
    {
        seenFlags = flags;
        // Answers within launch itself, which is why the call count can be checked without running
        // the message loop.
        callback (chooser);
    };
    AsyncFileChooser chooser;
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser.launch ("Import snapshot...", {}, "*.xml", flags, [&calls] (const juce::FileChooser& result)
    {
        ++calls;
        // No dialog was shown and nothing was picked, so the result is an empty file.
        EXPECT_EQ (result.getResult(), juce::File());
    });
    AsyncFileChooser::testResponder = nullptr;
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (seenFlags, flags);
}
}

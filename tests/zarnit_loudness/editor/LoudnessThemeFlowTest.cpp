/*
 * Follows a theme change from the engine's parameters to the look-and-feel manager of the same
 * processor. On the message thread a change reaches the manager at once; from another thread it is
 * held until the message loop runs, and the latest values are applied then. The threaded test
 * depends on its order: record the state, write while painting, join, check that nothing moved,
 * run the loop, check the result.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"

#include <atomic>
#include <thread>

namespace
{
// A label that repaints itself over and over on the message thread.
struct PaintedLabel : juce::Label
{
    // A plain int is enough, as painting happens in the snapshots that the test thread takes
    // itself.
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        juce::Label::paint (g);
        ++paints;
    }
};

struct ThemeFlow : ::testing::Test
{
    // Declared first so that it is in place before the processor is constructed and goes away
    // after it. The two references at the end need the processor to exist.
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    Loudness& engine = processor.getLoudness();
    PluginLookAndFeelManager& manager = processor.getLookAndFeelManager();
};

TEST_F (ThemeFlow, ProcessorPushesItsThemeIntoItsOwnManager)
{
    EXPECT_EQ (manager.getThemeColour (THEME_COLOUR_NORMAL), juce::Colour (0xfff1f1f1)) << "the default theme at once";

    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 200.0f);
    EXPECT_EQ (manager.getThemeColour (THEME_COLOUR_SOURCE).getRed(), 200) << "message thread: applied at once";
    engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, true);
    EXPECT_LT (manager.getEffectiveColour (THEME_COLOUR_NORMAL).getBrightness(), 0.5f);
}

TEST_F (ThemeFlow, ChangesFromAnotherThreadWaitForTheMessageLoop)
{
    std::array<int, PluginLookAndFeelManager::styleCount> counters {};
    for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
        counters[(size_t) style] = manager.getLookAndFeel (style).getChangeCounter();
    const auto before = manager.getEffectiveColour (THEME_COLOUR_SOURCE);
    const bool wasDark = engine.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK);
    const float normalBrightness = manager.getEffectiveColour (THEME_COLOUR_NORMAL).getBrightness();

    PaintedLabel label;
    label.setText ("Target", juce::dontSendNotification);
    label.setSize (120, 24);
    applyLookAndFeelStyle (manager, 2, &label);

    // Automation of the colours on a host thread, while the message thread keeps painting
    // with the style objects. Updating a style off the message thread is logged as a JUCE
    // assertion, which fails the test.
    std::atomic<bool> done { false }, painting { false };
    // Waiting for painting makes the writes overlap with the snapshots, and since done cannot be
    // set before that, the label is painted at least once. The dark flag is flipped last, after
    // the colour writes.
    std::thread automation ([this, &done, &painting, wasDark]
    {
        while (! painting)
            std::this_thread::yield();
        for (int step = 0; step < 200; ++step)
            for (int index = PLUGIN_PARAM_FLOAT_SOURCE_R; index <= PLUGIN_PARAM_FLOAT_SOURCE_B; ++index)
                engine.setFloat (index, (float) ((step * 37 + index) % 256));
        engine.setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, ! wasDark);
        done = true;
    });
    // This loop keeps the message thread busy without dispatching messages, so the held changes
    // are not applied before the checks below.
    while (! done)
    {
        label.createComponentSnapshot (label.getLocalBounds());
        painting = true;
    }
    automation.join();

    EXPECT_GT (label.paints, 0);
    EXPECT_EQ (manager.getEffectiveColour (THEME_COLOUR_SOURCE), before) << "nothing changes before the message loop runs";
    for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
        EXPECT_EQ (manager.getLookAndFeel (style).getChangeCounter(), counters[(size_t) style]);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NE (manager.getEffectiveColour (THEME_COLOUR_SOURCE), before);
    EXPECT_EQ (manager.getEffectiveColour (THEME_COLOUR_NORMAL).getBrightness() < 0.5f, ! wasDark) << "the dark flag came along";
    EXPECT_NE (manager.getEffectiveColour (THEME_COLOUR_NORMAL).getBrightness(), normalBrightness);
    for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
        EXPECT_GT (manager.getLookAndFeel (style).getChangeCounter(), counters[(size_t) style]) << "style " << style;

    // The last step is 199, and 199 * 37 = 7363 leaves 195 modulo 256, so blue ends at 195 plus
    // the parameter's index, again modulo 256.
    const int last = (199 * 37 + PLUGIN_PARAM_FLOAT_SOURCE_B) % 256;
    EXPECT_EQ (manager.getThemeColour (THEME_COLOUR_SOURCE).getBlue(), last) << "the latest values, read on the message thread";
    label.setLookAndFeel (nullptr);
}
}

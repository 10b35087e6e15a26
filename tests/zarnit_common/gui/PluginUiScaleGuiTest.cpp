/*
 * Checks how UI scale texts become factors and how a combo box offers and stores the scales. The
 * first test parses and stores single texts; the second fills a box, reads its selection, binds it
 * and then picks an item as a user would. Both write the same shared scale text, so the second
 * test ends by putting it back to "100%".
 */
#include "zarnit_common/gui/PluginUiScaleGui.h"
#include "zarnit_common/settings/PluginUiScale.h"

#include "support/GuiTestEnvironment.h"

namespace
{
TEST (PluginUiScaleGui, ScaleFactorsFromTexts)
{
    struct Case
    {
        const char* text;
        float factor;
    };
    const Case cases[] = { { "120%", 1.2f }, { " 120 %", 1.2f }, { "120% UI Scaling", 1.2f }, { "85%", 0.85f },
                           { "160%", 1.0f }, { "50%", 1.0f }, { "abc", 1.0f }, { "", 1.0f }, { "70", 0.7f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (c.text), c.factor) << c.text;

    // The range is checked before rounding: 149.6 is inside and is stored as 150, while 150.4
    // would round to 150 but lies over the limit and falls back to 100.
    const std::pair<const char*, const char*> stored[] = { { "149.6%", "150%" }, { "150.4%", "100%" }, { "69.6%", "100%" } };
    for (const auto& [text, expected] : stored)
    {
        PluginUiScale::setScaleText (text);
        EXPECT_EQ (PluginUiScale::getScaleText(), expected) << text;
    }
}

TEST (PluginUiScaleGui, ComboBoxItemsAndBinding)
{
    juce::ComboBox box;
    PluginUiScaleGui::fillComboBox (box, "UI Scaling");
    ASSERT_EQ (box.getNumItems(), 9);
    EXPECT_EQ (box.getItemText (0), "70% UI Scaling");
    EXPECT_EQ (box.getItemText (8), "150% UI Scaling");
    EXPECT_EQ (PluginUiScaleGui::getScaleText (box), "100%") << "nothing selected";
    box.setSelectedId (9, juce::dontSendNotification);
    EXPECT_EQ (PluginUiScaleGui::getScaleText (box), "150%");
    for (int i = 0; i < box.getNumItems(); ++i)
        EXPECT_FLOAT_EQ (PluginUiScale::parseScaleFactor (box.getItemText (i)), (70.0f + 10.0f * (float) i) / 100.0f);

    PluginUiScale::setScaleText ("85%");
    int changes = 0;
    PluginUiScaleGui::bindComboBox (box, [&changes] { ++changes; });
    EXPECT_EQ (box.getSelectedId(), 4) << "a scale between the steps shows 100 %";
    EXPECT_EQ (PluginUiScale::getScaleText(), "85%") << "binding writes nothing";
    EXPECT_EQ (changes, 0);

    // The notification is synchronous, so the scale is stored and the callback has run before the
    // next line looks.
    box.setSelectedId (3, juce::sendNotificationSync);   // 90 %, as the user picks it
    EXPECT_EQ (PluginUiScale::getScaleText(), "90%");
    EXPECT_EQ (changes, 1);

    PluginUiScale::setScaleText ("130%");
    PluginUiScaleGui::bindComboBox (box, {});
    EXPECT_EQ (box.getSelectedId(), 7);
    PluginUiScale::setScaleText ("100%");
}
}

/*
 * Runs scale texts through the parser and through the stored setting, and expects both to agree,
 * with 100 for what is unreadable or out of range.
 */
#include "zarnit_common/settings/PluginUiScale.h"

#include <gtest/gtest.h>

TEST(PluginUiScaleTest, ScaleTextsAreNormalisedToAPercentFrom70To150)
{
    // 69.9 gives 100 although it would round to 70: the range applies to the unrounded number.
    const struct
    {
        const char* text;
        int percent;
    } cases[] = {
        { "125%", 125 }, { "70%", 70 }, { "150%", 150 }, { "120", 120 }, { " 80 % ", 80 },
        { "110.4%", 110 }, { "69.9%", 100 }, { "150.5%", 100 }, { "151", 100 },
        { "-100%", 100 }, { "abc", 100 }, { "12x%", 100 }, { "", 100 }, { "%", 100 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(PluginUiScale::parseScalePercent(c.text), c.percent) << c.text;
        PluginUiScale::setScaleText(c.text);
        EXPECT_EQ(PluginUiScale::getScaleText(), juce::String(c.percent) + "%") << c.text;
    }
}

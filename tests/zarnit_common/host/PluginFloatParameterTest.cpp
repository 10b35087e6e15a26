#include "zarnit_common/host/PluginFloatParameter.h"

#include <gtest/gtest.h>

TEST (PluginFloatParameter, RangeChangesReachEveryConversionAndAreKeptOnce)
{
    PluginFloatParameter parameter ({ "lookaheadMs", 1 }, "Look-ahead", { 0.0f, 100.0f, 0.1f }, 50.0f, {});
    auto& host = static_cast<juce::AudioProcessorParameter&> (parameter);
    EXPECT_FLOAT_EQ (host.getValue(), 0.5f);
    const auto* original = &parameter.getNormalisableRange();

    auto wider = parameter.getNormalisableRange();
    wider.end = 400.0f;
    parameter.setRange (wider);
    const auto* published = &parameter.getNormalisableRange();
    EXPECT_EQ (published->end, 400.0f);
    EXPECT_EQ (published->interval, 0.1f);
    // The value stays; what the host reads of it follows the new range.
    EXPECT_FLOAT_EQ (parameter.get(), 50.0f);
    EXPECT_FLOAT_EQ (host.getValue(), 0.125f);
    host.setValue (1.0f);
    EXPECT_FLOAT_EQ (parameter.get(), 400.0f);
    EXPECT_EQ (host.getText (0.5f, 0), "200.0");

    // A sweep back and forth creates no range beyond the two distinct ones, and a reader's range
    // is never changed under it.
    for (int pass = 0; pass < 100; ++pass)
    {
        parameter.setRange (pass % 2 == 0 ? *original : wider);
        EXPECT_EQ (&parameter.getNormalisableRange(), pass % 2 == 0 ? original : published);
    }
    EXPECT_EQ (original->end, 100.0f);
    EXPECT_EQ (published->end, 400.0f);
}

/*
 * Checks what a newly built PluginAudioProcessor reports to a host, how it saves and restores the
 * editor size, and how pluginApproximatelyEqual decides. The state tests go through the binary
 * chunk that a host stores: chunkOf packs a ValueTree for setStateInformation, and the output of
 * getStateInformation is unpacked with JUCE's getXmlFromBinary. Both directions rely on the root
 * tag ZarnitCorvalen and on the 1024 by 576 size of a new instance.
 */
#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/host/PluginApproximatelyEqual.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class ProcessorTest : public ::testing::Test
{
};

// Wraps the tree's XML in JUCE's binary framing, the form getXmlFromBinary reads back. The tree
// must be valid: createXml returns null for an invalid one, and the result is dereferenced.
juce::MemoryBlock chunkOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}
} // namespace

TEST_F (ProcessorTest, GenericInstanceGivesTheFixedAnswers)
{
    PluginAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "ZarnitCorvalen");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.editorWidth, 1024);
    EXPECT_EQ (processor.editorHeight, 576);
    EXPECT_EQ (processor.getStateTree().getType().toString(), "ZarnitCorvalen");
}

TEST_F (ProcessorTest, BusPropertiesWithAndWithoutSidechain)
{
    const auto plain = PluginAudioProcessor::createBusesProperties (false);
    EXPECT_EQ (plain.inputLayouts.size(), 1);
    EXPECT_EQ (plain.outputLayouts.size(), 1);

    const auto withSidechain = PluginAudioProcessor::createBusesProperties (true);
    ASSERT_EQ (withSidechain.inputLayouts.size(), 2);
    EXPECT_EQ (withSidechain.outputLayouts.size(), 1);
    EXPECT_EQ (withSidechain.inputLayouts[1].busName, "Sidechain");
    EXPECT_EQ (withSidechain.inputLayouts[1].defaultLayout, juce::AudioChannelSet::stereo());
    EXPECT_TRUE (withSidechain.inputLayouts[1].isActivatedByDefault);
}

TEST_F (ProcessorTest, EditorSizeKeepsDimensionsThatAreMissingOrZero)
{
    struct Case
    {
        juce::var width, height;
        int expectedWidth, expectedHeight;
    };
    // Rows one and two lack a width in different ways: 0 is written into the state, while a void
    // var leaves the property out. In both the width stays 1024 and the height is still taken
    // over, so each dimension is judged on its own.
    const Case cases[] = {
        { 0, 700, 1024, 700 },
        { juce::var(), 650, 1024, 650 },
        { 1500, juce::var(), 1500, 576 },
        { 1200, 800, 1200, 800 },
    };
    for (const auto& c : cases)
    {
        // A new processor for each row, so that a skipped dimension shows the initial size and not
        // one restored by the row before.
        PluginAudioProcessor processor;
        juce::ValueTree state ("ZarnitCorvalen");
        if (! c.width.isVoid())
            state.setProperty ("editorWidth", c.width, nullptr);
        if (! c.height.isVoid())
            state.setProperty ("editorHeight", c.height, nullptr);
        const auto block = chunkOf (state);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (processor.editorWidth, c.expectedWidth);
        EXPECT_EQ (processor.editorHeight, c.expectedHeight);
    }
}

TEST_F (ProcessorTest, SavedChunkHoldsEditorSizeAndEveryHostParameter)
{
    PluginAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("ZarnitCorvalen"));
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1024);
    EXPECT_EQ (xml->getIntAttribute ("editorHeight"), 576);
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (xml->hasAttribute (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID));
    EXPECT_FALSE (xml->hasAttribute ("lookaheadMsV2"));
}

TEST (ApproximatelyEqualTest, ToleranceScalesWithMagnitudeOfEitherSign)
{
    constexpr float eps = std::numeric_limits<float>::epsilon();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf ("");
    struct Case
    {
        float a, b;
        bool equal;
    };
    // eps is the gap between 1 and the next float. The neighbour of -1024 lies 1024 eps away,
    // about 0.00012, so it passes only if the tolerance grows with the size of the values; at 1, a
    // gap of 4 eps is already too wide.
    const Case cases[] = {
        { 1.0f, 1.0f + eps, true },
        { -1.0f, -1.0f - eps, true },       // the signed-maximum form calls these unequal
        { -1024.0f, std::nextafter (-1024.0f, -2048.0f), true },
        { 1.0f, 1.0f + 4 * eps, false },
        { -1.0f, -1.0f - 4 * eps, false },
        { 0.0f, 1e-39f, true },             // within the smallest normal float
        { 0.0f, 1e-37f, false },
        { inf, inf, true },
        { inf, -inf, false },
        { inf, 1e38f, false },
        { nan, nan, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (pluginApproximatelyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;

    // The first tolerance field is absolute, the second relative. A gap of 0.5 fits 5 percent of
    // 10 as well as of 10.5, while 0.6 exceeds both 0.5 and 0.53.
    EXPECT_TRUE (pluginApproximatelyEqual (-10.0, -10.5, PluginTolerance<double> { 0.0, 0.05 }));
    EXPECT_FALSE (pluginApproximatelyEqual (-10.0, -10.6, PluginTolerance<double> { 0.0, 0.05 }));
    EXPECT_TRUE (pluginApproximatelyEqual (0.0, -0.01, PluginTolerance<double> { 0.01, 0.0 }));
}

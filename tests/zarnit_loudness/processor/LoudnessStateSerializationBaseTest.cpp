/*
 * Checks how parameter values are written to a juce::ValueTree and how a guarded publish uses such
 * a tree as its baseline. With template argument 1 a new tree is built from the engine's values,
 * even when a processor is given; with 0 the values go into the caller's tree, and a processor's
 * host values come before the engine's. Floats are stored as doubles under their parameter id, so
 * the tests cast them back before comparing. Each test makes its own engine or processor, so no
 * values pass from one to the next.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include "zarnit_common/params/PluginParameterTexts.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Records which host parameters the host heard of.
struct HostNotifications final : juce::AudioProcessorListener
{
    // Kept in call order with repeats, so a parameter announced twice shows up. There is no lock:
    // the calls must come on the test's own thread.
    std::vector<int> indices;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.push_back (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

class StateSerializationTest : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F (StateSerializationTest, EngineWithoutProcessorWritesEveryHostParameter)
{
    Loudness engine;
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -28.5f);
    const auto tree = LoudnessStateSerializationBase<1> (&engine).createParameterStateTree();
    EXPECT_EQ (tree.getType().toString(), "LoudnessParameterState");
    EXPECT_EQ (tree.getNumChildren(), 0);

    int expected = 0;
    for (int i = 0; i < PluginParameterState::floatCount; ++i)
    {
        // Compared in both directions: a registered float that is missing fails, and so does a
        // transient or unregistered one that was written.
        const bool kept = PluginAudioParameterState::isRegisteredFloat (i) && ! LoudnessStateSerializationCommon::isTransientFloat (i);
        EXPECT_EQ (tree.hasProperty (getFloatParameterId (i)), kept) << getFloatParameterId (i);
        if (kept)
        {
            ++expected;
            // Float to double and back loses nothing, so the comparison can be exact.
            EXPECT_EQ ((float) (double) tree.getProperty (getFloatParameterId (i)), engine.getFloat (i)) << getFloatParameterId (i);
        }
    }
    // Unregistered ints and bools are passed over, not expected to be absent, as some are stored
    // too.
    for (int i = 0; i < PluginParameterState::intCount; ++i)
        if (PluginAudioParameterState::isRegisteredInt (i))
        {
            ++expected;
            EXPECT_EQ ((int) tree.getProperty (getIntParameterId (i)), engine.getInt (i)) << getIntParameterId (i);
        }
    for (int i = 0; i < PluginParameterState::boolCount; ++i)
        if (PluginAudioParameterState::isRegisteredBool (i))
        {
            ++expected;
            EXPECT_EQ ((bool) tree.getProperty (getBoolParameterId (i)), engine.getBool (i)) << getBoolParameterId (i);
        }
    // Beside the host parameters only the settings the pages keep without one.
    EXPECT_GE (tree.getNumProperties(), expected);
    EXPECT_TRUE (tree.hasProperty (getBoolParameterId (PLUGIN_PARAM_BOOL_ANALYZE_ALL)));
    // The id is spelled out on purpose. The loops above take it from the same function on both
    // sides and would not notice it being renamed, which would cut off states already saved.
    EXPECT_EQ ((double) tree.getProperty ("targetLoudnessV2"), -28.5);


    // Without an engine the result is still a tree of the right type, only empty.
    const auto empty = LoudnessStateSerializationBase<1> (nullptr).createParameterStateTree();
    EXPECT_EQ (empty.getType().toString(), "LoudnessParameterState");
    EXPECT_EQ (empty.getNumProperties(), 0);
}

TEST_F (StateSerializationTest, TransientPropertiesAreRemovedFromTheTree)
{
    Loudness engine;
    juce::ValueTree tree ("ZarnitCorvalen");
    tree.setProperty ("gainReduction", 4.0, nullptr);
    tree.setProperty ("gainChangeWrite", -2.0, nullptr);
    tree.setProperty ("somethingElse", 1, nullptr);
    // The caller's tree is updated in place: leftover transient values go, while a property the
    // writer does not know stays.
    LoudnessStateSerializationBase<0> (&engine).writeParameterProperties (tree, nullptr, nullptr);
    EXPECT_FALSE (tree.hasProperty ("gainReduction"));
    EXPECT_FALSE (tree.hasProperty ("gainChangeWrite"));
    EXPECT_TRUE (tree.hasProperty ("somethingElse"));
    EXPECT_TRUE (tree.hasProperty ("targetLoudnessV2"));
}

TEST_F (StateSerializationTest, ProcessorFormTakesTheHostValueStandAloneTheEngines)
{
    LoudnessAudioProcessor processor;
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN);
    const float engineValue = processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN);
    // Set by the host, not yet carried into the engine.
    static_cast<juce::AudioProcessorParameter&> (parameter).setValue (parameter.convertTo0to1 (6.5f));
    // If the engine had already followed, both forms would write the same number and the test
    // would show nothing.
    ASSERT_EQ (processor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN), engineValue);

    juce::ValueTree tree ("ZarnitCorvalen");
    LoudnessStateSerializationBase<0> (&processor.getLoudness(), &processor).writeParameterProperties (tree, nullptr, nullptr);
    // The value went through the 0 to 1 scale and back, which may round, hence the tolerance; the
    // engine's own value below is compared exactly.
    EXPECT_FLOAT_EQ ((float) (double) tree.getProperty ("outputGainV2"), 6.5f);
    const auto standAlone = LoudnessStateSerializationBase<1> (&processor.getLoudness(), &processor).createParameterStateTree();
    EXPECT_EQ ((float) (double) standAlone.getProperty ("outputGainV2"), engineValue);
}

TEST_F (StateSerializationTest, GuardedPublishPushesOnlyChangesAndKeepsOffGridValues)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudness();
    const auto before = LoudnessStateSerializationBase<1> (&engine).createParameterStateTree();
    const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN);
    // A quarter step off the grid: with a step of 0.1 and a start of 0 this gives -0.975, between
    // -1.0 and -0.9.
    const float offGrid = engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN) - 1.0f + 0.25f * range.interval;
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, offGrid, 1);
    ASSERT_NE (range.snapToLegalValue (offGrid), offGrid);

    HostNotifications host;
    // Added after the engine was changed, so that only the publish is recorded, and removed before
    // the listener goes out of scope, since the processor keeps just a pointer to it.
    processor.addListener (&host);
    processor.publishParameterValuesToHostGuarded (before);
    processor.removeListener (&host);
    EXPECT_EQ (host.indices, std::vector<int> { processor.getFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN).getParameterIndex() });
    // The notification must not come back into the engine as the snapped value.
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN), offGrid);
}

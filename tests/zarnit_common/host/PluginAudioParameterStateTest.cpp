/*
 * Checks what parameter registration leaves behind: the host parameters with their ranges,
 * defaults and attributes, the matching ranges in the store, and the map from host index back to
 * parameter. Most tests construct a processor and read the result through its getters, while those
 * on build subsets, hand-made ranges and meter categories call static functions of
 * PluginAudioParameterState. Floats, ints and bools have separate index spaces, so an index means
 * something only together with its kind. Not every index has a host parameter, so code that walks
 * an index space must ask hasFloatParameter or its siblings before fetching one.
 */
#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterIndices.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Passed as the centre when a range has none. The skew then depends on the symmetric flag, which
// gives 0.5 when set, as the continuous range further down shows.
constexpr float noCentre = std::numeric_limits<float>::infinity();

class RegistryTest : public ::testing::Test
{
};

// A processor that registers single definitions of its own choosing.
class HandRegisteredProcessor : public PluginAudioProcessor
{
public:
    HandRegisteredProcessor() : PluginAudioProcessor (createBusesProperties (false), parameterCounts) {}

    using PluginAudioParameterState::registerFloatParameter;
    using PluginAudioParameterState::registerIntParameter;
};
} // namespace

TEST_F (RegistryTest, StoreRangesMirrorTheHostRangesOfEveryPublishedParameter)
{
    PluginAudioProcessor processor;
    const auto& store = processor.getParameterStore();

    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
    {
        SCOPED_TRACE ("float " + std::to_string (index));
        // An assertion, not an expectation: the test must stop on a mismatch, before a range is
        // fetched for an index that may have no parameter.
        ASSERT_EQ (processor.hasFloatParameter (index), PluginAudioParameterState::isRegisteredFloat (index));
        float minimum = 0, maximum = 0, interval = 0;
        // Returns false for an index without a recorded range, and that has to agree with the
        // absence of a host parameter.
        const bool recorded = store.getFloatRange (index, minimum, maximum, interval);
        ASSERT_EQ (recorded, processor.hasFloatParameter (index));
        if (! recorded)
            continue;
        const auto& range = processor.getFloatRange (index);
        // Compared exactly: store and host must hold the same floats, or the two sides could clamp
        // or snap one value differently.
        EXPECT_EQ (minimum, range.start);
        EXPECT_EQ (maximum, range.end);
        EXPECT_EQ (interval, range.interval);
    }
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
    {
        SCOPED_TRACE ("int " + std::to_string (index));
        ASSERT_EQ (processor.hasIntParameter (index), PluginAudioParameterState::isRegisteredInt (index));
        int32_t minimum = 0, maximum = 0;
        const bool recorded = store.getIntRange (index, minimum, maximum);
        ASSERT_EQ (recorded, processor.hasIntParameter (index));
        if (! recorded)
            continue;
        const auto& range = processor.getIntParameter (index).getNormalisableRange();
        // JUCE keeps the range of an int parameter as floats, so the bounds are cast back before
        // comparing.
        EXPECT_EQ (minimum, static_cast<int32_t> (range.start));
        EXPECT_EQ (maximum, static_cast<int32_t> (range.end));
    }
    // Bools have no range to compare, only their presence.
    for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        EXPECT_EQ (processor.hasBoolParameter (index), PluginAudioParameterState::isRegisteredBool (index)) << "bool " << index;
}

TEST_F (RegistryTest, EachDeliverablePublishesItsOwnSubset)
{
    struct Case
    {
        PluginBuildKind build;
        int floats, ints, bools;
    };
    // Totals per build. Publishing a parameter in one build only moves that row alone: one more
    // float just for the plug-in makes 108 into 109 and leaves 107 and 99. Any change to the
    // published set has to be matched here.
    const Case cases[] = {
        { PLUGIN_BUILD_PLUGIN, 108, 38, 38 },
        { PLUGIN_BUILD_STANDALONE, 107, 37, 36 },
        { PLUGIN_BUILD_ARA, 99, 32, 34 },
    };
    for (const auto& c : cases)
    {
        int floats = 0, ints = 0, bools = 0;
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            floats += PluginAudioParameterState::isRegisteredFloat (i, c.build) ? 1 : 0;
        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
            ints += PluginAudioParameterState::isRegisteredInt (i, c.build) ? 1 : 0;
        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
            bools += PluginAudioParameterState::isRegisteredBool (i, c.build) ? 1 : 0;
        EXPECT_EQ (floats, c.floats) << "build " << c.build;
        EXPECT_EQ (ints, c.ints) << "build " << c.build;
        EXPECT_EQ (bools, c.bools) << "build " << c.build;
    }
    // The two indices just outside the table, -1 and the count itself, must answer false rather
    // than be looked up. Without a build argument the default one applies.
    EXPECT_FALSE (PluginAudioParameterState::isRegisteredFloat (-1));
    EXPECT_FALSE (PluginAudioParameterState::isRegisteredFloat (PLUGIN_PARAM_FLOAT_COUNT));
}

TEST_F (RegistryTest, CentreSkewPutsTheCentreAtTheMiddleOfTheNormalisedRange)
{
    PluginAudioProcessor processor;
    const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    // The skew solves (400 / 3000)^skew = 0.5, so it is -0.6931 / -2.0149 = 0.34401. The next
    // checks confirm it both ways: 0.5 maps to 400 ms and 400 ms back to 0.5.
    EXPECT_NEAR (range.skew, std::log (0.5) / std::log (400.0 / 3000.0), 1e-6);
    EXPECT_NEAR (range.skew, 0.344010, 1e-6);
    EXPECT_FALSE (range.symmetricSkew);
    EXPECT_NEAR (range.convertFrom0to1 (0.5f), 400.0f, 1e-3f);
    EXPECT_NEAR (range.convertTo0to1 (400.0f), 0.5f, 1e-6f);
}

TEST_F (RegistryTest, DecimalGridSnapsToTheNearestFloatOfTheGrid)
{
    PluginAudioProcessor processor;
    const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_INPUT_GAIN);
    EXPECT_EQ (range.skew, 0.5f);
    EXPECT_TRUE (range.symmetricSkew);

    struct Case
    {
        float value, snapped;
    };
    // The last row lies within the range but is nearer to its end: (23.996 + 24) / 0.01 = 4799.6
    // rounds to step 4800, which is 24.
    const Case cases[] = {
        { 1.234f, 1.23f },  // (1.234 + 24) / 0.01 -> step 2523 -> 123 / 100
        { -0.005f, 0.0f },  // half a step rounds up onto the grid point
        { 30.0f, 24.0f },   // above the range: the maximum
        { -30.0f, -24.0f }, // below the range: the minimum
        { 23.996f, 24.0f },
    };
    // Exact equality is the point: the result has to be the float nearest to the decimal, 123 /
    // 100, and not -24 + 2523 * 0.01 with the rounding error of that sum.
    for (const auto& c : cases)
        EXPECT_EQ (range.snapToLegalValue (c.value), c.snapped) << c.value;

    // Stepping along the grid never accumulates float error.
    for (int k = -2400; k <= 2400; k += 7)
        EXPECT_EQ (range.snapToLegalValue (static_cast<float> (k) / 100.0f), static_cast<float> (k / 100.0)) << k;
}

TEST_F (RegistryTest, IntervalsThatAreNoWholeFractionKeepJucesSnapping)
{
    // 1 / 0.3 = 3.33 is not whole, unlike 1 / 0.01 = 100, so there is no decimal grid to divide
    // by. The result must then equal that of a plain JUCE range with the same bounds, including
    // 5.0, which lies above the maximum.
    const auto custom = PluginAudioParameterState::createFloatRange (0.0f, 3.0f, 0.3f, noCentre, false);
    const juce::NormalisableRange<float> plain { 0.0f, 3.0f, 0.3f, 1.0f, false };
    for (float value : { 0.14f, 0.16f, 1.05f, 2.99f, 5.0f })
        EXPECT_EQ (custom.snapToLegalValue (value), plain.snapToLegalValue (value)) << value;
    EXPECT_EQ (custom.interval, 0.3f);

    // Interval 0 means no grid, so 3.14159 comes back unchanged.
    const auto continuous = PluginAudioParameterState::createFloatRange (0.0f, 10.0f, 0.0f, noCentre, true);
    EXPECT_EQ (continuous.skew, 0.5f);
    EXPECT_TRUE (continuous.symmetricSkew);
    EXPECT_EQ (continuous.snapToLegalValue (3.14159f), 3.14159f);
}

TEST_F (RegistryTest, HostIndicesMapToTheirKindOnly)
{
    PluginAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_GT (parameters.size(), 0);

    // Registration starts with int 0 "blockSizeUnits".
    const auto first = processor.mapHostIndex (0);
    EXPECT_EQ (first.kind, PLUGIN_PARAM_KIND_INT);
    EXPECT_EQ (first.index, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    // Compares addresses: the getter must return the very object the host sees in its list, not an
    // equal one.
    EXPECT_EQ (&processor.getIntParameter (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS), parameters[0]);

    for (int host = 0; host < parameters.size(); ++host)
    {
        const auto mapped = processor.mapHostIndex (host);
        // Stops on an invalid mapping, which would otherwise leave expected null for the
        // dereference at the end of the loop body.
        ASSERT_TRUE (mapped.isValid()) << host;
        juce::AudioProcessorParameter* expected = nullptr;
        switch (mapped.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: expected = &processor.getFloatParameter (mapped.index); break;
            case PLUGIN_PARAM_KIND_INT: expected = &processor.getIntParameter (mapped.index); break;
            case PLUGIN_PARAM_KIND_BOOL: expected = &processor.getBoolParameter (mapped.index); break;
            default: break;
        }
        // Closes the circle: host index to kind and index, from there to the object, and back to
        // the same place in the host's list.
        EXPECT_EQ (expected, parameters[host]) << host;
        EXPECT_EQ (expected->getParameterIndex(), host);
    }
    EXPECT_FALSE (processor.mapHostIndex (-1).isValid());
    EXPECT_FALSE (processor.mapHostIndex (parameters.size()).isValid());
}

TEST_F (RegistryTest, HostParametersCarryIdNameDefaultAndAttributes)
{
    PluginAudioProcessor processor;
    using Category = juce::AudioProcessorParameter::Category;

    const auto& attack = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    // Hosts tie saved automation to this ID and the state tree uses it as the property name, so
    // changing it orphans existing sessions.
    EXPECT_EQ (attack.paramID, "attackMs");
    EXPECT_EQ (attack.getVersionHint(), 1);
    // The argument is a maximum length; 100 is ample, so the name is not cut.
    EXPECT_EQ (attack.getName (100), "Attack (ms)");
    EXPECT_FLOAT_EQ (attack.get(), 50.0f);

    struct Case
    {
        int index;
        bool meta, automatable;
        Category category;
    };
    // Meta tells the host that changing this parameter may change others. The gain reduction and
    // block size rows cannot be automated, yet only the first has a meter category, so the
    // attributes are checked separately.
    const Case floats[] = {
        { PLUGIN_PARAM_FLOAT_INPUT_GAIN, false, true, Category::inputGain },
        { PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, false, true, Category::outputGain },
        { PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, false, Category::compressorLimiterGainReductionMeter },
        { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, true, true, Category::genericParameter },
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, false, Category::genericParameter },
        { PLUGIN_PARAM_FLOAT_ATTACK_MS, false, true, Category::genericParameter },
    };
    for (const auto& c : floats)
    {
        const auto& parameter = processor.getFloatParameter (c.index);
        EXPECT_EQ (parameter.isMetaParameter(), c.meta) << c.index;
        EXPECT_EQ (parameter.isAutomatable(), c.automatable) << c.index;
        EXPECT_EQ (parameter.getCategory(), c.category) << c.index;
    }
    EXPECT_TRUE (processor.getBoolParameter (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY).isMetaParameter());
    EXPECT_TRUE (processor.getIntParameter (PLUGIN_PARAM_INT_TIMING_MODE_V1).isMetaParameter());
    EXPECT_TRUE (processor.getIntParameter (PLUGIN_PARAM_INT_TIMING_MODE).isMetaParameter());
    EXPECT_FALSE (processor.getIntParameter (PLUGIN_PARAM_INT_SIDECHAIN_MODE).isMetaParameter());
    EXPECT_FALSE (processor.getIntParameter (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS).isAutomatable());
}

TEST_F (RegistryTest, DefaultsComeFromTheHostParameterOrTheFallback)
{
    PluginAudioProcessor processor;
    EXPECT_FLOAT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_ATTACK_MS, -5.0f), 50.0f);
    // This index is inside the float table but has no host parameter, so the fallback returns, as
    // it does for the two indices outside the table. With a parameter present, as above, the -5 is
    // ignored.
    EXPECT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, -5.0f), -5.0f);
    EXPECT_EQ (processor.getFloatParameterDefault (-1, 7.0f), 7.0f);
    EXPECT_EQ (processor.getFloatParameterDefault (PLUGIN_PARAM_FLOAT_COUNT, 7.0f), 7.0f);
}

TEST_F (RegistryTest, ReversedBoundsStillGiveAnOrderedStoreRange)
{
    HandRegisteredProcessor processor;
    // The bounds arrive as 10 and 2; the store must hold them as 2 and 10, since a clamp with
    // minimum above maximum has no meaningful result.
    processor.registerIntParameter (processor.getParameterStore(), 5, 10, 2, true);
    int32_t minimum = 0, maximum = 0;
    ASSERT_TRUE (processor.getParameterStore().getIntRange (5, minimum, maximum));
    EXPECT_EQ (minimum, 2);
    EXPECT_EQ (maximum, 10);

    processor.registerFloatParameter (processor.getParameterStore(), 200, 0.0f, 1.0f, -1.0f, true, noCentre, false);
    // Starts at 5 so that the 0 expected below can only have been written by the call: the
    // negative interval -1 is recorded as 0, meaning no steps.
    float fMin = 0, fMax = 0, interval = 5;
    ASSERT_TRUE (processor.getParameterStore().getFloatRange (200, fMin, fMax, interval));
    EXPECT_EQ (interval, 0.0f);
    EXPECT_TRUE (processor.hasFloatParameter (200));
    EXPECT_FALSE (processor.hasFloatParameter (201));
}

TEST_F (RegistryTest, MeterCategoriesAreExactlyTheSixMeters)
{
    using Category = juce::AudioProcessorParameter::Category;
    struct Case
    {
        Category category;
        bool meter;
    };
    const Case cases[] = {
        { Category::genericParameter, false },
        { Category::inputGain, false },
        { Category::outputGain, false },
        { Category::inputMeter, true },
        { Category::outputMeter, true },
        { Category::compressorLimiterGainReductionMeter, true },
        { Category::expanderGateGainReductionMeter, true },
        { Category::analysisMeter, true },
        { Category::otherMeter, true },
    };
    // The message prints the enum's number. JUCE puts the category group in the upper 16 bits, so
    // the meters start at 2 << 16 = 131072, and the input and output gains at 1 << 16 = 65536.
    for (const auto& c : cases)
        EXPECT_EQ (PluginAudioParameterState::isMeterCategory (c.category), c.meter) << static_cast<int> (c.category);
}

/*
 * Creates the host's parameters from the plug-in's parameter definitions and translates between
 * host indexes and the separate float, int and bool indexes of the store. The definitions are
 * walked with a set of callbacks, and the same walk serves to register parameters, to reapply
 * store ranges and to record which indexes a build has. The constructor only sizes the tables;
 * registerParameters() fills them, and the getters and mapHostIndex() depend on that. The
 * processor owns the parameters, while this object keeps plain pointers and listens to them.
 */
#include "zarnit_common/host/PluginAudioParameterState.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterTexts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
// Goes into each parameter ID. JUCE uses the hint to order parameters in Audio Units, so changing
// it can disturb saved automation in hosts.
constexpr int parameterVersionHint = 1;

juce::ParameterID makeParameterId (const char* id)
{
    return { juce::String::fromUTF8 (id), parameterVersionHint };
}

// A slot stays null until its parameter is registered, so an index inside the vector is not
// enough.
template <typename Parameter>
bool isPresent (const std::vector<Parameter*>& parameters, int index) noexcept
{
    return index >= 0 && static_cast<size_t> (index) < parameters.size() && parameters[static_cast<size_t> (index)] != nullptr;
}

// Gives -1 both for a host index outside the map and for one that belongs to a parameter of
// another kind.
int32_t lookUp (const std::vector<int32_t>& hostMap, int hostIndex) noexcept
{
    return hostIndex >= 0 && static_cast<size_t> (hostIndex) < hostMap.size() ? hostMap[static_cast<size_t> (hostIndex)] : -1;
}

// Walks the definitions of a build and only sets a bit per index, so no processor or store is
// needed. The range checks matter because std::bitset::set() throws on a position outside the set.
PluginAudioParameterState::RegisteredParameters collectRegistered (PluginBuildKind build)
{
    PluginAudioParameterState::RegisteredParameters registered;
    ParameterDefinitions definitions;
    definitions.floatDefinition = [&] (int index, float, float, float, bool, float, bool) {
        if (index >= 0 && static_cast<size_t> (index) < registered.floats.size())
            registered.floats.set (static_cast<size_t> (index));
    };
    definitions.intDefinition = [&] (int index, int32_t, int32_t, bool) {
        if (index >= 0 && static_cast<size_t> (index) < registered.ints.size())
            registered.ints.set (static_cast<size_t> (index));
    };
    definitions.boolDefinition = [&] (int index, bool) {
        if (index >= 0 && static_cast<size_t> (index) < registered.bools.size())
            registered.bools.set (static_cast<size_t> (index));
    };
    definitions.visit (build);
    return registered;
}

// The range check comes first because std::bitset::test() throws on a bad position, and an
// exception leaving a noexcept function ends the process.
template <size_t N>
bool testBit (const std::bitset<N>& bits, int index) noexcept
{
    return index >= 0 && static_cast<size_t> (index) < N && bits.test (static_cast<size_t> (index));
}
} // namespace

// Negative counts become 0. The vectors get their final size here, and registration skips
// definitions whose index does not fit, so the counts decide how many parameters can exist.
PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& processorToUse, Counts counts)
    : processor (processorToUse),
      floatParameters (static_cast<size_t> (std::max (counts.floats, 0)), nullptr),
      intParameters (static_cast<size_t> (std::max (counts.ints, 0)), nullptr),
      boolParameters (static_cast<size_t> (std::max (counts.bools, 0)), nullptr),
      valueTreeState (processorToUse, &undoManager)
{
    valueTreeState.state.addListener (this);
}

PluginAudioParameterState::~PluginAudioParameterState()
{
    // The processor must still be alive here, since its parameters are reached through it.
    // Removing this listener from a parameter it was never added to has no effect.
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
    valueTreeState.state.removeListener (this);
}

const PluginAudioParameterState::RegisteredParameters& PluginAudioParameterState::getRegisteredParameters (PluginBuildKind build)
{
    // Built once, on the first call, and then shared by all instances; C++ makes this
    // initialisation thread-safe. The entries are picked by the numeric value of the build kind,
    // so their order has to follow the enum. A value outside the table gets the first entry.
    static const std::array<RegisteredParameters, 3> tables { collectRegistered (PLUGIN_BUILD_PLUGIN),
                                                              collectRegistered (PLUGIN_BUILD_STANDALONE),
                                                              collectRegistered (PLUGIN_BUILD_ARA) };
    const auto slot = static_cast<size_t> (build);
    return tables[slot < tables.size() ? slot : 0];
}

bool PluginAudioParameterState::isRegisteredFloat (int index, PluginBuildKind build)
{
    return testBit (getRegisteredParameters (build).floats, index);
}

bool PluginAudioParameterState::isRegisteredInt (int index, PluginBuildKind build)
{
    return testBit (getRegisteredParameters (build).ints, index);
}

bool PluginAudioParameterState::isRegisteredBool (int index, PluginBuildKind build)
{
    return testBit (getRegisteredParameters (build).bools, index);
}

bool PluginAudioParameterState::hasFloatParameter (int index) const noexcept { return isPresent (floatParameters, index); }
bool PluginAudioParameterState::hasIntParameter (int index) const noexcept { return isPresent (intParameters, index); }
bool PluginAudioParameterState::hasBoolParameter (int index) const noexcept { return isPresent (boolParameters, index); }

// No check here or in the int and bool versions: the index must have passed the matching
// has...Parameter() test, otherwise this reads outside the vector or dereferences null.
PluginFloatParameter& PluginAudioParameterState::getFloatParameter (int index) const
{
    return *floatParameters[static_cast<size_t> (index)];
}

juce::AudioParameterInt& PluginAudioParameterState::getIntParameter (int index) const
{
    return *intParameters[static_cast<size_t> (index)];
}

juce::AudioParameterBool& PluginAudioParameterState::getBoolParameter (int index) const
{
    return *boolParameters[static_cast<size_t> (index)];
}

const juce::NormalisableRange<float>& PluginAudioParameterState::getFloatRange (int index) const
{
    return getFloatParameter (index).getNormalisableRange();
}

// JUCE keeps the default normalised, so it is converted back to a real value and snapped to a
// legal step. The cast calls getDefaultValue() through the base class, where it is public, and the
// clamp keeps the input within the 0 to 1 that the conversion expects.
float PluginAudioParameterState::getFloatParameterDefault (int index, float fallback) const
{
    if (! hasFloatParameter (index))
        return fallback;

    const auto& parameter = getFloatParameter (index);
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (std::clamp (static_cast<const juce::AudioProcessorParameter&> (parameter).getDefaultValue(), 0.0f, 1.0f)));
}

// A host index is entered in one map only, so the order of the lookups does not change the result.
// If the host list is float 7, int 2, float 9, hostToFloat holds 7, -1, 9 and hostToInt holds -1,
// 2; host index 1 then gives int 2.
PluginAudioParameterState::StoreParameter PluginAudioParameterState::mapHostIndex (int hostIndex) const noexcept
{
    if (const auto index = lookUp (hostToFloat, hostIndex); index >= 0)
        return { PLUGIN_PARAM_KIND_FLOAT, index };
    if (const auto index = lookUp (hostToInt, hostIndex); index >= 0)
        return { PLUGIN_PARAM_KIND_INT, index };
    if (const auto index = lookUp (hostToBool, hostIndex); index >= 0)
        return { PLUGIN_PARAM_KIND_BOOL, index };
    return {};
}

bool PluginAudioParameterState::isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept
{
    using Category = juce::AudioProcessorParameter::Category;
    // There is no default branch, so a compiler can warn when JUCE gains a category. A value that
    // matches none of the cases counts as no meter.
    switch (category)
    {
        case Category::inputMeter:
        case Category::outputMeter:
        case Category::compressorLimiterGainReductionMeter:
        case Category::expanderGateGainReductionMeter:
        case Category::analysisMeter:
        case Category::otherMeter:
            return true;
        case Category::genericParameter:
        case Category::inputGain:
        case Category::outputGain:
            break;
    }
    return false;
}

// Builds the range in two forms: JUCE's own where there is no interval or the interval does not
// divide 1 evenly, and otherwise one with custom snapping that avoids the error of multiplying a
// float interval such as 0.1.
juce::NormalisableRange<float> PluginAudioParameterState::createFloatRange (float minimum, float maximum, float interval,
                                                                           float skewCentre, bool symmetric)
{
    float skew = symmetric ? 0.5f : 1.0f;
    // An infinite skewCentre means that no centre is given. A finite one must lie strictly between
    // minimum and maximum for the logarithm to be usable, and it overrides symmetric. For 0 to 100
    // with centre 25, the skew is log 0.5 / log 0.25 = 0.5, which puts 25 at the middle of the
    // control.
    if (! std::isinf (skewCentre))
    {
        skew = std::log (0.5f) / std::log ((skewCentre - minimum) / (maximum - minimum));
        symmetric = false;
    }

    if (interval <= 0.0f)
        return { minimum, maximum, interval, skew, symmetric };

    // Number of steps per whole unit. An interval of 0.1 gives 10 and passes; 0.3 gives 3, but 0.3
    // * 3 is 0.9, and 5 rounds to 0, so both keep JUCE's snapping.
    const double steps = std::round (1.0 / static_cast<double> (interval));
    if (steps < 1.0 || std::abs (static_cast<double> (interval) * steps - 1.0) > 1e-6)
        return { minimum, maximum, interval, skew, symmetric };

    // The mapping itself is JUCE's; only the snapping is replaced.
    const juce::NormalisableRange<float> mapping { minimum, maximum, 0.0f, skew, symmetric };

    // The lambdas hold their own copy of the mapping, so they stay valid after this function
    // returns. They ignore the limits passed in, since the mapping already has them.
    auto fromNormalised = [mapping] (float, float, float proportion) { return mapping.convertFrom0to1 (proportion); };
    auto toNormalised = [mapping] (float, float, float value) { return mapping.convertTo0to1 (value); };
    auto snap = [interval, steps] (float start, float end, float value) {
        // Counts whole steps from the start, then divides once in double when the start lies on
        // the step grid. For start -12, interval 0.1 and value -11.66, step is 3, wholeStart is
        // -120 and the result is -117 / 10 = -11.7. A start off the grid, such as 0.05, uses step
        // * interval + start instead.
        const float step = std::floor ((value - start) / interval + 0.5f);
        const double scaledStart = static_cast<double> (start) * steps;
        const double wholeStart = std::round (scaledStart);
        const float snapped = std::abs (scaledStart - wholeStart) < 0.001
                                  ? static_cast<float> ((static_cast<double> (step) + wholeStart) / steps)
                                  : step * interval + start;
        // Written as negated comparisons so that NaN also ends up at the start, as do values below
        // it and ranges without extent.
        if (! (snapped > start) || ! (start < end))
            return start;
        return std::min (snapped, end);
    };

    juce::NormalisableRange<float> range { minimum, maximum, fromNormalised, toNormalised, snap };
    // The constructor taking functions leaves these fields at their defaults. They are filled in
    // for code that reads them; the conversions use the functions above, so the skew is not
    // applied twice.
    range.interval = interval;
    range.skew = skew;
    range.symmetricSkew = symmetric;
    return range;
}

// Parameters are added to the processor in the order of this walk, which therefore fixes their
// host indexes. Every call adds new parameters, so a second call on the same object would
// duplicate them.
void PluginAudioParameterState::registerParameters (PluginParams& store, PluginBuildKind build)
{
    ParameterDefinitions definitions;
    definitions.floatDefinition = [this, &store] (int index, float minimum, float maximum, float interval, bool automatable,
                                                  float skewCentre, bool symmetric) {
        registerFloatParameter (store, index, minimum, maximum, interval, automatable, skewCentre, symmetric);
    };
    definitions.intDefinition = [this, &store] (int index, int32_t minimum, int32_t maximum, bool automatable) {
        registerIntParameter (store, index, minimum, maximum, automatable);
    };
    definitions.boolDefinition = [this, &store] (int index, bool automatable) { registerBoolParameter (store, index, automatable); };
    definitions.visit (build);
}

// Sends the ranges of the given build to the store again and leaves the host's parameters as they
// are. It needs no instance, and it is limited by the store's counts, not by the sizes of the
// vectors here.
void PluginAudioParameterState::applyModeAndLatencyRanges (PluginParams& store, PluginBuildKind build)
{
    ParameterDefinitions definitions;
    definitions.floatDefinition = [&store] (int index, float minimum, float maximum, float interval, bool, float, bool) {
        setStoreFloatRange (store, index, minimum, maximum, interval);
    };
    definitions.intDefinition = [&store] (int index, int32_t minimum, int32_t maximum, bool) {
        setStoreIntRange (store, index, minimum, maximum);
    };
    definitions.boolDefinition = [&store] (int index, bool) { setStoreBoolRange (store, index); };
    definitions.visit (build);
}

// Puts swapped limits in order and passes an interval that is negative or NaN as 0. Indexes the
// store does not have are ignored.
void PluginAudioParameterState::setStoreFloatRange (PluginParams& store, int index, float minimum, float maximum, float interval)
{
    if (index >= 0 && index < PluginParameterState::floatCount)
        store.setFloatRange (index, std::min (minimum, maximum), std::max (minimum, maximum), interval > 0.0f ? interval : 0.0f);
}

void PluginAudioParameterState::setStoreIntRange (PluginParams& store, int index, int32_t minimum, int32_t maximum)
{
    if (index >= 0 && index < PluginParameterState::intCount)
        store.setIntRange (index, std::min (minimum, maximum), std::max (minimum, maximum));
}

void PluginAudioParameterState::setStoreBoolRange (PluginParams& store, int index)
{
    if (index >= 0 && index < PluginParameterState::boolCount)
        store.setBoolRange (index, false, true);
}

// The processor takes ownership of the parameter, which must therefore be allocated with new and
// not be deleted here.
void PluginAudioParameterState::addHostParameter (juce::RangedAudioParameter* parameter, std::vector<int32_t>& hostMap, int index)
{
    processor.addParameter (parameter);
    parameter->addListener (this);

    // The index is known only after addParameter(). The map grows with -1, which marks the host
    // positions in between as belonging to other kinds.
    const auto hostIndex = static_cast<size_t> (parameter->getParameterIndex());
    if (hostMap.size() <= hostIndex)
        hostMap.resize (hostIndex + 1, -1);
    hostMap[hostIndex] = index;
}

void PluginAudioParameterState::registerFloatParameter (PluginParams& store, int index, float minimum, float maximum,
                                                        float interval, bool automatable, float skewCentre, bool symmetric)
{
    // A definition beyond the size given to the constructor gets neither a host parameter nor a
    // store range.
    if (index < 0 || static_cast<size_t> (index) >= floatParameters.size())
        return;

    // The store receives its range before its value is read below as the parameter's default.
    setStoreFloatRange (store, index, minimum, maximum, interval);

    // A parameter without an info entry counts as generic and not as meta.
    const auto* info = findFloatParameterInfo (index);
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withAutomatable (automatable)
                          .withMeta (info != nullptr && info->meta)
                          .withCategory (info != nullptr ? static_cast<juce::AudioProcessorParameter::Category> (info->category)
                                                         : juce::AudioProcessorParameter::genericParameter);

    // Whatever the store holds now becomes the default that the host sees and
    // getFloatParameterDefault() later reports, so registration should happen while the store
    // still has its initial values.
    auto* parameter = new PluginFloatParameter (makeParameterId (getFloatParameterId (index)),
                                                juce::String::fromUTF8 (getFloatParameterName (index)),
                                                createFloatRange (minimum, maximum, interval, skewCentre, symmetric),
                                                store.getFloat (index), attributes);
    floatParameters[static_cast<size_t> (index)] = parameter;
    addHostParameter (parameter, hostToFloat, index);
}

// Same sequence as for floats: store range, attributes, creation with the store's current value,
// then the host. JUCE's integer parameter does its own snapping to whole numbers, so no custom
// range is built, and no category is set.
void PluginAudioParameterState::registerIntParameter (PluginParams& store, int index, int32_t minimum, int32_t maximum,
                                                      bool automatable)
{
    if (index < 0 || static_cast<size_t> (index) >= intParameters.size())
        return;

    setStoreIntRange (store, index, minimum, maximum);

    const auto* info = findIntParameterInfo (index);
    auto attributes = juce::AudioParameterIntAttributes().withAutomatable (automatable).withMeta (info != nullptr && info->meta);

    auto* parameter = new juce::AudioParameterInt (makeParameterId (getIntParameterId (index)),
                                                   juce::String::fromUTF8 (getIntParameterName (index)), minimum, maximum,
                                                   store.getInt (index), attributes);
    // A plain pointer for lookups; it becomes invalid once the processor deletes its parameters.
    intParameters[static_cast<size_t> (index)] = parameter;
    addHostParameter (parameter, hostToInt, index);
}

// Follows the same sequence; the range needs no arguments because a switch always spans false to
// true.
void PluginAudioParameterState::registerBoolParameter (PluginParams& store, int index, bool automatable)
{
    if (index < 0 || static_cast<size_t> (index) >= boolParameters.size())
        return;

    setStoreBoolRange (store, index);

    const auto* info = findBoolParameterInfo (index);
    auto attributes = juce::AudioParameterBoolAttributes().withAutomatable (automatable).withMeta (info != nullptr && info->meta);

    auto* parameter = new juce::AudioParameterBool (makeParameterId (getBoolParameterId (index)),
                                                    juce::String::fromUTF8 (getBoolParameterName (index)), store.getBool (index),
                                                    attributes);
    boolParameters[static_cast<size_t> (index)] = parameter;
    // Each kind passes its own map here; with the wrong one, mapHostIndex() would report host
    // changes under another kind.
    addHostParameter (parameter, hostToBool, index);
}

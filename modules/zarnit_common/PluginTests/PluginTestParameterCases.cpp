/*
 * Checks that a reset of the parameter store restores what it should and spares what it is told to
 * spare. The exclusion case works on a bare store with two float parameters, while the coverage
 * case takes the store of a whole processor and walks its registered float, int and bool
 * parameters. For each of them it first compares ranges and clamping, then moves the value off its
 * default. A listener attached only after that records which parameters the next reset reports,
 * and a dirtied parameter without a report fails the case.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParams.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Both parameters must accept a step of 1 from their reset value without clamping or snapping,
// because the exclusion case later compares the moved value exactly.
constexpr int sourceRIndex = 50;
constexpr int sourceGIndex = 51;

bool approximatelyEqual (float a, float b)
{
    // The equality test comes first because two equal infinities subtract to NaN, which would fail
    // the tolerance test.
    return a == b || std::abs (a - b) < 0.001f;
}

// Which parameters a reset reported as changed.
struct ResetCoverageListener final : PluginParamsListener
{
    // Zero-initialised, so an entry stays false until a callback arrives for that index.
    bool floats[PluginParams::floatCount] {};
    bool ints[PluginParams::intCount] {};
    bool bools[PluginParams::boolCount] {};

    void floatParameterChanged (int index, float, float, uint8_t) override
    {
        if (index >= 0 && index < PluginParams::floatCount)
            floats[index] = true;
    }

    void intParameterChanged (int index, int32_t, int32_t, uint8_t) override
    {
        if (index >= 0 && index < PluginParams::intCount)
            ints[index] = true;
    }

    void boolParameterChanged (int index, bool, bool, uint8_t) override
    {
        if (index >= 0 && index < PluginParams::boolCount)
            bools[index] = true;
    }
};

// Keeps the listener registered for exactly one scope, also when the scope is left by an
// exception. Store and listener are held by reference and must both outlive this object.
struct ScopedListener
{
    ScopedListener (PluginParams& s, PluginParamsListener& l) : store (s), listener (l) { store.addListener (&listener); }
    ~ScopedListener() { store.removeListener (&listener); }

    PluginParams& store;
    PluginParamsListener& listener;
};

// The lookup result is dereferenced unchecked, so these three helpers need an index that has an
// info entry.
std::string floatId (int index) { return findFloatParameterInfo (index)->id; }
std::string intId (int index) { return findIntParameterInfo (index)->id; }
std::string boolId (int index) { return findBoolParameterInfo (index)->id; }

// Puts each entry on its own indented line after the message text; an empty list adds nothing.
std::string listText (const std::vector<std::string>& entries)
{
    std::string text;
    for (const auto& entry : entries)
        text += "\n  " + entry;
    return text;
}
}

void PluginTest::runParameterResetExclusionsTest()
{
    PluginParams store;
    // Starting from a reset makes the values read next the ones that a later reset has to bring
    // back.
    store.resetParams (true, true, 1, nullptr);

    const float a = store.getFloat (sourceRIndex);
    const float b = store.getFloat (sourceGIndex);
    // Steps down from a positive value and up from zero or below: 5 becomes 4, 0 becomes 1.
    const float movedA = a > 0.0f ? a - 1.0f : a + 1.0f;
    store.setFloat (sourceRIndex, movedA, 0);
    store.setFloat (sourceGIndex, b > 0.0f ? b - 1.0f : b + 1.0f, 0);

    // The kind is tested along with the index because floats, ints and bools are numbered
    // separately, so index 50 alone would not identify one parameter.
    store.resetParams (true, false, 1, [] (int kind, int index) { return kind == PLUGIN_PARAM_KIND_FLOAT && index == sourceRIndex; });

    require (store.getFloat (sourceRIndex) == movedA, "expected reset exclusions to preserve excluded parameters");
    require (store.getFloat (sourceGIndex) == b, "expected reset exclusions not to suppress other parameters");
}

void PluginTest::runParameterResetCoverageTest()
{
    PluginAudioProcessor processor;
    auto& store = processor.getParameterStore();
    store.resetParameters (true, true, 1);

    bool floatDirty[PluginParams::floatCount] {}, intDirty[PluginParams::intCount] {}, boolDirty[PluginParams::boolCount] {};
    std::vector<std::string> couldNotDirty;
    int dirtied = 0;

    for (int i = 0; i < PluginParams::floatCount; ++i)
    {
        // An index may exist in the store without being registered by this processor; such gaps
        // are skipped in all three loops.
        if (! processor.hasFloatParameter (i))
            continue;
        // The value right after the reset serves as the default that the dirtying step must move
        // away from.
        const float d = store.getFloat (i);
        const auto& range = processor.getFloatParameter (i).getNormalisableRange();
        float minimum = 0, maximum = 0, interval = 0;
        require (store.getFloatRange (i, minimum, maximum, interval), "expected mirrored float range for " + floatId (i));
        require (approximatelyEqual (minimum, range.start) && approximatelyEqual (maximum, range.end)
                     && approximatelyEqual (interval, range.interval),
                 "expected matching float range for " + floatId (i));

        // An unbounded range has no usable span, and an empty one has no second value to move to,
        // so neither can be probed.
        if (! std::isfinite (minimum) || ! std::isfinite (maximum) || minimum >= maximum)
            continue;
        const float span = maximum - minimum;
        // Goes a full span outside the range: for 0 to 10 it sets -10 here and 20 below.
        store.setFloat (i, minimum - span, 1);
        require (approximatelyEqual (store.getFloat (i), range.snapToLegalValue (minimum)), "expected lower float clamping for " + floatId (i));
        store.setFloat (i, maximum + span, 1);
        // The limit is snapped before comparing because it need not lie on the interval grid: with
        // 0 to 1 in steps of 0.3, a value of 1 snaps to 0.9.
        require (approximatelyEqual (store.getFloat (i), range.snapToLegalValue (maximum)), "expected upper float clamping for " + floatId (i));
        // Picks the end that differs from the default: in 0 to 10, a default of 0 moves to 10 and
        // any other default moves to 0.
        store.setFloat (i, approximatelyEqual (minimum, d) ? maximum : minimum, 1);
        // A value still within tolerance of its default could not show a reset. It is collected
        // rather than failed at once, so the message can name all such parameters together.
        if (approximatelyEqual (store.getFloat (i), d))
            couldNotDirty.push_back ("float " + floatId (i));
        else
        {
            floatDirty[i] = true;
            ++dirtied;
        }
    }

    for (int j = 0; j < PluginParams::intCount; ++j)
    {
        if (! processor.hasIntParameter (j))
            continue;
        const int32_t d = store.getInt (j);
        const auto range = processor.getIntParameter (j).getRange();
        int32_t minimum = 0, maximum = 0;
        require (store.getIntRange (j, minimum, maximum), "expected mirrored int range for " + intId (j));
        require (minimum == range.getStart() && maximum == range.getEnd(), "expected matching int range for " + intId (j));

        if (minimum >= maximum)
            continue;
        // At the lowest int32_t, minimum - 1 would overflow, so the probe is left out there; the
        // upper end is guarded in the same way.
        if (minimum > std::numeric_limits<int32_t>::min())
        {
            store.setInt (j, minimum - 1, 1);
            require (store.getInt (j) == minimum, "expected lower int clamping for " + intId (j));
        }
        if (maximum < std::numeric_limits<int32_t>::max())
        {
            store.setInt (j, maximum + 1, 1);
            require (store.getInt (j) == maximum, "expected upper int clamping for " + intId (j));
        }
        store.setInt (j, d == minimum ? maximum : minimum, 1);
        if (store.getInt (j) == d)
            couldNotDirty.push_back ("int " + intId (j));
        else
        {
            intDirty[j] = true;
            ++dirtied;
        }
    }

    for (int k = 0; k < PluginParams::boolCount; ++k)
    {
        if (! processor.hasBoolParameter (k))
            continue;
        const bool d = store.getBool (k);
        bool low = false, high = false;
        require (store.getBoolRange (k, low, high), "expected mirrored bool range for " + boolId (k));
        require (! low && high, "expected standard bool range for " + boolId (k));

        // With both ends set to true, the only legal value is true, so writing false must read
        // back as true.
        store.setBoolRange (k, true, true);
        store.setBool (k, false, 1);
        require (store.getBool (k), "expected bool clamping for " + boolId (k));
        // The normal range has to return before the flip, or a default of true could not be
        // changed to false.
        store.setBoolRange (k, false, true);
        store.setBool (k, ! d, 1);
        if (store.getBool (k) == d)
            couldNotDirty.push_back ("bool " + boolId (k));
        else
        {
            boolDirty[k] = true;
            ++dirtied;
        }
    }

    // With nothing dirtied, the comparison after the reset would have nothing to check and would
    // pass.
    require (dirtied >= 1, "expected at least one registered parameter to be dirtied");
    require (couldNotDirty.empty(), "reset coverage test could not dirty " + std::to_string (couldNotDirty.size())
                                        + " registered parameter(s):" + listText (couldNotDirty));

    ResetCoverageListener listener;
    {
        // Attached only now, so the changes made while dirtying do not count as reset reports.
        const ScopedListener attached (store, listener);
        store.resetParameters (true, true, 1);
    }

    // Only dirtied parameters are expected to report; a callback for any other index is ignored.
    std::vector<std::string> notReset;
    for (int i = 0; i < PluginParams::floatCount; ++i)
        if (floatDirty[i] && ! listener.floats[i])
            notReset.push_back ("float " + floatId (i));
    for (int j = 0; j < PluginParams::intCount; ++j)
        if (intDirty[j] && ! listener.ints[j])
            notReset.push_back ("int " + intId (j));
    for (int k = 0; k < PluginParams::boolCount; ++k)
        if (boolDirty[k] && ! listener.bools[k])
            notReset.push_back ("bool " + boolId (k));

    require (notReset.empty(), "resetParams did not reset " + std::to_string (notReset.size())
                                   + " dirty registered parameter(s):" + listText (notReset));
}

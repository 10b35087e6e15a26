/*
 * Checks which parameters a reset writes, in what order, and what listeners hear about it. Most
 * tests first fill a PluginParams store with values that differ from the defaults, so each write
 * by the reset shows up as a changed value or a notification. ChangeLog is registered only around
 * the reset, which keeps the set-up writes out of the record. The expected defaults and reset
 * groups come from the parameter catalogue, except where one test spells out chosen values.
 */
#include "zarnit_common/params/PluginParams.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace
{
// One notification as a listener received it. An index is unique only within its kind, so both are
// needed to identify a parameter.
struct Change
{
    int kind;
    int index;
    uint8_t flags;
};

// Appends notifications in arrival order, which makes a position in the vector usable as a time
// stamp. The values passed along are ignored; tests that care about values read the store.
struct ChangeLog : PluginParamsListener
{
    void floatParameterChanged (int index, float, float, uint8_t flags) override { changes.push_back ({ PLUGIN_PARAM_KIND_FLOAT, index, flags }); }
    void intParameterChanged (int index, int32_t, int32_t, uint8_t flags) override { changes.push_back ({ PLUGIN_PARAM_KIND_INT, index, flags }); }
    void boolParameterChanged (int index, bool, bool, uint8_t flags) override { changes.push_back ({ PLUGIN_PARAM_KIND_BOOL, index, flags }); }

    bool contains (int kind, int index) const
    {
        for (const auto& c : changes)
            if (c.kind == kind && c.index == index)
                return true;
        return false;
    }

    // Gives the place of the first matching notification, or -1 if there was none.
    int position (int kind, int index) const
    {
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].kind == kind && changes[i].index == index)
                return (int) i;
        return -1;
    }

    std::vector<Change> changes;
};

// A value that no default equals, so that every slot the reset writes visibly changes.
constexpr float floatSentinel = 12345.5f;
constexpr int32_t intSentinel = 777;

// The store has to keep 12345.5 and 777 exactly as set, without clamping them to a parameter's
// range, because the group test later expects them back from slots that were not reset.
void fillWithSentinels (PluginParams& store)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        store.setFloat (i, floatSentinel);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        store.setInt (i, intSentinel);
    // A bool has no third value to serve as a sentinel, so each one is set to the opposite of its
    // own default.
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        store.setBool (i, ! getBoolParameterDefault (i));
}

// One combination of the two reset switches; the text names it in failure messages.
struct GroupCase
{
    const char* what;
    bool resetMain, resetBlockSize;
};

// GoogleTest finds this function by argument lookup and uses it to print the parameter, so it must
// stay in the same namespace as GroupCase.
void PrintTo (const GroupCase& c, std::ostream* os) { *os << c.what; }

class PluginParamsResetGroups : public ::testing::TestWithParam<GroupCase> {};

// Every slot of a reset group ends at its catalogue default, every other slot keeps its value.
TEST_P (PluginParamsResetGroups, WritesExactlyTheSlotsOfTheChosenGroups)
{
    const auto& c = GetParam();
    PluginParams store;
    fillWithSentinels (store);
    // The null predicate protects nothing, so only the two switches decide what is written.
    store.resetParams (c.resetMain, c.resetBlockSize, 1, nullptr);

    // A slot that belongs to neither group gives false whatever the switches are, so it must keep
    // its sentinel even when both groups are reset.
    const auto isReset = [&c] (PluginParameterResetGroup group)
    {
        return (group == PLUGIN_PARAM_RESET_MAIN && c.resetMain) || (group == PLUGIN_PARAM_RESET_BLOCK_SIZE && c.resetBlockSize);
    };

    // With "block size only", a float of the main group must still read 12345.5 while one of the
    // block-size group reads its catalogue default. Every index needs a catalogue entry, as the
    // pointer is used unchecked.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto* info = findFloatParameterInfo (i);
        EXPECT_EQ (store.getFloat (i), isReset (info->resetGroup) ? info->defaultValue : floatSentinel) << c.what << ": float " << i;
    }
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto* info = findIntParameterInfo (i);
        EXPECT_EQ (store.getInt (i), isReset (info->resetGroup) ? info->defaultValue : intSentinel) << c.what << ": int " << i;
    }
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        const auto* info = findBoolParameterInfo (i);
        // Taken from the same function that fillWithSentinels inverted, so an untouched slot is
        // exactly the opposite of this value.
        const bool defaultValue = getBoolParameterDefault (i);
        EXPECT_EQ (store.getBool (i), isReset (info->resetGroup) ? defaultValue : ! defaultValue) << c.what << ": bool " << i;
    }
}

// Test names may not contain spaces, so the suffix is built from the case number, giving Case0 to
// Case3, and the readable text stays in the messages.
INSTANTIATE_TEST_SUITE_P (Cases, PluginParamsResetGroups,
                          ::testing::Values (GroupCase { "both groups", true, true },
                                             GroupCase { "block size only", false, true },
                                             GroupCase { "main only", true, false },
                                             GroupCase { "neither", false, false }),
                          [] (const auto& info) { return "Case" + std::to_string (info.index); });

// Spells out literal numbers, unlike the group test, which reads its expectations from the
// catalogue and would follow a mistaken edit there.
TEST (PluginParamsReset, ConstructedStoreGetsTheDocumentedDefaults)
{
    PluginParams store;
    store.resetParams (true, true, 1, nullptr);

    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH), 44100.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS), 150.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS), 100.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS), 3000.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_BUCKET_COUNT), -1.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), -16.0f);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G), 130.0f);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 2);
    EXPECT_TRUE (store.getBool (PLUGIN_PARAM_BOOL_DELAY_COMPENSATION));
    // Not the standalone program: the host's tempo is used.
    EXPECT_TRUE (store.getBool (PLUGIN_PARAM_BOOL_HOST_BPM));
    // Never reset: a fresh store's zero stays.
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN), 0.0f);
}

// The order of writes matters to listeners, so this test fixes the ends of the sequence and the
// joins between its three parts.
TEST (PluginParamsReset, RunsFirstPartThenBlockSizeThenSecondPartWithTheCallersFlags)
{
    PluginParams store;
    // Any slot already at its default would be left out of the log, and the position sums below
    // would no longer add up.
    fillWithSentinels (store);
    ChangeLog log;
    store.addListener (&log);
    // The flags value 5 differs from the 0 and 1 used in the other tests, so a reset that passed
    // on a fixed flag instead of the caller's would show.
    store.resetParams (true, true, 5, nullptr);
    // The log is declared after the store and so is destroyed first; unregistering it here keeps
    // the store from holding a listener that no longer exists.
    store.removeListener (&log);

    // Must stop the test on failure, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE (log.changes.empty());
    EXPECT_EQ (log.changes.front().kind, PLUGIN_PARAM_KIND_FLOAT);
    EXPECT_EQ (log.changes.front().index, PLUGIN_PARAM_FLOAT_ATTACK);
    EXPECT_EQ (log.changes.back().kind, PLUGIN_PARAM_KIND_BOOL);
    EXPECT_EQ (log.changes.back().index, PLUGIN_PARAM_BOOL_ANALYZE_ALL);

    // The last step of the first part, the block-size group, the first step of the second part.
    const int endOfFirstPart = log.position (PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE);
    const int blockSize = log.position (PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE);
    const int blockSizeUnits = log.position (PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
    const int startOfSecondPart = log.position (PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH);
    // The block-size group takes five places in a row. If the first part ended at position 40,
    // block size would be at 41, its units at 45, and the second part would start at 46. A new
    // member of that group changes the 4.
    EXPECT_EQ (blockSize, endOfFirstPart + 1);
    EXPECT_EQ (blockSizeUnits, blockSize + 4);
    EXPECT_EQ (startOfSecondPart, blockSizeUnits + 1);

    // Times reach the listeners before their unit selectors.
    EXPECT_LT (log.position (PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_ATTACK_MS), log.position (PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_ATTACK_UNITS));
    EXPECT_LT (log.position (PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN), log.position (PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS));

    for (const auto& change : log.changes)
        EXPECT_EQ (change.flags, 5);
}

// Starts from a store already at its defaults and moves just two parameters away, so a second
// reset has exactly two changes to report.
TEST (PluginParamsReset, ParametersAlreadyAtTheirDefaultAreNotAnnounced)
{
    PluginParams store;
    store.resetParams (true, true, 1, nullptr);
    store.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, 3.0f);
    store.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 3);

    ChangeLog log;
    store.addListener (&log);
    // This entry point takes the two switches and the flags but no predicate.
    store.resetParameters (true, true, 0);
    store.removeListener (&log);

    // Together with the two checks below, a size of two proves that each parameter is announced
    // once and nothing else is.
    ASSERT_EQ (log.changes.size(), 2u);
    EXPECT_TRUE (log.contains (PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R));
    EXPECT_TRUE (log.contains (PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_ATTACK_UNITS));
}

// The predicate is asked by kind and index, and true means the reset leaves that parameter alone.
// Each row supplies a predicate and one parameter whose notification, or lack of one, shows the
// effect.
TEST (PluginParamsReset, KeepPredicateProtectsChosenParameters)
{
    struct Row
    {
        const char* what;
        PluginParamKeepPredicate keep;
        int kind, index;
        bool kept;
    };
    // The second and third rows guard against keeping too much: a neighbouring index must still
    // reset, and a predicate for float 1 must not protect a bool. The last two rows keep a whole
    // kind.
    const Row rows[] = {
        { "the protected colour", [] (int kind, int index) { return kind == PLUGIN_PARAM_KIND_FLOAT && index == PLUGIN_PARAM_FLOAT_SOURCE_R; },
          PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_R, true },
        { "its neighbour", [] (int kind, int index) { return kind == PLUGIN_PARAM_KIND_FLOAT && index == PLUGIN_PARAM_FLOAT_SOURCE_R; },
          PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_SOURCE_G, false },
        { "the same index of another kind", [] (int kind, int index) { return kind == PLUGIN_PARAM_KIND_FLOAT && index == 1; },
          PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_BYPASS, false },
        { "every int", [] (int kind, int) { return kind == PLUGIN_PARAM_KIND_INT; },
          PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, true },
        { "every bool", [] (int kind, int) { return kind == PLUGIN_PARAM_KIND_BOOL; },
          PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_HOST_BPM, true },
    };

    for (const auto& row : rows)
    {
        // A new store for each row, since one already reset by the previous row would have hardly
        // anything left to announce.
        PluginParams store;
        fillWithSentinels (store);
        ChangeLog log;
        store.addListener (&log);
        store.resetParams (true, true, 0, row.keep);
        store.removeListener (&log);

        EXPECT_EQ (log.contains (row.kind, row.index), ! row.kept) << row.what;
        // No predicate here covers all three kinds, so something must still be reset. Without this
        // check, a reset that did nothing would pass the rows that expect a kept parameter.
        EXPECT_FALSE (log.changes.empty()) << row.what;
    }
}
} // namespace

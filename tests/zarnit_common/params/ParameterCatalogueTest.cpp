/*
 * Pins the parameter catalogue against tables written out by hand: IDs, constants, texts, ranges,
 * defaults, host order and the subset each build publishes. Most tests either look slots up by
 * index or let ParameterDefinitions::visit call the recorder, which stores every definition in the
 * order it arrives. The catalogue has 207 float, 75 int and 87 bool slots, and a slot is named by
 * its kind and index together, since each kind counts from 0. A host position of 0 marks a slot
 * that no host sees. One fixture changes a process-wide JUCE hook to switch the build kind and
 * puts it back afterwards.
 */
#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_common/params/PluginParameterTexts.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Left unscoped on purpose of use: the values convert to int, so a kind can go into the pair<int,
// int> sets below and be printed in failure messages.
enum Kind
{
    F,
    I,
    B
};

// Names one slot. The defaulted comparison lets EXPECT_EQ compare whole vectors, and so the order,
// in one step.
struct Definition
{
    Kind kind;
    int index;
    bool operator== (const Definition&) const = default;
};

// The host's parameter order as published by the plug-ins, written out independently of the
// catalogue's host-position column.
std::vector<Definition> pluginRegistrationOrder()
{
    // Neither the kinds nor the indices are sorted: 37 ints come first, then 108 floats and 38
    // bools, and int 46 closes the list as number 184. The order inside each list counts, because
    // the tests below turn each place into a host position.
    std::vector<Definition> order;
    for (int i : { 0, 2, 3, 13, 21, 22, 23, 25, 24, 38, 39, 12, 5, 6, 4, 29, 30, 7, 8, 18, 19, 20, 26, 65, 66, 67, 47, 48, 49,
                   64, 68, 70, 16, 50, 51, 52, 53 })
        order.push_back ({ I, i });
    for (int i : { 12,  13,  14,  15,  16,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  90,  69,  70,  71,  91,
                   92,  93,  94,  95,  96,  89,  8,   0,   1,   2,   3,   62,  63,  97,  64,  65,  66,  67,  23,  24,  25,  26,
                   27,  28,  41,  46,  47,  48,  49,  9,   10,  11,  17,  18,  19,  20,  21,  22,  40,  42,  43,  44,  45,  139,
                   141, 140, 142, 29,  30,  33,  34,  102, 103, 191, 148, 149, 150, 199, 200, 151, 152, 153, 154, 192, 193, 194,
                   195, 197, 101, 31,  32,  35,  36,  72,  73,  74,  75,  84,  155, 156, 157, 158, 159, 160, 161, 196 })
        order.push_back ({ F, i });
    for (int i : { 3, 67, 7, 15, 16, 33, 2, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30, 35, 36, 20, 10, 83, 60, 9, 85, 21, 40, 41, 86,
                   63, 4, 5, 6, 1, 68, 69, 70, 82 })
        order.push_back ({ B, i });
    order.push_back ({ I, 46 });
    return order;
}

// What one visit delivered. order mixes the kinds in the sequence of the calls, while the other
// vectors hold the arguments of each kind in the order of the callback's parameters.
struct Visited
{
    std::vector<Definition> order;
    std::vector<std::tuple<int, float, float, float, bool, float, bool>> floats;
    std::vector<std::tuple<int, int32_t, int32_t, bool>> ints;
    std::vector<std::pair<int, bool>> bools;
};

// The callbacks hold a reference to visited, so it must outlive the returned object. Each call
// adds to order and to the vector of its kind, which keeps the sizes of the three vectors adding
// up to that of order.
ParameterDefinitions recorder (Visited& visited)
{
    ParameterDefinitions definitions;
    definitions.floatDefinition = [&] (int index, float minimum, float maximum, float interval, bool automatable, float centre, bool symmetric) {
        visited.order.push_back ({ F, index });
        visited.floats.emplace_back (index, minimum, maximum, interval, automatable, centre, symmetric);
    };
    definitions.intDefinition = [&] (int index, int32_t minimum, int32_t maximum, bool automatable) {
        visited.order.push_back ({ I, index });
        visited.ints.emplace_back (index, minimum, maximum, automatable);
    };
    definitions.boolDefinition = [&] (int index, bool automatable) {
        visited.order.push_back ({ B, index });
        visited.bools.emplace_back (index, automatable);
    };
    return definitions;
}

// Visits for a build given explicitly, so the result does not depend on the process being a
// plug-in or the standalone program. The recorder is gone at the end of its statement, before
// visited is returned.
Visited visitIn (PluginBuildKind build)
{
    Visited visited;
    recorder (visited).visit (build);
    return visited;
}

// The index must exist, because the lookups return null outside their range and the result is
// dereferenced. The final -1 can match no position, as real ones start at 1 and 0 means
// unpublished.
int hostPositionOf (Definition d)
{
    switch (d.kind)
    {
        case F: return findFloatParameterInfo (d.index)->hostPosition;
        case I: return findIntParameterInfo (d.index)->hostPosition;
        case B: return findBoolParameterInfo (d.index)->hostPosition;
    }
    return -1;
}

// Collects the IDs as floats, ints, then bools, 207 + 75 + 87 = 369 in all, going by the index and
// not by the host order.
std::vector<std::string> allIds()
{
    std::vector<std::string> ids;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        ids.emplace_back (getFloatParameterId (i));
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        ids.emplace_back (getIntParameterId (i));
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        ids.emplace_back (getBoolParameterId (i));
    return ids;
}

// The naming rule of the enumerations, implemented on its own: the words of the ID without its
// version suffix, upper case, joined by underscores; a predecessor gets _V1, the middle one of
// three _V2.
std::string expectedConstant (const char* prefix, const std::string& id, const std::set<std::string>& ids)
{
    std::string base = id;
    int version = 1;
    // Only a trailing V2 or V3 counts as a version; any other ID is version 1. The length check
    // keeps at least one character of the base. For example, lookaheadMsV2 becomes lookaheadMs
    // with version 2.
    if (base.size() > 2 && base[base.size() - 2] == 'V' && (base.back() == '2' || base.back() == '3'))
    {
        version = base.back() - '0';
        base.resize (base.size() - 2);
    }
    std::string name = prefix;
    for (size_t i = 0; i < base.size(); ++i)
    {
        // The cctype functions accept only values of unsigned char or EOF, so a plain char, which
        // may be negative, is converted first.
        const auto c = static_cast<unsigned char> (base[i]);
        // No edge before the first character, because the prefix already ends in an underscore.
        // After that a word starts at a capital following a small letter, at the last capital of a
        // run when a small letter follows, or where letters and digits meet. EQWeight splits at
        // the W, whose neighbours are Q and e, and gives EQ_WEIGHT.
        if (i > 0)
        {
            const auto previous = static_cast<unsigned char> (base[i - 1]);
            const bool nextIsLower = i + 1 < base.size() && std::islower (static_cast<unsigned char> (base[i + 1]));
            const bool camel = std::isupper (c) && std::islower (previous);
            const bool acronymEnds = std::isupper (c) && std::isupper (previous) && nextIsLower;
            // isdigit may return any non-zero value for a digit, so both results are reduced to
            // bool before they are compared.
            const bool digitEdge = (std::isdigit (c) != 0) != (std::isdigit (previous) != 0);
            if (camel || acronymEnds || digitEdge)
                name += '_';
        }
        name += static_cast<char> (std::toupper (c));
    }
    // The suffix depends on a successor being present. lookaheadMs gets _V1 because lookaheadMsV2
    // exists, whereas lookaheadMsV2 stays bare unless there is a lookaheadMsV3. Adding a new
    // version to the catalogue therefore renames the constant of the one before it.
    if (ids.count (base + "V" + std::to_string (version + 1)) != 0)
        name += "_V" + std::to_string (version);
    return name;
}

// Makes the process look like the standalone program by setting JUCE's static createInstance
// pointer. TearDown clears it even when an assertion has failed; otherwise later tests in the same
// process would run as standalone and see other defaults and counts.
class StandaloneHook : public ::testing::Test
{
protected:
    void TearDown() override { juce::JUCEApplicationBase::createInstance = nullptr; }
    static void pretendStandalone()
    {
        // Returns no application, since the build kind follows from a factory being installed and
        // not from what it makes.
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    }
};
} // namespace

TEST (ParameterCatalogue, IdsAreUniqueAcrossAllKinds)
{
    const auto ids = allIds();
    // The set drops duplicates, so equal sizes prove that no ID occurs twice. This has to hold
    // across the kinds, because the saved state keeps every host parameter as an attribute of one
    // XML element, where equal names would collide.
    EXPECT_EQ (ids.size(), 369u);
    EXPECT_EQ (std::set<std::string> (ids.begin(), ids.end()).size(), 369u);
}

TEST (ParameterCatalogue, EnumerationConstantsFollowTheIds)
{
    const auto list = allIds();
    const std::set<std::string> ids (list.begin(), list.end());
    struct Row
    {
        const char* prefix;
        const char* constant;
        int value;
        int index;
        const char* id;
    };
    std::vector<Row> rows;
// Each macro turns one catalogue row into a Row. #constant keeps the name as text, while the bare
// argument after it gives the enumerator's value, so both can be compared with the index and the
// ID of the same row. The remaining columns are swallowed by the ellipsis.
#define PLUGIN_PARAM_FLOAT(index, constant, id, ...) rows.push_back ({ "PLUGIN_PARAM_FLOAT_", #constant, constant, index, id });
#define PLUGIN_PARAM_INT(index, constant, id, ...) rows.push_back ({ "PLUGIN_PARAM_INT_", #constant, constant, index, id });
#define PLUGIN_PARAM_BOOL(index, constant, id, ...) rows.push_back ({ "PLUGIN_PARAM_BOOL_", #constant, constant, index, id });
#include "zarnit_common/params/PluginParameterCatalogue.inc"
#undef PLUGIN_PARAM_FLOAT
#undef PLUGIN_PARAM_INT
#undef PLUGIN_PARAM_BOOL
    // Guards the loop below: if a kind of row were not expanded, its constants would go unchecked
    // without any failure.
    ASSERT_EQ (rows.size(), 369u);
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.value, row.index) << row.constant;
        EXPECT_EQ (row.constant, expectedConstant (row.prefix, row.id, ids)) << row.id;
    }
    // Fixed by name elsewhere in the system.
    EXPECT_EQ (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 39);
    EXPECT_EQ (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, 38);
    EXPECT_EQ (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 197);
    EXPECT_EQ (PLUGIN_PARAM_INT_COMPENSATION_MODE, 70);
    EXPECT_EQ (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, 86);
    EXPECT_EQ (PLUGIN_PARAM_INT_FFT_SCALE_TYPE, 33);
    // The middle one of three versions: TRUE_GAIN keeps its _V2 because a third version follows
    // it.
    EXPECT_EQ (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, 78);
}

TEST (ParameterCatalogue, LookupsAnswerOutOfRangeIndicesWithTheirFallbacks)
{
    struct Case
    {
        const char* what;
        const char* actual;
        // A std::string on this side makes EXPECT_EQ compare the characters and not two pointers.
        std::string expected;
    };
    // Just past the end and below zero are treated alike. The fallbacks differ by kind, though:
    // int and bool descriptions repeat that of slot 0, while float labels and descriptions become
    // empty.
    const Case cases[] = {
        { "float id 207", getFloatParameterId (207), "blockSize" },
        { "float id -1", getFloatParameterId (-1), "blockSize" },
        { "float name 207", getFloatParameterName (207), "Blocksize (samples)" },
        { "float label 207", getFloatParameterLabel (207), "" },
        { "float description 207", getFloatParameterDescription (207), "" },
        { "int id 75", getIntParameterId (75), "blockSizeUnits" },
        { "int name -1", getIntParameterName (-1), "Blocksize Units" },
        { "int description 75", getIntParameterDescription (75), getIntParameterDescription (0) },
        { "bool id 87", getBoolParameterId (87), "sidechain" },
        { "bool name -5", getBoolParameterName (-5), "Sidechain" },
        { "bool label 87", getBoolParameterLabel (87), "Sidechain" },
        { "bool description 87", getBoolParameterDescription (87), getBoolParameterDescription (0) },
    };
    for (const auto& c : cases)
    {
        // Comparing a null pointer with a std::string is undefined, so the test stops here before
        // the next line could do it.
        ASSERT_NE (c.actual, nullptr) << c.what;
        EXPECT_EQ (c.actual, c.expected) << c.what;
    }
    // Unlike the text lookups, the info lookups have no fallback, so callers can tell a bad index
    // by the null.
    EXPECT_EQ (findFloatParameterInfo (207), nullptr);
    EXPECT_EQ (findIntParameterInfo (-1), nullptr);
    EXPECT_EQ (findBoolParameterInfo (87), nullptr);
}

TEST (ParameterCatalogue, TextsAreVerbatimIncludingTheirIrregularities)
{
    struct Case
    {
        const char* actual;
        const char* expected;
    };
    // The exact text counts, including the open brackets in float names 20 and 41 and the
    // differing spellings of units. Tidying an entry in the catalogue fails here.
    const Case cases[] = {
        { getFloatParameterName (20), "Attack (beats denominator" },
        { getFloatParameterName (41), "Release Rate (dB/s" },
        { getFloatParameterName (38), "Lookahead V1 (ms)" },
        { getFloatParameterName (78), "True gain V2" },
        { getFloatParameterName (33), "Source range min (DBFS)" },
        { getFloatParameterLabel (69), "Delta X,Y,T" },
        { getFloatParameterLabel (143), "Kaiser \xce\xb2" },
        { getFloatParameterId (162), "EQWeight" },
        { getIntParameterId (38), "IIRContourType" },
        { getIntParameterName (44), "TrueGain Mode V1" },
        { getIntParameterName (72), "Relationship" },
        { getBoolParameterName (41), "Channel-Link" },
        { getBoolParameterLabel (40), "LL" },
        { getBoolParameterLabel (68), "" },
        { getBoolParameterLabel (73), "Adaptive Q" },
        { getFloatParameterDescription (101), "Gain reduction. Read-only parameter supported by some DAWs." },
        { getBoolParameterDescription (33), "Host BPM enable/disable. If enabled, the plugin will use host BPM to configure tempo-relative parameters. Otherwise, the BPM parameter will be used" },
        { getIntParameterDescription (67), "Timing mode. Selects how quickly loudness changes are detected and how much look-ahead is used." },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (c.actual, c.expected);

    // The space after the slash is part of the label.
    for (int i : { 3, 7, 16, 20, 26, 138 })
        EXPECT_STREQ (getFloatParameterLabel (i), "/ ") << i;
}

TEST (ParameterCatalogue, EveryDescriptionIsWrittenExceptTheFourDbfsRanges)
{
    // One comparison covers both directions: slots 33 to 36 must be empty and every other float
    // must have a description.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        EXPECT_EQ (std::string (getFloatParameterDescription (i)).empty(), i >= 33 && i <= 36) << "float " << i;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_STRNE (getIntParameterDescription (i), "") << "int " << i;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_STRNE (getBoolParameterDescription (i), "") << "bool " << i;
}

TEST (ParameterCatalogue, PredecessorsSayWhichVersionTheyAre)
{
    struct Case
    {
        const char* name;
        const char* version;
    };
    // The version may stand anywhere in the name. Float 78 and ints 19 and 66 are the middle
    // versions and so carry V2; their V1 forms are float 77 and ints 18 and 65.
    const Case cases[] = {
        { getFloatParameterName (38), "V1" },  { getFloatParameterName (72), "V1" },  { getFloatParameterName (74), "V1" },
        { getFloatParameterName (77), "V1" },  { getFloatParameterName (78), "V2" },  { getFloatParameterName (148), "V1" },
        { getFloatParameterName (21), "V1" },  { getFloatParameterName (27), "V1" },  { getFloatParameterName (44), "V1" },
        { getFloatParameterName (48), "V1" },  { getIntParameterName (2), "V1" },     { getIntParameterName (7), "V1" },
        { getIntParameterName (9), "V1" },     { getIntParameterName (14), "V1" },    { getIntParameterName (18), "V1" },
        { getIntParameterName (19), "V2" },    { getIntParameterName (38), "V1" },    { getIntParameterName (42), "V1" },
        { getIntParameterName (44), "V1" },    { getIntParameterName (48), "V1" },    { getIntParameterName (65), "V1" },
        { getIntParameterName (66), "V2" },    { getIntParameterName (69), "V1" },
    };
    for (const auto& c : cases)
        EXPECT_NE (std::string (c.name).find (c.version), std::string::npos) << c.name;
}

TEST (ParameterCatalogue, HostPositionsAreThePlacesInTheRegistrationOrder)
{
    const auto order = pluginRegistrationOrder();
    ASSERT_EQ (order.size(), 184u);
    // Keeps kind and index together, because float 0 and int 0 are different slots.
    std::set<std::pair<int, int>> listed;
    for (size_t place = 0; place < order.size(); ++place)
    {
        // Positions count from 1, which leaves 0 free for slots without one: int 0 has position 1
        // and int 46 has 184.
        EXPECT_EQ (hostPositionOf (order[place]), static_cast<int> (place + 1)) << order[place].kind << " " << order[place].index;
        listed.insert ({ order[place].kind, order[place].index });
    }
    // Every slot that is not listed has no host definition.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (listed.count ({ F, i }) == 0)
        {
            EXPECT_EQ (findFloatParameterInfo (i)->hostPosition, 0) << "float " << i;
        }
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (listed.count ({ I, i }) == 0)
        {
            EXPECT_EQ (findIntParameterInfo (i)->hostPosition, 0) << "int " << i;
        }
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (listed.count ({ B, i }) == 0)
        {
            EXPECT_EQ (findBoolParameterInfo (i)->hostPosition, 0) << "bool " << i;
        }

    // Ties the position column to the visit, so that the two ways of learning the order agree.
    EXPECT_EQ (visitIn (PLUGIN_BUILD_PLUGIN).order, order);
}

TEST (ParameterCatalogue, EachBuildVisitsItsPublishedSubsetInOrder)
{
    const auto full = pluginRegistrationOrder();
    struct Case
    {
        PluginBuildKind build;
        size_t floats, ints, bools;
        std::set<std::pair<int, int>> leftOut;
    };
    // Ints, floats and bools missing from the ARA build: with the two loops below, 4 bools, 9
    // floats and 6 ints. That takes 108, 38 and 38 down to the 99 floats, 32 ints and 34 bools in
    // the table.
    std::set<std::pair<int, int>> notAra { { B, 68 }, { B, 69 }, { B, 70 }, { B, 82 } };
    for (int i = 153; i <= 161; ++i)
        notAra.insert ({ F, i });
    for (int i = 48; i <= 53; ++i)
        notAra.insert ({ I, i });
    const Case cases[] = {
        { PLUGIN_BUILD_PLUGIN, 108, 38, 38, {} },
        { PLUGIN_BUILD_STANDALONE, 107, 37, 36, { { F, 196 }, { B, 2 }, { B, 85 }, { I, 46 } } },
        { PLUGIN_BUILD_ARA, 99, 32, 34, notAra },
    };
    for (const auto& c : cases)
    {
        const auto visited = visitIn (c.build);
        EXPECT_EQ (visited.floats.size(), c.floats) << c.build;
        EXPECT_EQ (visited.ints.size(), c.ints) << c.build;
        EXPECT_EQ (visited.bools.size(), c.bools) << c.build;

        // Removing the left-out slots from the full list keeps the rest in sequence, so a build
        // may skip definitions but not reorder them.
        std::vector<Definition> expected;
        for (const auto& d : full)
            if (c.leftOut.count ({ d.kind, d.index }) == 0)
                expected.push_back (d);
        EXPECT_EQ (visited.order, expected) << c.build;

        // The published queries must give the same answer as the visit, slot by slot, for slots
        // that are left out as well as for those that remain.
        for (const auto& d : full)
        {
            const bool published = d.kind == F   ? isFloatParameterPublished (d.index, c.build)
                                   : d.kind == I ? isIntParameterPublished (d.index, c.build)
                                                 : isBoolParameterPublished (d.index, c.build);
            EXPECT_EQ (published, c.leftOut.count ({ d.kind, d.index }) == 0) << c.build << ": " << d.kind << " " << d.index;
        }
    }
}

TEST (ParameterCatalogue, SlotsThatNoBuildPublishes)
{
    std::vector<int> never;
    // Both ends of each range are included. Together they hold 99 slots, exactly the 207 floats
    // less the 108 that the plug-in publishes. The first entry spells out std::pair so that the
    // type of the whole list can be deduced from it.
    for (auto [first, last] : { std::pair { 4, 7 }, { 37, 39 }, { 68, 68 }, { 76, 83 }, { 85, 88 }, { 98, 100 }, { 104, 138 },
                                { 143, 147 }, { 162, 190 }, { 198, 198 }, { 201, 206 } })
        for (int i = first; i <= last; ++i)
            never.push_back (i);
    for (auto build : { PLUGIN_BUILD_PLUGIN, PLUGIN_BUILD_STANDALONE, PLUGIN_BUILD_ARA })
        for (int i : never)
            EXPECT_FALSE (isFloatParameterPublished (i, build)) << i;
    // An index out of range must answer false and not fall back to slot 0, which the plug-in
    // publishes for floats and ints alike.
    EXPECT_FALSE (isFloatParameterPublished (207, PLUGIN_BUILD_PLUGIN));
    EXPECT_FALSE (isIntParameterPublished (-1, PLUGIN_BUILD_PLUGIN));
}

TEST (ParameterCatalogue, OnlyTheBlockSizeTheMeterAndDelayCompensationAreNotAutomatable)
{
    const auto visited = visitIn (PLUGIN_BUILD_PLUGIN);
    std::set<std::pair<int, int>> notAutomatable;
    for (const auto& [index, minimum, maximum, interval, automatable, centre, symmetric] : visited.floats)
        if (! automatable)
            notAutomatable.insert ({ F, index });
    for (const auto& [index, minimum, maximum, automatable] : visited.ints)
        if (! automatable)
            notAutomatable.insert ({ I, index });
    for (const auto& [index, automatable] : visited.bools)
        if (! automatable)
            notAutomatable.insert ({ B, index });
    // The set is compared as a whole, so a newly locked parameter fails the test just as one that
    // became automatable does.
    const std::set<std::pair<int, int>> expected { { I, 0 }, { F, 0 }, { F, 1 }, { F, 2 }, { F, 3 }, { F, 101 }, { B, 2 } };
    EXPECT_EQ (notAutomatable, expected);
}

TEST (ParameterCatalogue, FloatDefinitionsSpotChecks)
{
    // Infinity in skewCentre stands for no centre, as every finite value could be a real one.
    constexpr float none = std::numeric_limits<float>::infinity();
    struct Case
    {
        int index;
        float minimum, maximum, interval, centre;
        bool symmetric;
        float defaultValue;
    };
    // Covers the three shapes in use: a finite centre, a symmetric range without a centre, and a
    // plain range with neither. The default need not be the centre: the attack time is centred on
    // 400 but starts at 50.
    const Case cases[] = {
        { PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -60.f, 0.f, 0.01f, -16.f, false, -16.f },
        { PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V1, -40.f, 0.f, 0.01f, -16.f, false, -16.f },
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 32.f, 2048.f, 1.f, none, false, 64.f },
        { PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 4410.f, 441000.f, 1.f, none, false, 44100.f },
        { PLUGIN_PARAM_FLOAT_ATTACK_MS, 0.f, 3000.f, 0.01f, 400.f, false, 50.f },
        { PLUGIN_PARAM_FLOAT_RELEASE_RATE, 0.01f, 500.f, 0.01f, 20.f, false, 20.f },
        { PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 0.f, 40.f, 0.01f, 1.5f, false, 1.5f },
        { PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 100.f, 10000.f, 0.01f, 1000.f, false, 1250.f },
        { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q, 0.2f, 20.f, 0.001f, 0.707f, false, 0.707f },
        { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ, 20.f, 20000.f, 1.f, 1000.f, false, 90.f },
        { PLUGIN_PARAM_FLOAT_INPUT_GAIN, -24.f, 24.f, 0.01f, none, true, 0.f },
        { PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN, -18.f, 18.f, 0.01f, none, true, 0.f },
        { PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -35.f, 35.f, 0.01f, none, false, 0.f },
        { PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, -35.f, 35.f, 0.01f, none, false, 0.f },
        { PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, 0.f, 1.f, 0.01f, none, false, 0.04f },
    };
    for (const auto& c : cases)
    {
        const auto& info = *findFloatParameterInfo (c.index);
        EXPECT_EQ (info.minimum, c.minimum) << info.id;
        EXPECT_EQ (info.maximum, c.maximum) << info.id;
        EXPECT_EQ (info.interval, c.interval) << info.id;
        EXPECT_EQ (info.skewCentre, c.centre) << info.id;
        EXPECT_EQ (info.symmetric, c.symmetric) << info.id;
        EXPECT_EQ (info.defaultValue, c.defaultValue) << info.id;
    }

    const auto visited = visitIn (PLUGIN_BUILD_PLUGIN);
    EXPECT_EQ (visited.order.front(), (Definition { I, 0 }));
    // Index, minimum, maximum and automatable, in the order of the int callback. The first and the
    // last int share the range 0 to 2 and differ in the last field.
    EXPECT_EQ (visited.ints.front(), std::make_tuple (0, 0, 2, false));
    EXPECT_EQ (std::get<0> (visited.floats.front()), 12);
    EXPECT_EQ (visited.order.back(), (Definition { I, 46 }));
    EXPECT_EQ (visited.ints.back(), std::make_tuple (46, 0, 2, true));
}

TEST (ParameterCatalogue, SkewSettingsOfEveryPublishedFloat)
{
    const std::map<int, float> centres { { 18, 400.f },  { 24, 400.f },   { 43, 400.f },   { 47, 400.f },   { 139, 400.f },
                                         { 140, 400.f }, { 141, 400.f },  { 142, 400.f },  { 40, 20.f },    { 41, 20.f },
                                         { 148, -16.f }, { 149, -16.f },  { 199, -16.f },  { 150, 1.5f },   { 200, 1.5f },
                                         { 155, 1000.f }, { 156, 1000.f }, { 157, 1000.f }, { 194, 1000.f }, { 159, 0.707f } };
    const std::set<int> symmetric { 73, 75, 158, 160 };
    for (const auto& [index, minimum, maximum, interval, automatable, centre, isSymmetric] : visitIn (PLUGIN_BUILD_PLUGIN).floats)
    {
        const auto found = centres.find (index);
        // A float missing from the table must report infinity, so a centre added in the catalogue
        // has to be entered here too.
        EXPECT_EQ (centre, found != centres.end() ? found->second : std::numeric_limits<float>::infinity()) << index;
        EXPECT_EQ (isSymmetric, symmetric.count (index) == 1) << index;
        // A range is bent around a chosen centre or symmetrically around its middle, not both at
        // once.
        EXPECT_FALSE (std::isfinite (centre) && isSymmetric) << index;
    }
}

TEST (ParameterCatalogue, DefaultsLieInsideTheirRangesOnTheStepGrid)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto& info = *findFloatParameterInfo (i);
        // Slots without a host position are not held to these rules.
        if (info.hostPosition == 0)
            continue;
        EXPECT_LT (info.minimum, info.maximum) << info.id;
        EXPECT_GT (info.interval, 0.f) << info.id;
        EXPECT_GE (info.defaultValue, info.minimum) << info.id;
        EXPECT_LE (info.defaultValue, info.maximum) << info.id;
        // Every interval is a decimal step 1 / N; count in those steps to stay clear of float error.
        const double stepsPerUnit = std::round (1.0 / info.interval);
        // With a minimum of -60, a default of -16 and an interval of 0.01 there are 100 steps per
        // unit, and 44 * 100 = 4400 is whole. For 0.707 above a minimum of 0.2 in steps of 0.001
        // it is 507. Widening to double before subtracting keeps the rounding error far below the
        // 1e-3 allowed.
        const double steps = (static_cast<double> (info.defaultValue) - info.minimum) * stepsPerUnit;
        EXPECT_NEAR (steps, std::round (steps), 1e-3) << info.id;
        // Infinity means no centre and is skipped. The bounds are strict because JUCE derives the
        // skew from the logarithm of the centre's place in the range, which gives no usable value
        // at either end.
        if (std::isfinite (info.skewCentre))
        {
            EXPECT_GT (info.skewCentre, info.minimum) << info.id;
            EXPECT_LT (info.skewCentre, info.maximum) << info.id;
        }
    }
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto& info = *findIntParameterInfo (i);
        if (info.hostPosition == 0)
            continue;
        EXPECT_LT (info.minimum, info.maximum) << info.id;
        EXPECT_GE (info.defaultValue, info.minimum) << info.id;
        EXPECT_LE (info.defaultValue, info.maximum) << info.id;
    }
}

TEST (ParameterCatalogue, ResetGroups)
{
    std::set<int> floatKept, intKept, boolKept;
    // Slots outside every reset group, as ranges with both ends included. All others must belong
    // to a group, so a new slot has to be sorted into one deliberately.
    for (auto [first, last] : { std::pair { 80, 83 }, { 107, 134 }, { 162, 190 }, { 201, 204 } })
        for (int i = first; i <= last; ++i)
            floatKept.insert (i);
    for (int i : { 14, 15, 34, 35, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63 })
        intKept.insert (i);
    for (int i = 71; i <= 81; ++i)
        boolKept.insert (i);

    // Membership in the kept set is tested first, then the first four floats form the block size
    // group, and the rest is the main group. Ints follow the same pattern with slot 0 alone, and
    // bools have no block size slot.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        EXPECT_EQ (findFloatParameterInfo (i)->resetGroup,
                   floatKept.count (i) ? PLUGIN_PARAM_RESET_NONE : i <= 3 ? PLUGIN_PARAM_RESET_BLOCK_SIZE : PLUGIN_PARAM_RESET_MAIN)
            << "float " << i;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (findIntParameterInfo (i)->resetGroup,
                   intKept.count (i) ? PLUGIN_PARAM_RESET_NONE : i == 0 ? PLUGIN_PARAM_RESET_BLOCK_SIZE : PLUGIN_PARAM_RESET_MAIN)
            << "int " << i;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (findBoolParameterInfo (i)->resetGroup, boolKept.count (i) ? PLUGIN_PARAM_RESET_NONE : PLUGIN_PARAM_RESET_MAIN) << "bool " << i;
}

TEST (ParameterCatalogue, DefaultSpotChecks)
{
    struct FloatCase
    {
        int index;
        float value;
    };
    // Most of these floats, such as 104 and 198, have no host position, so the range test skips
    // them and their defaults are pinned here.
    for (const auto& c : { FloatCase { 104, 150.f }, { 105, 100.f }, { 106, 3000.f }, { 68, -1.f }, { 12, 44100.f }, { 50, 61.f },
                           { 51, 130.f }, { 76, -18.f }, { 147, -18.f }, { 198, -14.f }, { 4, 256.f } })
        EXPECT_EQ (findFloatParameterInfo (c.index)->defaultValue, c.value) << c.index;

    struct IntCase
    {
        int index;
        int32_t value;
    };
    for (const auto& c : { IntCase { 67, 2 }, { 10, 5 }, { 9, 5 }, { 73, 3 }, { 31, 6 }, { 37, 3 }, { 0, 1 }, { 68, 1 } })
        EXPECT_EQ (findIntParameterInfo (c.index)->defaultValue, c.value) << c.index;

    struct BoolCase
    {
        int index;
        bool value;
    };
    // Bool defaults are read through a function that takes the build, because one of them, the
    // host tempo switch, depends on it.
    for (const auto& c : { BoolCase { 1, false }, { 2, true }, { 41, true }, { 7, true }, { 45, false }, { 47, true }, { 64, true }, { 86, false } })
        EXPECT_EQ (getBoolParameterDefault (c.index, PLUGIN_BUILD_PLUGIN), c.value) << c.index;
    // An index past the end gives false, though slots such as 2 default to true.
    EXPECT_FALSE (getBoolParameterDefault (87, PLUGIN_BUILD_PLUGIN));
}

TEST (ParameterCatalogue, HostTempoSwitchDefaultsOffOnlyInTheStandaloneProgram)
{
    EXPECT_TRUE (getBoolParameterDefault (PLUGIN_PARAM_BOOL_HOST_BPM, PLUGIN_BUILD_PLUGIN));
    EXPECT_TRUE (getBoolParameterDefault (PLUGIN_PARAM_BOOL_HOST_BPM, PLUGIN_BUILD_ARA));
    EXPECT_FALSE (getBoolParameterDefault (PLUGIN_PARAM_BOOL_HOST_BPM, PLUGIN_BUILD_STANDALONE));
}

TEST_F (StandaloneHook, TheInstalledApplicationFactoryMakesTheProcessTheStandaloneProgram)
{
    // visit without an argument uses the build of the running process, determined at the time of
    // the call. That is why the same lambda can give two counts.
    const auto count = [] {
        Visited visited;
        recorder (visited).visit();
        return visited.order.size();
    };
    EXPECT_EQ (getPluginBuildKind(), PLUGIN_BUILD_PLUGIN);
    EXPECT_EQ (count(), 184u);
    EXPECT_TRUE (getBoolParameterDefault (PLUGIN_PARAM_BOOL_HOST_BPM));

    // The plug-in answers were read first, so the changed ones below also show that the build kind
    // is not remembered from the first query.
    pretendStandalone();
    EXPECT_EQ (getPluginBuildKind(), PLUGIN_BUILD_STANDALONE);
    // 184 less the four that the standalone program leaves out: float 196, bools 2 and 85, and int
    // 46.
    EXPECT_EQ (count(), 180u);
    EXPECT_FALSE (getBoolParameterDefault (PLUGIN_PARAM_BOOL_HOST_BPM));
    EXPECT_FALSE (isFloatParameterPublished (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE));
}

TEST (ParameterCatalogue, MetaParametersAndCategories)
{
    // In JUCE a meta parameter is one that changes other parameters. All float predecessors named
    // in the version test above are in this set, but int 9, also a predecessor, is missing from
    // the int set, so the flag cannot be derived from the version.
    std::set<int> floatMeta { 4, 5, 6, 7, 21, 27, 38, 44, 48, 72, 74, 77, 78, 98, 99, 107, 108, 109, 110, 147, 148 };
    for (int i = 123; i <= 128; ++i)
        floatMeta.insert (i);
    for (int i = 135; i <= 138; ++i)
        floatMeta.insert (i);
    const std::set<int> intMeta { 1, 2, 7, 14, 18, 19, 27, 28, 38, 42, 43, 44, 48, 65, 66, 67, 69 };
    const std::set<int> boolMeta { 40, 86 };
    const std::map<int, PluginParameterCategory> categories { { 73, PLUGIN_PARAM_CATEGORY_INPUT_GAIN },
                                                              { 75, PLUGIN_PARAM_CATEGORY_OUTPUT_GAIN },
                                                              { 101, PLUGIN_PARAM_CATEGORY_GAIN_REDUCTION_METER } };
    // Each slot is checked against the tables, so a flag or category set by mistake fails as
    // surely as a missing one.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto& info = *findFloatParameterInfo (i);
        EXPECT_EQ (info.meta, floatMeta.count (i) == 1) << "float " << i;
        const auto found = categories.find (i);
        EXPECT_EQ (info.category, found != categories.end() ? found->second : PLUGIN_PARAM_CATEGORY_GENERIC) << "float " << i;
    }
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (findIntParameterInfo (i)->meta, intMeta.count (i) == 1) << "int " << i;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (findBoolParameterInfo (i)->meta, boolMeta.count (i) == 1) << "bool " << i;
    // JUCE's numbering, which the traits file writes out.
    EXPECT_EQ (PLUGIN_PARAM_CATEGORY_GAIN_REDUCTION_METER, 131074);
    EXPECT_EQ (PLUGIN_PARAM_CATEGORY_INPUT_GAIN, 65536);
}

TEST (ParameterCatalogue, AMissingCallbackIsReportedWhenItsFirstDefinitionComes)
{
    int ints = 0;
    ParameterDefinitions definitions;
    definitions.intDefinition = [&] (int, int32_t, int32_t, bool) { ++ints; };
    // Calling an empty std::function throws bad_function_call. The visit does not look for missing
    // callbacks beforehand, so definitions already delivered stay delivered and the exception
    // comes only at float 12, the first one without a receiver.
    EXPECT_THROW (definitions.visit (PLUGIN_BUILD_PLUGIN), std::bad_function_call);
    // The 37 int definitions come before the first float.
    EXPECT_EQ (ints, 37);
}

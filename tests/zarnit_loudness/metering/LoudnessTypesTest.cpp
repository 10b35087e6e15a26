/*
 * Pins down the numbering of the loudness types and the functions derived from it. Types 0 to 4
 * and 10 are per channel, 5 to 9 and 11 linked. A table checks the predicates, which later tests
 * then use to check the type mapping, flag masks and processing order.
 */
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Linked and per channel have separate columns because they are not opposites: -1, 12 and 14 are
// neither.
struct TypeRow
{
    int type;
    int algorithm;
    bool linked;
    bool peak;
    bool perChannel;
};

// One row per value a caller may pass, including "all", "any" and values outside the enumeration.
constexpr TypeRow typeRows[] {
    { -1, 0, false, false, false },
    { 0, 0, false, false, true },
    { 1, 1, false, false, true },
    { 2, 2, false, false, true },
    { 3, 3, false, true, true },
    { 4, 4, false, true, true },
    { 5, 0, true, false, false },
    { 6, 1, true, false, false },
    { 7, 2, true, false, false },
    { 8, 3, true, true, false },
    { 9, 4, true, true, false },
    { 10, 5, false, false, true },
    { 11, 5, true, false, false },
    { 12, 0, false, false, false },
    { 13, 0, false, false, true },
    { 14, 0, false, false, false },
};
} // namespace

TEST (LoudnessTypes, PredicatesAgreeWithTheTypeTable)
{
    for (const auto& row : typeRows)
    {
        SCOPED_TRACE (row.type);
        EXPECT_EQ (getLoudnessAlgorithm (row.type), row.algorithm);
        EXPECT_EQ (isLinkedLoudnessType (row.type), row.linked);
        EXPECT_EQ (isPeakLoudnessType (row.type), row.peak);
        EXPECT_EQ (isPerChannelLoudnessType (row.type), row.perChannel);
    }
}

TEST (LoudnessTypes, MakeTypeInvertsTheAlgorithmOverTheTwelveTypes)
{
    // Algorithm and linked flag together must identify a type: 11 splits into 5 and linked, and
    // has to come back as 11, not as 5 + 5 = 10.
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        EXPECT_EQ (makeLoudnessType (getLoudnessAlgorithm (type), isLinkedLoudnessType (type)), type) << type;

    // Integrated types do not sit at 5 + algorithm; unknown algorithms fall back to momentary.
    EXPECT_EQ (makeLoudnessType (5, true), LOUDNESS_TYPE_INTEGRATED_LINKED);
    EXPECT_EQ (makeLoudnessType (5, false), LOUDNESS_TYPE_INTEGRATED);
    EXPECT_EQ (makeLoudnessType (7, false), LOUDNESS_TYPE_MOMENTARY);
    EXPECT_EQ (makeLoudnessType (7, true), LOUDNESS_TYPE_MOMENTARY_LINKED);
    EXPECT_EQ (makeLoudnessType (-1, true), LOUDNESS_TYPE_MOMENTARY_LINKED);
}

TEST (LoudnessTypes, FlagGroupsMatchThePredicates)
{
    // The per-channel types set bits 0 to 4 and 10, giving 0x41F, and the linked ones give 0xBE0;
    // together they fill 0xFFF.
    unsigned perChannel = 0, linked = 0;
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        (isLinkedLoudnessType (type) ? linked : perChannel) |= 1u << type;

    EXPECT_EQ (perChannel, LOUDNESS_FLAGS_PER_CHANNEL);
    EXPECT_EQ (linked, LOUDNESS_FLAGS_LINKED);
    EXPECT_EQ (perChannel | linked, LOUDNESS_FLAGS_ALL);
}

TEST (LoudnessTypes, ProcessingOrderVisitsEveryTypeOncePerChannelGroupFirst)
{
    const std::set<int> seen (LOUDNESS_TYPE_PROCESSING_ORDER.begin(), LOUDNESS_TYPE_PROCESSING_ORDER.end());
    EXPECT_EQ (seen.size(), static_cast<size_t> (LOUDNESS_TYPE_COUNT));

    // Both groups run through the same six algorithms, with integrated (5) right after short term.
    // Position 8 is linked and 8 % 6 = 2, so it holds type 11.
    constexpr int algorithmOrder[] { 0, 1, 5, 2, 3, 4 };
    for (size_t i = 0; i < LOUDNESS_TYPE_PROCESSING_ORDER.size(); ++i)
    {
        const int type = LOUDNESS_TYPE_PROCESSING_ORDER[i];
        EXPECT_EQ (isLinkedLoudnessType (type), i >= 6) << i;
        EXPECT_EQ (getLoudnessAlgorithm (type), algorithmOrder[i % 6]) << i;
    }
}

TEST (LoudnessTypes, SlopeChoiceGivesSlopeOverSixDecibels)
{
    // The order is not simply choice plus one: choices 4 and 5 jump to 6 and 8. Choices outside 0
    // to 5 give order 1.
    constexpr struct { int choice; int order; } rows[] {
        { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 6 }, { 5, 8 }, { -1, 1 }, { 6, 1 }, { 100, 1 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (getFilterOrderForSlope (row.choice), row.order) << row.choice;
}

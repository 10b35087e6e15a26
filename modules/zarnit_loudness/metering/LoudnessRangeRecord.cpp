/*
 * Reads and writes per-channel low and high range values through two shared templates, which the
 * four public functions specialise with small lambdas choosing the field and, for reads, how
 * records combine. Reads fall back to a neutral value when nothing matches; writes with no
 * matching type or record change nothing.
 */
#include "zarnit_loudness/metering/LoudnessRangeRecord.h"

#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>

namespace
{
constexpr float emptyLow = -70.0f;
constexpr float emptyHigh = 0.0f;

bool isRangeType (int loudnessType) { return loudnessType >= 0 && loudnessType < 12; }

template <typename Pick, typename Better>
float readRange (const LoudnessRangeTable& records, int loudnessType, int record, float neutral, Pick pick, Better better)
{
    // Must come first: front() below needs a non-empty table, and the type becomes an array index.
    if (records.empty() || ! isRangeType (loudnessType))
        return neutral;
    if (record == -1)
    {
        // Seeded from the first record, not from neutral, so lows of -30 and -20 give -30 rather
        // than -70.
        float result = pick (records.front().ranges[(size_t) loudnessType]);
        for (const auto& entry : records)
            result = better (result, pick (entry.ranges[(size_t) loudnessType]));
        return result;
    }
    if (record < 0 || record >= (int) records.size())
        return neutral;
    return pick (records[(size_t) record].ranges[(size_t) loudnessType]);
}

template <typename Field>
void writeRange (LoudnessRangeTable& records, float value, int loudnessType, int record, Field field)
{
    for (int type = 0; type < 12; ++type)
    {
        if (loudnessType != LOUDNESS_TYPE_ANY && loudnessType != type)
            continue;
        // A linked type ignores the record index, even an invalid one, so every record keeps the
        // same value. With LOUDNESS_TYPE_ANY and record 2, linked types still reach all records,
        // the others only record 2.
        if (record == -1 || isLinkedLoudnessType (type))
        {
            for (auto& entry : records)
                field (entry.ranges[(size_t) type]) = value;
        }
        else if (record >= 0 && record < (int) records.size())
        {
            field (records[(size_t) record].ranges[(size_t) type]) = value;
        }
    }
}
} // namespace

float getTypeRangeMin (const LoudnessRangeTable& records, int loudnessType, int record)
{
    return readRange (records, loudnessType, record, emptyLow, [] (const LoudnessRangeRecord::Range& r) { return r.low; },
                      [] (float a, float b) { return std::min (a, b); });
}

float getTypeRangeMax (const LoudnessRangeTable& records, int loudnessType, int record)
{
    return readRange (records, loudnessType, record, emptyHigh, [] (const LoudnessRangeRecord::Range& r) { return r.high; },
                      [] (float a, float b) { return std::max (a, b); });
}

void setTypeRangeMin (LoudnessRangeTable& records, float value, int loudnessType, int record)
{
    // The explicit float& lets writeRange assign to the field; a deduced return type would be a
    // copy.
    writeRange (records, value, loudnessType, record, [] (LoudnessRangeRecord::Range& r) -> float& { return r.low; });
}

void setTypeRangeMax (LoudnessRangeTable& records, float value, int loudnessType, int record)
{
    writeRange (records, value, loudnessType, record, [] (LoudnessRangeRecord::Range& r) -> float& { return r.high; });
}

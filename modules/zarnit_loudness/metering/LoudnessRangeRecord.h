#pragma once

#include <array>
#include <vector>

// Low and high value per loudness type for one channel. Tables hold one record per channel.
struct LoudnessRangeRecord
{
    struct Range
    {
        float low = 0.0f;
        float high = 0.0f;
    };

    std::array<Range, 12> ranges {};
};

using LoudnessRangeTable = std::vector<LoudnessRangeRecord>;

// record -1 reads the extreme over all records; an empty table or an index past its end reads
// -70 (low) or 0 (high). A type outside 0..11 reads the same neutral values.
float getTypeRangeMin (const LoudnessRangeTable& records, int loudnessType, int record);
float getTypeRangeMax (const LoudnessRangeTable& records, int loudnessType, int record);

// Writes the type's (13: every type's) low or high value of one record, or of all records when
// record is -1 or the type is linked. Record indices other than -1 must be valid.
void setTypeRangeMin (LoudnessRangeTable& records, float value, int loudnessType, int record);
void setTypeRangeMax (LoudnessRangeTable& records, float value, int loudnessType, int record);

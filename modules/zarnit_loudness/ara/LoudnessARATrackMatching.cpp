/*
 * Pairs records with tracks by mutual best score. Each pair found removes one record and one track
 * from later passes, so a tie that blocked another pair can resolve.
 */
#include "zarnit_loudness/ara/LoudnessARATrackMatching.h"

#include <cstddef>

namespace
{
// The index with the highest score of 0 or more among the candidates, or -1 when there is none
// or when two or more share it.
template <typename Score>
int uniqueBest (int count, const std::vector<bool>& taken, Score&& score)
{
    int best = -1, bestScore = -1;
    bool tied = false;
    for (int i = 0; i < count; ++i)
    {
        if (taken[(size_t) i])
            continue;
        const int value = score (i);
        if (value < 0 || value < bestScore)
            continue;
        // Scores 3, 5, 5 end tied and give -1, but a later 7 would clear the flag and win.
        tied = value == bestScore;
        if (value > bestScore)
        {
            best = i;
            bestScore = value;
        }
    }
    return tied ? -1 : best;
}
} // namespace

std::vector<int> matchARATrackRecords (const std::vector<std::vector<int>>& scores)
{
    const int records = (int) scores.size();
    // The first row sets the track count, so the other rows must be at least as long. No records
    // means no tracks and an empty result.
    const int tracks = records > 0 ? (int) scores[0].size() : 0;
    std::vector<int> assignment ((size_t) records, -1);
    std::vector<bool> recordTaken ((size_t) records, false), trackTaken ((size_t) tracks, false);
    for (bool assigned = true; assigned;)
    {
        assigned = false;
        for (int r = 0; r < records; ++r)
        {
            if (recordTaken[(size_t) r])
                continue;
            const int s = uniqueBest (tracks, trackTaken, [&] (int track) { return scores[(size_t) r][(size_t) track]; });
            // The loop ends because a pass repeats only after taking at least one record.
            if (s < 0 || uniqueBest (records, recordTaken, [&] (int record) { return scores[(size_t) record][(size_t) s]; }) != r)
                continue;
            assignment[(size_t) r] = s;
            recordTaken[(size_t) r] = trackTaken[(size_t) s] = true;
            assigned = true;
        }
    }
    return assignment;
}

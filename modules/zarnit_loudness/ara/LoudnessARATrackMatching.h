#pragma once

#include <vector>

// Restored track records matched to live tracks. scores[r][s] is record r's score for track s:
// -1 when they cannot match, else higher is better. Passes run until one assigns nothing; in a
// pass each unassigned record in order takes the unassigned track it scores best, when that
// track also scores this record best among the unassigned records. A best score that two or
// more share gives no candidate in that pass. The result holds each record's track, or -1.
std::vector<int> matchARATrackRecords (const std::vector<std::vector<int>>& scores);

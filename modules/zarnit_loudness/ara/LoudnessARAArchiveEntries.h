#pragma once

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

class LoudnessARAArchiveReader;
class LoudnessARAArchiveWriter;

// What one archive holds, in memory: the entries a store writes and a restore reads back.

struct ARAAudioSourceArchiveEntry
{
    std::string persistentID;
    double sampleRate = 0.0;
    int64_t sampleCount = 0;
    int32_t channelCount = 0;
    ARATargetState targetState;
    juce::MemoryBlock analysis;

    ARAAudioSourceArchiveEntry() = default;
    ARAAudioSourceArchiveEntry (ARAAudioSourceArchiveEntry&&) = default;
    ARAAudioSourceArchiveEntry& operator= (ARAAudioSourceArchiveEntry&&) = default;
};

struct ARAAudioModificationArchiveEntry
{
    std::string persistentID;
    ARATargetState targetState;
    juce::MemoryBlock analysis;
    int64_t sourceRangeStart = 0;
    int64_t sourceRangeEnd = 0;

    ARAAudioModificationArchiveEntry() = default;
    ARAAudioModificationArchiveEntry (ARAAudioModificationArchiveEntry&&) = default;
    ARAAudioModificationArchiveEntry& operator= (ARAAudioModificationArchiveEntry&&) = default;
};

// One playback region of a track: its modification and its placement, in seconds.
struct ARARegionArchiveEntry
{
    std::string modificationID;
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    int32_t flags = 0;
};

// The record of one region sequence (a track): its name, order index, regions (canonical
// order), target state and analysis.
struct ARAArchiveEntry
{
    std::string name;
    std::vector<ARARegionArchiveEntry> regions;
    int32_t orderIndex = 0;
    ARATargetState targetState;
    juce::MemoryBlock analysis;

    // A stage other than NONE, or analysis bytes.
    bool holdsResult() const noexcept { return targetState.stage != ARA_TARGET_STAGE_NONE || ! analysis.isEmpty(); }
    // With parameter trees and analysis bytes of its own.
    ARAArchiveEntry copy() const;
};

// Canonical order: modification ID (byte-wise), then start and duration in playback time, start
// and duration in modification time, flags.
void sortARARegionEntries (std::vector<ARARegionArchiveEntry>& regions);

// Both non-empty (an empty list equals nothing), the same length, pairwise equal IDs and flags
// and times equal within |a - b| <= 1e-10 x max (1, |a|, |b|).
bool areARARegionListsEqual (const std::vector<ARARegionArchiveEntry>& a, const std::vector<ARARegionArchiveEntry>& b);

// One entry as a sized block. False when the writer failed (it is then spent).
bool writeARAArchiveEntry (LoudnessARAArchiveWriter& writer, const ARAAudioSourceArchiveEntry& entry);
bool writeARAArchiveEntry (LoudnessARAArchiveWriter& writer, const ARAAudioModificationArchiveEntry& entry);
bool writeARAArchiveEntry (LoudnessARAArchiveWriter& writer, const ARAArchiveEntry& entry);

// What reading one entry gave: the entry, an entry to drop alone (unknown stage, flagged
// regions), or damage that makes the whole archive unusable.
enum class ARAArchiveEntryResult
{
    read,
    skipped,
    fatal
};

ARAArchiveEntryResult readARAArchiveEntry (LoudnessARAArchiveReader& reader, ARAAudioSourceArchiveEntry& entry);
ARAArchiveEntryResult readARAArchiveEntry (LoudnessARAArchiveReader& reader, ARAAudioModificationArchiveEntry& entry);
ARAArchiveEntryResult readARAArchiveEntry (LoudnessARAArchiveReader& reader, ARAArchiveEntry& entry);

#pragma once

#include "zarnit_loudness/ara/LoudnessARAArchiveEntries.h"

#include <juce_core/juce_core.h>

#include <vector>

// Everything one archive holds, and the verdict of reading it. Reading follows the archive's
// layout from the header to the last section and never applies half an archive: any damage
// that is not confined to one entry leaves the contents empty.
struct LoudnessARAArchiveContents
{
    enum class Verdict
    {
        nothingToApply, // an empty, foreign, older or damaged archive: the restore succeeds, changes nothing
        newerVersion,   // written by a later version of this format: the restore fails
        apply           // the entries below were read and should be applied
    };

    Verdict verdict = Verdict::nothingToApply;
    std::vector<ARAAudioSourceArchiveEntry> audioSources;
    std::vector<ARAAudioModificationArchiveEntry> audioModifications;
    std::vector<ARAArchiveEntry> tracks;
    // Why nothing is applied, for developers: the part that failed and the byte it began at.
    juce::String failure;

    // The whole archive from the stream's start to its end. Entries that a later version may
    // hold (an unknown stage, flagged regions) are dropped alone; unknown sections are skipped.
    static LoudnessARAArchiveContents read (juce::InputStream& stream);

    // Header, entries and, when there are tracks, the region-sequence section. False when a
    // write failed or a parameter tree was invalid.
    bool write (juce::OutputStream& stream) const;
};

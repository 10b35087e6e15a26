#pragma once

#include <juce_core/juce_core.h>

class LoudnessSnapshots;

// Snapshot files ("*.xml"): one measurement type's snapshot as a "Snapshots" document in JUCE's
// default XML text format. Both calls run on the message thread with the engine's snapshot lock
// held by the caller; they read or write the file while it is held.

// Writes the measurement's snapshot of every channel of the store to the file, replacing an
// existing file only once the new one is complete. Fails with a message when the file cannot be
// written (the old file then stays as it was).
juce::Result exportSnapshotToFile (const LoudnessSnapshots& snapshots, int measurementType, const juce::File& file);

// Reads a snapshot file, whatever measurement it was exported from and whatever its bucket count,
// into the measurement. Its first min(file, store) channels are taken, the others keep their
// snapshots. Fails with a message, and changes nothing, for a file that cannot be read, is not a
// snapshot document or exceeds the store's bounds.
juce::Result importSnapshotFromFile (LoudnessSnapshots& snapshots, int measurementType, const juce::File& file);

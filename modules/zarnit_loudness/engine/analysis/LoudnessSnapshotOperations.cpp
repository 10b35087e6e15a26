#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshotFile.h"

juce::Result Loudness::exportSnapshotToFile (int measurementType, const juce::File& file)
{
    const std::scoped_lock lock (snapshotLock);
    return ::exportSnapshotToFile (snapshots, measurementType, file);
}

juce::Result Loudness::importSnapshotFromFile (int measurementType, const juce::File& file)
{
    // Switching the type on resets its slot (keeping its buckets) through the dispatch, before
    // the file's buckets go in.
    setSnapshotEnabled (measurementType, true);

    const std::scoped_lock lock (snapshotLock);
    return ::importSnapshotFromFile (snapshots, measurementType, file);
}

void Loudness::copySnapshot (int fromMeasurementType, int toMeasurementType)
{
    setSnapshotEnabled (toMeasurementType, true);
    const std::scoped_lock lock (snapshotLock);
    snapshots.copySnapshot (fromMeasurementType, toMeasurementType);
}

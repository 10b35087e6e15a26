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

    // The live histograms decide how many buckets a snapshot must have; history before
    // snapshot is the engine's lock order.
    const std::scoped_lock historyGuard (historyLock);
    const std::scoped_lock snapshotGuard (snapshotLock);
    return ::importSnapshotFromFile (snapshots, history.getLoudnessHistograms(), measurementType, file);
}

void Loudness::copySnapshot (int fromMeasurementType, int toMeasurementType)
{
    setSnapshotEnabled (toMeasurementType, true);
    const std::scoped_lock lock (snapshotLock);
    snapshots.copySnapshot (fromMeasurementType, toMeasurementType);
}

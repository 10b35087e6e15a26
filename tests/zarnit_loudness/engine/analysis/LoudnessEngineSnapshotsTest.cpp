/*
 * Checks that a loudness snapshot keeps its bucket values when it moves from one measurement type
 * to another, through an XML file or by a direct copy. The fixture prepares a stereo engine,
 * writes known ramps into its snapshots and reads them back as vectors. Both helpers take the
 * engine's snapshotLock themselves and release it on return, so the tests call import, export and
 * copy without holding it. Failure cases check the returned result, and for imports also that the
 * earlier snapshot survives.
 */
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshotFile.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
    class LoudnessEngineSnapshotsTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.prepare (48000.0, 512, 2, 2);
            bucketCount = engine.history.getLoudnessHistograms().getBucketCount();
            // A fatal failure in SetUp keeps the test body from running, so the helpers never size
            // a vector from a zero or negative count.
            ASSERT_GT (bucketCount, 0);
        }

        // Gives a measurement's snapshot of every channel distinct, known contents.
        void fillSnapshot (int measurementType, float offset)
        {
            const std::scoped_lock lock (engine.snapshotLock);
            for (int channel = 0; channel < engine.snapshots.getChannelCount(); ++channel)
            {
                std::vector<float> buckets ((size_t) bucketCount);
                // Bucket i of a channel gets offset + 1000 * channel + i: with offset 0.5, channel
                // 1 starts 1000.5, 1001.5. Swapped channels would therefore show up in a
                // comparison.
                std::iota (buckets.begin(), buckets.end(), offset + 1000.0f * (float) channel);
                engine.snapshots.setBuckets (measurementType, channel, bucketCount, buckets.data(), true);
            }
        }

        // Returns a copy made while the lock is held, so the result stays valid when a later
        // import replaces the buckets. A channel without a snapshot gives an empty vector.
        std::vector<float> snapshotOf (int measurementType, int channel)
        {
            const std::scoped_lock lock (engine.snapshotLock);
            const auto* buckets = engine.snapshots.getSnapshot (measurementType, channel);
            return buckets != nullptr ? *buckets : std::vector<float>();
        }

        // Declared before the engine, so it is constructed first and destroyed last.
        TemporaryHome home;
        Loudness engine;
        int bucketCount = 0;
        juce::TemporaryFile file { ".xml" };
    };
}

TEST_F (LoudnessEngineSnapshotsTest, ExportedTargetImportsIntoSourceAndSwitchesItOn)
{
    fillSnapshot (MEASUREMENT_TYPE_TARGET, 0.5f);
    // Switched off first, so that the enabled state checked below must come from the import.
    engine.setSnapshotEnabled (MEASUREMENT_TYPE_SOURCE, false);

    ASSERT_TRUE (engine.exportSnapshotToFile (MEASUREMENT_TYPE_TARGET, file.getFile()).wasOk());
    const auto result = engine.importSnapshotFromFile (MEASUREMENT_TYPE_SOURCE, file.getFile());

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (engine.getSnapshotEnabled (MEASUREMENT_TYPE_SOURCE));
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (snapshotOf (MEASUREMENT_TYPE_SOURCE, channel), snapshotOf (MEASUREMENT_TYPE_TARGET, channel));
}

TEST_F (LoudnessEngineSnapshotsTest, SnapshotWithFewerBucketsThanTheLiveHistogramImportsAsItIs)
{
    // The editor hands display-sized buckets in; a file of them must come back as they were.
    constexpr int displayBuckets = 64;
    ASSERT_NE (bucketCount, displayBuckets);
    LoudnessSnapshots exported;
    exported.setChannelCount (2);
    std::vector<float> buckets (displayBuckets);
    std::iota (buckets.begin(), buckets.end(), -3.0f);
    // Only channel 1 gets buckets, the whole numbers -3 to 60; channel 0 is exported without any.
    exported.setBuckets (MEASUREMENT_TYPE_TARGET, 1, displayBuckets, buckets.data(), true);
    ASSERT_TRUE (exportSnapshotToFile (exported, MEASUREMENT_TYPE_TARGET, file.getFile()).wasOk());
    // Gives both source channels the live bucket count, so channel 0 holds an old-length snapshot
    // when the 64-bucket file arrives.
    fillSnapshot (MEASUREMENT_TYPE_SOURCE, 0.0f);

    const auto result = engine.importSnapshotFromFile (MEASUREMENT_TYPE_SOURCE, file.getFile());

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (snapshotOf (MEASUREMENT_TYPE_SOURCE, 1), buckets);
    const std::scoped_lock lock (engine.snapshotLock);
    EXPECT_EQ (engine.snapshots.getMeasurement (MEASUREMENT_TYPE_SOURCE).snapshotBinCount, displayBuckets);
    EXPECT_EQ (engine.snapshots.getSnapshot (MEASUREMENT_TYPE_SOURCE, 0), nullptr)
        << "a channel of the old length no longer matches the measurement's buckets";
}

TEST_F (LoudnessEngineSnapshotsTest, ImportOfAFileThatDoesNotFitReportsAndKeepsTheSnapshot)
{
    fillSnapshot (MEASUREMENT_TYPE_OUTPUT, 7.0f);
    const auto before = snapshotOf (MEASUREMENT_TYPE_OUTPUT, 0);

    // Well-formed XML, but it claims two million bins and carries no bucket data.
    ASSERT_TRUE (file.getFile().replaceWithText ("<Snapshots channelCount=\"2\"><Target binCount=\"2000000\"/></Snapshots>"));
    EXPECT_TRUE (engine.importSnapshotFromFile (MEASUREMENT_TYPE_OUTPUT, file.getFile()).failed());

    ASSERT_TRUE (file.getFile().replaceWithText ("not a snapshot"));
    EXPECT_TRUE (engine.importSnapshotFromFile (MEASUREMENT_TYPE_OUTPUT, file.getFile()).failed());

    EXPECT_EQ (snapshotOf (MEASUREMENT_TYPE_OUTPUT, 0), before);
}

TEST_F (LoudnessEngineSnapshotsTest, ExportToAnUnwritablePlaceReportsFailure)
{
    fillSnapshot (MEASUREMENT_TYPE_SOURCE, 1.0f);
    const auto blocker = file.getFile();
    // A regular file stands where the export path needs a folder, so the child file cannot be
    // created.
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    EXPECT_TRUE (engine.exportSnapshotToFile (MEASUREMENT_TYPE_SOURCE, blocker.getChildFile ("snapshot.xml")).failed());
}

TEST_F (LoudnessEngineSnapshotsTest, CopyTakesEveryChannelAndSwitchesTheTargetOn)
{
    fillSnapshot (MEASUREMENT_TYPE_SOURCE, 3.0f);
    engine.setSnapshotEnabled (MEASUREMENT_TYPE_OUTPUT, false);

    engine.copySnapshot (MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_OUTPUT);

    EXPECT_TRUE (engine.getSnapshotEnabled (MEASUREMENT_TYPE_OUTPUT));
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (snapshotOf (MEASUREMENT_TYPE_OUTPUT, channel), snapshotOf (MEASUREMENT_TYPE_SOURCE, channel));

    // A copy onto itself only switches the type on.
    engine.setSnapshotEnabled (MEASUREMENT_TYPE_TARGET, false);
    engine.copySnapshot (MEASUREMENT_TYPE_TARGET, MEASUREMENT_TYPE_TARGET);
    EXPECT_TRUE (engine.getSnapshotEnabled (MEASUREMENT_TYPE_TARGET));
}

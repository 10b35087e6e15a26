/*
 * Exercises the store of histogram snapshots and the two ways it is saved: an XML file for one
 * measurement and a state tree for the whole store. Helpers build stores from predictable ramps,
 * so a mixed-up channel or a changed bit shows in a byte comparison. The file tests export or
 * hand-write a document in a temporary folder, import it into a store that often already has
 * snapshots, and check what was replaced and what was kept. The store tests feed buckets directly
 * and follow arming, clearing, copying and the bucket count shared by a measurement's channels.
 */
#include "zarnit_loudness/engine/analysis/LoudnessSnapshotFile.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshots.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Steps of 0.25 are exact in binary for the small starts used here, so expected values carry no
// rounding. For example, ramp (4, 50) is 50, 50.25, 50.5, 50.75.
std::vector<float> ramp (int count, float start)
{
    std::vector<float> values ((size_t) count);
    for (int i = 0; i < count; ++i)
        values[(size_t) i] = start + 0.25f * (float) i;
    return values;
}

// Compares bytes rather than values, so -0.0 and 0.0 differ, which == would hide. The size test
// comes first and keeps memcmp from reading past the shorter vector.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Histograms with a small, known bucket count (-70 .. -60 LUFS in 1 LU steps).
struct SmallHistograms
{
    SmallHistograms()
    {
        histograms.configure (2, -70.0f, -60.0f, 1.0f, nullptr, LoudnessHistograms::allTypesEnabled(),
                              LoudnessHistograms::allMeasurementsEnabled());
    }
    // Tests take the bucket count from here instead of assuming one, so they follow whatever the
    // histogram makes of its range and step.
    int bins() const { return histograms.getBucketCount(); }
    LoudnessHistograms histograms;
};

// The channel count is set first because setBuckets ignores channels the store does not have.
// Channels start 100 apart, so with start -3.5 channel 0 begins at -3.5 and channel 1 at 96.5, and
// swapped channels cannot pass as equal. The final true writes the values straight into the
// snapshot instead of passing them as live buckets.
LoudnessSnapshots storeWith (int channels, int type, int bins, float start)
{
    LoudnessSnapshots store;
    store.setChannelCount (channels);
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto values = ramp (bins, start + 100.0f * (float) channel);
        store.setBuckets (type, channel, bins, values.data(), true);
    }
    return store;
}

// Uses JUCE's own base64 form, in which the byte count and a dot precede the encoded data; it is
// not interchangeable with standard base64. The floats are encoded as raw memory.
juce::String base64Floats (const std::vector<float>& values)
{
    juce::MemoryBlock block (values.data(), values.size() * sizeof (float));
    return block.toBase64Encoding();
}

// Gives each test its own folder and a known bucket count. Google Test creates a new fixture
// object per test, so no files carry over from one to the next.
class SnapshotFileTest : public ::testing::Test
{
protected:
    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }

    juce::File writeText (const char* name, const juce::String& text) const
    {
        const auto f = file (name);
        EXPECT_TRUE (f.replaceWithText (text));
        return f;
    }

    // Used for its unique path only: SetUp creates a directory there instead of a file. TearDown
    // has to delete it recursively, since the destructor of TemporaryFile does not remove a folder
    // that still has contents.
    juce::TemporaryFile folder;
    SmallHistograms small;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }
};
} // namespace

TEST_F (SnapshotFileTest, ExportedTargetImportsBitExactIntoSource)
{
    const int bins = small.bins();
    auto source = storeWith (2, MEASUREMENT_TYPE_TARGET, bins, -3.5f);
    // Values that a lossy text form would change.
    std::vector<float> special = ramp (bins, 0.0f);
    // Negative zero loses its sign in many text conversions and still equals 0.0, so only the byte
    // comparison notices. The values after it cover a denormal that could be flushed to zero, an
    // infinity, and a fraction with no exact binary form.
    special[0] = -0.0f;
    special[1] = std::numeric_limits<float>::denorm_min();
    special[2] = -std::numeric_limits<float>::infinity();
    special[3] = 0.1f;
    source.setBuckets (MEASUREMENT_TYPE_TARGET, 1, bins, special.data(), true);

    const auto f = file ("target.xml");
    ASSERT_TRUE (exportSnapshotToFile (source, MEASUREMENT_TYPE_TARGET, f).wasOk());

    const auto text = f.loadFileAsString();
    // Checked on the raw text, because the parsed element no longer shows the declaration or its
    // line ending.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    const auto xml = juce::parseXML (f);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Snapshots");
    EXPECT_EQ (xml->getStringAttribute ("measurementType"), "Target");
    EXPECT_EQ (xml->getIntAttribute ("channelCount"), 2);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Target");
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("binCount"), bins);
    EXPECT_TRUE (xml->getChildElement (0)->hasAttribute ("base64:channel_1_buckets"));

    // Gets a channel count but no buckets, so the bucket count checked at the end can only have
    // come from the file.
    LoudnessSnapshots target;
    target.setChannelCount (2);
    // The caller's measurement decides where the data lands, not the one named in the file: a
    // Target export fills Source here, and the store's own Target stays empty.
    ASSERT_TRUE (importSnapshotFromFile (target, MEASUREMENT_TYPE_SOURCE, f).wasOk());
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* imported = target.getSnapshot (MEASUREMENT_TYPE_SOURCE, channel);
        ASSERT_NE (imported, nullptr);
        EXPECT_TRUE (sameBits (*imported, *source.getSnapshot (MEASUREMENT_TYPE_TARGET, channel))) << channel;
        EXPECT_EQ (target.getSnapshot (MEASUREMENT_TYPE_TARGET, channel), nullptr);
    }
    EXPECT_EQ (target.getMeasurement (MEASUREMENT_TYPE_SOURCE).snapshotBinCount, bins);
}

TEST_F (SnapshotFileTest, ChannelsBeyondTheSmallerCountAreLeftAlone)
{
    const int bins = small.bins();
    struct Case
    {
        int fileChannels;
        bool channel1Replaced;
    };
    // With 4 channels in the file, channels 0 and 1 are replaced and the other two are dropped.
    // With 1, only channel 0 is replaced, and channel 1 keeps its ramp, which starts at -50 + 100
    // = 50.
    for (const auto c : { Case { 4, true }, Case { 1, false } })
    {
        const auto exported = storeWith (c.fileChannels, MEASUREMENT_TYPE_OUTPUT, bins, 10.0f);
        const auto f = file ("channels.xml");
        ASSERT_TRUE (exportSnapshotToFile (exported, MEASUREMENT_TYPE_OUTPUT, f).wasOk());

        auto store = storeWith (2, MEASUREMENT_TYPE_OUTPUT, bins, -50.0f);
        // Copied by value, because the import may replace the vector behind the returned pointer.
        const auto before1 = *store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1);
        ASSERT_TRUE (importSnapshotFromFile (store, MEASUREMENT_TYPE_OUTPUT, f).wasOk());

        EXPECT_EQ (store.getChannelCount(), 2) << "an import never resizes the store";
        EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), *exported.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0)));
        // The conditional evaluates only the chosen side, so the null snapshot of channel 1 in a
        // one-channel export is never dereferenced.
        const auto& expected1 = c.channel1Replaced ? *exported.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1) : before1;
        EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1), expected1)) << c.fileChannels;
    }
}

TEST_F (SnapshotFileTest, BucketBlobOfTheWrongSizeOrWithAHostileLengthIsSkipped)
{
    const int bins = small.bins();
    const auto good = ramp (bins, 7.0f);
    const auto tooShort = ramp (bins - 1, 1.0f);
    // Channel 0 decodes to one float less than binCount asks for, and channel 2 states a length of
    // -1. The good blob sits between them, so its arrival shows that one bad blob does not end the
    // reading of the others.
    const auto text = "<Snapshots channelCount=\"3\"><Normal binCount=\"" + juce::String (bins) + "\""
                      + " base64:channel_0_buckets=\"" + base64Floats (tooShort) + "\""
                      + " base64:channel_1_buckets=\"" + base64Floats (good) + "\""
                      + " base64:channel_2_buckets=\"-1.AAAA\"/></Snapshots>";
    const auto f = writeText ("blobs.xml", text);

    // All three channels start with a snapshot, so a skipped blob can be told apart from one that
    // cleared its channel.
    auto store = storeWith (3, MEASUREMENT_TYPE_NORMAL, bins, -20.0f);
    const auto before0 = *store.getSnapshot (MEASUREMENT_TYPE_NORMAL, 0);
    const auto before2 = *store.getSnapshot (MEASUREMENT_TYPE_NORMAL, 2);
    // A bad blob is not an error for the file as a whole: the import still reports success.
    ASSERT_TRUE (importSnapshotFromFile (store, MEASUREMENT_TYPE_NORMAL, f).wasOk());

    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_NORMAL, 0), before0));
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_NORMAL, 1), good));
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_NORMAL, 2), before2));
}

TEST_F (SnapshotFileTest, FilesThatDoNotFitAreRejectedWithAnErrorAndChangeNothing)
{
    const int bins = small.bins();
    const auto blob = base64Floats (ramp (bins, 0.0f));
    // The blob always matches the real bucket count, so in these documents the number in the
    // header is the only thing wrong.
    const auto withBinCount = [&] (const juce::String& binCount, const juce::String& channels = "2") {
        return "<Snapshots channelCount=\"" + channels + "\"><Source binCount=\"" + binCount + "\" base64:channel_0_buckets=\"" + blob
               + "\"/></Snapshots>";
    };

    struct Case
    {
        const char* what;
        juce::String text;
    };
    // The large counts target different arithmetic. 1073741824 * 4 is 2^32, which leaves 0 in 32
    // bits; 2147483647 * 4 leaves -4 when read as signed; and 99999999999 cut to 32 bits becomes
    // 1215752191, a positive number that a plain sign check would accept.
    const Case cases[] = {
        { "bucket count above the cap", withBinCount (juce::String (LoudnessSnapshots::maxBinCount + 1)) },
        { "4 x bucket count wraps to 0 in 32 bits", withBinCount ("1073741824") },
        { "largest 32-bit bucket count", withBinCount ("2147483647") },
        { "bucket count beyond 32 bits", withBinCount ("99999999999") },
        { "negative channel count", withBinCount (juce::String (bins), "-1") },
        { "huge channel count", withBinCount (juce::String (bins), "100000") },
        { "another document", "<Presets channelCount=\"2\"/>" },
        { "not XML", "snapshot" },
        { "empty file", "" },
    };

    for (const auto& c : cases)
    {
        const auto f = writeText ("bad.xml", c.text);
        // Built anew for each document, so a change made by one case cannot hide or cause a
        // failure in the next.
        auto store = storeWith (2, MEASUREMENT_TYPE_SOURCE, bins, -30.0f);
        const auto before = *store.getSnapshot (MEASUREMENT_TYPE_SOURCE, 0);

        const auto result = importSnapshotFromFile (store, MEASUREMENT_TYPE_SOURCE, f);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.what;
        EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_SOURCE, 0), before)) << c.what;
        EXPECT_EQ (store.getChannelCount(), 2) << c.what;
    }

    LoudnessSnapshots store;
    EXPECT_TRUE (importSnapshotFromFile (store, MEASUREMENT_TYPE_SOURCE, file ("missing.xml")).failed());
}

TEST_F (SnapshotFileTest, ExportReportsAnUnwritablePathAndKeepsTheOldFile)
{
    const auto blocker = writeText ("blocker", "not a folder");
    const auto store = storeWith (2, MEASUREMENT_TYPE_SOURCE, small.bins(), 0.0f);

    // The parent of this path is an ordinary file, so the target cannot be created, whatever the
    // folder's permissions are.
    const auto result = exportSnapshotToFile (store, MEASUREMENT_TYPE_SOURCE, blocker.getChildFile ("snapshot.xml"));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("snapshot.xml"));
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

TEST_F (SnapshotFileTest, EmptyStoreExportsItsChildAndImportsNothing)
{
    LoudnessSnapshots empty;
    const auto f = file ("empty.xml");
    ASSERT_TRUE (exportSnapshotToFile (empty, MEASUREMENT_TYPE_OUTPUT, f).wasOk());

    const auto xml = juce::parseXML (f);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("channelCount"), 0);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Output");
    // The default of -1 tells a missing attribute from a written 0.
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("binCount", -1), 0);
    // The bucket count is the only attribute, so no empty bucket blobs are written for channels
    // that have no snapshot.
    EXPECT_EQ (xml->getChildElement (0)->getNumAttributes(), 1);

    auto store = storeWith (2, MEASUREMENT_TYPE_OUTPUT, small.bins(), 1.0f);
    const auto before = *store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0);
    // A bucket count of 0 is valid, unlike the oversized ones: the import succeeds and leaves
    // existing snapshots in place.
    EXPECT_TRUE (importSnapshotFromFile (store, MEASUREMENT_TYPE_OUTPUT, f).wasOk());
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), before));
}

TEST (LoudnessSnapshotsTest, StateChunkFormHoldsOnlyMeasurementsWithSnapshots)
{
    LoudnessSnapshots nothing;
    nothing.setChannelCount (2);
    // Channels alone produce no child; a measurement appears only once it has a snapshot.
    EXPECT_EQ (nothing.writeState (2, std::nullopt).getNumChildren(), 0);

    const auto store = storeWith (2, MEASUREMENT_TYPE_TARGET, 12, 3.0f);
    const auto tree = store.writeState (2, std::nullopt);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Target");
    // With no measurement selected the tree does not name one, and the child's type alone says
    // where its data belongs.
    EXPECT_FALSE (tree.hasProperty ("measurementType"));

    // Restoring resizes the store to the document and fills the named child's measurement.
    LoudnessSnapshots restored;
    // Starts with more channels than the document so that the resize to 2 is visible. A file
    // import, by contrast, keeps the store's own channel count.
    restored.setChannelCount (5);
    ASSERT_TRUE (restored.readState (tree, std::nullopt).wasOk());
    EXPECT_EQ (restored.getChannelCount(), 2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (sameBits (*restored.getSnapshot (MEASUREMENT_TYPE_TARGET, channel), *store.getSnapshot (MEASUREMENT_TYPE_TARGET, channel)));

    // A project cannot resize the store to a nonsensical channel count.
    auto hostile = tree.createCopy();
    // ValueTree objects share their data when copied plainly, so createCopy is needed for this
    // change to leave the original tree alone.
    hostile.setProperty ("channelCount", -3, nullptr);
    EXPECT_TRUE (restored.readState (hostile, std::nullopt).failed());
    EXPECT_EQ (restored.getChannelCount(), 2);
}

TEST (LoudnessSnapshotsTest, ArmedCaptureTakesTheNextLiveBucketsAndKeepsTheOldUntilThen)
{
    auto store = storeWith (2, MEASUREMENT_TYPE_OUTPUT, 4, 0.0f);
    const auto old0 = *store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0);

    // True arms a capture for the measurement's channels without clearing what they hold, so a
    // display does not go blank while waiting.
    store.reset (MEASUREMENT_TYPE_OUTPUT, true);
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), old0)) << "kept until the next frame";

    const auto live0 = ramp (4, 50.0f);
    const auto live1 = ramp (4, 60.0f);
    // False marks these as live buckets. They become the snapshot only because the channel is
    // armed, and each channel takes its own set.
    store.setBuckets (MEASUREMENT_TYPE_OUTPUT, 0, 4, live0.data(), false);
    store.setBuckets (MEASUREMENT_TYPE_OUTPUT, 1, 4, live1.data(), false);
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), live0));
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1), live1));
    EXPECT_EQ (store.getMeasurement (MEASUREMENT_TYPE_OUTPUT).liveBinCount, 4);
    EXPECT_FALSE (store.isCapturePending (MEASUREMENT_TYPE_OUTPUT, 1));

    // Once taken, later live buckets no longer replace the snapshot.
    const auto later = ramp (4, 90.0f);
    store.setBuckets (MEASUREMENT_TYPE_OUTPUT, 0, 4, later.data(), false);
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), live0));

    // False clears the snapshots and arms nothing, so the live buckets that follow are not
    // captured.
    store.reset (MEASUREMENT_TYPE_OUTPUT, false);
    EXPECT_EQ (store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), nullptr);
    EXPECT_EQ (store.getMeasurement (MEASUREMENT_TYPE_OUTPUT).snapshotBinCount, 0);
    store.setBuckets (MEASUREMENT_TYPE_OUTPUT, 0, 4, later.data(), false);
    EXPECT_EQ (store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), nullptr) << "nothing armed";
}

TEST (LoudnessSnapshotsTest, SnapshotsOfOneMeasurementAlwaysShareItsBinCount)
{
    auto store = storeWith (2, MEASUREMENT_TYPE_SOURCE, 4, 0.0f);
    const auto longer = ramp (8, 1.0f);
    // The bucket count belongs to the measurement, not the channel. Writing 8 buckets to channel 1
    // raises it from 4 to 8, and channel 0's 4-bucket snapshot has to be dropped.
    store.setBuckets (MEASUREMENT_TYPE_SOURCE, 1, 8, longer.data(), true);

    EXPECT_EQ (store.getMeasurement (MEASUREMENT_TYPE_SOURCE).snapshotBinCount, 8);
    EXPECT_EQ (store.getSnapshot (MEASUREMENT_TYPE_SOURCE, 0), nullptr) << "a 4-bucket snapshot must not be read as 8";
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_SOURCE, 1), longer));

    // Out-of-range calls leave the store alone.
    store.setBuckets (MEASUREMENT_TYPE_SOURCE, 2, 8, longer.data(), true);
    // Measurement 7 does not exist, just as channel 2 is one past the last of two channels and -1
    // is no bucket count; each call must return without touching the store.
    store.setBuckets (7, 0, 8, longer.data(), true);
    store.setBuckets (MEASUREMENT_TYPE_SOURCE, 0, -1, longer.data(), true);
    EXPECT_EQ (store.getSnapshot (MEASUREMENT_TYPE_SOURCE, 0), nullptr);
    // An unknown measurement falls back to the name Source instead of an empty string.
    EXPECT_EQ (LoudnessSnapshots::getMeasurementName (9), "Source");
}

TEST (LoudnessSnapshotsTest, CopyReplacesOnlyChannelsTheSourceHas)
{
    auto store = storeWith (2, MEASUREMENT_TYPE_OUTPUT, 4, 0.0f);
    const auto source0 = ramp (4, 40.0f);
    // Fills channel 0 only, with the same 4 buckets as Output, so the copy has one channel to
    // replace and one to leave alone.
    store.setBuckets (MEASUREMENT_TYPE_SOURCE, 0, 4, source0.data(), true);
    const auto output1 = *store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1);

    store.copySnapshot (MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_OUTPUT);
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 0), source0));
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1), output1));

    // Copying a measurement onto itself, or to an index that does not exist, must change nothing.
    store.copySnapshot (MEASUREMENT_TYPE_OUTPUT, MEASUREMENT_TYPE_OUTPUT);
    store.copySnapshot (MEASUREMENT_TYPE_OUTPUT, 4);
    EXPECT_TRUE (sameBits (*store.getSnapshot (MEASUREMENT_TYPE_OUTPUT, 1), output1));
}

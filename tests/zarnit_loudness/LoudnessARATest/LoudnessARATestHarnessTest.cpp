/*
 * Tests the helpers that the ARA tests rely on: waiting for a condition, rendering in blocks,
 * comparing renders, writing archive bytes and wav files, and filling host records. A failed check
 * inside a helper throws, so failureTextOf runs the action, catches the exception and returns the
 * reported text for comparison. Tests that run a wait to its limit pass in a stepped clock, whose
 * pause is what moves time on, so no real time is spent. The inputs are small enough that the
 * expected numbers can be worked out by hand.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace
{
// A millisecond counter that moves only when the wait pauses, by one poll period each time.
struct SteppedClock
{
    explicit SteppedClock (uint32_t start) : now (start) {}

    // Both functions capture this, so the SteppedClock has to outlive the wait that uses them.
    LoudnessARATest::WaitClock clock()
    {
        return { [this] { return now; },
                 [this]
                 {
                     ++pauses;
                     // Unsigned addition wraps at 2^32 by definition, so a start near the top
                     // simply runs on through zero.
                     now += LoudnessARATest::waitPollMs;
                 } };
    }

    uint32_t now;
    int pauses = 0;
};

// The failure a check throws, with the text the runner reports.
template <typename Action>
std::string failureTextOf (Action action)
{
    // Cleared first, so that text left by an earlier failure is not taken for this action's.
    PluginTest::threadFailureText.clear();
    // Catches std::runtime_error and what derives from it; another exception leaves this function
    // and fails the test.
    try
    {
        action();
    }
    catch (const std::runtime_error&)
    {
        return PluginTest::threadFailureText;
    }
    // Empty when nothing was thrown, which lets a caller assert success with the same helper.
    return {};
}

bool mentions (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}
} // namespace

TEST (ARATestWait, ConditionTrueAtOnceAnswersWithoutPausing)
{
    SteppedClock counter (0);
    int evaluations = 0;
    // The condition counts its own evaluations and is true from the first. A total of two shows
    // that the wait asks once more after a successful poll instead of returning that poll's
    // answer.
    EXPECT_TRUE (LoudnessARATest::waitForARACondition ([&] { return ++evaluations > 0; }, counter.clock()));
    EXPECT_EQ (evaluations, 2) << "the poll, then the fresh answer";
    EXPECT_EQ (counter.pauses, 0);
}

TEST (ARATestWait, GivesUpAfterTheLimitAlsoWhenTheCounterWraps)
{
    // The limit is the tree's (a ThreadSanitizer tree stretches it): one pause per poll up to it.
    const int pausesToTheLimit = (int) (LoudnessARATest::waitLimitMs / LoudnessARATest::waitPollMs);
    // The second start is 0xFFFFFFE6, so the counter passes zero 26 ms later. The elapsed time
    // stays right as an unsigned difference: from 0xFFFFFFE6 to 4 is 30. Comparing against start +
    // limit would go wrong here.
    for (const uint32_t start : { 0u, 0xFFFFFFFFu - 25u })
    {
        SteppedClock counter (start);
        int evaluations = 0;
        EXPECT_FALSE (LoudnessARATest::waitForARACondition ([&] { return ++evaluations < 0; }, counter.clock()));
        EXPECT_EQ (counter.pauses, pausesToTheLimit) << "start " << start;
        EXPECT_EQ (evaluations, pausesToTheLimit + 2) << "one more poll at the limit, then the final answer";
    }
}

TEST (ARATestWait, AnswersTheFinalEvaluation)
{
    SteppedClock counter (0);
    int evaluations = 0;
    // True on the third poll, false again when asked once more.
    EXPECT_FALSE (LoudnessARATest::waitForARACondition ([&] { return ++evaluations == 3; }, counter.clock()));
    EXPECT_EQ (counter.pauses, 2);

    evaluations = 0;
    // The same course, but the fourth evaluation still holds. The counter keeps its advanced time,
    // which does no harm because a wait measures from its own start.
    EXPECT_TRUE (LoudnessARATest::waitForARACondition ([&] { return ++evaluations >= 3; }, counter.clock()));
}

TEST (ARATestThreadWait, ActionRunsWhileAnotherThreadHoldsTheMutex)
{
    std::mutex mutex;
    bool lockedDuringAction = false;
    LoudnessARATest::runWhileThreadWaits (mutex, [&]
    {
        // Fails while another thread owns the mutex. On the owning thread try_lock would be
        // undefined for std::mutex, so the helper must not take the lock on the thread that runs
        // the action.
        lockedDuringAction = ! mutex.try_lock();
        // If the lock was obtained after all, it is given back, so the test reports a failure and
        // does not block later users of the mutex.
        if (! lockedDuringAction)
            mutex.unlock();
    });
    EXPECT_TRUE (lockedDuringAction);
    ASSERT_TRUE (mutex.try_lock()) << "free again afterwards";
    mutex.unlock();
}

TEST (ARATestThreadWait, AThrowingActionStillReleasesTheMutex)
{
    std::mutex mutex;
    // The exception has to arrive with its type intact, and the mutex has to be free by then, or
    // the try_lock below fails.
    EXPECT_THROW (LoudnessARATest::runWhileThreadWaits (mutex, [] { throw std::runtime_error ("case failed"); }),
                  std::runtime_error);
    ASSERT_TRUE (mutex.try_lock());
    mutex.unlock();
}

TEST (ARATestThreadWait, AMutexThatNeverFreesFailsTheCaseInsteadOfHanging)
{
    std::mutex mutex;
    // This thread keeps the mutex to the end of the test, so the helper's thread cannot get it and
    // the wait runs to its limit.
    const std::lock_guard<std::mutex> heldElsewhere (mutex);
    SteppedClock counter (0);
    bool ran = false;
    const auto text = failureTextOf ([&] { LoudnessARATest::runWhileThreadWaits (mutex, [&] { ran = true; }, counter.clock()); });
    EXPECT_FALSE (ran);
    // The report quotes the checked expression as it is spelled in the helper, so renaming a
    // variable there means changing this text too.
    EXPECT_TRUE (mentions (text, "Test failure: waitForARACondition([&] { return held.load(); })\n")) << text;
    EXPECT_TRUE (mentions (text, "  File: modules/zarnit_loudness/LoudnessARATest/LoudnessARATest\n")) << text;
    EXPECT_TRUE (mentions (text, "  Func: runWhileThreadWaits\n")) << text;
}

TEST (ARATestRender, RendersWholeBlocksAndKeepsWhatFits)
{
    std::vector<int64_t> times;
    std::vector<int> blockLengths;
    // 2500 samples need three blocks of 1024, 3072 in all; the last block is rendered whole and
    // its surplus of 572 is dropped. The final argument, 100, is the position of the first block.
    const auto out = LoudnessARATest::renderInBlocks (2, 2500, 1024, [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
    {
        EXPECT_TRUE (position.getIsPlaying());
        times.push_back (*position.getTimeInSamples());
        blockLengths.push_back (block.getNumSamples());
        // A sample holds its own position, negated on channel 1, so a misplaced block or swapped
        // channels show in the value. Floats represent integers of this size exactly.
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (channel, i, (float) (*position.getTimeInSamples() + i) * (channel == 0 ? 1.0f : -1.0f));
    }, 100);

    EXPECT_EQ (times, (std::vector<int64_t> { 100, 1124, 2148 }));
    EXPECT_EQ (blockLengths, (std::vector<int> { 1024, 1024, 1024 }));
    ASSERT_EQ (out.getNumSamples(), 2500);
    EXPECT_EQ (out.getSample (0, 0), 100.0f);
    EXPECT_EQ (out.getSample (0, 2499), 2599.0f) << "452 samples of the last block";
    // Index 1500 is sample 476 of the second block: 1124 + 476 = 1600, negated for channel 1.
    EXPECT_EQ (out.getSample (1, 1500), -1600.0f);
}

TEST (ARATestRender, SilentBlocksAndNoSamples)
{
    int calls = 0;
    const auto none = LoudnessARATest::renderInBlocks (2, 0, 1024, [&] (auto&, const auto&) { ++calls; });
    EXPECT_EQ (none.getNumSamples(), 0);
    EXPECT_EQ (calls, 0);

    // A block that one call filled and the next leaves alone is cleared between the calls.
    const auto out = LoudnessARATest::renderInBlocks (1, 2048, 1024, [&] (juce::AudioBuffer<float>& block, const auto&)
    {
        // Relies on calls still being 0 after the empty render above, so the first block alone
        // receives a sample.
        if (calls++ == 0)
            block.setSample (0, 10, 1.0f);
    });
    EXPECT_EQ (out.getSample (0, 10), 1.0f);
    // Without the clearing, the sample at 10 would come back at 1034.
    EXPECT_EQ (out.getMagnitude (1024, 1024), 0.0f);
}

TEST (ARATestRenderComparison, DeltaAndItsTexts)
{
    juce::AudioBuffer<float> a (2, 64), b (2, 64);
    a.clear();
    b.clear();
    EXPECT_EQ (LoudnessARATest::getRenderDelta (a, 0, b, 64).peak, 0.0f);
    EXPECT_EQ (LoudnessARATest::getRenderDelta (a, 0, b, 64).rms, 0.0);
    EXPECT_NO_THROW (LoudnessARATest::expectRenderMatches (a, 0, b, 64, "same"));
    // Identical buffers give an rms of 0, which is below the minimum of 0.0001, so a check that
    // demands a difference has to fail.
    const auto differs = failureTextOf ([&] { LoudnessARATest::expectRenderDiffers (a, 0, b, 64, "same", 0.0001f); });
    EXPECT_TRUE (mentions (differs, "Test failure: same: rmsDelta=0 (minimum 0.0001)\n")) << differs;
    EXPECT_TRUE (mentions (differs, "  Func: expectRenderDiffers\n")) << differs;

    // One sample off by 0.5 over 2 x 64 samples.
    b.setSample (1, 5, 0.5f);
    const auto delta = LoudnessARATest::getRenderDelta (a, 0, b, 64);
    EXPECT_EQ (delta.peak, 0.5f);
    // One squared error of 0.25 is averaged over both channels: sqrt (0.25 / 128) is about 0.0442.
    EXPECT_NEAR (delta.rms, 0.5 / std::sqrt (128.0), 1e-12);
    const auto matches = failureTextOf ([&] { LoudnessARATest::expectRenderMatches (a, 0, b, 64, "clip"); });
    EXPECT_TRUE (mentions (matches, "Test failure: clip: peakDelta=0.5/0.01, rmsDelta=0.0441942/0.0025\n")) << matches;
    // The rms of 0.0442 is above the minimum of 0.04 passed here.
    EXPECT_NO_THROW (LoudnessARATest::expectRenderDiffers (a, 0, b, 64, "clip", 0.04f));
}

TEST (ARATestRenderComparison, ComparesOnlyTheSecondBuffersChannelsFromTheStart)
{
    juce::AudioBuffer<float> a (2, 100), b (1, 50);
    a.clear();
    b.clear();
    a.setSample (1, 60, 1.0f); // a channel b lacks
    a.setSample (0, 10, 1.0f); // before aStart
    a.setSample (0, 30, 0.01f);
    // Sample 20 + i of a meets sample i of b, so the 0.01 at 30 is compared with the silence at
    // 10.
    const auto delta = LoudnessARATest::getRenderDelta (a, 20, b, 50);
    EXPECT_EQ (delta.peak, 0.01f);
    // A peak equal to the limit of 0.01 still passes. The rms is 0.01 / sqrt (50), about 0.0014,
    // and stays under 0.0025.
    EXPECT_NO_THROW (LoudnessARATest::expectRenderMatches (a, 20, b, 50, "at the limit"));
}

TEST (ARATestRenderComparison, BestOffsetPrefersTheEarliestOfEqualFits)
{
    juce::AudioBuffer<float> a (1, 4096), b (1, 4096);
    a.clear();
    b.clear();
    EXPECT_EQ (LoudnessARATest::findBestRenderOffset (a, b).offset, -1024) << "all three fit alike";

    // The tone is shorter than one block of 1024, so at a wrong offset it meets silence and cannot
    // fit as well as at the right one.
    for (int i = 0; i < 1000; ++i)
        a.setSample (0, i, std::sin ((float) i * 0.1f));
    b.makeCopyOf (a);
    const auto same = LoudnessARATest::findBestRenderOffset (a, b);
    EXPECT_EQ (same.offset, 0);
    EXPECT_EQ (same.peak, 0.0f);

    // b late by one block: its sample j + 1024 is a's sample j.
    b.clear();
    // 3072 is the length of 4096 less the shift of 1024, so the copy ends exactly at the end of b.
    b.copyFrom (0, 1024, a, 0, 0, 3072);
    const auto late = LoudnessARATest::findBestRenderOffset (a, b);
    EXPECT_EQ (late.offset, 1024);
    EXPECT_EQ (late.peak, 0.0f);
}

TEST (ARATestArchiveBytes, WritesLittleEndianInsideTheBounds)
{
    struct Row
    {
        size_t size, offset;
        uint64_t value;
        int byteCount;
        std::vector<uint8_t> expected; // empty: the check fails and nothing changes
    };
    // The lowest byte comes first, and bytes beyond the eight of the value are written as zero.
    // Offset 4 with 4 bytes ends exactly at 8 and is allowed; offset 5 would end at 9. For
    // SIZE_MAX - 1 the sum with 4 wraps to 2, so a bounds check that adds the two would let it
    // through. A count of zero is refused as well.
    const Row rows[] = {
        { 8, 2, 0x0102, 4, { 0, 0, 2, 1, 0, 0, 0, 0 } },
        { 12, 1, 0x0807060504030201ull, 10, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0 } },
        { 8, 4, 0xAABBCCDD, 4, { 0, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA } },
        { 8, 2, 1, 0, {} },
        { 8, 5, 1, 4, {} },
        { 8, SIZE_MAX - 1, 1, 4, {} },
    };
    for (const auto& row : rows)
    {
        std::vector<uint8_t> bytes (row.size, 0);
        if (row.expected.empty())
        {
            const auto text = failureTextOf ([&] { LoudnessARATest::writeARALittleEndian (bytes.data(), bytes.size(), row.offset, row.value, row.byteCount); });
            EXPECT_TRUE (mentions (text, "  Func: writeARALittleEndian\n")) << row.offset << " " << row.byteCount;
            // Still all zero: the bounds are checked before the first byte is stored, so a refused
            // write leaves nothing half done.
            EXPECT_EQ (bytes, std::vector<uint8_t> (row.size, 0));
        }
        else
        {
            LoudnessARATest::writeARALittleEndian (bytes.data(), bytes.size(), row.offset, row.value, row.byteCount);
            EXPECT_EQ (bytes, row.expected) << row.offset << " " << row.byteCount;
        }
    }
}

TEST (ARATestArchiveBytes, HeaderChecks)
{
    // Builds four magic bytes and three little-endian 32-bit numbers, the version and the counts 2
    // and 3, 16 bytes in all. A shorter length cuts off the end.
    const auto header = [] (const char* magic, uint8_t version, size_t length)
    {
        std::vector<uint8_t> bytes { (uint8_t) magic[0], (uint8_t) magic[1], (uint8_t) magic[2], (uint8_t) magic[3],
                                     version, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0 };
        bytes.resize (length);
        return bytes;
    };
    const auto read = [] (const std::vector<uint8_t>& bytes, std::pair<int, int>& counts)
    {
        // The false makes the stream read the caller's bytes without copying them, so they have to
        // stay alive while it is in use.
        juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
        LoudnessARAArchiveReader reader (stream);
        return failureTextOf ([&] { counts = LoudnessARATest::readARAArchiveHeader (reader); });
    };

    std::pair<int, int> counts;
    EXPECT_EQ (read (header ("LARA", 1, 16), counts), "");
    EXPECT_EQ (counts, (std::pair<int, int> { 2, 3 }));

    // A row spoils one part and leaves those before it valid, so the text names the check meant to
    // catch it. At 14 bytes the first count is complete and the second lacks two bytes.
    const std::pair<std::vector<uint8_t>, const char*> failures[] = {
        { header ("LARB", 1, 16), "archiveReader.readMagic(magic) && magic == LoudnessARAArchiveFormat::magic" },
        { header ("LARA", 2, 16), "archiveReader.readVersion(version) && version == LoudnessARAArchiveFormat::version" },
        { header ("LARA", 1, 14), "archiveReader.readInt(recordCounts.first) && archiveReader.readInt(recordCounts.second)" },
    };
    for (const auto& [bytes, expression] : failures)
    {
        const auto text = read (bytes, counts);
        EXPECT_TRUE (mentions (text, std::string ("Test failure: ") + expression + "\n")) << text;
        EXPECT_TRUE (mentions (text, "  Func: readARAArchiveHeader\n")) << text;
    }
}

TEST (ARATestFiles, RepeatedSourceHoldsTheAudioThreeTimes)
{
    juce::AudioBuffer<float> audio (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        audio.setSample (0, i, (float) i / 1000.0f);
        // Sign and slope differ from channel 0, so swapped or mixed channels would show.
        audio.setSample (1, i, -(float) i / 3000.0f);
    }
    juce::TemporaryFile source (".wav");
    LoudnessARATest::writeARATestWavFile (source.getFile(), audio, 44100.0, juce::AudioChannelSet::stereo());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source.getFile()));
    ASSERT_NE (reader, nullptr);
    auto repeated = LoudnessARATest::createRepeatedARASourceFile (*reader);
    std::unique_ptr<juce::AudioFormatReader> repeatedReader (formats.createReaderFor (repeated->getFile()));
    ASSERT_NE (repeatedReader, nullptr);
    EXPECT_EQ (repeatedReader->lengthInSamples, 3000);
    EXPECT_EQ (repeatedReader->sampleRate, 44100.0);
    // Integer samples would round values such as 1/3000, and the exact comparison below would
    // fail.
    EXPECT_TRUE (repeatedReader->usesFloatingPointData);

    juce::AudioBuffer<float> back (2, 3000);
    ASSERT_TRUE (repeatedReader->read (&back, 0, 3000, 0, true, true));
    // Copy n starts at n * 1000. The step of 7 checks 143 positions per channel and copy, from 0
    // to 994.
    for (int copy = 0; copy < 3; ++copy)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1000; i += 7)
                ASSERT_EQ (back.getSample (channel, copy * 1000 + i), audio.getSample (channel, i)) << copy << " " << i;

    const auto file = repeated->getFile();
    // The reader goes first because it holds the file open, and some systems refuse to delete an
    // open file. The path was copied above, since it is needed after its owner is gone.
    repeatedReader.reset();
    repeated.reset();
    EXPECT_FALSE (file.exists()) << "the temporary file goes with its object";
}

TEST (ARATestFiles, AWavFileThatCannotBeCreatedFailsTheCase)
{
    juce::AudioBuffer<float> audio (1, 10);
    audio.clear();
    // The missing parent folder is what makes opening the file fail, so no folder of this name may
    // exist in the temporary directory.
    const auto nowhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-folder-aratest").getChildFile ("x.wav");
    const auto text = failureTextOf ([&] { LoudnessARATest::writeARATestWavFile (nowhere, audio, 44100.0, juce::AudioChannelSet::mono()); });
    EXPECT_TRUE (mentions (text, "Test failure: fileOutputStream != nullptr && fileOutputStream->openedOk()\n")) << text;
}

TEST (ARATestHostRecords, FiltersAndRegionPropertiesPointAtTheCallersLists)
{
    const std::vector<PluginARAAudioSourceRef> sources { reinterpret_cast<PluginARAAudioSourceRef> (0x10) };
    const std::vector<PluginARAAudioModificationRef> modifications;
    // The filter keeps pointers into the two vectors, not copies, so they have to outlive it and
    // must not grow while it is in use.
    const auto store = LoudnessARATest::makeARAStoreObjectsFilter (sources, modifications);
    EXPECT_EQ (store.structSize, sizeof (PluginARAStoreObjectsFilter));
    EXPECT_EQ (store.audioSourceRefsCount, 1);
    EXPECT_EQ (store.audioSourceRefs, sources.data());
    EXPECT_EQ (store.audioModificationRefsCount, 0);

    const std::vector<const char*> sourceIDs { "a" }, modificationIDs { "b", "c" };
    const auto restore = LoudnessARATest::makeARARestoreObjectsFilter (sourceIDs, modificationIDs);
    EXPECT_EQ (restore.audioSourceArchiveIDs, sourceIDs.data());
    EXPECT_EQ (restore.audioModificationIDsCount, 2);
    EXPECT_EQ (restore.audioSourceCurrentIDs, nullptr);
    EXPECT_EQ (restore.audioModificationCurrentIDs, nullptr);

    // The 2.0 is given once and fills both durations, so the region plays at its original length.
    const auto region = LoudnessARATest::makeARAPlaybackRegionProperties ("clip", 1.5, 2.0, 3.0);
    EXPECT_EQ (region.startInModificationTime, 1.5);
    EXPECT_EQ (region.durationInModificationTime, 2.0);
    EXPECT_EQ (region.startInPlaybackTime, 3.0);
    EXPECT_EQ (region.durationInPlaybackTime, 2.0);
    EXPECT_EQ (region.regionSequenceRef, nullptr);
    EXPECT_STREQ (region.name, "clip");
}

TEST (ARATestEngineSetup, ParameterRangesCopyOrderedAndUnsetOnesStay)
{
    Loudness source, destination;
    // The bounds are passed high first and the interval is negative; after the copy the
    // destination reports 1 to 3 with an interval of 0. The integer range 5, 2 likewise arrives as
    // 2 to 5.
    source.setFloatRange (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, 3.0f, 1.0f, -2.0f);
    source.setIntRange (PLUGIN_PARAM_INT_LIMITER_MODE, 5, 2);
    destination.setFloatRange (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f, -10.0f, 0.5f);
    float low = 0.0f, high = 0.0f, interval = 0.0f;
    // Remembered because a new Loudness may already have this range. If it does, the copy may
    // replace the destination's, and the last check is skipped.
    const bool targetRangeSetInSource = source.getFloatRange (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, low, high, interval);

    LoudnessARATest::copyARAParameterRanges (&destination, &source);
    ASSERT_TRUE (destination.getFloatRange (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, low, high, interval));
    EXPECT_EQ (low, 1.0f);
    EXPECT_EQ (high, 3.0f);
    EXPECT_EQ (interval, 0.0f);
    int32_t intLow = 0, intHigh = 0;
    ASSERT_TRUE (destination.getIntRange (PLUGIN_PARAM_INT_LIMITER_MODE, intLow, intHigh));
    EXPECT_EQ (intLow, 2);
    EXPECT_EQ (intHigh, 5);
    if (! targetRangeSetInSource)
    {
        ASSERT_TRUE (destination.getFloatRange (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, low, high, interval));
        EXPECT_EQ (low, -30.0f) << "a range the source lacks stays";
    }
    // A null destination has to be tolerated without a crash.
    EXPECT_NO_FATAL_FAILURE (LoudnessARATest::copyARAParameterRanges (nullptr, &source));
}

#include "ARAClipPlaybackFixture.h"
#include "zarnit_loudness/ara/ARARegionSequenceReader.h"

// Clips and sources on the audio thread: the fall-back from a clip's own audio to its source's
// loaded audio, levelled or dry, and what never reaches the host or waits for a loader.

TEST_F (ARAClipPlayback, AClipOverALoadedSourceNeverReadsTheHostOnTheAudioThread)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = loadedSource (ramp, false);
    auto* clip = clipOf (source, 1200, 2400, 2400);

    ramp.host.countAccesses = true;
    ramp.host.accessCount = 0;
    const auto output = render (*clip, 3072);
    EXPECT_EQ (ramp.host.accessCount.load(), 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3072; ++i)
            ASSERT_EQ (output.getSample (c, i), i < 2400 ? rampSample (c, 1200 + i) : 0.0f) << "channel " << c << ", sample " << i;

    // While a loader holds the clip, or the source it falls back to, a block is all zeros.
    for (LoudnessARATarget* held : { static_cast<LoudnessARATarget*> (clip), static_cast<LoudnessARATarget*> (source) })
    {
        const LoudnessARATargetLoadScope loading (*held);
        juce::AudioBuffer<float> block (2, hostBlock);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 9.0f, hostBlock);
        juce::AudioPlayHead::PositionInfo info;
        info.setTimeInSamples (0);
        clip->renderBlock (&processor, block, info);
        EXPECT_EQ (block.getMagnitude (0, hostBlock), 0.0f);
    }
}

TEST_F (ARAClipPlayback, DiscardAndCloseReleaseTheSamplesAnUnstartedSourceLoadedForPlayback)
{
    const struct
    {
        const char* name;
        void (*release) (LoudnessARATarget&);
    } releases[] = { { "discard", [] (LoudnessARATarget& t) { t.discardLoadedAudio(); } },
                     { "close", [] (LoudnessARATarget& t) { t.unloadAudio(); } } };
    for (const auto& r : releases)
    {
        SCOPED_TRACE (r.name);
        auto* source = loadedSource (makeHostSource (2, sourceLength, rate), false);
        ASSERT_TRUE (source->getAudioFile().hasARASourceAudio());
        r.release (*source);
        EXPECT_FALSE (source->getAudioFile().hasARASourceAudio());
        EXPECT_EQ (source->getAudioFile().getMemorySize(), 0);
    }
}

TEST_F (ARAClipPlayback, WithoutLoadedAudioOnlyAnOfflineRenderReadsTheHost)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = addSource (ramp, "source");
    setAccess (source, true);
    auto* clip = clipOf (source, 0, 2400, 2400);

    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "realtime");
        processor.setNonRealtime (offline);
        const auto output = render (*clip, hostBlock);
        EXPECT_EQ (output.getSample (1, 100), offline ? rampSample (1, 100) : 0.0f);
    }
}

TEST_F (ARAClipPlayback, AStretchedClipPlaysTheDrySourceResampled)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    auto* source = loadedSource (ramp, true);
    // 2400 source samples over 4800 playback samples: not the loaded levelled audio.
    auto* clip = clipOf (source, 0, 2400, 4800);
    ramp.host.countAccesses = true;
    const auto output = render (*clip, 4800);
    EXPECT_EQ (ramp.host.accessCount.load(), 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4798; ++i)
            ASSERT_NEAR (output.getSample (c, i), (c == 0 ? 1.0f : -1.0f) * (float) (i * 0.5 + 1) / 1000.0f, 1.0e-6f)
                << "channel " << c << ", sample " << i;
}

TEST_F (ARAClipPlayback, AClipOverAStartedSourcePlaysTheSourcesLevelledAudio)
{
    // Long enough that the leveler moves the gain.
    constexpr int length = 48000;
    const auto programme = makeProgramme (2, length);
    auto& audio = makeHostSource (programme, rate);
    auto* source = loadedSource (audio, true);
    auto* clip = clipOf (source, 1200, 2400, 2400);
    // The source's own stream from its start, heard through a clip over all of it.
    auto* whole = clipOf (source, 0, length, length);

    const auto output = render (*clip, 2560);
    const auto expected = slice (render (*whole, 3600), 1200, 2400);
    EXPECT_EQ (countDiffering (output, expected, 2400), 0) << "the source's levelled samples where they stand";
    EXPECT_GT (countDiffering (output, slice (programme, 1200, 2400), 2400, 1.0e-4f), 2000) << "levelled, not dry";
}

TEST_F (ARAClipPlayback, AFrozenClipPlaysItsOwnResultAsThePlainEngineRendersIt)
{
    // Long enough that the leveler moves the gain.
    constexpr int clipLength = 24000;
    const auto programme = makeProgramme (2, clipLength + 2400);
    auto& audio = makeHostSource (programme, rate);
    auto* source = loadedSource (audio, true);
    auto* clip = clipOf (source, 1200, clipLength, clipLength);
    freeze (*clip, *source, 1200, clipLength);
    ASSERT_TRUE (clip->shouldPlayFrozenRender());
    const auto output = render (*clip, clipLength);

    // The plain processor levels the same span as a file; the clip plays it sample for sample
    // where its source samples stand.
    const auto expected = exportThroughPlainProcessor (slice (programme, 1200, clipLength));
    EXPECT_EQ (countDiffering (output, expected, clipLength), 0);
}

TEST_F (ARAClipPlayback, ReadersLayFrozenRendersOverTheHostAudio)
{
    const auto programme = makeProgramme (2, sourceLength);
    auto* source = accessibleSource (programme);
    auto* clip = clipOf (source, 1200, 2400, 2400);
    freeze (*clip, *source, 1200, 2400);
    juce::AudioBuffer<float> frozen (2, 2400);
    ASSERT_TRUE (clip->getAudioFile().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, 2400));

    // The committed source read: host audio outside the clip's span, its frozen render inside.
    ARACommittedSourceReader committed (*source, { clip });
    juce::AudioBuffer<float> read (2, 3000);
    ASSERT_TRUE (committed.read (&read, 0, 3000, 1000, true, true));
    EXPECT_EQ (read.getSample (0, 199), programme.getSample (0, 1199));
    EXPECT_EQ (countDiffering (slice (read, 200, 2400), frozen, 2400), 0);

    // A track read returns the clip's frozen render where the clip plays.
    ARARegionSequenceReader track (rate, 2, { clip });
    juce::AudioBuffer<float> mixed (2, 2400);
    ASSERT_TRUE (track.read (&mixed, 0, 2400, 0, true, true));
    EXPECT_EQ (countDiffering (mixed, frozen, 2400), 0);
}

TEST_F (ARAClipPlayback, AFailedLoadOfACommittedSourceDropsTheCommit)
{
    auto& ramp = makeHostSource (2, sourceLength, rate);
    ramp.host.failReads = true;
    auto* source = addSource (ramp, "source");
    setAccess (source, true);
    source->commitCurrentParameters();
    source->addPlaybackOwner (&processor, rate, nullptr);
    ASSERT_TRUE (waitUntil ([source] { return ! source->isEditorTaskThreadRunning(); }));
    EXPECT_FALSE (source->isReady());
    EXPECT_EQ (source->getARATargetStage(), ARA_TARGET_STAGE_NONE);
}

#include "ARAClipPlaybackFixture.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <cmath>

// Where a host hears what the ARA build plays: a click train through a clip placed one second
// into its track, played by the instance's playback renderer as a host plays it, with the
// latency the instance reports taken off as the host's delay compensation does. Every click must
// sound at its own timeline position, and the clip's opening and end must be there, whether the
// clip, its source or its track levels it, live, frozen, or committed as a reopened document
// rebuilds it.

namespace
{
constexpr int clipStart = 48000;    // one second into the track
constexpr int alignedClipLength = 4 * 48000; // longer than the deepest timing's latency
constexpr int clickSpacing = 4800;
constexpr int edge = 480; // 10 ms
constexpr float clickLevel = 0.8f, bedLevel = 0.03f;

// Clicks at the clip's first sample, every clickSpacing samples and at its last sample, over a
// quiet 1 kHz tone, so that the clip sounds from its first to its last sample.
std::vector<int> clickPositions()
{
    std::vector<int> positions;
    for (int p = 0; p < alignedClipLength; p += clickSpacing)
        positions.push_back (p);
    positions.push_back (alignedClipLength - 1);
    return positions;
}

juce::AudioBuffer<float> makeClickTrain()
{
    juce::AudioBuffer<float> audio (2, alignedClipLength);
    for (int i = 0; i < alignedClipLength; ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, bedLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
    for (const int p : clickPositions())
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, p, clickLevel);
    return audio;
}

enum class Leveller
{
    clip,
    source,
    track
};

struct AlignmentCase
{
    int timingMode;
    const char* timingName;
    Leveller leveller;
};

std::string describe (const AlignmentCase& c)
{
    const char* kinds[] = { "Clip", "Source", "Track" };
    return std::string (kinds[(int) c.leveller]) + c.timingName;
}

void PrintTo (const AlignmentCase& c, std::ostream* os)
{
    *os << describe (c);
}

std::string caseName (const ::testing::TestParamInfo<AlignmentCase>& info)
{
    return describe (info.param);
}

struct ARAPlaybackAlignment : ARAClipPlayback, ::testing::WithParamInterface<AlignmentCase>
{
    void SetUp() override
    {
        auto& audio = makeHostSource (makeClickTrain(), rate);
        source = loadedSource (audio, false);
        clip = addClip (source, addTrack ("track"), { 0.0, alignedClipLength / rate, clipStart / rate, alignedClipLength / rate });
        ASSERT_NE (clip, nullptr);
        track = dynamic_cast<LoudnessARARegionSequence*> (clip->getRegionSequence());
        modification = clip->getLoudnessAudioModification();
        ASSERT_NE (track, nullptr);
        bind (processor, allRoles, { clip });
        for (LoudnessARATarget* target : { (LoudnessARATarget*) source, (LoudnessARATarget*) clip, (LoudnessARATarget*) track,
                                           (LoudnessARATarget*) modification })
            target->getAudioFile().setProgressSink (&quiet);
        switch (GetParam().leveller)
        {
            case Leveller::clip: levelled = clip; break;
            case Leveller::source: levelled = source; break;
            case Leveller::track: levelled = track; break;
        }
        levelled->getLoudness().setInt (PLUGIN_PARAM_INT_TIMING_MODE, GetParam().timingMode);
        levelled->getLoudness().notifyParametersChanged();
    }

    // Delivers the message thread's pending updates while it waits (the test runs on it).
    bool waitUntilSettled (const std::function<bool()>& also = [] { return true; }) const
    {
        return waitUntil ([this, &also] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            return settled() && also();
        });
    }

    bool settled() const
    {
        for (LoudnessARATarget* target : { (LoudnessARATarget*) source, (LoudnessARATarget*) clip, (LoudnessARATarget*) track,
                                           (LoudnessARATarget*) modification })
        {
            target->finishLoadingThread();
            if (target->isBusy() || target->isEditorTaskThreadRunning() || target->getLoaderTask() != ARA_TARGET_TASK_NONE)
                return false;
        }
        // A frozen clip plays its modification's result.
        return levelled->isReady() && (! modification->hasPersistentResult() || modification->isReady());
    }

    // What the host hears of the instance's blocks when it plays the track from the position:
    // each block's output stands the reported latency earlier on the timeline.
    juce::AudioBuffer<float> heard (int from = 0)
    {
        const int latency = processor.getLatencySamples();
        const int length = clipStart + alignedClipLength + clipStart;
        TestPlayHead playHead;
        processor.setPlayHead (&playHead);
        juce::AudioBuffer<float> output (2, length + latency + hostBlock);
        output.clear();
        juce::MidiBuffer midi;
        for (int position = from; position < length + latency; position += hostBlock)
        {
            playHead.position = position;
            juce::AudioBuffer<float> block (2, hostBlock);
            block.clear();
            processor.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, position, block, c, 0, hostBlock);
        }
        processor.setPlayHead (nullptr);
        return slice (output, latency, length);
    }

    // Every click within a sample of its place, nothing outside the clip, and its first and
    // last 10 ms sounding. Played from inside the clip, the clicks from there on.
    static void expectClicksInPlace (const juce::AudioBuffer<float>& audio, const std::string& phase, int from = 0)
    {
        SCOPED_TRACE (phase);
        EXPECT_EQ (audio.getMagnitude (0, clipStart), 0.0f) << "before the clip";
        EXPECT_EQ (audio.getMagnitude (clipStart + alignedClipLength, clipStart), 0.0f) << "after the clip";
        int misplaced = 0;
        std::string report;
        for (const int p : clickPositions())
        {
            if (clipStart + p < from + clickSpacing / 2)
                continue;
            const int expected = clipStart + p;
            const int from = std::max (clipStart, expected - clickSpacing / 2), to = std::min (clipStart + alignedClipLength, expected + clickSpacing / 2);
            int loudest = from;
            for (int i = from; i < to; ++i)
                if (std::abs (audio.getSample (0, i)) > std::abs (audio.getSample (0, loudest)))
                    loudest = i;
            if (std::abs (loudest - expected) > 1 || std::abs (audio.getSample (0, loudest)) < 0.1f)
            {
                if (++misplaced <= 4)
                    report += " click " + std::to_string (p) + " at " + std::to_string (loudest - clipStart) + ";";
            }
        }
        EXPECT_EQ (misplaced, 0) << report;
        // The tone between the clicks: the opening and the end are not silent.
        if (from == 0)
        {
            EXPECT_GT (audio.getMagnitude (clipStart + 2, edge - 4), bedLevel / 4) << "the first 10 ms";
        }
        EXPECT_GT (audio.getMagnitude (clipStart + alignedClipLength - edge, edge - 4), bedLevel / 4) << "the last 10 ms";
    }

    LoudnessARAAudioSource* source = nullptr;
    LoudnessARAPlaybackRegion* clip = nullptr;
    LoudnessARARegionSequence* track = nullptr;
    LoudnessARAAudioModification* modification = nullptr;
    LoudnessARATarget* levelled = nullptr;
};
} // namespace

TEST_P (ARAPlaybackAlignment, EveryClickSoundsAtItsOwnTimelinePositionLiveFrozenAndCommitted)
{
    ASSERT_TRUE (processor.startARATargetNow (levelled));
    ASSERT_TRUE (waitUntilSettled());
    expectClicksInPlace (heard(), "live");
    // A start inside the clip, off the host's block grid.
    const int inside = clipStart + alignedClipLength / 2 + 123;
    expectClicksInPlace (heard (inside), "live from inside the clip", inside);

    ASSERT_TRUE (processor.commitARATargetNow (levelled));
    ASSERT_TRUE (waitUntilSettled ([this] { return levelled->isFrozenResultReady(); }));
    const auto frozen = heard();
    expectClicksInPlace (frozen, "frozen");
    expectClicksInPlace (heard (inside), "frozen from inside the clip", inside);

    // The document saved, the result let go, and the document reopened: the committed result
    // is rebuilt from the archive.
    LoudnessARATestArchive archive;
    ASSERT_TRUE (document.store (archive));
    processor.resetARATarget (levelled);
    ASSERT_TRUE (waitUntilSettled());
    ASSERT_FALSE (levelled->hasCommittedARAState());
    ASSERT_TRUE (document.restore (archive));
    ASSERT_TRUE (waitUntilSettled ([this] { return levelled->isFrozenResultReady(); }));
    const auto committed = heard();
    expectClicksInPlace (committed, "committed");
    EXPECT_EQ (countDiffering (slice (committed, clipStart, alignedClipLength), slice (frozen, clipStart, alignedClipLength), alignedClipLength, 1.0e-4f), 0)
        << "the rebuilt result is the frozen one";
}

INSTANTIATE_TEST_SUITE_P (TimingModes, ARAPlaybackAlignment,
                          ::testing::Values (AlignmentCase { 0, "Tight", Leveller::clip }, AlignmentCase { 2, "Present", Leveller::clip },
                                             AlignmentCase { 3, "Deep", Leveller::clip }, AlignmentCase { 0, "Tight", Leveller::source },
                                             AlignmentCase { 2, "Present", Leveller::source }, AlignmentCase { 3, "Deep", Leveller::source },
                                             AlignmentCase { 0, "Tight", Leveller::track }, AlignmentCase { 2, "Present", Leveller::track },
                                             AlignmentCase { 3, "Deep", Leveller::track }),
                          caseName);

#include "ARATargetTestSupport.h"
#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

// A target's playback states per processor and the real-time block render through them.

namespace
{
// A target that plays its own samples over a range the test sets (as a source does).
struct RangePlayedTarget : TestTarget
{
    bool getCommittedSourceRange (LoudnessARATarget*& source, juce::Range<int64_t>& range) const override
    {
        source = sourceTarget != nullptr ? sourceTarget : const_cast<RangePlayedTarget*> (this);
        range = committedRange;
        return true;
    }
    LoudnessARATarget* sourceTarget = nullptr;
    juce::Range<int64_t> committedRange;
};

struct TargetPlayback : ARATargetFixture
{
    TargetPlayback() { target.getAudioFile().setProgressSink (&quiet); }

    // Loads the reader's audio on this thread; with commit a frozen render and the commit.
    void load (BufferReader& reader, bool commit)
    {
        auto& state = target.getPlaybackState (&processor, nullptr);
        ASSERT_TRUE (target.getAudioFile().loadARA (state, &reader, { 0, reader.lengthInSamples }, commit));
        if (commit)
            target.commitCurrentParameters();
        target.committedRange = { 0, reader.lengthInSamples };
    }

    // Renders a stereo programme without committing it, so blocks play live, and checks that
    // host blocks from 0 over `stretch` samples (without one: up to the file's end) play that
    // render where it stands.
    void expectLivePlaysTheUncommittedRender (int length, std::optional<int64_t> stretch)
    {
        BufferReader reader (makeProgramme (2, length), rate);
        auto& state = target.getPlaybackState (&processor, nullptr);
        ASSERT_TRUE (target.getAudioFile().loadARA (state, &reader, { 0, length }, true));
        target.committedRange = { 0, length };
        ASSERT_FALSE (target.shouldPlayFrozenRender());
        if (stretch.has_value())
        {
            ASSERT_LT (target.getLoudness().getLatencySamples() + *stretch, length);
        }
        const int64_t end = stretch.value_or (length);

        juce::AudioBuffer<float> frozen (2, length);
        ASSERT_TRUE (target.getAudioFile().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, length));
        LoudnessARARenderScratch scratch;
        juce::AudioBuffer<float> output (2, hostBlock);
        for (int64_t position = 0; position + hostBlock <= end; position += hostBlock)
        {
            ASSERT_TRUE (target.renderPlaybackBlock (output, scratch, state, 0, hostBlock, position, rate, rate, position));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < hostBlock; ++i)
                    ASSERT_NEAR (output.getSample (c, i), frozen.getSample (c, (int) position + i), 1.0e-6f)
                        << "position " << position + i << ", channel " << c;
        }
    }

    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    RangePlayedTarget target;
    int rendererA = 0, rendererB = 0, neverPrepared = 0;
};
} // namespace

TEST_F (TargetPlayback, AProcessorsStateLivesAsLongAsOneOfItsOwners)
{
    target.addPlaybackOwner (&processor, rate, &rendererA);
    target.addPlaybackOwner (&processor, rate, &rendererB);
    auto* state = target.findPlaybackState (&processor);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (target.getCurrentProcessor(), &processor);
    EXPECT_EQ (target.getLoudness().getProcessor(), &processor);
    EXPECT_EQ (target.getARATargetSampleRate(), rate);
    EXPECT_FALSE (target.isLastPlaybackOwner (&processor, &rendererA));

    target.removePlaybackOwner (&processor, &neverPrepared);
    EXPECT_EQ (target.findPlaybackState (&processor), state) << "a renderer that never prepared changes nothing";
    target.removePlaybackOwner (&processor, &rendererA);
    EXPECT_EQ (target.findPlaybackState (&processor), state);
    EXPECT_TRUE (target.isLastPlaybackOwner (&processor, &rendererB));
    target.removePlaybackOwner (&processor, &rendererB);
    EXPECT_EQ (target.findPlaybackState (&processor), nullptr);
    EXPECT_EQ (target.getCurrentProcessor(), nullptr);
    EXPECT_EQ (target.getLoudness().getProcessor(), nullptr);
    EXPECT_FALSE (target.isLastPlaybackOwner (&processor, &rendererB)) << "no entry";
}

TEST_F (TargetPlayback, TheFirstRemainingProcessorBecomesCurrent)
{
    LoudnessAudioProcessor other;
    target.addPlaybackOwner (&processor, rate, nullptr);
    target.addPlaybackOwner (&other, rate, nullptr);
    EXPECT_EQ (target.getCurrentProcessor(), &other);
    target.removePlaybackOwner (&other, nullptr);
    EXPECT_EQ (target.getCurrentProcessor(), &processor);
    EXPECT_EQ (target.getLoudness().getProcessor(), &processor);

    // A renderer's own state is apart from the main one and goes when its owner is forgotten.
    auto& own = target.getRendererPlaybackState (&processor, &rendererA);
    EXPECT_NE (&own, target.findPlaybackState (&processor));
    int count = 0;
    const auto countStates = [&] {
        count = 0;
        target.forEachPlaybackState ([&] (LoudnessAudioProcessor*, LoudnessAudioFilePlaybackState&) { ++count; });
        return count;
    };
    EXPECT_EQ (countStates(), 2);
    target.forgetPlaybackOwner (&rendererA);
    EXPECT_EQ (countStates(), 1);

    target.detachProcessor (&processor);
    EXPECT_EQ (target.findPlaybackState (&processor), nullptr);
    EXPECT_EQ (target.getCurrentProcessor(), nullptr);
}

TEST_F (TargetPlayback, ReleasingTheLastOwnerStopsTheTaskAndRestartsTheRefresh)
{
    target.addPlaybackOwner (&processor, rate, &rendererA);
    const int refreshes = target.refreshes;
    {
        std::unique_lock<std::mutex> lock;
        target.tryLockRender (lock);
        target.startTaskThread (lock, &processor, {}, [this] {
            while (! target.isTaskCancelled())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return false;
        });
    }
    target.removePlaybackOwner (&processor, &rendererA);
    EXPECT_FALSE (target.isEditorTaskThreadRunning());
    EXPECT_EQ (target.refreshes - refreshes, 1);
    EXPECT_EQ (target.failures.load(), 0);
}

TEST_F (TargetPlayback, AFrozenBlockPlaysTheRenderAndStopsAtTheEndOfTheFile)
{
    const int length = 4800;
    BufferReader reader (makeProgramme (1, length), rate);
    load (reader, true);
    ASSERT_TRUE (target.shouldPlayFrozenRender());
    auto& state = target.getPlaybackState (&processor, &rendererA);
    const auto range = target.getPlaybackBlockRange (&processor, hostBlock, nullptr);
    ASSERT_EQ (range.fileRate, rate);
    ASSERT_EQ (range.targetRate, rate) << "without a renderer's rate, the processor's";
    ASSERT_EQ (range.start, 0);
    ASSERT_EQ (range.end, hostBlock);

    std::vector<float> frozen ((size_t) length);
    float* destinations[] = { frozen.data() };
    ASSERT_TRUE (target.getAudioFile().readARARender (destinations, 1, 0, 0, length));
    const int64_t available = length;

    struct Case
    {
        const char* label;
        int64_t filePosition;
        bool rendered;
        int count;
    };
    const Case cases[] = {
        { "start", 0, true, hostBlock },
        { "reaching past the end", available - 100, true, 100 },
        { "last sample", available - 1, true, 1 },
        { "past the end", available, false, 0 },
    };
    LoudnessARARenderScratch scratch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::AudioBuffer<float> output (2, hostBlock);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (output.getWritePointer (ch), 9.0f, hostBlock);
        EXPECT_EQ (target.renderPlaybackBlock (output, scratch, state, 0, hostBlock, c.filePosition, rate, rate, c.filePosition),
                   c.rendered);
        for (int i = 0; i < hostBlock; ++i)
        {
            // A mono file plays on both channels, each file position where it stands.
            const int64_t at = c.filePosition + i;
            const float expected = i >= c.count ? 9.0f : frozen[(size_t) at];
            ASSERT_EQ (output.getSample (0, i), expected) << i;
            ASSERT_EQ (output.getSample (1, i), expected) << i;
        }
    }
}

TEST_F (TargetPlayback, ALiveBlockLevelsOnTheStatesOwnContext)
{
    const int length = 96000;
    BufferReader reader (makeProgramme (2, length), rate);
    load (reader, false);
    ASSERT_FALSE (target.shouldPlayFrozenRender());
    // The engine's delay passes before its levelled output starts.
    const int64_t end = target.getLoudness().getProcessingLatencySamples() + 8 * hostBlock;

    // Two processors playing the same target through one scratch: each renders continuously.
    LoudnessAudioProcessor other;
    other.setRateAndBufferSizeDetails (rate, hostBlock);
    other.prepareToPlay (rate, hostBlock);
    auto& first = target.getPlaybackState (&processor, nullptr);
    auto& second = target.getPlaybackState (&other, nullptr);
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> a (2, hostBlock), b (2, hostBlock);
    double energy = 0.0;
    for (int64_t position = 0; position < end; position += hostBlock)
    {
        ASSERT_TRUE (target.renderPlaybackBlock (a, scratch, first, 0, hostBlock, position, rate, rate, position));
        ASSERT_TRUE (target.renderPlaybackBlock (b, scratch, second, 0, hostBlock, position, rate, rate, position));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "the same stretch levels the same";
        energy += a.getRMSLevel (0, 0, hostBlock);
    }
    EXPECT_GT (energy, 0.0);
    EXPECT_TRUE (first.useOwnContext);
    EXPECT_TRUE (first.scratchLeader != second.scratchLeader) << "one leader per scratch";
}

TEST_F (TargetPlayback, ALoadLaysOutTheContextsOfTheStatesRenderersPlayOnly)
{
    // Renderers prepared before the target is loaded: a clip renderer's own state, and a track
    // renderer's processor state it handed the engine's settings to. A third processor is only
    // registered and never played.
    LoudnessAudioProcessor trackPlayer, ownerless;
    for (auto* other : { &trackPlayer, &ownerless })
    {
        other->setRateAndBufferSizeDetails (rate, hostBlock);
        other->prepareToPlay (rate, hostBlock);
    }
    auto& clipState = target.getRendererPlaybackState (&processor, &rendererA);
    auto& trackState = target.getPlaybackState (&trackPlayer, &rendererB);
    target.handOverEngineSettings (trackState);
    auto& unplayed = target.getPlaybackState (&ownerless, &neverPrepared);
    const auto channelCount = [] (LoudnessAudioFilePlaybackState& state) { return state.ownContext.lock()->channels.size(); };
    ASSERT_EQ (channelCount (clipState), 0u) << "nothing to lay out before the load";

    BufferReader reader (makeProgramme (2, 48000), rate);
    load (reader, false);
    target.prepareLoadedTargetPlaybackStates();
    ASSERT_FALSE (target.shouldPlayFrozenRender());
    EXPECT_EQ (channelCount (clipState), 2u) << "a clip renderer's state levels from its first block on what the load laid out";
    EXPECT_EQ (channelCount (trackState), 2u) << "so does the state a track renderer plays";
    EXPECT_EQ (channelCount (unplayed), 0u) << "a state no renderer plays lays out nothing";

    // The first live block keeps the context the load laid out.
    const auto* firstChannel = clipState.ownContext.lock()->channels.data();
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, hostBlock);
    ASSERT_TRUE (target.renderPlaybackBlock (output, scratch, clipState, 0, hostBlock, 0, rate, rate, 0));
    EXPECT_EQ (clipState.ownContext.lock()->channels.data(), firstChannel) << "not laid out again";
}

TEST_F (TargetPlayback, ALiveBlockAfterAJumpSoundsAtOnceAndLinesUpWithTheFrozenRender)
{
    const int length = 96000;
    BufferReader reader (makeProgramme (1, length), rate);
    load (reader, true);
    std::vector<float> frozen ((size_t) length);
    float* destinations[] = { frozen.data() };
    ASSERT_TRUE (target.getAudioFile().readARARender (destinations, 1, 0, 0, length));

    // The same audio on the same settings, not frozen: it plays live.
    RangePlayedTarget live;
    live.getAudioFile().setProgressSink (&quiet);
    auto& liveState = live.getPlaybackState (&processor, &rendererA);
    ASSERT_TRUE (live.getAudioFile().loadARA (liveState, &reader, { 0, length }, false));
    ASSERT_FALSE (live.shouldPlayFrozenRender());
    const int latency = live.getLoudness().getLatencySamples();
    ASSERT_GT (latency, hostBlock) << "a delay longer than a block is what a jump has to fill";

    // A start at 0, then a jump forward and one back: every block right after one sounds.
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, hostBlock);
    for (const int64_t position : { (int64_t) 0, (int64_t) 24000, (int64_t) 4096 })
    {
        SCOPED_TRACE (position);
        for (int64_t at = position; at < position + 4 * hostBlock; at += hostBlock)
        {
            ASSERT_TRUE (live.renderPlaybackBlock (output, scratch, liveState, 0, hostBlock, at, rate, rate, at));
            if (at == position)
            {
                EXPECT_GT (output.getMagnitude (0, 0, hostBlock), 0.0f) << "the first block after the jump";
            }
            // Both play each file position where it stands. The leveler rides its own gain live,
            // so the two agree up to a slowly moving factor.
            double cross = 0.0, live2 = 0.0, frozen2 = 0.0;
            for (int i = 0; i < hostBlock; ++i)
            {
                const double x = output.getSample (0, i), y = frozen[(size_t) (at + i)];
                cross += x * y;
                live2 += x * x;
                frozen2 += y * y;
            }
            EXPECT_GT (cross / std::sqrt (live2 * frozen2), 0.999) << "block at " << at;
        }
    }
}

TEST_F (TargetPlayback, ALiveStartPlaysTheFrozenRenderFromItsFirstSample)
{
    // A render pass runs the engine from the file's start, and a live start must match it at
    // once, not only once the engine has settled.
    expectLivePlaysTheUncommittedRender (96000, 32 * hostBlock);
}

TEST_F (TargetPlayback, AMonoFilePlaysLiveOnBothChannelsAsFrozen)
{
    const int length = 48000;
    BufferReader reader (makeProgramme (1, length), rate);
    load (reader, false);
    ASSERT_FALSE (target.shouldPlayFrozenRender());
    auto& state = target.getPlaybackState (&processor, &rendererA);
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, hostBlock);
    int differing = 0;
    for (int64_t position = 0; position < 16 * hostBlock; position += hostBlock)
    {
        ASSERT_TRUE (target.renderPlaybackBlock (output, scratch, state, 0, hostBlock, position, rate, rate, position));
        ASSERT_GT (output.getMagnitude (0, 0, hostBlock), 0.0f) << "block at " << position;
        for (int i = 0; i < hostBlock; ++i)
            differing += output.getSample (0, i) != output.getSample (1, i) ? 1 : 0;
    }
    EXPECT_EQ (differing, 0) << "a mono file plays on the first two channels";
}

TEST_F (TargetPlayback, ALiveStreamPlaysTheFrozenRenderUpToTheFilesEnd)
{
    // Over its last delay the engine reads past the file's end: the frozen render only flushes
    // what is still inside it there, and a live stream must not level the silence instead.
    expectLivePlaysTheUncommittedRender (96000, std::nullopt);
}

TEST_F (TargetPlayback, AResampledLiveStartLevelsAndAlignsLikeTheResampledFrozenRender)
{
    // A 44.1 kHz source in a 48 kHz session: a 440 Hz tone whose level steps every 0.1 s, so
    // both where the leveler rides and when each step sounds show in every block.
    const double fileRate = 44100.0;
    const int length = 96000;
    juce::AudioBuffer<float> tone (2, length);
    for (int i = 0; i < length; ++i)
    {
        const float level = (i / 4410) % 2 == 0 ? 0.05f : 0.5f;
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / fileRate));
    }
    BufferReader reader (tone, fileRate);
    auto& state = target.getPlaybackState (&processor, nullptr);
    ASSERT_TRUE (target.getAudioFile().loadARA (state, &reader, { 0, length }, true));
    target.committedRange = { 0, length };
    ASSERT_FALSE (target.shouldPlayFrozenRender());
    const int64_t stretch = 48 * hostBlock;
    ASSERT_LT (target.getLoudness().getLatencySamples() + stretch, length);

    // Host blocks as a clip at the timeline's start plays them: each block's file position is
    // its host position at the file's rate.
    LoudnessARARenderScratch scratch;
    const auto play = [&] {
        juce::AudioBuffer<float> played (2, (int) stretch);
        juce::AudioBuffer<float> output (2, hostBlock);
        for (int64_t position = 0; position < stretch; position += hostBlock)
        {
            const auto filePosition = LoudnessARATarget::scaleSampleCount (position, rate, fileRate);
            EXPECT_TRUE (target.renderPlaybackBlock (output, scratch, state, 0, hostBlock, position, rate, fileRate, filePosition));
            for (int c = 0; c < 2; ++c)
                played.copyFrom (c, (int) position, output, c, 0, hostBlock);
        }
        return played;
    };
    const auto live = play();
    target.commitCurrentParameters();
    ASSERT_TRUE (target.shouldPlayFrozenRender());
    const auto frozen = play();

    // The two resample the same levelled audio from read positions up to a file sample apart
    // (live continues the engine's own stream, frozen starts its resampler at the read
    // position, whose first outputs ramp in): per block the same level, and a tone that lags
    // by at most a sample, a correlation of at least cos (2 pi 440 / 44100) = 0.998.
    for (int first = hostBlock; first < stretch; first += hostBlock)
    {
        double cross = 0.0, live2 = 0.0, frozen2 = 0.0;
        for (int i = first; i < first + hostBlock; ++i)
        {
            const double x = live.getSample (0, i), y = frozen.getSample (0, i);
            cross += x * y;
            live2 += x * x;
            frozen2 += y * y;
        }
        ASSERT_GT (frozen2, 0.0) << "block at " << first;
        EXPECT_NEAR (std::sqrt (live2 / frozen2), 1.0, 0.01) << "block at " << first;
        EXPECT_GT (cross / std::sqrt (live2 * frozen2), 0.998) << "block at " << first;
    }
}

TEST_F (TargetPlayback, AnUnanalysedTargetOrABadBlockPlaysNothing)
{
    EXPECT_TRUE (target.getPlaybackBlockRange (&processor, hostBlock, nullptr).isEmpty());
    BufferReader reader (makeProgramme (2, 4800), rate);
    load (reader, false);
    auto& state = target.getPlaybackState (&processor, nullptr);
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, hostBlock);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        int first, last;
        int64_t sourceStart, filePosition;
        double targetRate, fileRate;
    };
    for (const auto& c : { Case { 0, 0, 0, 0, rate, rate }, Case { 0, hostBlock, -1, 0, rate, rate },
                           Case { 0, hostBlock, 0, -5, rate, rate }, Case { 0, hostBlock, 0, 0, nan, rate },
                           Case { 0, hostBlock, 0, 0, rate, 0.0 } })
        EXPECT_FALSE (target.renderPlaybackBlock (output, scratch, state, c.first, c.last, c.sourceStart, c.targetRate,
                                                  c.fileRate, c.filePosition));

    juce::AudioPlayHead::PositionInfo position;
    position.setTimeInSamples (std::numeric_limits<int64_t>::max() - 10);
    const auto range = target.getPlaybackBlockRange (&processor, hostBlock, &position);
    EXPECT_EQ (range.end, std::numeric_limits<int64_t>::max()) << "saturates";
}

TEST_F (TargetPlayback, TheCommittedRenderIsReadOnlyWhenItFitsTheSourceRange)
{
    const int length = 4800;
    BufferReader reader (makeRamp (2, length), rate);
    load (reader, false);
    std::vector<float> left (100, 9.0f), right (100, 9.0f);
    float* destinations[] = { left.data(), right.data() };
    EXPECT_FALSE (target.readCommittedRender (destinations, 2, 0, 100)) << "not committed";

    ASSERT_TRUE (target.getAudioFile().renderARA (target.getPlaybackState (&processor, nullptr)));
    target.commitCurrentParameters();
    // The range starts at 1000 in the source: source sample 1000 + k is render sample k.
    target.committedRange = { 1000, 1000 + length };
    ASSERT_TRUE (target.readCommittedRender (destinations, 2, 950, 100));
    std::vector<float> expected (100);
    float* into[] = { expected.data() };
    ASSERT_TRUE (target.getAudioFile().readARARender (into, 1, 0, 0, 50));
    EXPECT_EQ (left[49], 9.0f) << "before the range nothing is copied";
    EXPECT_EQ (left[50], expected[0]);
    EXPECT_EQ (left[99], expected[49]);
    EXPECT_FALSE (target.readCommittedRender (destinations, 2, 0, 100)) << "outside the range";

    target.committedRange = { 0, length - 1 };
    EXPECT_FALSE (target.readCommittedRender (destinations, 2, 0, 100)) << "render length differs from the range";

    RangePlayedTarget other;
    other.getAudioFile().setProgressSink (&quiet);
    BufferReader slower (makeRamp (2, length), 44100.0);
    ASSERT_TRUE (other.getAudioFile().loadARA (other.getPlaybackState (&processor, nullptr), &slower, { 0, length }, false));
    target.committedRange = { 0, length };
    target.sourceTarget = &other;
    EXPECT_FALSE (target.readCommittedRender (destinations, 2, 0, 100)) << "the source has another rate";
}

TEST (ARAPlaybackArithmetic, CountsRatiosAndRangesFollowTheirRules)
{
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Scale
    {
        int64_t count;
        double from, to;
        int64_t expected;
    };
    for (const auto& c : { Scale { 1000, 48000, 44100, 919 }, Scale { 441, 44100, 48000, 480 }, Scale { 0, 1, 1, 0 },
                           Scale { -5, 1, 1, 0 }, Scale { 10, nan, 1, 0 }, Scale { 10, 1, inf, 0 }, Scale { 10, 0, 1, 0 },
                           Scale { largest / 2, 1, 4, largest } })
        EXPECT_EQ (LoudnessARATarget::scaleSampleCount (c.count, c.from, c.to), c.expected) << c.count << " " << c.from;

    struct Ratio
    {
        int64_t a, b;
        double rateA, rateB, expected;
    };
    for (const auto& c : { Ratio { 1000, 1002, 48000, 48000, 1.0 }, Ratio { 1000, 1003, 48000, 48000, 1000.0 / 1003.0 },
                           Ratio { 1000, 1001, 48000, 44100, 1000.0 / 1001.0 }, Ratio { 2000, 1000, 1, 1, 2.0 } })
        EXPECT_EQ (LoudnessARATarget::getPlaybackRateRatio (c.a, c.b, c.rateA, c.rateB), c.expected) << c.a << "/" << c.b;

    using R = juce::Range<int64_t>;
    struct Map
    {
        const char* label;
        R source, modification, playback, block, expected;
    };
    const Map maps[] = {
        { "unstretched", { 0, 1000 }, { 100, 600 }, { 2000, 2500 }, { 2100, 2200 }, { 200, 300 } },
        { "block reaches past the clip", { 0, 1000 }, { 100, 600 }, { 2000, 2500 }, { 2400, 2700 }, { 500, 600 } },
        { "stretched twice as long", { 0, 1000 }, { 0, 500 }, { 0, 1000 }, { 100, 301 }, { 50, 151 } },
        { "clipped to the source", { 0, 300 }, { 100, 600 }, { 2000, 2500 }, { 2100, 2400 }, { 200, 300 } },
        { "no overlap", { 0, 1000 }, { 100, 600 }, { 2000, 2500 }, { 0, 100 }, { 0, 0 } },
        { "empty source", { 5, 5 }, { 100, 600 }, { 2000, 2500 }, { 2100, 2200 }, { 0, 0 } },
    };
    for (const auto& m : maps)
        EXPECT_EQ (LoudnessARATarget::mapPlaybackRangeToSource (m.source, m.modification, m.playback, m.block), m.expected)
            << m.label;
}

TEST_F (TargetPlayback, TheRealTimeRenderFindsItsStateWhileAnotherThreadPreparesOne)
{
    // Two frozen targets this processor plays; a second instance at another rate and with a
    // very large block prepares its own state of the first one over and over (a resampler and
    // buffers of that block each time), as a renderer's prepare on another thread does.
    const int length = 48000;
    BufferReader reader (makeProgramme (2, length), rate);
    load (reader, true);
    RangePlayedTarget second;
    second.getAudioFile().setProgressSink (&quiet);
    ASSERT_TRUE (second.getAudioFile().loadARA (second.getPlaybackState (&processor, nullptr), &reader, { 0, length }, true));
    second.commitCurrentParameters();
    second.committedRange = { 0, length };
    juce::AudioBuffer<float> frozen (2, length);
    ASSERT_TRUE (target.getAudioFile().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, length));
    // This processor's renderer prepared its states of both.
    target.getPlaybackState (&processor, nullptr);
    second.getPlaybackState (&processor, nullptr);

    LoudnessAudioProcessor preparing;
    preparing.setRateAndBufferSizeDetails (44100.0, 1 << 18);
    auto& preparedState = target.getPlaybackState (&preparing, &rendererB);
    std::atomic<bool> done { false };
    std::atomic<int> preparations { 0 };
    std::chrono::steady_clock::duration longestPreparation {};
    std::thread preparer ([&] {
        while (! done)
        {
            const auto start = std::chrono::steady_clock::now();
            target.preparePlaybackState (&preparing, preparedState, true);
            longestPreparation = std::max (longestPreparation, std::chrono::steady_clock::now() - start);
            ++preparations;
        }
    });
    ASSERT_TRUE (waitUntil ([&] { return preparations > 0; }));

    // The audio thread, a block every millisecond: how long finding each target's state takes
    // (the target mutex and the try of a preparation, no render work), and what the blocks play.
    std::chrono::steady_clock::duration longestWait {};
    LoudnessARARenderScratch scratch;
    juce::AudioBuffer<float> output (2, hostBlock);
    int rendered = 0;
    for (int64_t position = 0; position + hostBlock <= length; position += hostBlock)
    {
        for (auto* played : { &target, &second })
        {
            const auto start = std::chrono::steady_clock::now();
            auto* state = played->findRenderPlaybackState (&processor, nullptr, false);
            longestWait = std::max (longestWait, std::chrono::steady_clock::now() - start);
            if (state == nullptr || ! played->renderPlaybackBlock (output, scratch, *state, 0, hostBlock, position, rate, rate,
                                                                   position))
                continue;
            ++rendered;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < hostBlock; ++i)
                    ASSERT_EQ (output.getSample (c, i), frozen.getSample (c, (int) position + i)) << "position " << position + i;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    done = true;
    preparer.join();

    const auto micros = [] (auto d) { return (int) std::chrono::duration_cast<std::chrono::microseconds> (d).count(); };
    RecordProperty ("longestWaitMicroseconds", micros (longestWait));
    RecordProperty ("longestPreparationMicroseconds", micros (longestPreparation));
    RecordProperty ("preparations", preparations.load());
    EXPECT_EQ (rendered, 2 * (length / hostBlock)) << "every block of both targets played its frozen render";
    EXPECT_LT (longestWait, std::chrono::milliseconds (1)) << preparations << " preparations, longest " << micros (longestPreparation) << " us";
}

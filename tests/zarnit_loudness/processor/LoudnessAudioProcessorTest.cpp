/*
 * Drives a whole LoudnessAudioProcessor the way a host does: prepare it, attach a play head, push
 * blocks of a 1 kHz sine through processBlock(), then read the outcome from the engine behind
 * getLoudness() or from the published host parameters. The tests build their own processors, so
 * engine state does not pass from one test to the next. In the audio tests the order matters:
 * feedSine() assumes the rate and block size already given to prepareToPlay(), and the processor
 * keeps only a pointer to the play head, which is therefore cleared before the head goes out of
 * scope.
 */
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/AllocationTrap.h"
#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <memory>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

// JUCE decides whether it runs standalone by checking that the createInstance pointer is set. The
// function is not needed to produce an application, so returning null is enough.
juce::JUCEApplicationBase* createNoApplication() { return nullptr; }

// Installs JUCE's application factory the way the standalone program does, for one scope.
struct AsStandalone
{
    AsStandalone() { juce::JUCEApplicationBase::createInstance = &createNoApplication; }
    // createInstance is static and shared by the whole process. Left set, it would make processors
    // in later tests build themselves in their standalone form.
    ~AsStandalone() { juce::JUCEApplicationBase::createInstance = nullptr; }
};

// A play head whose answers are plain fields, so a test can change the transport between blocks.
// The flags starting with "has" remove parts of the answer, as a host may leave out its position,
// time or tempo.
struct FixedPlayHead final : juce::AudioPlayHead
{
    bool hasPosition = true, playing = false, hasTime = true, hasTempo = true;
    int64_t time = 0;
    double bpm = 97.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // An empty Optional is a host that gives no position at all, which is a different case
        // from a position with unset fields.
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        // PositionInfo starts with its fields unset, so skipping a setter makes the matching
        // getter return an empty Optional rather than 0.
        if (hasTime)
            info.setTimeInSamples (time);
        if (hasTempo)
            info.setBpm (bpm);
        return info;
    }
};

// The rate and block size are shared by feedSine() and the prepareToPlay() calls. If they
// differed, the tone would no longer be 1 kHz for the engine and its blocks could exceed the
// prepared size.
constexpr double rate = 48000.0;
constexpr int block = 512;

// A sine of the given peak level on both channels, block by block through processBlock.
template <typename Sample>
void feedSine (LoudnessAudioProcessor& processor, juce::AudioBuffer<Sample>& buffer, float peakDb, double seconds,
               FixedPlayHead* head = nullptr)
{
    juce::MidiBuffer midi;
    // Decibels to linear peak: -20 dB gives 0.1, and -45 dB gives about 0.0056.
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    // The cast drops an incomplete last block: 0.05 s is 2400 samples or 4.69 blocks, so 4 run,
    // and 6 s gives 562.
    const auto blocks = (int64_t) (seconds * rate / block);
    for (int64_t b = 0; b < blocks; ++b)
    {
        // processBlock() works in place, so the buffer still holds the previous result. Clearing
        // it also keeps the channels after the first two, such as the sidechain's, silent.
        buffer.clear();
        for (int i = 0; i < block; ++i)
        {
            // The sample index continues across blocks, which keeps the sine's phase unbroken at
            // the block borders.
            const auto n = (double) (b * block + i);
            const auto s = (Sample) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * n / rate));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        // Time restarts at 0 with each call of feedSine(), so a second call on the same head looks
        // like a jump back to the start.
        if (head != nullptr)
            head->time = b * block;
        processor.processBlock (buffer, midi);
    }
}

// Allocates its buffer on each call, so code that counts allocations has to use the overload
// above. The width covers all input buses: 4 channels for a stereo main bus with a stereo
// sidechain.
template <typename Sample>
void feedSine (LoudnessAudioProcessor& processor, float peakDb, double seconds, FixedPlayHead* head = nullptr)
{
    juce::AudioBuffer<Sample> buffer (processor.getTotalNumInputChannels(), block);
    feedSine (processor, buffer, peakDb, seconds, head);
}

// The home is a fixture member, so it exists before a test body creates a processor and outlasts
// that processor.
class ProcessorTest : public ::testing::Test
{
protected:
    TemporaryHome home;
};
} // namespace

TEST_F (ProcessorTest, LayoutNeedsEqualNonEmptyMainBuses)
{
    struct Case
    {
        Set input, output, sidechain;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },   // the sidechain is not examined
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::stereo(), Set::mono(), Set::stereo(), false },
        { Set::mono(), Set::stereo(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), Set::stereo(), true },
    };
    LoudnessAudioProcessor processor;
    for (const auto& c : cases)
    {
        // The position in inputBuses is what identifies a bus: index 0 is the main input and index
        // 1 the sidechain, so the order of these calls matters.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

// The buses are set up during construction, so each form needs a new processor, built while the
// application factory is in the matching state.
TEST_F (ProcessorTest, PluginHasStereoSidechainStandaloneDoesNot)
{
    {
        LoudnessAudioProcessor plugin;
        // An assertion that stops the test, because getBus() returns null for a missing bus and
        // the lines below dereference it.
        ASSERT_EQ (plugin.getBusCount (true), 2);
        EXPECT_EQ (plugin.getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (plugin.getBus (true, 1)->getName(), "Sidechain");
        EXPECT_EQ (plugin.getBus (true, 1)->getNumberOfChannels(), 2);
        ASSERT_EQ (plugin.getBusCount (false), 1);
        EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    }
    // It has to be a named object declared before the processor: a temporary would reset the
    // factory before the constructor below runs.
    const AsStandalone standalone;
    LoudnessAudioProcessor program;
    EXPECT_EQ (program.getBusCount (true), 1);
    EXPECT_EQ (program.getBusCount (false), 1);
    EXPECT_EQ (program.getBus (true, 0)->getName(), "Input");
}

TEST_F (ProcessorTest, ReportsTheEnginesLatencyAfterPrepare)
{
    LoudnessAudioProcessor processor;
    // This call stores what getSampleRate() and getBlockSize() return. prepareToPlay() does not
    // store them, so a host wrapper makes both calls, in this order.
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    // Checked first because the equality below would also hold if both latencies were 0.
    EXPECT_GT (processor.getLatencySamples(), 0);
    EXPECT_EQ (processor.getLatencySamples(), processor.getLoudness().getLatencySamples());
    EXPECT_EQ (processor.getLoudness().getSampleRate(), (float) rate);
}

// Covers the float and the double overload of processBlock(). Each passage gets a new processor,
// so the loudness history of the quiet one cannot influence the loud one.
TEST_F (ProcessorTest, QuietAndLoudPassagesMoveTheGainInOppositeDirections)
{
    for (const bool doublePrecision : { false, true })
    {
        SCOPED_TRACE (doublePrecision ? "double" : "float");
        struct Passage
        {
            float peakDb;
            int direction;
        };
        for (const Passage p : { Passage { -45.0f, +1 }, Passage { -3.0f, -1 } })
        {
            LoudnessAudioProcessor processor;
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
            if (doublePrecision)
                feedSine<double> (processor, p.peakDb, 6.0);
            else
                feedSine<float> (processor, p.peakDb, 6.0);
            const float gain = processor.getLoudness().getGainChangeDb();
            // An infinite gain of the right sign would pass the comparison below, so finiteness is
            // checked on its own.
            ASSERT_TRUE (std::isfinite (gain)) << p.peakDb;
            // Multiplying by the direction folds both cases into one test: for the loud passage a
            // gain of -4 dB becomes 4 and passes, while +4 dB becomes -4 and fails.
            EXPECT_GT (gain * (float) p.direction, 1.0f) << "peak " << p.peakDb << " dB, gain " << gain;
        }
    }
}

TEST_F (ProcessorTest, PlayHeadDecidesPlayStateAndTempo)
{
    struct Case
    {
        const char* what;
        bool hasPosition, playing, hasTime, nonRealtime;
        int state;
    };
    // Playing counts only together with a sample time; without one the state is stopped. One
    // processor runs through the rows in turn, so "playing without time" also shows that the state
    // falls back after the "playing" row.
    const Case cases[] = {
        { "no position", false, false, false, false, PluginPlaybackState::PLAYBACK_STOPPED },
        { "stopped", true, false, true, false, PluginPlaybackState::PLAYBACK_STOPPED },
        { "playing", true, true, true, false, PluginPlaybackState::PLAYBACK_PLAYING },
        { "playing without time", true, true, false, false, PluginPlaybackState::PLAYBACK_STOPPED },
        { "rendering offline", true, true, true, true, PluginPlaybackState::PLAYBACK_PLAYING_OFFLINE },
    };
    LoudnessAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    auto& engine = processor.getLoudness();
    engine.setBool (PLUGIN_PARAM_BOOL_HOST_BPM, true);
    FixedPlayHead head;
    processor.setPlayHead (&head);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        head.hasPosition = c.hasPosition;
        head.playing = c.playing;
        head.hasTime = c.hasTime;
        processor.setNonRealtime (c.nonRealtime);
        feedSine<float> (processor, -20.0f, 0.05, &head);
        EXPECT_EQ (engine.getPlaybackState(), c.state);
        // The tempo does not depend on the transport: a stopped head, or one without a time, still
        // delivers 97. Only without a position does the engine's own BPM parameter apply.
        EXPECT_FLOAT_EQ (engine.getBpm(), c.hasPosition ? 97.0f : engine.getFloat (PLUGIN_PARAM_FLOAT_BPM));
    }
    // The head is declared after the processor and so is destroyed first; the pointer must not
    // outlive it.
    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorTest, GainChangeIsWrittenWhilePlayingAndReturnsToZeroWhenStopped)
{
    LoudnessAudioProcessor processor;
    // getFloatParameter() returns a reference and so cannot report a missing parameter. Its
    // presence has to be established before the call.
    if (! processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))
        GTEST_SKIP() << "this build publishes no gain-change parameter";
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    auto& engine = processor.getLoudness();
    // In mode 2 the audio blocks only leave a pending value. writePendingGainChange() delivers it,
    // and the test calls that by hand in place of the timer.
    engine.setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 2);
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);

    FixedPlayHead head;
    head.playing = true;
    processor.setPlayHead (&head);
    feedSine<float> (processor, -45.0f, 4.0, &head);
    processor.writePendingGainChange();
    EXPECT_TRUE (processor.isGestureOpen());
    const auto& range = processor.getFloatRange (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    // The host parameter holds values snapped to its range, so the engine's gain is snapped the
    // same way before the comparison.
    EXPECT_NEAR (parameter.get(), range.snapToLegalValue (engine.getGainChangeDb()), 1.0e-4f);
    EXPECT_GT (parameter.get(), 1.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), parameter.get());

    // The same quiet tone goes on, so the return to zero and the closed gesture are due to the
    // transport and not to the signal.
    head.playing = false;
    feedSine<float> (processor, -45.0f, 0.05, &head);
    processor.writePendingGainChange();
    EXPECT_FALSE (processor.isGestureOpen());
    EXPECT_FLOAT_EQ (parameter.get(), 0.0f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
    processor.setPlayHead (nullptr);
}

// An observer that leaves (an editor closing) takes nothing of the processor with it: engine
// changes still reach the host.
TEST_F (ProcessorTest, DetachingAnObserverKeepsTheProcessorListening)
{
    struct Observer : LoudnessInterfaceObserver, LoudnessInterfaces<1, 1, 1, 0>
    {
        Observer() : LoudnessInterfaceObserver ("test observer") {}
    } observer;
    LoudnessAudioProcessor processor;
    processor.attachObserver (observer);
    EXPECT_EQ (observer.getEngine(), &processor.getLoudness());
    processor.detachObserver (observer);

    // The value is set in the engine and read from the host parameter, so it arrives only if the
    // processor's own listener survived the detaching.
    processor.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -31.0f);
    EXPECT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS).get(), -31.0f);
}

// A layout handed to the engine (a loaded file's) reaches the main buses; the host's own layout
// coming back changes nothing.
TEST_F (ProcessorTest, EngineLayoutReachesTheMainBuses)
{
    LoudnessAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    ASSERT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // The buses are checked straight after the call without running the message loop, so the
    // change has to take effect synchronously.
    processor.getLoudness().setChannelSet (juce::AudioChannelSet::create5point1());
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::create5point1());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::create5point1());

    // An empty layout means that none is handed over. The buses keep 5.1 instead of going back to
    // the stereo they started with.
    processor.getLoudness().setChannelSet (std::nullopt);
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::create5point1());
    processor.getLoudness().setChannelSet (juce::AudioChannelSet::mono());
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::mono());
}

// createEditor() passes ownership to the caller, so destroying an editor is what closes it. The
// flag in the engine covers all editors together: it stays true when the count drops from 2 to 1
// and falls only at 0.
TEST_F (ProcessorTest, EditorsAreTrackedUntilTheyClose)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getLoudness();
    EXPECT_FALSE (engine.editorOpen.load());
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    EXPECT_EQ (processor.getEditorCount(), 2);
    first.reset();
    EXPECT_TRUE (engine.editorOpen.load());
    second.reset();
    EXPECT_EQ (processor.getEditorCount(), 0);
    EXPECT_FALSE (engine.editorOpen.load());
}

TEST (ProcessorCaptureSuffix, NamesEachCaptureView)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "" }, { 1, "-720p" }, { 2, "-rda-landscape" }, { 3, "-rda-square" }, { 4, "-rda-vertical" },
        { 7, "-unknown" }, { -1, "-unknown" },
    };
    for (const auto& [type, suffix] : cases)
        EXPECT_EQ (LoudnessAudioProcessor::getCaptureViewSuffix (type), juce::String (suffix)) << type;
}

// The expected counts pin the set of published parameters and have to be updated whenever one is
// added or removed. Their sum, 184, must match JUCE's own list, so no parameter can be registered
// outside the three kinds.
TEST_F (ProcessorTest, PluginPublishesItsParametersByKind)
{
    LoudnessAudioProcessor processor;
    int floats = 0, ints = 0, bools = 0;
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        floats += processor.hasFloatParameter (i) ? 1 : 0;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        ints += processor.hasIntParameter (i) ? 1 : 0;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        bools += processor.hasBoolParameter (i) ? 1 : 0;
    EXPECT_EQ (floats, 108);
    EXPECT_EQ (ints, 38);
    EXPECT_EQ (bools, 38);
    EXPECT_EQ (processor.getParameters().size(), floats + ints + bools);
    // The gain-change write-back runs only where its host parameter exists.
    EXPECT_TRUE (processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE));
}

TEST_F (ProcessorTest, BlocksAllocateNothingOnceRunning)
{
    LoudnessAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    FixedPlayHead head;
    head.playing = true;
    processor.setPlayHead (&head);
    processor.getLoudness().setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 2);
    // One second in each precision runs uncounted, so whatever is set up lazily during the first
    // blocks already exists when counting starts.
    feedSine<float> (processor, -30.0f, 1.0, &head);
    feedSine<double> (processor, -30.0f, 1.0, &head);

    juce::AudioBuffer<float> floats (processor.getTotalNumInputChannels(), block);
    juce::AudioBuffer<double> doubles (processor.getTotalNumInputChannels(), block);
    // The trap comes after both buffers are allocated, so that they are not counted.
    const AllocationTrap trap;
    // The level is 20 dB above the warm-up, so the counted blocks include a moving gain and not
    // just a settled one.
    feedSine (processor, floats, -10.0f, 0.5, &head);
    feedSine (processor, doubles, -10.0f, 0.5, &head);
    EXPECT_EQ (trap.count(), 0u);
    processor.setPlayHead (nullptr);
}

// refreshHostParameters() queues work for the message thread, and the worker then destroys the
// processor while that work may still be pending. The destructor has to wait for the message
// thread, which is why this thread keeps dispatching in the meantime.
TEST_F (ProcessorTest, DestructionOffTheMessageThreadWaitsForAQueuedRefresh)
{
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    processor->refreshHostParameters();
    // Written by the worker and polled by the loop below, hence atomic.
    std::atomic<bool> destroyed { false };
    std::thread worker ([&] {
        processor.reset();
        destroyed.store (true);
    });
    // The message thread keeps dispatching, as a host's does, so the destructor's lock is granted.
    for (int i = 0; i < 500 && ! destroyed.load(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    worker.join();
    EXPECT_TRUE (destroyed.load());
    // Nothing of the processor is left for the message loop to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

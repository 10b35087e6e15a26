/*
 * Checks that the audio processor around the engine keeps host, engine, slots and saved state in
 * agreement. Most checks follow one pattern: set values in the engine, pass them through a
 * publish, a slot or a state chunk, then read them back from the engine, a listener or a second
 * processor. Listeners are attached for a limited scope so that they record just the changes under
 * test. The slot, transient and companion checks share one processor, while the others build their
 * own.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/standalone/PluginStateFile.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTestCallbacks.h"
#include "zarnit_loudness/LoudnessTest/ScopedTestFile.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>
#include <vector>

// The processor layer around the engine: buses, host publishing, slots, state chunk and file,
// transient and legacy parameters. Every step builds the processors it needs and destroys them
// at its end, also when a check fails.

namespace
{
constexpr const char* caseFunction = "runAudioProcessorStateTest";
constexpr const char* processorName = "ZarnitTest";
// Any non-zero flag marks a store change that its listeners treat as already handled.
constexpr uint8_t silentChange = 1;
constexpr int SLOT_C = 2;
constexpr int GAIN_CHANGE_WRITE_MODE_COMPATIBILITY = 2;

// The helpers are free functions, so the macro supplies the name of the case that a failure is
// reported under. It is undefined again at the end of the namespace.
#define STATE_EXPECT(condition, text) PLUGIN_TEST_EXPECT_IN (caseFunction, condition, text)

// A listener attached for one scope: removed when the scope ends, however it ends, or earlier.
template <typename Target, typename Listener>
class ScopedAttachment
{
public:
    // Holds references only, so target and listener must outlive the attachment. Declaring the
    // observer before it is enough, because locals are destroyed in reverse order.
    ScopedAttachment (Target& targetToUse, Listener& listenerToUse) : target (targetToUse), listener (listenerToUse)
    {
        target.addListener (&listener);
    }
    ~ScopedAttachment() { detach(); }
    ScopedAttachment (const ScopedAttachment&) = delete;
    ScopedAttachment& operator= (const ScopedAttachment&) = delete;

    // The flag makes a second call do nothing, so the destructor is harmless after an early
    // detach.
    void detach()
    {
        if (attached)
            target.removeListener (&listener);
        attached = false;
    }

private:
    Target& target;
    Listener& listener;
    bool attached = true;
};

juce::MemoryBlock callGetStateInformation (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Loads into a new processor, whose companion setting starts on, as checkShowCompanion asserts. An
// answer of false therefore shows that loading the state changed it.
bool reloadShowCompanion (const juce::MemoryBlock& state)
{
    LoudnessAudioProcessor processor (processorName);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return processor.getLoudness().getShowCompanion();
}

// The publish checks pass this tree as the values from before their change, so it has to be taken
// before they touch the engine.
juce::ValueTree createParameterStateTree (Loudness& loudness)
{
    return LoudnessStateSerializationBase<1> (&loudness).createParameterStateTree();
}

//==============================================================================
void checkSidechainLayout()
{
    LoudnessAudioProcessor processor (processorName);
    const auto mainInputChannels = [&processor]
    {
        // A missing bus counts as 0 channels, which makes the check below fail instead of
        // dereferencing null.
        const auto* bus = processor.getBus (true, 0);
        return bus != nullptr ? bus->getNumberOfChannels() : 0;
    };
    const int mainInputChannelCount = mainInputChannels();
    STATE_EXPECT (mainInputChannelCount == 2, "mainInputChannelCount == 2");

    // All modes run on the same processor without a return to the first state, so each step also
    // covers the change from one mode to the next.
    for (int sidechainMode = 1; sidechainMode <= 5; ++sidechainMode)
    {
        processor.getLoudness().setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, sidechainMode);
        const int inputChannelCount = mainInputChannels();
        if (inputChannelCount != mainInputChannelCount)
        {
            // The text is built only on a mismatch, because it carries the mode and both counts,
            // which a fixed string could not.
            std::ostringstream text;
            text << "inputChannelCount == mainInputChannelCount (sidechainMode: " << getEngageActionName (sidechainMode)
                 << ", inputChannelCount: " << inputChannelCount << ", mainInputChannelCount: " << mainInputChannelCount << ")";
            STATE_EXPECT (false, text.str());
        }
    }
}

// A value between two host steps survives a publish: the host hears of it once, and its snapped
// echo does not come back into the engine.
void checkPublishOffTheHostGrid()
{
    LoudnessAudioProcessor publishingProcessor (processorName);
    // A build that does not publish this parameter skips the check; it does not fail it.
    if (! publishingProcessor.hasFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN))
        return;
    Loudness* publishingLoudness = &publishingProcessor.getLoudness();
    const auto previous = createParameterStateTree (*publishingLoudness);

    const auto& publishedRange = publishingProcessor.getFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN).getNormalisableRange();
    // A quarter of a step lies clearly nearer to one legal value than to the next, while half a
    // step would be a tie. With a gain of 0 and a step of 0.01, for example, the value is -0.9975,
    // which snaps to -1.
    const float publishedValue = publishingLoudness->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN) - 1.0f + 0.25f * publishedRange.interval;
    publishingLoudness->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, publishedValue, silentChange);
    // Confirms the premise first: the value really is off the host's grid, and the engine stored
    // it unrounded. Otherwise the final comparison would prove nothing.
    STATE_EXPECT (publishedRange.snapToLegalValue (publishedValue) != publishedValue
                      && publishingLoudness->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN) == publishedValue,
                  "publishedRange.snapToLegalValue(publishedValue) != publishedValue && "
                  "publishingLoudness->getFloat(publishedFloatParam) == publishedValue");

    LoudnessTest::HostParameterObserver hostNotifications;
    {
        // Attached only now, so the list holds what the publish itself sends and not the engine
        // change made above.
        const ScopedAttachment attachment (publishingProcessor, hostNotifications);
        publishingProcessor.publishParameterValuesToHostGuarded (previous);
    }
    const int publishedIndex = publishingProcessor.getFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN).getParameterIndex();
    // Comparing whole vectors demands exactly one notification, and for this parameter: a repeat
    // or a notice for another one fails as well.
    STATE_EXPECT (hostNotifications.changedIndices == std::vector<int> { publishedIndex },
                  "hostNotifications.parameterIndices == std::vector<int>{ "
                  "publishingProcessor.getFloatParameter(publishedFloatParam).getParameterIndex() }");
    // The comparison is exact on purpose. If the host's snapped value had been written back, the
    // engine would now hold the nearest step and differ by a quarter of a step.
    STATE_EXPECT (publishingLoudness->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN) == publishedValue,
                  "publishingLoudness->getFloat(publishedFloatParam) == publishedValue");
}

// While a publish runs on this thread, a playback-side change reaches the host from another
// thread: each side waits (bounded) for the other, so both flags hold only when the two ran at
// the same time, and neither blocked the other.
void checkPublishOverlapsPlayback()
{
    LoudnessAudioProcessor processor (processorName);
    if (! processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN) || ! processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN))
        return;
    Loudness* overlappingLoudness = &processor.getLoudness();
    const auto previous = createParameterStateTree (*overlappingLoudness);
    // One below the current input gain, so that the playback thread makes a real change. The value
    // is fixed here because it is compared again at the end of the check.
    const float playbackValue = overlappingLoudness->getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN) - 1.0f;
    // Changes the output gain silently, which leaves a difference from the earlier tree for the
    // publish to send. That notification is what starts the playback thread.
    overlappingLoudness->setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN,
                                   overlappingLoudness->getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN) - 1.0f, silentChange);

    std::promise<int> promiseA, promiseB;
    std::future<int> futureA = promiseA.get_future(), futureB = promiseB.get_future();
    std::thread playbackThread;
    // This flag is atomic because the playback side sets it from its own thread.
    std::atomic<bool> playbackOverlapped { false };
    bool publishOverlapped = false;

    const auto playback = [] (Loudness* loudness, float value) { loudness->setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN, value, silentChange); };
    const auto signalAndAwaitOverlap = makeSignalAndAwaitOverlap (&promiseA, &playbackOverlapped, &futureB);
    const auto startOverlapThread = makeStartOverlapThread (playbackThread, playback, overlappingLoudness, playbackValue,
                                                            &publishOverlapped, &futureA);
    LoudnessTest::ParameterChangeObserver playbackObserver, publishObserver;
    // The publish notifies publishObserver, which starts the playback thread; that thread's input
    // gain change then notifies playbackObserver, which signals back through promiseA. The lambdas
    // capture by reference, so everything they use is declared before the attachments.
    playbackObserver.onValueChanged = [&signalAndAwaitOverlap] (int, float) { signalAndAwaitOverlap(); };
    publishObserver.onValueChanged = [&startOverlapThread] (int, float) { startOverlapThread(); };
    auto& playbackParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_INPUT_GAIN);
    auto& publishedParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN);
    {
        ScopedAttachment playbackAttachment (playbackParameter, playbackObserver);
        ScopedAttachment publishAttachment (publishedParameter, publishObserver);
        processor.publishParameterValuesToHostGuarded (previous);
        // Set only after the publish has returned, so the playback callback waiting on futureB
        // learns that the publish could finish in the meantime.
        promiseB.set_value (1);
        // No thread exists if the publish never notified the observer, hence the test. Joining
        // inside the scope keeps the observers attached until the thread is done, and makes its
        // results complete before the flags are read.
        if (playbackThread.joinable())
            playbackThread.join();
    }
    STATE_EXPECT (publishOverlapped && playbackOverlapped.load(), "publishOverlapped && playbackOverlapped");

    // A host change of the published parameter reaches the engine once, as an ordinary change,
    // and leaves the playback's value alone.
    LoudnessTest::FloatSilenceObserver publishedChanges;
    publishedChanges.watchedIndex = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN;
    {
        // The reference to the base makes the attachment register with the parameter store as its
        // target type, which is where a FloatSilenceObserver belongs.
        PluginParams& parameters = *overlappingLoudness;
        const ScopedAttachment attachment (parameters, publishedChanges);
        const auto& range = publishedParameter.getNormalisableRange();
        // setValueNotifyingHost takes a normalised value, so the gain is converted first. Adding 1
        // takes back the 1 subtracted above: from a gain of 0, the engine went to -1 and the host
        // now asks for 0 again.
        publishedParameter.setValueNotifyingHost (range.convertTo0to1 (publishedParameter.get() + 1.0f));
    }
    STATE_EXPECT (overlappingLoudness->getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN) == playbackValue,
                  "overlappingLoudness->getFloat(playbackFloatParam) == playbackValue");
    // A single false entry means one change with a zero flag: two entries would mean an echo, and
    // true would mean that it arrived as a silent change.
    STATE_EXPECT (publishedChanges.silentFlags == std::vector<bool> { false }, "publishedChanges.silent == std::vector<bool>{ false }");
}

// An export render holds the history's queued entries; they apply once it ends.
void checkHistoryHeldWhileExporting()
{
    const auto loudness = std::make_unique<Loudness>();
    loudness->prepare (44100.0, 512, 2, 2);
    loudness->reconfigure (2, 2, 44100.0, true);
    // Sums all bins of the source histogram, so the result is the number of applied entries
    // whatever their level. Both this helper and applyDueEntries take the history lock themselves,
    // so they are called without it.
    const auto sourceCount = [&loudness]
    {
        const std::scoped_lock lock (loudness->historyLock);
        const auto& counts = loudness->history.getLoudnessHistograms().getHistogram (0, loudness->getLoudnessType(), MEASUREMENT_TYPE_NORMAL);
        // The 64-bit start value also sets the type in which the sum is formed.
        return std::accumulate (counts.begin(), counts.end(), (int64_t) 0);
    };
    const auto applyDueEntries = [&loudness]
    {
        const std::scoped_lock lock (loudness->historyLock);
        loudness->history.applyDueEntries();
    };

    const int64_t initialCount = sourceCount();
    {
        // The inner scope releases the lock before the helpers below ask for it.
        const std::scoped_lock lock (loudness->historyLock);
        loudness->history.addEntry (0, loudness->getLoudnessType(), MEASUREMENT_TYPE_NORMAL, -20.0f, true,
                                    -std::numeric_limits<float>::infinity());
    }
    loudness->exportRendering.exchange (true);
    // With the export flag up, applying must leave the count as it was. The entry has to stay
    // queued and not be dropped, because the last check expects exactly one more after the flag is
    // cleared.
    applyDueEntries();
    STATE_EXPECT (sourceCount() == initialCount, "sourceCount() == initialCount");
    loudness->exportRendering.exchange (false);
    applyDueEntries();
    STATE_EXPECT (sourceCount() == initialCount + 1, "sourceCount() == initialCount + 1");
}

void checkTimingModeMigrations()
{
    // The arguments are plain numbers because they are the values of older numberings, which must
    // keep their meaning whatever the present constants are.
    STATE_EXPECT (LoudnessParams::migrateTimingModeV1ToV3 (0) == TIMING_MODE_FOCUS, "LoudnessParams::migrateTimingModeV1ToV3(0) == TIMING_MODE_FOCUS");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV1ToV3 (1) == TIMING_MODE_PRESENT,
                  "LoudnessParams::migrateTimingModeV1ToV3(1) == TIMING_MODE_PRESENT");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV1ToV3 (2) == TIMING_MODE_DEEP, "LoudnessParams::migrateTimingModeV1ToV3(2) == TIMING_MODE_DEEP");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV1ToV3 (3) == TIMING_MODE_TRADITIONAL,
                  "LoudnessParams::migrateTimingModeV1ToV3(3) == TIMING_MODE_TRADITIONAL");
    // Mode 4 of the first numbering becomes two settings: it maps to focus, just as 0 does, and
    // the low-latency migration answers true for it.
    STATE_EXPECT (LoudnessParams::migrateTimingModeV1ToV3 (4) == TIMING_MODE_FOCUS, "LoudnessParams::migrateTimingModeV1ToV3(4) == TIMING_MODE_FOCUS");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV1ToLowLatency (4), "LoudnessParams::migrateTimingModeV1ToLowLatency(4)");
    // The second numbering is checked for 0 to 3 only, and these map to the same four modes as in
    // the first.
    STATE_EXPECT (LoudnessParams::migrateTimingModeV2ToV3 (0) == TIMING_MODE_FOCUS, "LoudnessParams::migrateTimingModeV2ToV3(0) == TIMING_MODE_FOCUS");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV2ToV3 (1) == TIMING_MODE_PRESENT,
                  "LoudnessParams::migrateTimingModeV2ToV3(1) == TIMING_MODE_PRESENT");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV2ToV3 (2) == TIMING_MODE_DEEP, "LoudnessParams::migrateTimingModeV2ToV3(2) == TIMING_MODE_DEEP");
    STATE_EXPECT (LoudnessParams::migrateTimingModeV2ToV3 (3) == TIMING_MODE_TRADITIONAL,
                  "LoudnessParams::migrateTimingModeV2ToV3(3) == TIMING_MODE_TRADITIONAL");
}

//==============================================================================
// Three parameters of the three kinds that every deliverable publishes.
struct ProbeRecord
{
    float floatValue;
    int32_t intValue;
    bool boolValue;
};

bool hasProbeParameters (const LoudnessAudioProcessor& processor)
{
    // One float, one int and one bool, so that each kind of parameter storage is covered. The slot
    // checks need all three and treat a missing one as a failure, not as a reason to skip.
    return processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1) && processor.hasIntParameter (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE)
        && processor.hasBoolParameter (PLUGIN_PARAM_BOOL_BAR_MODE);
}

// The values the engine holds after its clamping: what a later check expects.
ProbeRecord setProbes (Loudness& loudness, float floatValue, int32_t intValue, bool boolValue)
{
    loudness.setFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1, floatValue);
    loudness.setInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, intValue);
    loudness.setBool (PLUGIN_PARAM_BOOL_BAR_MODE, boolValue);
    return { loudness.getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1), loudness.getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE),
             loudness.getBool (PLUGIN_PARAM_BOOL_BAR_MODE) };
}

void checkProbes (Loudness* currentLoudness, const ProbeRecord& expected)
{
    constexpr const char* function = "operator ()";
    // The float may differ by less than LOUDNESS_INC after its way through a slot or a chunk,
    // while the int and the bool must match exactly.
    PLUGIN_TEST_EXPECT_IN (function, std::abs (currentLoudness->getFloat (PLUGIN_PARAM_FLOAT_PANEL_PARAM_1) - expected.floatValue) < LOUDNESS_INC,
                           "std::abs(currentLoudness->getFloat(probeFloatParam) - expected.floatValue) < LOUDNESS_INC");
    PLUGIN_TEST_EXPECT_IN (function, currentLoudness->getInt (PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE) == expected.intValue,
                           "currentLoudness->getInt(probeIntParam) == expected.intValue");
    PLUGIN_TEST_EXPECT_IN (function, currentLoudness->getBool (PLUGIN_PARAM_BOOL_BAR_MODE) == expected.boolValue,
                           "currentLoudness->getBool(probeBoolParam) == expected.boolValue");
}

// Every slot, recalled after the probes were moved away, gives back what it stored.
void checkRecalledSlots (LoudnessAudioProcessor& processor, const std::array<ProbeRecord, 3>& expected, float disturbedBase)
{
    // Each pair differs from what the same slot stored in both the int and the bool: slot 0 holds
    // 1 and false and is disturbed with 4 and true. A recall that restored nothing would therefore
    // be noticed.
    static constexpr std::pair<int32_t, bool> disturbed[] = { { 4, true }, { 0, false }, { 1, true } };
    for (int slot = 0; slot < 3; ++slot)
    {
        // The float moves too: with a base of 0.9, slot 0 gets 0.91 before the recall has to bring
        // back 0.15. Bases of 0.6 and 0.9 both stay clear of the stored 0.15, 0.25 and 0.75.
        setProbes (processor.getLoudness(), disturbedBase + 0.01f * (float) (slot + 1), disturbed[slot].first, disturbed[slot].second);
        processor.recallABSlot (slot);
        checkProbes (&processor.getLoudness(), expected[(size_t) slot]);
    }
}

void checkSlotsThroughChunkAndFile (LoudnessAudioProcessor& processor)
{
    Loudness& loudness = processor.getLoudness();
    std::array<ProbeRecord, 3> expected {};
    static constexpr ProbeRecord stored[] = { { 0.15f, 1, false }, { 0.25f, 2, true }, { 0.75f, 3, false } };
    for (int slot = 0; slot < 3; ++slot)
    {
        // What the engine reports after setting is kept as the expectation, so clamping cannot
        // cause a false failure. The slot is stored right after, before the next pass overwrites
        // the probes.
        expected[(size_t) slot] = setProbes (loudness, stored[slot].floatValue, stored[slot].intValue, stored[slot].boolValue);
        processor.storeABSlot (slot);
    }
    // Set directly and without a recall, so the probes keep their values while the state records
    // the third slot as the active one.
    processor.getABSlots().activeSlot = SLOT_C;
    const auto persistedState = callGetStateInformation (processor);

    {
        // The new processor has never seen the stored values, so whatever its slots give back must
        // have come from the chunk.
        LoudnessAudioProcessor reloadedProcessor (processorName);
        const bool hasReloadedProbeParams = hasProbeParameters (reloadedProcessor);
        STATE_EXPECT (hasReloadedProbeParams, "hasReloadedProbeParams");
        reloadedProcessor.setStateInformation (persistedState.getData(), (int) persistedState.getSize());
        STATE_EXPECT (reloadedProcessor.getABSlots().activeSlot == SLOT_C, "reloadedProcessor.getActiveState() == SLOT_C");
        checkRecalledSlots (reloadedProcessor, expected, 0.9f);
    }

    // The name is chosen so that it matches no existing file, which keeps the check from
    // overwriting anything in the temporary directory.
    const ScopedTestFile presetFile (
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zarnit-audioprocessor-state", ".preset"));
    STATE_EXPECT (PluginStateFile::saveProcessorState (processor, presetFile.getFile()).wasOk(),
                  "PluginStateFile::saveProcessorState(processor, presetFile).wasOk()");
    juce::MemoryBlock filePersistedState;
    const auto readPresetResult = PluginStateFile::readStateFile (presetFile.getFile(), filePersistedState);
    STATE_EXPECT (readPresetResult.wasOk(), "readPresetResult.wasOk()");
    // The file must give back the very bytes of the chunk. That holds only if the processor does
    // not change between the two saves, so do not set parameters in between.
    STATE_EXPECT (filePersistedState == persistedState, "filePersistedState == persistedState");

    LoudnessAudioProcessor fileReloadedProcessor (processorName);
    const bool hasFileReloadedProbeParams = hasProbeParameters (fileReloadedProcessor);
    STATE_EXPECT (hasFileReloadedProbeParams, "hasFileReloadedProbeParams");
    STATE_EXPECT (PluginStateFile::loadProcessorState (fileReloadedProcessor, presetFile.getFile()).wasOk(),
                  "PluginStateFile::loadProcessorState(fileReloadedProcessor, presetFile).wasOk()");
    STATE_EXPECT (fileReloadedProcessor.getABSlots().activeSlot == SLOT_C, "fileReloadedProcessor.getActiveState() == SLOT_C");
    checkRecalledSlots (fileReloadedProcessor, expected, 0.6f);
}

// The gain-reduction meter moves on its own: neither a slot nor the state carries it.
void checkTransientMeterParameter (LoudnessAudioProcessor& processor)
{
    if (! processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION))
        return;
    Loudness* currentLoudness = &processor.getLoudness();
    const auto& transientMeterParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);
    STATE_EXPECT (! transientMeterParameter.isAutomatable(), "!transientMeterParameter.isAutomatable()");
    STATE_EXPECT (PluginAudioParameterState::isMeterCategory (transientMeterParameter.getCategory()),
                  "PluginAudioParameterState::isMeterCategory(transientMeterParameter.getCategory())");

    // Store 12, move to -9, recall: the value must still be -9. A slot that carried the meter
    // would bring back 12.
    currentLoudness->setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, 12.0f);
    processor.storeABSlot (0);
    currentLoudness->setFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -9.0f);
    processor.recallABSlot (0);
    STATE_EXPECT (std::abs (currentLoudness->getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) - (-9.0f)) < LOUDNESS_INC,
                  "std::abs(currentLoudness->getFloat(transientMeterFloatParam) - (-9.0f)) < LOUDNESS_INC");

    const auto state = callGetStateInformation (processor);
    LoudnessAudioProcessor transientReloadedProcessor (processorName);
    STATE_EXPECT (transientReloadedProcessor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION),
                  "transientReloadedProcessor.hasFloatParameter(transientMeterFloatParam)");
    transientReloadedProcessor.setStateInformation (state.getData(), (int) state.getSize());
    // The state was written while the meter read -9, yet the processor that loads it must read
    // about 0.
    STATE_EXPECT (std::abs (transientReloadedProcessor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)) < LOUDNESS_INC,
                  "std::abs(transientReloadedProcessor.getLoudness()->getFloat(transientMeterFloatParam)) < LOUDNESS_INC");
}

// The gain-change write value is the engine's output: a recall and a state load reset it to 0,
// while its mode is an ordinary setting.
void checkTransientOutputParameter (LoudnessAudioProcessor& processor)
{
    if (! processor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) || ! processor.hasIntParameter (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE))
        return;
    Loudness* currentLoudness = &processor.getLoudness();
    const auto& transientOutputParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
    // Unlike the gain-reduction meter, this value is open to automation and is not in a meter
    // category, so its reset cannot be explained by either property.
    STATE_EXPECT (transientOutputParameter.isAutomatable(), "transientOutputParameter.isAutomatable()");
    STATE_EXPECT (! PluginAudioParameterState::isMeterCategory (transientOutputParameter.getCategory()),
                  "!PluginAudioParameterState::isMeterCategory(transientOutputParameter.getCategory())");

    // Value and mode are stored together and then both changed, so one recall shows the
    // difference: the mode returns from 0 to 2, while the value becomes 0, neither the stored 12
    // nor the later -9.
    currentLoudness->setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
    currentLoudness->setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, 12.0f);
    processor.storeABSlot (0);
    currentLoudness->setFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, -9.0f);
    currentLoudness->setInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE, 0);
    processor.recallABSlot (0);
    STATE_EXPECT (std::abs (currentLoudness->getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)) < LOUDNESS_INC,
                  "std::abs(currentLoudness->getFloat(transientOutputFloatParam)) < LOUDNESS_INC");
    STATE_EXPECT (currentLoudness->getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY,
                  "currentLoudness->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY");

    const auto state = callGetStateInformation (processor);
    LoudnessAudioProcessor transientReloadedProcessor (processorName);
    STATE_EXPECT (transientReloadedProcessor.hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE),
                  "transientReloadedProcessor.hasFloatParameter(transientOutputFloatParam)");
    STATE_EXPECT (transientReloadedProcessor.hasIntParameter (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE),
                  "transientReloadedProcessor.hasIntParameter(transientOutputModeIntParam)");
    transientReloadedProcessor.setStateInformation (state.getData(), (int) state.getSize());
    STATE_EXPECT (std::abs (transientReloadedProcessor.getLoudness().getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)) < LOUDNESS_INC,
                  "std::abs(transientReloadedProcessor.getLoudness()->getFloat(transientOutputFloatParam)) < LOUDNESS_INC");
    // The mode has to survive the state chunk as well, unlike the value beside it.
    STATE_EXPECT (transientReloadedProcessor.getLoudness().getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY,
                  "transientReloadedProcessor.getLoudness()->getInt(transientOutputModeIntParam) == GAIN_CHANGE_WRITE_MODE_COMPATIBILITY");
}

// A new processor shows the companion; a state written before the setting existed loads it off.
void checkShowCompanion (LoudnessAudioProcessor& processor)
{
    if (! processor.hasBoolParameter (PLUGIN_PARAM_BOOL_SHOW_COMPANION))
        return;
    STATE_EXPECT (LoudnessAudioProcessor (processorName).getLoudness().getShowCompanion(),
                  "LoudnessAudioProcessor(\"ZarnitTest\").getLoudness()->getShowCompanion()");
    Loudness& loudness = processor.getLoudness();
    // Both settings are sent through a state, because a new processor starts with the companion on
    // and the true case alone could pass without anything being loaded.
    loudness.setShowCompanion (true);
    STATE_EXPECT (reloadShowCompanion (callGetStateInformation (processor)), "reloadShowCompanion(callGetStateInformation())");
    loudness.setShowCompanion (false);
    STATE_EXPECT (! reloadShowCompanion (callGetStateInformation (processor)), "!reloadShowCompanion(callGetStateInformation())");

    // Switched on again before saving, so that an off result after stripping can come only from
    // the missing attribute and not from a saved false.
    loudness.setShowCompanion (true);
    const auto state = callGetStateInformation (processor);
    const auto legacyXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    STATE_EXPECT (legacyXml != nullptr, "legacyXml != nullptr");
    const char* const attributeName = "showCompanion";
    std::function<void (juce::XmlElement&)> stripAttribute;
    // makeStripAttribute is handed the same function object that receives its result, so the
    // object has to be declared on its own first.
    stripAttribute = makeStripAttribute (attributeName, stripAttribute);
    stripAttribute (*legacyXml);
    juce::MemoryBlock legacyState;
    juce::AudioProcessor::copyXmlToBinary (*legacyXml, legacyState);
    STATE_EXPECT (! reloadShowCompanion (legacyState), "!reloadShowCompanion(legacyState)");
}

//==============================================================================
bool isTransientFloatIndex (int index)
{
    // These two values are outputs of the engine and not settings, so the comparisons of all float
    // parameters below leave them out.
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

// Saving and restoring the state changes no float setting.
void checkRestoredFloatSettings()
{
    LoudnessAudioProcessor saved (processorName);
    saved.prepareToPlay (44100.0, 512);
    if (saved.hasFloatParameter (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN))
        saved.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, -1.5f);
    const auto state = callGetStateInformation (saved);

    LoudnessAudioProcessor restored (processorName);
    // Both processors are prepared with the same rate and block size, so a difference cannot stem
    // from the preparation.
    restored.prepareToPlay (44100.0, 512);
    restored.setStateInformation (state.getData(), (int) state.getSize());

    // Differences are gathered over all parameters, so a single failure names every setting that
    // changed. Ten digits show differences that the default six would hide: 0.1f prints as
    // 0.1000000015.
    std::ostringstream changes;
    changes.precision (10);
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
    {
        if (! saved.hasFloatParameter (index) || isTransientFloatIndex (index))
            continue;
        const float before = saved.getLoudness().getFloat (index);
        const float after = restored.getLoudness().getFloat (index);
        // No tolerance here: a setting has to come back as the same float.
        if (after != before)
            changes << " " << saved.getFloatParameter (index).getParameterID() << " " << before << " -> " << after;
    }
    // Released before the verdict, since a failed check throws and would skip these calls.
    saved.releaseResources();
    restored.releaseResources();
    if (! changes.str().empty())
        STATE_EXPECT (false, "restored float settings changed:" + changes.str());
}

// What a host last heard of every host parameter, by host index.
struct HostParameterCopy final : juce::AudioProcessorListener
{
    // Starts from the current values in the processor's parameter order, which is also the index
    // that notifications carry. Build it before the changes to be followed, or it begins with
    // values that no notification delivered.
    explicit HostParameterCopy (juce::AudioProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        // An index outside the copied list is ignored; the list does not grow.
        if (parameterIndex >= 0 && parameterIndex < (int) values.size())
            values[(size_t) parameterIndex] = newValue;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<float> values;
};

// A host that follows the notifications reads every setting at the engine's value, to within
// half a host step.
void checkHostPositions()
{
    LoudnessAudioProcessor hostedProcessor (processorName);
    HostParameterCopy copy (hostedProcessor);
    {
        const ScopedAttachment attachment (hostedProcessor, copy);
        hostedProcessor.prepareToPlay (44100.0, 512);
        hostedProcessor.getLoudness().setInt (PLUGIN_PARAM_INT_TIMING_MODE, 0);
        // The empty call returns once the message thread has reached it, so updates posted there
        // earlier have been delivered before the copy is read.
        runOnMessageThreadAndWait ([] {});

        std::ostringstream misread;
        for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        {
            if (! hostedProcessor.hasFloatParameter (index) || isTransientFloatIndex (index))
                continue;
            auto& parameter = hostedProcessor.getFloatParameter (index);
            if (PluginAudioParameterState::isMeterCategory (parameter.getCategory()))
                continue;
            const auto& range = parameter.getNormalisableRange();
            // The copy holds normalised values, which are limited to 0 to 1 before the conversion,
            // then snapped to the step a host would show.
            const float copied = std::clamp (copy.values[(size_t) parameter.getParameterIndex()], 0.0f, 1.0f);
            const float hostValue = range.snapToLegalValue (range.convertFrom0to1 (copied));
            const float engineValue = hostedProcessor.getLoudness().getFloat (index);
            // Half a step is the most that rounding to the grid can cost, and 0.0001 allows for
            // float error. With a step of 0.1, an engine value of 1.23 read as 1.2 passes, while
            // 1.3 is off by 0.07 and fails.
            if (std::abs (hostValue - engineValue) > 0.5f * range.interval + 0.0001f)
                misread << " " << parameter.getParameterID() << " " << engineValue << " read by the host as " << hostValue;
        }
        if (! misread.str().empty())
            STATE_EXPECT (false, "host positions misread float settings:" + misread.str());

        // The look-ahead is part of the timing mode; a host must not move it on its own.
        if (hostedProcessor.hasFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS))
            STATE_EXPECT (false, "!hostedProcessor.hasFloatParameter(PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS)");
        if (hostedProcessor.hasFloatParameter (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1))
            STATE_EXPECT (false, "!hostedProcessor.hasFloatParameter(PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1)");
    }
    hostedProcessor.releaseResources();
}

#undef STATE_EXPECT
}

// The first five checks are self-contained. The next four use probeProcessor in turn, and both
// transient checks store into slot 0, so the slot contents of the first do not last beyond it. A
// failed check throws, so the remaining ones do not run.
void LoudnessTest::runAudioProcessorStateTest()
{
    checkSidechainLayout();
    checkPublishOffTheHostGrid();
    checkPublishOverlapsPlayback();
    checkHistoryHeldWhileExporting();
    checkTimingModeMigrations();

    LoudnessAudioProcessor probeProcessor (processorName);
    const bool hasProbeParams = hasProbeParameters (probeProcessor);
    PLUGIN_TEST_EXPECT_IN (caseFunction, hasProbeParams, "hasProbeParams");
    checkSlotsThroughChunkAndFile (probeProcessor);
    checkTransientMeterParameter (probeProcessor);
    checkTransientOutputParameter (probeProcessor);
    checkShowCompanion (probeProcessor);

    checkRestoredFloatSettings();
    checkHostPositions();
}

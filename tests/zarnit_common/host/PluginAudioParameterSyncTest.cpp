/*
 * Checks how a value moves between the store, the host parameter and the state tree, and when it
 * becomes an undo step. A store change is published to the host parameter; a host change on the
 * message thread reaches store, tree and undo history, but from another thread only the store.
 * While the processor itself publishes, it sets markers that its host callback can read, so that a
 * value does not echo back and a silent one stays out of the tree. The fixture replaces the undo
 * clock, so time moves only when a test sets it.
 */
#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/params/PluginParameterIndices.h"

#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{
// Counts the store's notifications of float changes.
struct CountingListener : PluginParamsListener
{
    int floatChanges = 0;
    // Starts at a value no test sends, so that reading 0 later proves a notification arrived with
    // flags 0.
    uint8_t lastFlags = 0xff;
    void floatParameterChanged (int, float, float, uint8_t flags) override
    {
        ++floatChanges;
        lastFlags = flags;
    }
};

// Records what the after hook saw.
class ObservedProcessor : public PluginAudioProcessor
{
public:
    int afterCalls = 0;
    bool afterSawSilentMarker = false;

protected:
    void afterHostParameterChanged (int, float) override
    {
        ++afterCalls;
        // Sampled inside the hook because the marker is cleared again before the publishing call
        // returns. Each call overwrites it, so it describes the latest change only.
        afterSawSilentMarker = getSilentPublishingState() == this;
    }
};

// Counts the value notifications a host parameter sends.
struct HostListener : juce::AudioProcessorParameter::Listener
{
    int changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
};

class SyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda reads the member at each call, so assigning now moves the clock. It is
        // installed here rather than during construction because now is declared after processor
        // and initialised later.
        processor.setUndoClock ([this] { return now; });
    }

    // A GUI change: the host parameter is set on the message thread.
    void changeFromGui (int floatIndex, float value, uint32_t atMs)
    {
        // The clock has to be set first: the change below reads it to choose between joining the
        // open undo step and starting a new one.
        now = atMs;
        auto& parameter = processor.getFloatParameter (floatIndex);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    juce::var treeValue (const char* id) { return processor.getStateTree().getProperty (id); }

    ObservedProcessor processor;
    // Refers to the processor's own store, so it must stay declared after processor.
    PluginParams& store = processor.getParameterStore();
    uint32_t now = 1000;
};
} // namespace

TEST_F (SyncTest, OrdinaryStoreChangeReachesHostAndTreeWithoutEcho)
{
    CountingListener listener;
    store.addListener (&listener);
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, 120.0f, 0);
    // Removed before the checks because the listener is a local and the store outlives it.
    store.removeListener (&listener);

    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS).get(), 120.0f);
    EXPECT_DOUBLE_EQ (static_cast<double> (treeValue ("attackMs")), 120.0);
    // Exactly one: the host parameter's callback must not write the published value into the store
    // a second time.
    EXPECT_EQ (listener.floatChanges, 1);
    EXPECT_EQ (listener.lastFlags, 0);
    EXPECT_FALSE (processor.afterSawSilentMarker);
    EXPECT_EQ (PluginAudioParameterState::getPublishingState(), nullptr);
}

TEST_F (SyncTest, FlaggedStoreChangeReachesHostButLeavesTheTree)
{
    const auto before = treeValue ("attackMs");
    // The last argument carries the flags. With 1 the host still follows, but the change is
    // published silently.
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, 250.0f, 1);

    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS).get(), 250.0f);
    EXPECT_EQ (treeValue ("attackMs"), before);
    EXPECT_TRUE (processor.afterSawSilentMarker);
    EXPECT_EQ (PluginAudioParameterState::getSilentPublishingState(), nullptr);
    // Undo steps record changes to the tree, so a value kept out of it leaves nothing to undo.
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (SyncTest, PublishingTheHeldValueSendsNothing)
{
    HostListener hostListener;
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    parameter.addListener (&hostListener);
    // True means that the parameter exists, not that something was sent: the held value returns
    // true and the listener still counts 0.
    EXPECT_TRUE (processor.publishFloatValue (PLUGIN_PARAM_FLOAT_ATTACK_MS, parameter.get(), 0));
    EXPECT_TRUE (processor.publishIntValue (PLUGIN_PARAM_INT_TIMING_MODE, processor.getIntParameter (PLUGIN_PARAM_INT_TIMING_MODE).get(), 0));
    EXPECT_EQ (hostListener.changes, 0);
    EXPECT_TRUE (processor.publishFloatValue (PLUGIN_PARAM_FLOAT_ATTACK_MS, parameter.get() + 1.0f, 0));
    EXPECT_EQ (hostListener.changes, 1);
    parameter.removeListener (&hostListener);

    // An index without a host parameter, one below the table and one just past its end are all
    // refused.
    EXPECT_FALSE (processor.publishFloatValue (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 1.0f, 0));
    EXPECT_FALSE (processor.publishIntValue (-1, 1, 0));
    EXPECT_FALSE (processor.publishBoolValue (PLUGIN_PARAM_BOOL_COUNT, true, 0));
}

TEST_F (SyncTest, AutomationOffTheMessageThreadUpdatesTheStoreOnly)
{
    const auto before = treeValue ("attackMs");
    // A plain thread stands in for the host's audio thread; what matters is that it is not the
    // message thread.
    std::thread audio ([this] {
        auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (700.0f));
    });
    // Joining first orders the thread's writes before the reads below.
    audio.join();

    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 700.0f);
    EXPECT_EQ (treeValue ("attackMs"), before);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    // The hook runs for changes from any thread, so overrides must not assume the message thread.
    EXPECT_EQ (processor.afterCalls, 1);
}

TEST_F (SyncTest, HostValuesThatAreNoRealNumbersNeverReachStoreOrTree)
{
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, 120.0f, 0);
    // Drops whatever the setup above recorded, so the final canUndo speaks for the loop alone.
    processor.getUndoManager().clearUndoHistory();
    const auto before = treeValue ("attackMs");
    auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    for (const float normalised : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity() })
    {
        // Infinity is not clamped to an end of the range either: all three values are dropped and
        // 120 stays.
        parameter.setValueNotifyingHost (normalised);
        EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 120.0f) << normalised;
        EXPECT_EQ (treeValue ("attackMs"), before) << normalised;
    }
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (SyncTest, ChangesWithinHalfASecondFormOneUndoStep)
{
    const float original = store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    const float originalRelease = store.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS);

    changeFromGui (PLUGIN_PARAM_FLOAT_ATTACK_MS, 100.0f, 1000);
    changeFromGui (PLUGIN_PARAM_FLOAT_RELEASE_MS, 200.0f, 1300); // 300 ms later: same step
    changeFromGui (PLUGIN_PARAM_FLOAT_ATTACK_MS, 300.0f, 1900);  // 600 ms later: a new step

    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 300.0f);
    EXPECT_EQ (processor.getUndoManager().getNumActionsInCurrentTransaction(), 1);
    // A step is named after the change that opened it: the first holds both attack and release,
    // yet reads "Attack (ms)".
    EXPECT_EQ (processor.getUndoManager().getUndoDescriptions(), juce::StringArray ({ "Attack (ms)", "Attack (ms)" }));

    // Takes back only the newest step: attack goes from 300 to 100, while release keeps the 200 of
    // the step before.
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS).get(), 100.0f);
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 100.0f);
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS), 200.0f);
    // Undo clears the time of the last change, so that the next one cannot join a step made before
    // the undo.
    EXPECT_EQ (processor.getLastChangeTime(), 0u);

    // The first step held both parameters, so one undo restores both.
    ASSERT_TRUE (processor.undo());
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), original);
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS), originalRelease);
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_RELEASE_MS).get(), originalRelease);
    EXPECT_FALSE (processor.undo());

    // Undo added no step of its own; redo brings both steps back, host and store alike.
    ASSERT_TRUE (processor.redo());
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 100.0f);
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS), 200.0f);
    ASSERT_TRUE (processor.redo());
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS).get(), 300.0f);
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 300.0f);
    EXPECT_FALSE (processor.redo());
}

TEST_F (SyncTest, UndoGroupingTimerTable)
{
    struct Case
    {
        uint32_t first, second;
        bool opensSecond;
    };
    // The elapsed time is an unsigned 32-bit difference, which survives the wrap: 0x50 -
    // 0xffffff00 = 0x150 = 336, and 0x100 - 0xffffff00 = 0x200 = 512. Comparing the raw times
    // instead would go wrong there.
    const Case cases[] = {
        { 1000, 1300, false },
        { 1000, 1500, false },          // exactly the interval still joins
        { 1000, 1501, true },
        { 1000, 1600, true },
        { 0xffffff00u, 0x00000050u, false }, // across the counter wrap: 336 ms
        { 0xffffff00u, 0x00000100u, true },  // 512 ms
    };
    for (const auto& c : cases)
    {
        uint32_t clock = c.first;
        PluginUndoTransactionTimer timer ([&clock] { return clock; });
        EXPECT_TRUE (timer.recordChange());
        clock = c.second;
        EXPECT_EQ (timer.recordChange(), c.opensSecond) << c.first << " -> " << c.second;
        // No time passes between the reset and the next change, which would normally join; after a
        // reset it opens a step all the same.
        timer.reset();
        EXPECT_TRUE (timer.recordChange());
    }
}

TEST_F (SyncTest, MeterParametersNeverEnterTheTreeFromTheHost)
{
    const auto before = treeValue ("gainReduction");
    // Made on the message thread, where an ordinary parameter would enter the tree and become
    // undoable; a meter value only reaches the store.
    changeFromGui (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -6.0f, 1000);
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), -6.0f);
    EXPECT_EQ (treeValue ("gainReduction"), before);
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (SyncTest, ApplyStatePropertyClampsAndIgnoresVoid)
{
    EXPECT_TRUE (processor.applyStateProperty ("timingModeV3", 99));
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 4);
    // Values far outside 32 bits have to be clamped before they are narrowed: converting -1.0e12
    // straight to an int32_t is undefined behaviour.
    EXPECT_TRUE (processor.applyStateProperty ("timingModeV3", -1.0e12));
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 0);
    EXPECT_TRUE (processor.applyStateProperty ("timingModeV3", 1.0e12));
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 4);

    // Tree values go through the same snapping as host values: 1.234 lands on the 0.01 grid as
    // 1.23.
    EXPECT_TRUE (processor.applyStateProperty ("attackMs", 1.234));
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 1.23f);

    const float held = store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    // A void value, as a missing property yields, still returns true because the ID is known, but
    // the held value stays.
    EXPECT_TRUE (processor.applyStateProperty ("attackMs", juce::var()));
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), held);

    // Properties read back from XML are strings, so text must convert as well.
    EXPECT_TRUE (processor.applyStateProperty ("bypass", "1"));
    EXPECT_TRUE (store.getBool (PLUGIN_PARAM_BOOL_BYPASS));

    // False means that the name belongs to no registered parameter, which lets a caller tell such
    // properties apart.
    EXPECT_FALSE (processor.applyStateProperty ("editorWidth", 800));
    EXPECT_FALSE (processor.applyStateProperty ("lookaheadMsV2", 10.0));
    // Applying a tree value is not a user change.
    EXPECT_FALSE (processor.getUndoManager().canUndo());
}

TEST_F (SyncTest, LoadStateIgnoresForeignTreesAndReplacesOwnOnes)
{
    changeFromGui (PLUGIN_PARAM_FLOAT_ATTACK_MS, 100.0f, 1000);
    ASSERT_TRUE (processor.getUndoManager().canUndo());

    auto wrap = [] (const juce::ValueTree& tree) {
        juce::MemoryBlock block;
        // Uses JUCE's own binary wrapping of XML, the form in which the host block is expected.
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    };

    juce::ValueTree foreign ("ZarnitDunmarra");
    foreign.setProperty ("attackMs", 900.0, nullptr);
    const auto foreignBlock = wrap (foreign);
    // The root type decides. A tree of another type is ignored as a whole, so the value, the undo
    // history and the current tree all stay.
    processor.loadState (foreignBlock.getData(), static_cast<int> (foreignBlock.getSize()));
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 100.0f);
    EXPECT_TRUE (processor.getUndoManager().canUndo());
    EXPECT_EQ (processor.getStateTree().getType().toString(), "ZarnitCorvalen");

    const char garbage[] = "not a state";
    // Neither unreadable bytes nor a null block of size 0 may disturb the state or its history.
    processor.loadState (garbage, sizeof (garbage));
    processor.loadState (nullptr, 0);
    EXPECT_TRUE (processor.getUndoManager().canUndo());

    juce::ValueTree own ("ZarnitCorvalen");
    own.setProperty ("attackMs", 900.0, nullptr);
    own.setProperty ("sidechainModeV2", 3, nullptr);
    own.setProperty ("somethingElse", "kept", nullptr);
    const auto ownBlock = wrap (own);
    processor.loadState (ownBlock.getData(), static_cast<int> (ownBlock.getSize()));
    EXPECT_FLOAT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS), 900.0f);
    EXPECT_EQ (store.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), 3);
    // Loading an own tree empties the history, since the old steps describe a state that is gone.
    EXPECT_FALSE (processor.getUndoManager().canUndo());
    // Properties that match no parameter stay in the tree, so they are not lost at the next save.
    EXPECT_EQ (processor.getStateTree().getProperty ("somethingElse").toString(), "kept");
    EXPECT_EQ (processor.getLastChangeTime(), 0u);
}

TEST_F (SyncTest, StateRoundTripsThroughTheHostBlock)
{
    store.setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN, -3.5f, 0);
    store.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 2, 0);
    store.setBool (PLUGIN_PARAM_BOOL_BYPASS, true, 0);
    processor.editorWidth = 1280;

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // A second processor, so the values checked below can only have come through the block.
    PluginAudioProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    const auto& restoredStore = restored.getParameterStore();
    EXPECT_FLOAT_EQ (restoredStore.getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN), -3.5f);
    EXPECT_EQ (restoredStore.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 2);
    EXPECT_TRUE (restoredStore.getBool (PLUGIN_PARAM_BOOL_BYPASS));
    EXPECT_EQ (restored.editorWidth, 1280);
    // The height was never changed, so the start value comes back beside the changed width.
    EXPECT_EQ (restored.editorHeight, 576);
}

TEST_F (SyncTest, GuardedBatchKeepsHostWritesOutOfStoreAndTreeAndNestedPublishesRestoreMarkers)
{
    const float stored = store.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS);
    const auto before = treeValue ("releaseMs");
    {
        PluginAudioParameterState::ScopedSilentPublish guard (processor);
        auto& parameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_RELEASE_MS);
        // Under the guard the host parameter moves but its callback passes nothing on, so host and
        // store differ for release until something else aligns them.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (900.0f));

        // A publish inside the batch sets its own markers and gives the batch's back.
        EXPECT_TRUE (processor.publishFloatValue (PLUGIN_PARAM_FLOAT_ATTACK_MS, 80.0f, 0));
        // The inner publish must put back the batch's markers rather than clear them: with null
        // here, later host writes in the same batch would reach store and tree.
        EXPECT_EQ (PluginAudioParameterState::getPublishingState(), &processor);
        EXPECT_EQ (PluginAudioParameterState::getSilentPublishingState(), &processor);
    }
    EXPECT_EQ (PluginAudioParameterState::getPublishingState(), nullptr);
    EXPECT_EQ (PluginAudioParameterState::getSilentPublishingState(), nullptr);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS), stored);
    EXPECT_EQ (treeValue ("releaseMs"), before);
    // Although nested in a silent batch, the publish itself did reach the host parameter.
    EXPECT_FLOAT_EQ (processor.getFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS).get(), 80.0f);
}

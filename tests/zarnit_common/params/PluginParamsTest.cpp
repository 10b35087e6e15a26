/*
 * Checks PluginParams, a store of float, int and bool values addressed by index: how writes are
 * clamped, which listeners hear of them, and which block size follows from the stored settings.
 * Tests of notification register a listener that appends text to a shared log, write to the store,
 * and compare the log with the expected lines. Set-up writes come before registration, so the log
 * holds only the writes under test, and listeners are removed before they go out of scope. Value
 * tables drive the clamping and block-size tests. The last two tests run writes and registration
 * on several threads at once.
 */
#include "support/Infinity.h"
#include "zarnit_common/params/PluginParams.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Records every notification as one line of text, so that order and contents compare at once.
struct RecordingListener : PluginParamsListener
{
    // The log is shared by reference and has no lock: listeners on one vector show their relative
    // order, but notifications must not reach them from two threads at once.
    RecordingListener (std::string nameToUse, std::vector<std::string>& logToUse)
        : name (std::move (nameToUse)), log (logToUse) {}

    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override
    {
        // std::to_string gives a float six decimals, so a change from 0 to 0.5 is logged as
        // 0.000000>0.500000.
        add ("f", index, std::to_string (oldValue) + ">" + std::to_string (newValue), flags);
    }
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override
    {
        add ("i", index, std::to_string (oldValue) + ">" + std::to_string (newValue), flags);
    }
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override
    {
        add ("b", index, std::to_string (oldValue) + ">" + std::to_string (newValue), flags);
    }
    void bulkParametersChanged() override { log.push_back (name + ":bulk"); }

    void add (const char* kind, int index, const std::string& change, uint8_t flags)
    {
        // The flags are promoted to int here, so they appear as a number and not as a character;
        // int 4 going from 0 to 2 with flags 1 reads "A:i4 0>2 #1".
        log.push_back (name + ":" + kind + std::to_string (index) + " " + change + " #" + std::to_string (flags));
    }

    std::string name;
    std::vector<std::string>& log;
};

//==============================================================================
struct ClampCase
{
    const char* what;
    int kind;
    bool withRange;
    double minimum, maximum;
    double initial, written;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClampCase; failures then show the text instead of the raw bytes.
void PrintTo (const ClampCase& c, std::ostream* os) { *os << c.what; }

class PluginParamsClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P (PluginParamsClamp, StoresTheClampedValueAndNotifiesOnlyRealChanges)
{
    const auto& c = GetParam();
    PluginParams store;
    constexpr int index = 10;

    // The initial value goes in before the range. The float case with bounds 5..5 expects one
    // notification when 9 is written, which holds only if setting the range leaves the stored 3
    // alone: 9 becomes 5, and 5 differs from 3.
    switch (c.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT:
            store.setFloat (index, (float) c.initial);
            if (c.withRange)
                store.setFloatRange (index, (float) c.minimum, (float) c.maximum, 0.0f);
            break;
        case PLUGIN_PARAM_KIND_INT:
            store.setInt (index, (int32_t) c.initial);
            if (c.withRange)
                store.setIntRange (index, (int32_t) c.minimum, (int32_t) c.maximum);
            break;
        default:
            store.setBool (index, c.initial != 0);
            if (c.withRange)
                store.setBoolRange (index, c.minimum != 0, c.maximum != 0);
            break;
    }

    std::vector<std::string> log;
    RecordingListener listener ("L", log);
    store.addListener (&listener);

    double stored = 0;
    switch (c.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: store.setFloat (index, (float) c.written); stored = store.getFloat (index); break;
        case PLUGIN_PARAM_KIND_INT: store.setInt (index, (int32_t) c.written); stored = store.getInt (index); break;
        default: store.setBool (index, c.written != 0); stored = store.getBool (index) ? 1 : 0; break;
    }

    EXPECT_EQ (stored, c.expected) << c.what;
    // The count follows the stored result and not the written value. Writing 3 over 3 with int
    // bounds 6..1 stores 6 and notifies, while NaN over 3 keeps 3 and stays silent.
    EXPECT_EQ (log.size(), c.expected == c.initial ? 0u : 1u) << c.what;
    // The listener is destroyed before the store, which was declared first, so its registration
    // must end here.
    store.removeListener (&listener);
}

// With crossed bounds the minimum wins: for 5..2 a written 1 gives 5, as if the maximum were
// applied first and the minimum last. Test names are built from the index because GoogleTest
// allows no spaces or punctuation in them.
INSTANTIATE_TEST_SUITE_P (
    Cases, PluginParamsClamp,
    ::testing::Values (
        ClampCase { "float above the range", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, 12, 10 },
        ClampCase { "float below the range", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, -2, 0 },
        ClampCase { "float inside the range", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, 7.5, 7.5 },
        ClampCase { "float written again", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, 3, 3 },
        ClampCase { "float equal bounds", PLUGIN_PARAM_KIND_FLOAT, true, 5, 5, 3, 9, 5 },
        ClampCase { "float crossed bounds give the minimum", PLUGIN_PARAM_KIND_FLOAT, true, 5, 2, 3, 1, 5 },
        ClampCase { "float without a range is stored as is", PLUGIN_PARAM_KIND_FLOAT, false, 0, 0, 3, 3e8, 3e8 },
        // NaN keeps the current value, with or without a range; infinities pass unclamped.
        ClampCase { "float NaN", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, nan, 3 },
        ClampCase { "float NaN without a range", PLUGIN_PARAM_KIND_FLOAT, false, 0, 0, 3, nan, 3 },
        ClampCase { "float -infinity", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, -inf, -inf },
        ClampCase { "float +infinity", PLUGIN_PARAM_KIND_FLOAT, true, 0, 10, 3, inf, inf },
        ClampCase { "float +infinity without a range", PLUGIN_PARAM_KIND_FLOAT, false, 0, 0, 3, inf, inf },
        ClampCase { "int above the range", PLUGIN_PARAM_KIND_INT, true, 0, 10, 3, 12, 10 },
        ClampCase { "int below the range", PLUGIN_PARAM_KIND_INT, true, 2, 10, 3, -7, 2 },
        ClampCase { "int equal bounds", PLUGIN_PARAM_KIND_INT, true, 4, 4, 3, 9, 4 },
        ClampCase { "int crossed bounds give the minimum", PLUGIN_PARAM_KIND_INT, true, 6, 1, 3, 3, 6 },
        ClampCase { "int without a range", PLUGIN_PARAM_KIND_INT, false, 0, 0, 3, -100000, -100000 },
        ClampCase { "bool range true..true forces true", PLUGIN_PARAM_KIND_BOOL, true, 1, 1, 1, 0, 1 },
        ClampCase { "bool range false..false forces false", PLUGIN_PARAM_KIND_BOOL, true, 0, 0, 0, 1, 0 },
        ClampCase { "bool full range passes", PLUGIN_PARAM_KIND_BOOL, true, 0, 1, 0, 1, 1 }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (PluginParams, IndicesOutsideTheSlotsChangeNothing)
{
    PluginParams store;
    std::vector<std::string> log;
    RecordingListener listener ("L", log);
    store.addListener (&listener);

    store.setFloat (207, 1.0f);
    store.setFloat (-1, 1.0f);
    // Each kind has its own index space: int 75 is refused, while float 100 is accepted in a later
    // test.
    store.setInt (75, 1);
    store.setBool (87, true);
    store.setFloatRange (300, 0.0f, 1.0f, 0.0f);

    EXPECT_TRUE (log.empty());
    // A refused index reads as zero, the same as a slot nobody has written, so a read cannot tell
    // the two apart.
    EXPECT_EQ (store.getFloat (300), 0.0f);
    EXPECT_EQ (store.getFloat (-1), 0.0f);
    EXPECT_EQ (store.getInt (75), 0);
    EXPECT_FALSE (store.getBool (87));

    // The 7s show whether a failed getFloatRange touches its outputs. Index 5 is a usable slot,
    // but until it has a range it reports false just like 300.
    float minimum = 7, maximum = 7, interval = 7;
    EXPECT_FALSE (store.getFloatRange (300, minimum, maximum, interval));
    EXPECT_FALSE (store.getFloatRange (5, minimum, maximum, interval));
    EXPECT_EQ (minimum, 7.0f);

    store.setFloatRange (5, -1.0f, 2.0f, 0.5f);
    ASSERT_TRUE (store.getFloatRange (5, minimum, maximum, interval));
    EXPECT_EQ (minimum, -1.0f);
    EXPECT_EQ (maximum, 2.0f);
    EXPECT_EQ (interval, 0.5f);
    store.removeListener (&listener);
}

TEST (PluginParams, ListenersHearChangesInRegistrationOrderWithTheWritersFlags)
{
    PluginParams store;
    std::vector<std::string> log;
    RecordingListener a ("A", log), b ("B", log);
    store.addListener (&a);
    store.addListener (&b);
    // Registering the same listener twice gives it two entries, so A is called both before and
    // after B.
    store.addListener (&a);

    store.setInt (4, 2, 1);
    store.setBool (9, true, 7);
    store.notifyBulkChange();

    const std::vector<std::string> expected {
        "A:i4 0>2 #1", "B:i4 0>2 #1", "A:i4 0>2 #1",
        "A:b9 0>1 #7", "B:b9 0>1 #7", "A:b9 0>1 #7",
        "A:bulk", "B:bulk", "A:bulk",
    };
    EXPECT_EQ (log, expected);

    // One removal takes both entries.
    log.clear();
    store.removeListener (&a);
    store.setFloat (3, 0.5f);
    EXPECT_EQ (log, (std::vector<std::string> { "B:f3 0.000000>0.500000 #0" }));
    store.removeListener (&b);
}

// With a reference passed, its value decides whether a write counts as a change. Writing 4 over
// the store's own 9 stays silent because the reference holds 4; writing 5 is then reported as 4>5.
// The reference itself is only read.
TEST (PluginParams, AReferenceStoreSuppliesTheComparisonAndTheOldValue)
{
    PluginParams store, reference;
    reference.setFloat (20, 4.0f);
    store.setFloat (20, 9.0f);

    std::vector<std::string> log;
    RecordingListener listener ("L", log);
    store.addListener (&listener);

    store.setFloat (20, 4.0f, 0, &reference);   // equal to the reference: nothing
    store.setFloat (20, 5.0f, 0, &reference);

    EXPECT_EQ (log, (std::vector<std::string> { "L:f20 4.000000>5.000000 #0" }));
    EXPECT_EQ (store.getFloat (20), 5.0f);
    EXPECT_EQ (reference.getFloat (20), 4.0f);
    store.removeListener (&listener);
}

// The order comes from the store and not from the writes: first the latency parameters, then the
// rest, each group as floats, ints, bools. Float 100 is written first but announced fourth. The
// old value is the reference's and the new one the store's.
TEST (PluginParams, DifferencesAreAnnouncedLatencyParametersFirst)
{
    PluginParams store, reference;
    store.setFloat (100, 1.0f);
    store.setFloat (0, 128.0f);
    store.setInt (3, 2);
    store.setBool (2, true);     // delay compensation: latency
    store.setBool (5, true);
    store.setInt (41, 1);        // phase mode: latency
    store.setFloat (30, 6.0f);
    reference.setFloat (30, 6.0f);  // equal in both: not announced

    std::vector<std::string> log;
    RecordingListener listener ("L", log);
    store.addListener (&listener);
    store.notifyDifferencesFrom (reference, 3);

    const std::vector<std::string> expected {
        "L:f0 0.000000>128.000000 #3", "L:i41 0>1 #3", "L:b2 0>1 #3",
        "L:f100 0.000000>1.000000 #3", "L:i3 0>2 #3", "L:b5 0>1 #3",
    };
    EXPECT_EQ (log, expected);
    store.removeListener (&listener);
}

TEST (PluginParams, TraitFlagsMarkTheLatencyParameters)
{
    const PluginParams store;

    struct Row
    {
        int kind, index;
        bool latency, deferred;
    };
    // The rows sit on the edges: float 7 is marked and 8 is not, and int 66 is unmarked between 65
    // and 67. In these rows a deferred parameter is also a latency parameter, but not the reverse.
    // An unknown kind or an index outside the slots gives false for both.
    const Row rows[] = {
        { PLUGIN_PARAM_KIND_FLOAT, 0, true, true },   { PLUGIN_PARAM_KIND_FLOAT, 7, true, true },
        { PLUGIN_PARAM_KIND_FLOAT, 8, false, false }, { PLUGIN_PARAM_KIND_INT, 0, true, true },
        { PLUGIN_PARAM_KIND_INT, 1, true, true },     { PLUGIN_PARAM_KIND_INT, 41, true, false },
        { PLUGIN_PARAM_KIND_INT, 65, true, false },   { PLUGIN_PARAM_KIND_INT, 66, false, false },
        { PLUGIN_PARAM_KIND_INT, 67, true, false },   { PLUGIN_PARAM_KIND_BOOL, 2, true, true },
        { PLUGIN_PARAM_KIND_BOOL, 40, true, false },  { PLUGIN_PARAM_KIND_BOOL, 7, false, false },
        { 5, 0, false, false },                       { PLUGIN_PARAM_KIND_FLOAT, 207, false, false },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (store.isLatencyParameter (row.kind, row.index), row.latency) << row.kind << "/" << row.index;
        EXPECT_EQ (store.isLatencyDeferredParameter (row.kind, row.index), row.deferred) << row.kind << "/" << row.index;
    }
}

//==============================================================================
struct BlockSizeCase
{
    const char* what;
    // 0 is samples, 1 milliseconds, 2 a fraction of beats, 3 a percentage of the look-ahead; the
    // unknown 9 counts as samples. For 3 the samples field holds the percentage, since both are
    // read from float parameter 0.
    int units;
    float samples, ms, numerator, denominator;
    float sampleRate;
    float appliedBpm;   // NaN: leave the tempo as constructed (unknown)
    float lookaheadMs;
    int expected;
};

void PrintTo (const BlockSizeCase& c, std::ostream* os) { *os << c.what; }

class PluginParamsBlockSize : public ::testing::TestWithParam<BlockSizeCase> {};

TEST_P (PluginParamsBlockSize, FollowsTheUnitSelector)
{
    const auto& c = GetParam();
    PluginParams store;
    store.setBlockSizeUnits (c.units);
    store.setFloat (0, c.samples);
    store.setBlockSizeMs (c.ms);
    store.setFloat (2, c.numerator);
    store.setFloat (3, c.denominator);
    store.setFloat (39, c.lookaheadMs);
    store.setSampleRate (c.sampleRate);
    if (! std::isnan (c.appliedBpm))
        store.setAppliedBpm (c.appliedBpm);

    EXPECT_EQ (store.getBlocksize(), c.expected) << c.what;
}

// Results round up and never fall below 32: 5 ms at 44100 Hz is 220.5, so 221. For beats the size
// is rate * 60 / BPM * numerator / denominator: 48000 * 60 / 128 / 4 = 5625.
INSTANTIATE_TEST_SUITE_P (
    Cases, PluginParamsBlockSize,
    ::testing::Values (
        BlockSizeCase { "samples below the floor", 0, 10, 0, 0, 0, 48000, nan, 0, 32 },
        BlockSizeCase { "samples at the floor", 0, 32, 0, 0, 0, 48000, nan, 0, 32 },
        BlockSizeCase { "samples just above the floor", 0, 33, 0, 0, 0, 48000, nan, 0, 33 },
        BlockSizeCase { "fractional samples round up", 0, 64.2f, 0, 0, 0, 48000, nan, 0, 65 },
        BlockSizeCase { "unknown units count as samples", 9, 100, 10, 1, 1, 48000, nan, 0, 100 },
        BlockSizeCase { "10 ms at 44.1 kHz", 1, 0, 10, 0, 0, 44100, nan, 0, 441 },
        BlockSizeCase { "5 ms at 44.1 kHz rounds up", 1, 0, 5, 0, 0, 44100, nan, 0, 221 },
        BlockSizeCase { "0.5 ms hits the floor", 1, 0, 0.5f, 0, 0, 44100, nan, 0, 32 },
        BlockSizeCase { "1/4 beat, no tempo yet: 128 BPM", 2, 0, 0, 1, 4, 48000, nan, 0, 5625 },
        BlockSizeCase { "1/4 beat at an applied 120 BPM", 2, 0, 0, 1, 4, 48000, 120, 0, 6000 },
        BlockSizeCase { "16/1 beats at 128 BPM", 2, 0, 0, 16, 1, 44100, 128, 0, 330750 },
        BlockSizeCase { "a zero tempo counts as unknown", 2, 0, 0, 1, 4, 48000, 0, 0, 5625 },
        BlockSizeCase { "50 % of a 100 ms look-ahead", 3, 50, 0, 0, 0, 48000, nan, 100, 2400 },
        BlockSizeCase { "percent of a negative look-ahead is its magnitude", 3, 50, 0, 0, 0, 48000, nan, -100, 2400 }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (PluginParams, BlockSizeInBeatsUsesTheAppliedTempoOnly)
{
    PluginParams store;
    store.setBlockSizeUnits (2);
    store.setFloat (2, 1.0f);
    store.setFloat (3, 4.0f);
    store.setSampleRate (48000.0f);

    store.setAppliedBpm (120.0f);
    // At 60 BPM a quarter of a beat would be 12000 samples, so the 6000 below shows that 120 is
    // used.
    store.setBpm (60.0f);   // the live tempo moves while audio runs; the block does not

    EXPECT_EQ (store.getBpm(), 60.0f);
    EXPECT_EQ (store.getAppliedBpm(), 120.0f);
    EXPECT_EQ (store.getBlocksize(), 6000);
}

TEST (PluginParams, ContextValuesStartUnknownAndTheSampleRateStaysUsable)
{
    PluginParams store;
    EXPECT_EQ (store.getSampleRate(), 1.0f);
    EXPECT_EQ (store.getBpm(), -inf);
    EXPECT_EQ (store.getAppliedBpm(), -inf);
    EXPECT_EQ (store.getProcessedSamples(), 0u);

    // Order matters: the NaN follows 48000, so the expected 1 proves that an unusable rate resets
    // the value, unlike a NaN written to a float parameter, which keeps the old one.
    const std::pair<float, float> rates[] = { { 0.5f, 1.0f }, { 48000.0f, 48000.0f }, { nan, 1.0f },
                                              { -inf, 1.0f }, { inf, 1.0f }, { -44100.0f, 1.0f } };
    for (const auto& [written, expected] : rates)
    {
        store.setSampleRate (written);
        EXPECT_EQ (store.getSampleRate(), expected) << written;
    }

    store.addProcessedSamples (64);
    store.addProcessedSamples (64);
    EXPECT_EQ (store.getProcessedSamples(), 128u);
}

TEST (PluginParams, ColoursBecomeRedGreenBlueParameters)
{
    PluginParams store;
    // The top byte is dropped, and colour n, counted from 0, fills floats 50 + 3n onwards:
    // 0xff102030 gives 16, 32 and 48 in 50, 51 and 52. Slot 62, just after the twelve, stays zero.
    PluginParams::setColours (store, { 0xff102030u, 0x00405060u, 0x80708090u, 0x12a0b0c0u });

    const float expected[] = { 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xb0, 0xc0 };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (store.getFloat (50 + i), expected[i]) << i;
    EXPECT_EQ (store.getFloat (62), 0.0f);
    EXPECT_FALSE (store.getPreferDark());
    store.setPreferDark (true);
    EXPECT_TRUE (store.getBool (7));
}

//==============================================================================
// A listener that writes the store from inside its notification, as the engine's dispatch does,
// while another thread is already waiting to add a listener.
TEST (PluginParams, NestedWritesInsideANotificationDoNotDeadlockAgainstAWaitingWriter)
{
    PluginParams store;

    // If a queued writer held back new readers of a shared lock, the nested setFloat would wait
    // for that writer, and the writer for the outer notification, forever.
    struct Correcting : PluginParamsListener
    {
        PluginParams& store;
        std::atomic<bool>& writerStarted;
        explicit Correcting (PluginParams& s, std::atomic<bool>& started) : store (s), writerStarted (started) {}

        void floatParameterChanged (int index, float, float newValue, uint8_t) override
        {
            // Without this check the nested write to 2 would call back here and write 2 again
            // without end.
            if (index != 1)
                return;
            writerStarted = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));   // let the writer queue up
            store.setFloat (2, newValue * 2.0f);
        }
    };

    std::atomic<bool> writerStarted { false };
    Correcting correcting (store, writerStarted);
    store.addListener (&correcting);

    std::vector<std::string> log;
    RecordingListener late ("late", log);
    std::thread writer ([&] {
        while (! writerStarted)
            std::this_thread::yield();
        store.addListener (&late);
    });

    store.setFloat (1, 3.0f);
    writer.join();

    EXPECT_EQ (store.getFloat (2), 6.0f);
    store.setFloat (4, 1.0f);
    // Only index 4 is logged, so the late listener joined after both earlier notifications.
    EXPECT_EQ (log, (std::vector<std::string> { "late:f4 0.000000>1.000000 #0" }));
    store.removeListener (&late);
    store.removeListener (&correcting);
}

TEST (PluginParams, ARemovedListenerIsNeverCalledAfterRemovalReturns)
{
    PluginParams store;

    // The flag is set after removeListener returns, so a call that starts later is counted. Each
    // Guarded lives on the stack for one round, so such a call could also reach a destroyed
    // object.
    struct Guarded : PluginParamsListener
    {
        std::atomic<bool> removed { false };
        std::atomic<int> lateCalls { 0 };
        void floatParameterChanged (int, float, float, uint8_t) override
        {
            if (removed)
                ++lateCalls;
        }
    };

    std::atomic<bool> stop { false };
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back ([&store, &stop, t] {
            // Each writer alternates 0 and 1 on its own index, so after the first write each one
            // is a real change and notifies.
            for (int i = 0; ! stop; ++i)
                store.setFloat (t, (float) (i & 1));
        });

    for (int round = 0; round < 200; ++round)
    {
        Guarded guarded;
        store.addListener (&guarded);
        std::this_thread::yield();
        store.removeListener (&guarded);
        guarded.removed = true;
        std::this_thread::yield();
        EXPECT_EQ (guarded.lateCalls.load(), 0);
    }

    stop = true;
    for (auto& w : writers)
        w.join();
}
} // namespace

#pragma once

#include "zarnit_common/dsp/PluginRingBuffer.h"
#include "zarnit_common/dsp/PluginRingStorage.h"
#include "zarnit_common/dsp/PluginRunningExtremum.h"
#include "zarnit_common/params/PluginPriorityMutex.h"
#include "zarnit_loudness/metering/LoudnessInterfaces.h"
#include "zarnit_loudness/metering/LoudnessHistograms.h"
#include "zarnit_loudness/metering/LoudnessRunningWindows.h"
#include "zarnit_loudness/metering/LoudnessWindowedHistograms.h"
#include "zarnit_loudness/metering/RollingValueHistory.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// What the history reads of its engine: the settings a preparation sizes the windows from and
// the live values the timed queues and the expiry rules follow. Any thread that holds the
// history's lock may call these; they must not block.
class LoudnessHistorySource
{
public:
    virtual ~LoudnessHistorySource() = default;

    virtual int historyBlockSize() const = 0;      // samples per block
    virtual double historySampleRate() const = 0;  // Hz
    virtual int historyChannelCount() const = 0;
    virtual int historyLengthSamples() const = 0;
    virtual float guardWindowMs() const = 0;
    virtual int activeLoudnessType() const = 0;
    virtual bool histogramHold() const = 0;        // SOURCE, TARGET and OUTPUT values never expire
    virtual bool companionWanted() const = 0;      // the sidechain is active and its display is on
    virtual bool renderActive() const = 0;         // an offline job drives the engine
    virtual double timeMs() const = 0;             // the engine's clock
};

struct LoudnessHistoryEntry
{
    double time = 0.0; // samples
    int channel = 0;
    int loudnessType = 0;
    float value = 0.0f;
    int measurementType = 0;
    float companionValue = 0.0f;
};

struct LoudnessGuardEntry
{
    double time = 0.0; // samples
    int channel = 0;
    int loudnessType = 0;
    float targetDelta = 0.0f;
    float outputDelta = 0.0f;
};

// Block values waiting for their presentation time. Fixed capacity: appending never allocates.
template <typename Entry>
struct LoudnessTimedQueue
{
    static constexpr int capacity = 16384;

    LoudnessTimedQueue() { entries.setCapacity (capacity); }

    double timeBase = 0.0; // samples
    double step = 0.0;     // samples, one block
    PluginRingBuffer<Entry> entries;
};

// The sidechain's loudness history, kept only while its display is on.
struct LoudnessCompanionHistory
{
    LoudnessHistograms::TypeFlags typeFlags {};
    LoudnessHistograms::MeasurementFlags measurementFlags {};
    std::array<LoudnessRunningWindows, LoudnessHistograms::typeCount> windows;
    LoudnessHistograms histograms;
};

// The engine's memory of recent block values: sliding windows with running statistics for every
// measurement type, loudness type and channel, the same values counted in histograms (and taken
// out again when they leave their window), delta windows, a peak hold, the companion history and
// the rolling values of the guard meter. Every call happens under the engine's history lock.
class LoudnessHistory : public LoudnessInterfaces<0, 0, 0, 0>
{
public:
    LoudnessHistory (const LoudnessHistorySource& source, Loudness* engine = nullptr,
                     PluginLookAndFeelManager* lookAndFeelManager = nullptr);
    virtual ~LoudnessHistory();

    // The loudness and delta histograms a rebuild configures, configured beforehand.
    struct PreparedHistograms
    {
        LoudnessHistograms loudness;
        LoudnessHistograms delta;
    };

    // Sizes everything from the source's settings. resize re-creates the windows, rebuild the
    // histograms; without them the held values are kept and only expire to the new lengths. A
    // rebuild takes over the histograms of `prepared` where they fit the source's channel count
    // (handing back the replaced ones), and configures them itself otherwise.
    // Message thread; allocates.
    void prepare (bool resize, bool rebuild, PreparedHistograms* prepared = nullptr);
    // Configures, for a rebuild with the source's present settings, the histograms it takes over,
    // so that the rebuild under the lock neither allocates them nor empties their buckets. Reads
    // only the source; needs no lock.
    void provideHistograms (PreparedHistograms& prepared) const;
    // Allocates into the reserve the ring storage a prepare with the source's present settings
    // takes, so that the prepare itself, inside the reserve's scope and under the lock, neither
    // allocates nor frees ring storage. Reads only the source; needs no lock.
    void provideRingStorage (PluginRingStorageReserve& reserve) const;

    void addChannelValue (int channel, int loudnessType, int measurementType, float value) noexcept;
    // addChannelValue split in two for a caller that counts kept values into the histograms
    // itself (in bulk, in any order): whether the value has a slot, and the window half alone.
    // Only for values whose expiry is kept (histogramHold), where nothing leaves the histograms.
    bool hasChannelSlot (int channel, int loudnessType, int measurementType) const noexcept
    {
        return isValidSlot (channel, loudnessType, measurementType);
    }
    void pushKeptChannelValue (int channel, int loudnessType, int measurementType, float value) noexcept;
    void addBoundValue (int channel, int loudnessType, float value);
    void clearHistograms();
    void syncWindowLength (LoudnessWindowedHistogramSets* sets);
    void prepareWindowedSets (LoudnessWindowedHistogramSets& sets);
    void setBoundSets (LoudnessWindowedHistogramSets* sets) noexcept { boundSets = sets; }
    // Keeps, re-creates or drops the companion history as the source asks. Allocates.
    void updateActiveLoudnessTypes (bool recreate);

    // The window the editor draws a trace from; with delta, TARGET and OUTPUT give the delta
    // windows and the other measurements null.
    const LoudnessRunningWindow* getHistoryRecord (int channel, int loudnessType, int measurementType, bool delta) const noexcept;
    // The same for readers that reset a trace's all-time extremes (under the history lock).
    LoudnessRunningWindow* getHistoryRecord (int channel, int loudnessType, int measurementType, bool delta) noexcept
    {
        return const_cast<LoudnessRunningWindow*> (std::as_const (*this).getHistoryRecord (channel, loudnessType, measurementType, delta));
    }

    // Timed entries, stamped with the presentation time of their block. A full queue is first
    // flushed (applied or dropped as applyOnOverflow says). Audio thread; allocation-free.
    // Inline: the pipeline adds dozens of entries every sub-block.
    void addEntry (int channel, int loudnessType, int measurementType, float value, bool applyOnOverflow, float companionValue) noexcept
    {
        append (entryQueue, LoudnessHistoryEntry { 0.0, channel, loudnessType, value, measurementType, companionValue }, applyOnOverflow);
    }
    void addGuardEntry (int channel, int loudnessType, float targetDelta, float outputDelta, bool applyOnOverflow) noexcept
    {
        append (guardEntryQueue, LoudnessGuardEntry { 0.0, channel, loudnessType, targetDelta, outputDelta }, applyOnOverflow);
    }
    // Moves the queues' time bases on by one block; the pipeline calls it after every block.
    void advanceTimeBase() noexcept;
    void flushQueue (double time, bool apply) noexcept;
    void flushGuardQueue (double time, bool apply) noexcept;
    // Applies every entry whose time has come; nothing while an offline job runs.
    void applyDueEntries() noexcept;
    // The same for at most `budget` entries of each queue, so that a reader that holds the lock
    // for them holds it for a bounded time; true when due entries are left.
    bool applyDueEntries (int budget) noexcept;
    // Drops pending entries after a stream discontinuity.
    void clearEntries() noexcept;
    // Notes the ring storage that applying entries is about to write for the first time, so that
    // a reader applying them prefaults it before it takes the lock (PluginRingPrefault): a long
    // history's windows otherwise fault their pages in one at a time under the lock for their
    // whole first round. Notes the window sets from `first` on, at most `sets` of them, and
    // returns the set to go on from (fewer when the list filled up), or -1 after the last.
    int notePrefault (PluginRingPrefault& prefault, int first, int sets) noexcept;

    void resizeRollingHistory (int channelCount, int length);
    // Grows the store when a new channel appears (allocating only then).
    void pushRollingValue (int channel, const RollingValueSample& sample);
    const RollingValueHistory& getRollingRecord (int channel) const noexcept;
    // The guard record of a channel as the visualisation reads it.
    const RollingValueHistory& getBand (int channel) const noexcept { return getRollingRecord (channel); }

    // Counts the preparations that may have replaced, emptied or refilled the windows: a reader's
    // copy of a window taken under another count is to be made afresh.
    uint64_t getRingGeneration() const noexcept { return ringGeneration; }
    // Samples of the engine's clock since the presentation time of the newest entry applied to the
    // windows, at most one block (the queues' step): how far a trace has moved on between two
    // entries. 0 before the first entry.
    double getSamplesSinceLastEntry() const noexcept;

    int getHistoryCount() const noexcept { return historyCount; }
    int getGuardHistoryCount() const noexcept { return guardHistoryCount; }
    int getBlocksPerPoint() const noexcept { return blocksPerPoint; }
    bool isRecording() const noexcept { return recording; }
    void setRecording (bool shouldRecord) noexcept { recording = shouldRecord; }
    // Within a block the source's clock stands still: the block holds the time it read once, so
    // that every entry it adds takes it without asking the source again.
    void holdClock() noexcept { heldNow = nowInSamples(); }
    void releaseClock() noexcept { heldNow = std::numeric_limits<double>::quiet_NaN(); }

    LoudnessHistograms& getLoudnessHistograms() noexcept { return loudnessHistograms; }
    LoudnessHistograms& getDeltaHistograms() noexcept { return deltaHistograms; }
    LoudnessHistograms* getCompanionHistograms() noexcept { return companion != nullptr ? &companion->histograms : nullptr; }
    LoudnessHistograms* getGuardHistograms() noexcept { return boundSets != nullptr ? &boundSets->guard.getHistograms() : nullptr; }
    LoudnessHistograms* getLearnHistograms() noexcept { return boundSets != nullptr ? &boundSets->learn.getHistograms() : nullptr; }
    LoudnessWindowedHistogramSets* getBoundSets() noexcept { return boundSets; }
    const LoudnessCompanionHistory* getCompanion() const noexcept { return companion.get(); }
    PluginRunningExtremum& getPeakHold() noexcept { return peakHold; }

private:
    friend class LoudnessHistoryLengthChange;
    friend class LoudnessHistoryLengthWorker;

    struct Lengths
    {
        int history = 0; // blocks
        int guard = 0;   // blocks
    };
    Lengths lengthsFromSource() const;
    void prepareWithLengths (const Lengths& lengths, bool resize, bool rebuild, PreparedHistograms* prepared = nullptr);

    // Every window set as long as the history, numbered the same way at every call (sets that do
    // not exist now are left out), with where its expiring values leave.
    template <typename Visit>
    void forEachHistoryLengthSet (Visit&& visit);
    static constexpr int historyLengthSetCount = LoudnessHistograms::measurementCount * LoudnessHistograms::typeCount + 2
                                                 + LoudnessHistograms::typeCount + 1;

    double nowInSamples() const noexcept
    {
        if (! std::isnan (heldNow))
            return heldNow;
        return source.timeMs() * source.historySampleRate() / 1000.0;
    }
    bool isValidSlot (int channel, int loudnessType, int measurementType) const noexcept;
    void applyEntry (const LoudnessHistoryEntry& entry) noexcept;
    void applyGuardEntry (const LoudnessGuardEntry& entry) noexcept;

    template <typename Entry, typename Apply>
    static void flush (LoudnessTimedQueue<Entry>& queue, double time, bool apply, Apply&& applyOne) noexcept;
    template <typename Entry, typename Apply>
    static bool applyDue (LoudnessTimedQueue<Entry>& queue, double now, int budget, Apply&& applyOne) noexcept;
    template <typename Entry>
    void append (LoudnessTimedQueue<Entry>& queue, Entry entry, bool applyOnOverflow) noexcept
    {
        if (! recording)
            return;

        const double now = nowInSamples();
        if (queue.entries.count >= queue.entries.capacity)
        {
            if constexpr (std::is_same_v<Entry, LoudnessHistoryEntry>)
                flushQueue (now, applyOnOverflow);
            else
                flushGuardQueue (now, applyOnOverflow);
        }
        // A time base that lags behind the clock snaps forward instead of falling further behind.
        if (now > queue.timeBase + queue.step)
            queue.timeBase = now;
        entry.time = queue.timeBase;
        queue.entries.push (entry);
    }

    const LoudnessHistorySource& source;
    int historyCount = 64;
    int guardHistoryCount = 64;
    int blocksPerPoint = 1;
    int peakChannelCount = 0;
    bool recording = true;
    double heldNow = std::numeric_limits<double>::quiet_NaN(); // samples, while a block holds the clock
    PluginRunningExtremum peakHold;
    LoudnessWindowedHistogramSets* boundSets = nullptr;
    std::array<std::array<LoudnessRunningWindows, LoudnessHistograms::typeCount>, LoudnessHistograms::measurementCount> windows;
    LoudnessRunningWindows targetDeltaWindows;
    LoudnessRunningWindows outputDeltaWindows;
    LoudnessTimedQueue<LoudnessHistoryEntry> entryQueue;
    LoudnessTimedQueue<LoudnessGuardEntry> guardEntryQueue;
    LoudnessHistograms loudnessHistograms;
    LoudnessHistograms deltaHistograms;
    std::unique_ptr<LoudnessCompanionHistory> companion;
    int rollingLength = 0;
    std::vector<RollingValueHistory> rollingHistory;
    // One change in steps at a time: each follows the rings' changes through their lowestEnd.
    std::mutex lengthChangeLock;
    // Counts the preparations that may replace the history-long rings; a change in steps that
    // finds it moved between two steps follows rings that are gone and is dropped.
    uint64_t ringGeneration = 0;
    // Presentation time (samples) of the newest entry applied; -1 before the first.
    double lastEntryTime = -1.0;
};

// A change of the history's length to the one its source now gives, with everything that grows
// with the history (the window sets and the peak hold) resized in steps of bounded work: storage is
// allocated on construction, off the lock, step() and install() run under it. After install() the
// history's own prepare (no resize, no rebuild) finds those at their new length.
class LoudnessHistoryLengthChange
{
public:
    enum class Outcome
    {
        unchanged, // the length was already the source's: nothing done
        installed, // the history is prepared at the length the source gave when the change began
        abandoned  // stopped, or another preparation replaced the rings: nothing installed
    };

    // Makes the change when the length is all that changes the history (resize and rebuild not
    // asked for) and it differs from the present one: steps under historyLock, the lock released
    // between them, until the history is prepared. A set `stop` abandons the change at its next
    // step. Until the install every reader sees the history at its old length.
    static Outcome prepareInSteps (LoudnessHistory& history, PluginPriorityMutex& historyLock,
                                   const std::atomic<bool>* stop = nullptr);

    // What a change allocates for, read from the source under the history's lock.
    struct Shape
    {
        int length = 0;        // blocks
        int channelCount = 0;
        int companionType = -1; // the companion's loudness type; -1: no companion
    };
    static Shape shapeFromSource (const LoudnessHistory& history);

    // Allocates off the lock.
    explicit LoudnessHistoryLengthChange (const Shape& shape);

    // At most budget values taken out or copied; returns how many (less than budget: caught up).
    int step (LoudnessHistory& history, int budget) noexcept;
    void install (LoudnessHistory& history) noexcept;

private:
    int length;
    std::vector<std::unique_ptr<LoudnessRunningWindowsResize>> sets;
    // The set each resize follows, taken at the first step: the learn set is the one bound at the
    // time, and another bound in its place (a channel feed's) is left alone.
    std::vector<const LoudnessRunningWindows*> followed;
    std::optional<PluginRunningExtremumResize> peakHold;

    bool follows (int index, const LoudnessRunningWindows& set) noexcept;
};

// Prepares the history under its lock (taking `outer` first when given) with the ring storage
// and the histograms of a rebuild allocated and emptied before the locks are taken, and the
// replaced storage freed after they are released: the audio thread waiting for the lock never
// waits for that storage to be allocated, emptied or freed. A
// change of the history length alone is made in steps (LoudnessHistoryLengthChange) between which
// the lock is released, so that the audio thread never waits for work that grows with the history.
void prepareHistoryLocked (LoudnessHistory& history, PluginPriorityMutex& historyLock, bool resize, bool rebuild,
                           std::mutex* outer = nullptr);

/*
 * Keeps loudness values per channel in running windows paired with histograms, and feeds them from
 * two queues of timed entries. As entries fall due, history entries go to the measurement windows
 * and, for the source measurement, to the companion, while guard entries go to the delta windows.
 * A preparation takes the lengths from the source and must come before values are stored; it also
 * drops queued entries. When only the history length changes, replacement windows are built in
 * short locked steps and then installed, and prepareHistoryLocked falls back to a full preparation
 * otherwise. ringGeneration is the shared counter that tells a running change its rings were
 * replaced.
 */
#include "zarnit_loudness/metering/LoudnessHistory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <type_traits>

namespace
{
constexpr float histogramMinimum = -70.0f;
constexpr float loudnessMaximum = 20.0f;
constexpr float deltaMaximum = 70.0f;
constexpr float histogramResolution = 0.01f;
// Deltas exist only for the target and the output (each against the source).
constexpr LoudnessHistograms::MeasurementFlags deltaMeasurements { false, false, true, true };

// Both the histograms prepared off the lock and the ones configured under it come through here, so
// the two paths give the same ranges. Loudness spans -70 to 20, which is 9000 steps of 0.01;
// deltas span -70 to 70, which is 14000.
void configureHistograms (LoudnessHistograms& loudness, LoudnessHistograms& delta, int channelCount, Loudness* engine)
{
    loudness.configure (channelCount, histogramMinimum, loudnessMaximum, histogramResolution, engine,
                        LoudnessHistograms::allTypesEnabled(), LoudnessHistograms::allMeasurementsEnabled());
    delta.configure (channelCount, histogramMinimum, deltaMaximum, histogramResolution, engine,
                     LoudnessHistograms::allTypesEnabled(), deltaMeasurements);
}
// About one display point per 1/90 s.
constexpr double pointsPerSecond = 90.0;
} // namespace

// Windows and histograms get their sizes later, in prepare, which reads them from the source.
LoudnessHistory::LoudnessHistory (const LoudnessHistorySource& historySource, Loudness* engine,
                                  PluginLookAndFeelManager* lookAndFeelManager)
    : source (historySource)
{
    setEngine (engine);
    setLookAndFeelManager (lookAndFeelManager);
}

LoudnessHistory::~LoudnessHistory() = default;

// The two type indices are tested before the channel because the channel test indexes windows with
// them; the short circuit keeps a bad index from reaching the arrays.
bool LoudnessHistory::isValidSlot (int channel, int loudnessType, int measurementType) const noexcept
{
    return loudnessType >= 0 && loudnessType < LoudnessHistograms::typeCount && measurementType >= 0
        && measurementType < LoudnessHistograms::measurementCount && channel >= 0
        && channel < windows[(size_t) measurementType][(size_t) loudnessType].getChannelCount();
}

// Lengths are counted in blocks, not samples, and a partial block at the end is dropped. At 48000
// Hz with 48-sample blocks, a guard window of 400 ms is 19200 samples, so 400 entries. Raising
// each sample count to at least one block keeps both lengths at 1 or more.
LoudnessHistory::Lengths LoudnessHistory::lengthsFromSource() const
{
    const int blockSize = std::max (1, source.historyBlockSize());
    const double sampleRate = source.historySampleRate();
    const int historySamples = source.historyLengthSamples();
    const int guardSamples = std::max (0, (int) std::ceil (sampleRate * (double) source.guardWindowMs() / 1000.0));
    return { std::max (historySamples, blockSize) / blockSize, std::max (guardSamples, blockSize) / blockSize };
}

// Gathers ahead of time the storage a preparation will ask for, so the counts here must follow the
// sets that prepareWithLengths sizes. A new set of windows there needs its share here too.
void LoudnessHistory::provideRingStorage (PluginRingStorageReserve& reserve) const
{
    const Lengths lengths = lengthsFromSource();
    const int channelCount = std::max (0, source.historyChannelCount());
    const auto provideSets = [&] (int sets, int length)
    { LoudnessRunningWindows::provideRingStorage (reserve, sets, channelCount, length); };
    // The measurement and loudness type sets, the two delta sets and the learn set; the guard set;
    // the companion's set, which may appear with any preparation.
    provideSets (LoudnessHistograms::measurementCount * LoudnessHistograms::typeCount + 2 + 1, lengths.history);
    provideSets (1, lengths.guard);
    if (source.companionWanted())
        provideSets (1, lengths.history);
    reserve.provide (sizeof (PluginRunningExtremumEntry) * (size_t) lengths.history, channelCount); // peak hold
    reserve.provide (sizeof (float) * (size_t) lengths.guard, channelCount);                         // rolling records
}

// Configures histograms outside the history so that prepareWithLengths can adopt them instead of
// doing that work under the lock.
void LoudnessHistory::provideHistograms (PreparedHistograms& prepared) const
{
    configureHistograms (prepared.loudness, prepared.delta, std::max (0, source.historyChannelCount()), getEngine());
}

void LoudnessHistory::prepare (bool resize, bool rebuild, PreparedHistograms* prepared)
{
    prepareWithLengths (lengthsFromSource(), resize, rebuild, prepared);
}

// Takes the lengths as an argument because a change in steps must finish with the length it was
// built for, while prepare passes the source's current one. resize sets up the window storage
// anew, rebuild sets up the histograms anew; with neither, existing windows are only given the new
// length.
void LoudnessHistory::prepareWithLengths (const Lengths& lengths, bool resize, bool rebuild, PreparedHistograms* prepared)
{
    const double sampleRate = source.historySampleRate();
    const int blockSize = std::max (1, source.historyBlockSize());
    const int channelCount = std::max (0, source.historyChannelCount());

    // A length change in steps compares this counter under the lock and abandons its work once it
    // has moved. Code that replaces ring storage has to raise it, or a finished change could
    // install stale windows over the new ones.
    ++ringGeneration;
    historyCount = lengths.history;
    guardHistoryCount = lengths.guard;
    // Blocks merged into one display point. At 48000 Hz with 48-sample blocks, 48000 / 90 / 48 is
    // 11.1, rounded up to 12. A quarter of the history is the upper limit, so 20 entries give at
    // most 5, and a history under 4 entries still gives 1.
    blocksPerPoint = std::max (1, std::min (historyCount / 4, (int) std::ceil (sampleRate / pointsPerSecond / blockSize)));

    if (resize)
    {
        for (auto& perType : windows)
            for (auto& set : perType)
                set.prepare (channelCount, historyCount);
        targetDeltaWindows.prepare (channelCount, historyCount);
        outputDeltaWindows.prepare (channelCount, historyCount);

        // With the same channel count the peak hold keeps its setup and is only given the new
        // length and reset; a different count needs the full preparation.
        if (peakChannelCount == channelCount)
        {
            peakHold.setLength (historyCount);
            peakHold.reset();
        }
        else
        {
            peakHold.prepareMax (historyCount, channelCount);
            peakChannelCount = channelCount;
        }
    }

    // Entries still waiting are discarded here, not applied. The step is the block size, by which
    // advanceTimeBase moves each queue. The time bases are left alone; flushing or clearing the
    // queues sets them.
    entryQueue.step = blockSize;
    entryQueue.entries.clear();
    guardEntryQueue.step = blockSize;
    guardEntryQueue.entries.clear();

    // This runs even without resize, so each preparation resets the rolling records.
    resizeRollingHistory (channelCount, guardHistoryCount);

    if (rebuild)
    {
        // Prepared histograms read the channel count off the lock; a preparation meanwhile may
        // have changed it, and then they are configured here instead.
        if (prepared != nullptr && prepared->loudness.isConfigured() && prepared->loudness.getChannelCount() == channelCount)
        {
            loudnessHistograms.adoptConfiguration (prepared->loudness);
            deltaHistograms.adoptConfiguration (prepared->delta);
        }
        else
            configureHistograms (loudnessHistograms, deltaHistograms, channelCount, getEngine());
    }

    // After resize and rebuild together both windows and histograms are new, so there is nothing
    // to expire. With the histogram hold on, values that leave a window stay counted in its
    // histogram.
    const bool expire = ! (resize && rebuild) && ! source.histogramHold();
    for (int measurement = 0; measurement < LoudnessHistograms::measurementCount; ++measurement)
        for (int type = 0; type < LoudnessHistograms::typeCount; ++type)
        {
            auto& set = windows[(size_t) measurement][(size_t) type];
            for (int channel = 0; channel < set.getChannelCount(); ++channel)
            {
                // Eviction has to come before setLength: it takes the expired values out of the
                // histogram while the window still holds them. Shortening first would drop them
                // from the window and leave them counted.
                if (expire)
                    evictExpiredValues (set, loudnessHistograms, channel, type, measurement, historyCount);
                set.setLength (channel, historyCount);
            }
        }

    if (boundSets != nullptr)
    {
        const int type = source.activeLoudnessType();
        boundSets->guard.rebind (channelCount, getEngine(), type, guardHistoryCount, resize, rebuild);
        boundSets->learn.rebind (channelCount, getEngine(), type, historyCount, resize, rebuild);
    }

    for (int channel = 0; channel < targetDeltaWindows.getChannelCount(); ++channel)
    {
        targetDeltaWindows.setLength (channel, historyCount);
        outputDeltaWindows.setLength (channel, historyCount);
    }
    // This needs historyCount already updated, because the companion windows are sized and trimmed
    // with it.
    updateActiveLoudnessTypes (resize);
    // Without resize this is the call that gives the peak hold its new length.
    peakHold.setLength (historyCount);
}

// Adds to both the window and the histogram. An invalid slot is ignored without notice, so entries
// queued for a channel that a preparation has since removed do no harm to the arrays.
void LoudnessHistory::addChannelValue (int channel, int loudnessType, int measurementType, float value) noexcept
{
    if (! isValidSlot (channel, loudnessType, measurementType))
        return;
    // NORMAL values always expire: the leveler's own statistics follow them.
    const bool keepExpired = measurementType != MEASUREMENT_TYPE_NORMAL && source.histogramHold();
    addWindowedValue (windows[(size_t) measurementType][(size_t) loudnessType], loudnessHistograms, channel, loudnessType,
                      measurementType, value, historyCount, keepExpired);
}

// Pushes into the window alone and leaves the histogram as it is. Use addChannelValue when the
// value should also count in the statistics.
void LoudnessHistory::pushKeptChannelValue (int channel, int loudnessType, int measurementType, float value) noexcept
{
    if (isValidSlot (channel, loudnessType, measurementType))
        windows[(size_t) measurementType][(size_t) loudnessType].push (channel, value);
}

void LoudnessHistory::addBoundValue (int channel, int loudnessType, float value)
{
    if (boundSets != nullptr)
        boundSets->guard.addValue (guardHistoryCount, channel, loudnessType, value);
}

// Clears just the bound guard set. The history's own histograms and windows, the companion and the
// learn set keep their values.
void LoudnessHistory::clearHistograms()
{
    if (boundSets != nullptr)
        boundSets->guard.clear();
}

// Stores the pointer without taking ownership, so the sets must stay alive until another call
// replaces them or passes null. Null unbinds, after which bound values are ignored. The window
// lengths are touched only where they differ from the current ones.
void LoudnessHistory::syncWindowLength (LoudnessWindowedHistogramSets* sets)
{
    boundSets = sets;
    if (boundSets == nullptr)
        return;
    if (boundSets->guard.getWindowLength() != guardHistoryCount)
        boundSets->guard.setWindowLength (guardHistoryCount);
    if (boundSets->learn.getWindowLength() != historyCount)
        boundSets->learn.setWindowLength (historyCount);
}

// Prepares sets without binding them; syncWindowLength does that. The lengths come from the last
// preparation, so prepare has to run first. The counter is raised so that a length change in
// progress gives up.
void LoudnessHistory::prepareWindowedSets (LoudnessWindowedHistogramSets& sets)
{
    ++ringGeneration;
    const int channelCount = std::max (0, source.historyChannelCount());
    const int type = source.activeLoudnessType();
    sets.guard.bind (channelCount, getEngine(), type, guardHistoryCount, true, true);
    sets.learn.bind (channelCount, getEngine(), type, historyCount, true, true);
    sets.guard.setWindowLength (guardHistoryCount);
    sets.learn.setWindowLength (historyCount);
}

// Creates, replaces or drops the companion to match the source, then trims its windows to the
// history length. It is rebuilt when asked to, when absent, or when the active loudness type
// changed; a rebuild starts with new windows and histograms.
void LoudnessHistory::updateActiveLoudnessTypes (bool recreate)
{
    if (! source.companionWanted())
    {
        // The counter moves only if a companion really goes away, so a change in steps isn't
        // abandoned for nothing.
        ringGeneration += companion != nullptr ? 1 : 0;
        companion.reset();
        return;
    }

    const int channelCount = std::max (0, source.historyChannelCount());
    const int type = source.activeLoudnessType();
    LoudnessHistograms::TypeFlags typeFlags {};
    // A type outside the range leaves the flags all false. The companion then exists without a
    // prepared window, and applyEntry passes it no values.
    if (type >= 0 && type < LoudnessHistograms::typeCount)
        typeFlags[(size_t) type] = true;
    const LoudnessHistograms::MeasurementFlags measurementFlags { true, false, false, false };

    if (recreate || companion == nullptr || companion->typeFlags != typeFlags || companion->measurementFlags != measurementFlags)
    {
        ++ringGeneration;
        companion = std::make_unique<LoudnessCompanionHistory>();
        companion->typeFlags = typeFlags;
        companion->measurementFlags = measurementFlags;
        companion->histograms.configure (channelCount, histogramMinimum, loudnessMaximum, histogramResolution, getEngine(), typeFlags,
                                         measurementFlags);
        for (int t = 0; t < LoudnessHistograms::typeCount; ++t)
            if (typeFlags[(size_t) t])
                companion->windows[(size_t) t].prepare (channelCount, historyCount);
    }

    const bool expire = ! source.histogramHold();
    for (int t = 0; t < LoudnessHistograms::typeCount; ++t)
    {
        if (! companion->typeFlags[(size_t) t])
            continue;
        auto& set = companion->windows[(size_t) t];
        for (int channel = 0; channel < set.getChannelCount(); ++channel)
        {
            if (expire)
                evictExpiredValues (set, companion->histograms, channel, t, MEASUREMENT_TYPE_SOURCE, historyCount);
            set.setLength (channel, historyCount);
        }
    }
}

// Returns a pointer into the live window, not a copy, so what it shows changes as values are
// pushed. With delta set, a measurement other than target or output gives null, as does a channel
// the delta set lacks.
const LoudnessRunningWindow* LoudnessHistory::getHistoryRecord (int channel, int loudnessType, int measurementType, bool delta) const noexcept
{
    if (! isValidSlot (channel, loudnessType, measurementType))
        return nullptr;
    if (! delta)
        return &windows[(size_t) measurementType][(size_t) loudnessType].channels[(size_t) channel];

    const LoudnessRunningWindows* set = measurementType == MEASUREMENT_TYPE_TARGET   ? &targetDeltaWindows
                                      : measurementType == MEASUREMENT_TYPE_OUTPUT ? &outputDeltaWindows
                                                                                   : nullptr;
    if (set == nullptr || channel >= set->getChannelCount())
        return nullptr;
    return &set->channels[(size_t) channel];
}

//==============================================================================
template <typename Entry, typename Apply>
void LoudnessHistory::flush (LoudnessTimedQueue<Entry>& queue, double time, bool apply, Apply&& applyOne) noexcept
{
    if (apply)
        for (int i = 0; i < queue.entries.count; ++i)
            applyOne (queue.entries.at (i));
    queue.entries.clear();
    queue.timeBase = time;
}

template <typename Entry, typename Apply>
bool LoudnessHistory::applyDue (LoudnessTimedQueue<Entry>& queue, double now, int budget, Apply&& applyOne) noexcept
{
    for (; budget > 0 && queue.entries.count > 0 && now >= queue.entries.front().time; --budget)
    {
        applyOne (queue.entries.front());
        queue.entries.popFront();
    }
    return queue.entries.count > 0 && now >= queue.entries.front().time;
}

void LoudnessHistory::advanceTimeBase() noexcept
{
    entryQueue.timeBase += entryQueue.step;
    guardEntryQueue.timeBase += guardEntryQueue.step;
}

void LoudnessHistory::flushQueue (double time, bool apply) noexcept
{
    flush (entryQueue, time, apply, [this] (const LoudnessHistoryEntry& e) { applyEntry (e); });
}

void LoudnessHistory::flushGuardQueue (double time, bool apply) noexcept
{
    flush (guardEntryQueue, time, apply, [this] (const LoudnessGuardEntry& e) { applyGuardEntry (e); });
}

void LoudnessHistory::applyDueEntries() noexcept
{
    applyDueEntries (std::numeric_limits<int>::max());
}

// Applies nothing while a render is active and then reports no work left. The budget counts for
// each queue separately, so one call may apply up to twice that number. Both queues are measured
// against the same time.
bool LoudnessHistory::applyDueEntries (int budget) noexcept
{
    if (source.renderActive())
        return false;
    const double now = nowInSamples();
    const bool entriesLeft = applyDue (entryQueue, now, budget, [this] (const LoudnessHistoryEntry& e) { applyEntry (e); });
    const bool guardEntriesLeft = applyDue (guardEntryQueue, now, budget, [this] (const LoudnessGuardEntry& e) { applyGuardEntry (e); });
    return entriesLeft || guardEntriesLeft;
}

// Discards waiting entries without applying them and restarts both time bases at the present. When
// not recording, the queues are left untouched.
void LoudnessHistory::clearEntries() noexcept
{
    if (! recording)
        return;
    const double now = nowInSamples();
    entryQueue.entries.clear();
    entryQueue.timeBase = now;
    guardEntryQueue.entries.clear();
    guardEntryQueue.timeBase = now;
}

// Visits a slice of the sets per call and returns the index to pass as first next time, or -1 once
// the end is reached. Starting at 0 with 4 sets, a call that succeeds throughout returns 4. If a
// set can't be noted, its own index comes back so the next call tries it again.
int LoudnessHistory::notePrefault (PluginRingPrefault& prefault, int first, int sets) noexcept
{
    // Eight pages ahead: a window fills a page in a second of 1 ms blocks, so a reader that notes
    // every frame prefaults each window's storage every eight seconds.
    constexpr size_t leadBytes = 32 * 1024;
    // The sets entries push into: every measurement and loudness type, both delta sets, the
    // companion's types.
    constexpr int typeSets = LoudnessHistograms::measurementCount * LoudnessHistograms::typeCount;
    constexpr int setCount = typeSets + 2 + LoudnessHistograms::typeCount;
    // Window sets are numbered measurement by measurement: index typeCount is the first loudness
    // type of the second measurement. The two delta sets follow, then the companion's types.
    // Without a companion those last indices yield null and are skipped, but still count towards
    // the slice.
    const auto setAt = [this] (int index) -> LoudnessRunningWindows*
    {
        if (index < typeSets)
            return &windows[(size_t) (index / LoudnessHistograms::typeCount)][(size_t) (index % LoudnessHistograms::typeCount)];
        if (index < typeSets + 2)
            return index == typeSets ? &targetDeltaWindows : &outputDeltaWindows;
        return companion != nullptr ? &companion->windows[(size_t) (index - typeSets - 2)] : nullptr;
    };
    int index = std::max (first, 0);
    for (const int end = std::min (setCount, index + std::max (sets, 0)); index < end; ++index)
        if (auto* set = setAt (index); set != nullptr && ! set->notePrefault (prefault, leadBytes))
            return index;
    return index < setCount ? index : -1;
}

// A negative lastEntryTime means no entry has been applied yet. The result stays within one step:
// with a step of 48 and the last entry at 1000, time 1030 gives 30 and time 1100 gives 48. The
// inner max keeps the upper bound from falling below the lower, which std::clamp requires.
double LoudnessHistory::getSamplesSinceLastEntry() const noexcept
{
    if (lastEntryTime < 0.0)
        return 0.0;
    return std::clamp (nowInSamples() - lastEntryTime, 0.0, std::max (0.0, entryQueue.step));
}

// The time is recorded before the slot is checked, so even an entry that is then ignored counts as
// the last one. Source entries carry a second value for the companion, stored if the companion has
// that loudness type enabled.
void LoudnessHistory::applyEntry (const LoudnessHistoryEntry& entry) noexcept
{
    lastEntryTime = entry.time;
    addChannelValue (entry.channel, entry.loudnessType, entry.measurementType, entry.value);

    if (entry.measurementType != MEASUREMENT_TYPE_SOURCE || companion == nullptr || entry.loudnessType < 0
        || entry.loudnessType >= LoudnessHistograms::typeCount || ! companion->typeFlags[(size_t) entry.loudnessType])
        return;
    addWindowedValue (companion->windows[(size_t) entry.loudnessType], companion->histograms, entry.channel, entry.loudnessType,
                      MEASUREMENT_TYPE_SOURCE, entry.companionValue, historyCount, source.histogramHold());
}

void LoudnessHistory::applyGuardEntry (const LoudnessGuardEntry& entry) noexcept
{
    lastEntryTime = entry.time;
    const int channel = entry.channel;
    if (channel < 0 || channel >= targetDeltaWindows.getChannelCount())
        return;

    deltaHistograms.addValue (channel, entry.loudnessType, MEASUREMENT_TYPE_TARGET, entry.targetDelta);
    deltaHistograms.addValue (channel, entry.loudnessType, MEASUREMENT_TYPE_OUTPUT, entry.outputDelta);

    // Makes room before the push: with 400 entries allowed and 400 stored, the oldest leaves both
    // window and histogram, and the push brings the count back to 400. The two windows are pushed
    // together, so their fronts belong to the same entry. The count test ends the loop on an empty
    // window even if the length were 0.
    if (! source.histogramHold())
    {
        auto& targets = targetDeltaWindows.channels[(size_t) channel].values;
        auto& outputs = outputDeltaWindows.channels[(size_t) channel].values;
        while (targets.count > 0 && targets.count >= historyCount)
        {
            deltaHistograms.removeValue (channel, entry.loudnessType, MEASUREMENT_TYPE_TARGET, targets.front());
            targets.popFront();
            if (outputs.count > 0)
            {
                deltaHistograms.removeValue (channel, entry.loudnessType, MEASUREMENT_TYPE_OUTPUT, outputs.front());
                outputs.popFront();
            }
        }
    }
    targetDeltaWindows.push (channel, entry.targetDelta);
    outputDeltaWindows.push (channel, entry.outputDelta);
}

//==============================================================================
void LoudnessHistory::resizeRollingHistory (int channelCount, int length)
{
    rollingLength = std::max (length, 0);
    rollingHistory.resize ((size_t) std::max (channelCount, 0));
    for (auto& record : rollingHistory)
        record.reset (rollingLength);
}

// Grows the list when a channel lies beyond the prepared count: with two records, channel 3
// creates records 2 and 3. That growth may allocate, which a preparation with the right channel
// count avoids.
void LoudnessHistory::pushRollingValue (int channel, const RollingValueSample& sample)
{
    if (channel < 0)
        return;
    while ((int) rollingHistory.size() <= channel)
    {
        rollingHistory.emplace_back();
        rollingHistory.back().reset (rollingLength);
    }
    rollingHistory[(size_t) channel].update (sample);
}

// An unknown channel gets the shared empty record, so callers always have a valid reference.
const RollingValueHistory& LoudnessHistory::getRollingRecord (int channel) const noexcept
{
    if (channel < 0 || channel >= (int) rollingHistory.size())
        return emptyRollingRecord();
    return rollingHistory[(size_t) channel];
}

//==============================================================================
template <typename Visit>
void LoudnessHistory::forEachHistoryLengthSet (Visit&& visit)
{
    using Expiry = LoudnessRunningWindowsResize::Expiry;
    const bool expire = ! source.histogramHold();
    int index = 0;
    for (int measurement = 0; measurement < LoudnessHistograms::measurementCount; ++measurement)
        for (int type = 0; type < LoudnessHistograms::typeCount; ++type)
            visit (index++, windows[(size_t) measurement][(size_t) type],
                   expire ? Expiry { &loudnessHistograms, type, measurement } : Expiry {});
    // The delta windows only drop what no longer fits; their histograms keep it.
    visit (index++, targetDeltaWindows, Expiry {});
    visit (index++, outputDeltaWindows, Expiry {});
    for (int type = 0; type < LoudnessHistograms::typeCount; ++type, ++index)
        if (companion != nullptr && companion->typeFlags[(size_t) type])
            visit (index, companion->windows[(size_t) type],
                   expire ? Expiry { &companion->histograms, type, MEASUREMENT_TYPE_SOURCE } : Expiry {});
    if (boundSets != nullptr)
        visit (index, boundSets->learn.getWindows(),
               Expiry { &boundSets->learn.getHistograms(), boundSets->learn.getBoundType(), MEASUREMENT_TYPE_NORMAL });
}

// The companion type is -1 when no companion is wanted, which matches no index in the constructor.
// It reads the source, and prepareInSteps calls it under the history lock.
LoudnessHistoryLengthChange::Shape LoudnessHistoryLengthChange::shapeFromSource (const LoudnessHistory& history)
{
    const auto& source = history.source;
    return { history.lengthsFromSource().history, std::max (0, source.historyChannelCount()),
             source.companionWanted() ? source.activeLoudnessType() : -1 };
}

// Allocates the replacements up front, before the first locked step. Companion types other than
// the active one get none. The learn set gets one even if nothing is bound.
LoudnessHistoryLengthChange::LoudnessHistoryLengthChange (const Shape& shape)
    : length (shape.length), sets ((size_t) LoudnessHistory::historyLengthSetCount),
      followed ((size_t) LoudnessHistory::historyLengthSetCount, nullptr)
{
    const int companionFirst = LoudnessHistograms::measurementCount * LoudnessHistograms::typeCount + 2;
    for (int index = 0; index < LoudnessHistory::historyLengthSetCount; ++index)
    {
        const bool companionSet = index >= companionFirst && index < companionFirst + LoudnessHistograms::typeCount;
        if (! companionSet || index - companionFirst == shape.companionType)
            sets[(size_t) index] = std::make_unique<LoudnessRunningWindowsResize> (shape.channelCount, length);
    }
    peakHold.emplace (shape.channelCount, length);
}

// Ties each index to the first set seen there. syncWindowLength can swap the bound sets without
// raising ringGeneration, and this address test then keeps a copy of the old learn set from being
// installed into the new one.
bool LoudnessHistoryLengthChange::follows (int index, const LoudnessRunningWindows& set) noexcept
{
    if (sets[(size_t) index] == nullptr)
        return false;
    auto& first = followed[(size_t) index];
    if (first == nullptr)
        first = &set;
    return first == &set;
}

// The sets and then the peak hold share one budget. A result below the budget tells prepareInSteps
// that no work is left.
int LoudnessHistoryLengthChange::step (LoudnessHistory& history, int budget) noexcept
{
    int done = 0;
    history.forEachHistoryLengthSet ([&] (int index, LoudnessRunningWindows& set, const LoudnessRunningWindowsResize::Expiry& expiry)
    {
        if (done < budget && follows (index, set))
            done += sets[(size_t) index]->step (set, expiry, budget - done);
    });
    if (done < budget)
        done += peakHold->step (history.peakHold, budget - done);
    return done;
}

void LoudnessHistoryLengthChange::install (LoudnessHistory& history) noexcept
{
    history.forEachHistoryLengthSet ([&] (int index, LoudnessRunningWindows& set, const LoudnessRunningWindowsResize::Expiry& expiry)
    {
        if (follows (index, set))
            sets[(size_t) index]->install (set, expiry);
    });
    peakHold->install (history.peakHold);
}

// The caller must not hold historyLock, since it is taken and released here for each step.
// lengthChangeLock lets one change run at a time and is taken first; keep that order. An equal
// history length returns unchanged before any replacement is allocated.
LoudnessHistoryLengthChange::Outcome LoudnessHistoryLengthChange::prepareInSteps (LoudnessHistory& history, PluginPriorityMutex& historyLock,
                                                                                  const std::atomic<bool>* stop)
{
    const std::scoped_lock serial (history.lengthChangeLock);
    uint64_t generation = 0;
    Shape shape;
    {
        const std::scoped_lock lock (historyLock);
        shape = shapeFromSource (history);
        if (history.historyCount == shape.length)
            return Outcome::unchanged;
        generation = history.ringGeneration;
    }

    // Each step holds the lock for a bounded time (a fraction of a millisecond); the pause after
    // it lets the threads waiting for the lock have it before the next step, and the replaced
    // storage is freed with the change, after the lock is released.
    constexpr int stepBudget = 1 << 16;
    LoudnessHistoryLengthChange change (shape);
    for (;;)
    {
        if (stop != nullptr && stop->load())
            return Outcome::abandoned;
        {
            const std::scoped_lock lock (historyLock);
            if (history.ringGeneration != generation)
                return Outcome::abandoned;
            // The last step and the install share one hold of the lock, so no value can arrive
            // between them and be missing from the new windows. With a budget of 65536, 150000
            // units of work take two full steps and a third of 18928, which installs.
            if (change.step (history, stepBudget) < stepBudget)
            {
                change.install (history);
                // The length the change was made for, even if the source has moved on since: a
                // newer length is another change in steps, never a resize under this lock.
                history.prepareWithLengths ({ change.length, history.lengthsFromSource().guard }, false, false);
                return Outcome::installed;
            }
        }
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
}

// Tries the change in steps only if nothing is resized or rebuilt and no outer mutex is involved.
// An unchanged length or an abandoned change falls through to the full preparation, which still
// applies other new settings such as the guard length.
void prepareHistoryLocked (LoudnessHistory& history, PluginPriorityMutex& historyLock, bool resize, bool rebuild, std::mutex* outer)
{
    if (! resize && ! rebuild && outer == nullptr
        && LoudnessHistoryLengthChange::prepareInSteps (history, historyLock) == LoudnessHistoryLengthChange::Outcome::installed)
        return;

    // The reserve and the histograms are filled before either lock is taken and declared ahead of
    // them. Being destroyed in reverse order, they release what they still hold after the locks
    // are gone.
    PluginRingStorageReserve reserve;
    history.provideRingStorage (reserve);
    LoudnessHistory::PreparedHistograms histograms;
    if (rebuild)
        history.provideHistograms (histograms);
    std::unique_lock<std::mutex> outerLock;
    // The outer mutex comes before historyLock; code that takes both in the opposite order could
    // deadlock.
    if (outer != nullptr)
        outerLock = std::unique_lock<std::mutex> (*outer);
    const std::scoped_lock lock (historyLock);
    const PluginRingStorageReserve::Scope scope (reserve);
    history.prepare (resize, rebuild, &histograms);
}

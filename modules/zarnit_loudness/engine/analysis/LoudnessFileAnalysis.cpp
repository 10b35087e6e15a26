#include "zarnit_loudness/engine/Loudness.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// One analyzeFile call: the queue of file ranges, the inputs every worker reads and never
// changes, and the workers that measure the ranges. Each range gets a meter of its own that
// starts a pre-roll before the range, so workers share no measurement state and a range's
// values do not depend on which worker took it or how many there are.
class LoudnessFileAnalysis
{
public:
    LoudnessFileAnalysis (Loudness& owner, const juce::AudioBuffer<float>& fileBuffer)
        : engine (owner), file (fileBuffer), contextEngine (owner.makeContextEngine())
    {
    }

    bool run (const std::function<bool (float)>& progress, int workerCount);

private:
    struct Item
    {
        int loudnessType = 0;
        int start = 0;
        int end = 0; // exclusive
    };

    void setUp();
    void clearHistograms();
    void queueItems();
    void workerLoop();
    void analyse (const Item& item);
    void feedBlock (LoudnessMeter& meter, int position, std::vector<float>& padded);
    // Measured blocks of one range waiting to be stored; stored a run at a time so that the
    // workers take the engine's locks once per run instead of once per (short) block. A worker
    // never waits for the locks: when it finds them taken it keeps measuring and stores the
    // longer batch later, still a run per taking of the locks, and what is left when its range
    // ends goes to the calling thread.
    struct Batch
    {
        int loudnessType = 0;
        int channels = 0;
        int firstBlock = 0;
        int count = 0;
        std::vector<float> values; // block-major, one per stored channel
        std::vector<bool> kept;    // per block: false for a live block (the host fed the windows)
    };
    // Histogram counts of one range's kept values, gathered outside the engine's locks and
    // added per bucket every few runs and when the range ends: counts add up the same in any
    // order, and a bucket costs one tree update instead of one per value. Only valid for the
    // histogram generation they were gathered in (a reconfiguration empties the histograms).
    struct PendingCounts
    {
        uint64_t generation = 0;
        int bucketCount = 0;
        std::vector<int64_t> counts;    // channel-major, bucketCount per stored channel
        std::vector<int> newBuckets;    // taken under the locks, counted after them
        int storesSinceMerge = 0;
        bool any = false;
    };
    // Values a range hands to the history's windows. The windows follow the file in block
    // order, as one worker walking the file would feed them, whatever order the ranges end in.
    // The workers queue their runs here and the calling thread feeds them: the window pushes are
    // the longest part of a store, and under the history lock they held up the other workers'
    // stores. A run that comes before its predecessor of the same type waits.
    struct WindowRun
    {
        int channels = 0;
        std::vector<float> values;
        std::vector<bool> kept;
    };
    struct WindowFeed
    {
        int nextBlock = 0;                // used by the feeding thread only
        std::map<int, WindowRun> waiting; // by first block; guarded by feedMutex
    };
    // A range measured before the timeline has its room, or that found the locks taken when it
    // ended, waits here for the calling thread to store it.
    struct ParkedRange
    {
        Batch batch;
        PendingCounts pending;
    };
    void sizeTimeline();
    void finishRange (Batch& batch, PendingCounts& pending);
    void storeParkedRanges();
    // False when onlyWhenFree and the locks are taken: what is not stored stays.
    bool storeRange (Batch& batch, PendingCounts& pending, bool onlyWhenFree);
    bool storeBatch (Batch& batch, PendingCounts& pending, bool onlyWhenFree);
    void storeLocked (Batch& batch, int first, int count, PendingCounts& pending);
    void countPending (PendingCounts& pending);
    void mergePending (int loudnessType, int channels, PendingCounts& pending);
    void queueWindowRun (const Batch& batch, int first, int count);
    // Pushes the runs that can follow the windows' last block, a few per taking of the history
    // lock, so that the burst after a slow range never holds up a host block for long. Without
    // inOrder (the final flush) runs after a gap go too.
    void drainWindowFeed (int loudnessType, bool inOrder);
    void drainWindowFeeds (bool inOrder);
    void pushWindowRun (int loudnessType, const WindowRun& run);
    void flushWindowFeeds();
    // Feeds the windows and reports the progress until the workers are done.
    bool waitForWorkers (const std::function<bool (float)>& progress);
    void stopWorkers();
    bool analysing() const { return engine.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_ANALYZING; }
    // A host block waiting for the locks goes first: the analysis takes them thousands of times
    // a second and would keep it waiting.
    bool processWaiting() const { return engine.processWaitingForLocks.load() > 0; }
    void giveWayToProcessing() const
    {
        while (processWaiting())
            std::this_thread::yield();
    }
    // Takes the locks in the order given (the engine's order); with onlyWhenFree only when all
    // are free at once and no host block waits for them, else none and false.
    template <typename... Locks>
    bool takeLocks (bool onlyWhenFree, Locks&... locks) const
    {
        if (! onlyWhenFree)
        {
            giveWayToProcessing();
            (locks.lock(), ...);
            return true;
        }
        if (processWaiting())
            return false;
        if constexpr (sizeof...(Locks) == 1)
            return (locks.try_lock() && ...);
        else
            return std::try_lock (locks...) == -1;
    }

    Loudness& engine;
    const juce::AudioBuffer<float>& file;
    const LoudnessContextEngine contextEngine;

    // Read-only while the workers run.
    int blockSize = 0;
    int length = 0; // the file length rounded up to whole blocks
    int channelCount = 0;
    int timelineChannels = 0; // per-channel types store min(timeline channels, channelCount)
    int batchBlocks = 1;
    int preRoll = 0;
    int selectedType = 0;
    bool analyzeAll = false;
    bool adaptiveStartup = false;
    bool learnSource = false;
    bool measureLinkedTwin = false;
    bool keepExpired = false; // histogramHold at the start: kept values are counted in bulk
    DetectorEqSettings detectorEq;

    std::array<WindowFeed, LOUDNESS_TYPE_COUNT> windowFeeds;
    std::mutex feedMutex;
    // Set when no worker thread started: the calling thread measures, and feeds as it stores.
    bool feedsInline = false;

    std::deque<Item> queue;
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::condition_variable callerWake; // with queueMutex: workersRunning went down or runsQueued up
    bool allQueued = false; // guarded by queueMutex
    std::atomic<bool> timelineSized { false }; // set under queueMutex
    std::vector<ParkedRange> parkedRanges;     // guarded by queueMutex
    std::atomic<bool> finished { false };
    std::atomic<bool> cancelled { false };
    // 64 bits: twelve types of an hour-long file exceed the int range in samples.
    std::atomic<int64_t> totalSamples { 0 };
    std::atomic<int64_t> samplesDone { 0 };
    std::atomic<int> workersRunning { 0 };
    // Runs queued for the windows and ranges parked for the calling thread; guarded by queueMutex.
    uint64_t runsQueued = 0;
};

namespace
{
    int roundUpToMultiple (int64_t samples, int blockSize)
    {
        const int64_t rounded = (samples + blockSize - 1) / blockSize * blockSize;
        return (int) std::min<int64_t> (rounded, std::numeric_limits<int>::max() / blockSize * blockSize);
    }
}

int Loudness::roundUpToBlockMultiple (double seconds, double sampleRate, int blockSize)
{
    if (blockSize < 1)
        return 0;
    const double samples = std::max (0.0, seconds * sampleRate);
    const double limit = (double) std::numeric_limits<int>::max() - 2.0 * blockSize;
    return roundUpToMultiple ((int64_t) std::ceil (std::min (samples, limit)) + blockSize, blockSize);
}

bool Loudness::analyzeFile (const juce::AudioBuffer<float>& file, std::function<bool (float)> progress, int workers)
{
    // The file's values go into the history at the length its parameters give, not at the one a
    // pending change is about to replace.
    settleHistoryLength (std::chrono::seconds (30));
    LoudnessFileAnalysis analysis (*this, file);
    fileAnalysisRunning.store (true);
    struct Clear
    {
        std::atomic<bool>& flag;
        ~Clear() { flag.store (false); }
    } clear { fileAnalysisRunning };
    return analysis.run (progress, workers);
}

//==============================================================================
bool LoudnessFileAnalysis::run (const std::function<bool (float)>& progress, int workerCount)
{
    engine.setStateAnalyzing();
    blockSize = engine.getBlocksize();
    if (blockSize < 1)
        return false;

    setUp();
    if (! engine.getHistogramHold())
        clearHistograms();
    queueItems();

    if (workerCount < 1)
        workerCount = (int) std::max (1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    workers.reserve ((size_t) workerCount);
    queueChanged.notify_all();
    for (int i = 0; i < workerCount; ++i)
    {
        workersRunning.fetch_add (1);
        try
        {
            workers.emplace_back ([this] { workerLoop(); });
        }
        catch (const std::system_error&)
        {
            // The system has no threads left: work with the ones already started.
            workersRunning.fetch_sub (1);
            break;
        }
    }

    if (workers.empty())
        feedsInline = true;
    // The workers measure while the timeline grows to the file's length here.
    sizeTimeline();
    bool completed = true;
    if (workers.empty())
        workerLoop();
    else
        completed = waitForWorkers (progress);

    stopWorkers();
    for (auto& worker : workers)
        worker.join();
    storeParkedRanges();
    flushWindowFeeds();

    // Workers also stop when the optimisation state leaves "analysing": a partial timeline is
    // not a finished analysis.
    return completed && ! cancelled.load() && samplesDone.load() >= totalSamples.load();
}

void LoudnessFileAnalysis::setUp()
{
    const int64_t fileLength = file.getNumSamples();
    length = roundUpToMultiple (fileLength, blockSize);

    {
        auto access = engine.context.lock();
        channelCount = access->numInputs;
        detectorEq = LoudnessContext::makeDetectorEqSettings (engine);
    }
    {
        const std::scoped_lock lock (engine.timelineLock);
        timelineChannels = std::min (engine.timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY), channelCount);
    }
    // A third of a second of audio per run at 48 kHz: storing it holds the locks for about a
    // tenth of a millisecond, short against a host block, and hands them over rarely enough
    // that the workers do not queue behind each other.
    batchBlocks = std::max (1, 16384 / blockSize);

    analyzeAll = engine.getAnalyzeAll();
    selectedType = engine.getLoudnessType();
    const double seconds = analyzeAll ? 3.0 : engine.getLoudnessWindowMs (selectedType, false) / 1000.0 + 0.1;
    preRoll = Loudness::roundUpToBlockMultiple (seconds, engine.getSampleRate(), blockSize);
    adaptiveStartup = engine.getAdaptiveStartup();
    learnSource = engine.getLearnSource();
    measureLinkedTwin = learnSource || engine.getLearnTarget();
    keepExpired = engine.getHistogramHold();
}

void LoudnessFileAnalysis::sizeTimeline()
{
    // The timeline takes the file's length at once: one allocation instead of the workers growing
    // it, out of order and under the locks a host block waits for. Its entries are written
    // outside the lock: for a long file that takes as long as measuring a range.
    const int blocks = length / blockSize;
    int stride = 0;
    bool growing = false;
    {
        const std::scoped_lock lock (engine.timelineLock);
        stride = engine.timeline.getStride();
        growing = engine.timeline.getBlockCount() < blocks;
    }
    if (growing && stride > 0 && (int64_t) blocks * stride < std::numeric_limits<int32_t>::max())
    {
        std::vector<LoudnessTimelineEntry> room;
        try
        {
            room.resize ((size_t) blocks * (size_t) stride);
        }
        catch (const std::bad_alloc&)
        {
            // No memory for the file's timeline: the analysis fails and stores nothing.
            cancelled.store (true);
            return;
        }
        const std::scoped_lock lock (engine.timelineLock);
        engine.timeline.adoptRoom (room, blocks);
    }

    {
        const std::scoped_lock lock (queueMutex);
        timelineSized.store (true);
    }
    storeParkedRanges();
}

void LoudnessFileAnalysis::storeParkedRanges()
{
    std::vector<ParkedRange> parked;
    {
        const std::scoped_lock lock (queueMutex);
        parked.swap (parkedRanges);
    }
    for (auto& range : parked)
        storeRange (range.batch, range.pending, false);
}

void LoudnessFileAnalysis::clearHistograms()
{
    const std::scoped_lock lock (engine.historyLock);
    LoudnessHistograms& histograms = engine.history.getLoudnessHistograms();
    for (int type : Loudness::loudnessTypeOrder)
        for (int measurement = 0; measurement < MEASUREMENT_TYPE_COUNT; ++measurement)
            if (histograms.isEnabled (type, measurement))
                histograms.clear (type, measurement);
    engine.history.clearHistograms();
}

void LoudnessFileAnalysis::queueItems()
{
    const int thirtySeconds = roundUpToMultiple ((int64_t) (engine.getSampleRate() * 30.0f), blockSize);
    auto queueType = [this, thirtySeconds] (int type)
    {
        const bool integrated = type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
        const int chunk = integrated ? length : std::max (thirtySeconds, blockSize);
        for (int64_t s = 0; s < length; s += chunk)
        {
            const int end = (int) std::min<int64_t> (s + chunk, length);
            // A whole-file item is the longest: started first, it does not end the analysis
            // alone while the other workers idle. The order changes no result.
            if (integrated)
                queue.push_front ({ type, (int) s, end });
            else
                queue.push_back ({ type, (int) s, end });
            totalSamples.fetch_add (end - s);
        }
    };

    const std::scoped_lock lock (queueMutex);
    if (analyzeAll)
        for (int type : Loudness::loudnessTypeOrder)
            queueType (type);
    else
        queueType (selectedType);
    allQueued = true;
}

void LoudnessFileAnalysis::workerLoop()
{
    while (! cancelled.load() && analysing())
    {
        Item item;
        {
            std::unique_lock<std::mutex> lock (queueMutex);
            // Once every range is queued an empty queue means the work is shared out.
            queueChanged.wait (lock, [this] { return ! queue.empty() || allQueued || finished.load(); });
            if (queue.empty())
                break;
            item = queue.front();
            queue.pop_front();
        }
        analyse (item);
    }
    {
        const std::scoped_lock lock (queueMutex);
        workersRunning.fetch_sub (1);
    }
    callerWake.notify_all();
}

void LoudnessFileAnalysis::analyse (const Item& item)
{
    const juce::ScopedNoDenormals noDenormals;

    LoudnessMeter meter;
    LoudnessContext::prepareMeter (meter, channelCount, item.loudnessType, contextEngine);
    if (measureLinkedTwin)
        meter.flags |= 1u << (unsigned) makeLoudnessType (getLoudnessAlgorithm (item.loudnessType), true);
    LoudnessContext::configureMeterWindows (meter, detectorEq, 1.0f, engine);
    if (adaptiveStartup && item.start == 0)
        meter.reset();

    const int storedChannels = isLinkedLoudnessType (item.loudnessType) ? 1 : timelineChannels;
    Batch batch { item.loudnessType, storedChannels, 0, 0, {}, {} };
    PendingCounts pending;

    // The pre-roll settles the meter; its blocks are neither stored nor counted.
    std::vector<float> padded;
    int position = item.start - preRoll;
    if (position < 1)
        position = 0;
    while (analysing() && position < item.end && ! cancelled.load())
    {
        feedBlock (meter, position, padded);
        if (position >= item.start)
        {
            if (batch.count == 0)
                batch.firstBlock = (int) std::lround ((double) position / (double) blockSize);
            for (int j = 0; j < storedChannels; ++j)
                batch.values.push_back (meter.getMeasurement (j, item.loudnessType, false));
            batch.kept.push_back (true);
            // Until the timeline has its room, the whole range waits.
            if (++batch.count % batchBlocks == 0 && timelineSized.load())
                storeBatch (batch, pending, true);
        }
        position += blockSize;
    }
    // Blocks measured before a stop are analysed: they are kept.
    finishRange (batch, pending);
}

void LoudnessFileAnalysis::finishRange (Batch& batch, PendingCounts& pending)
{
    {
        const std::scoped_lock lock (queueMutex);
        // Ranges parked before the timeline's room was there are stored when it comes.
        if (! timelineSized.load())
        {
            parkedRanges.push_back ({ std::move (batch), std::move (pending) });
            return;
        }
    }
    if (storeRange (batch, pending, true))
        return;
    {
        const std::scoped_lock lock (queueMutex);
        parkedRanges.push_back ({ std::move (batch), std::move (pending) });
        ++runsQueued;
    }
    callerWake.notify_all();
}

bool LoudnessFileAnalysis::storeRange (Batch& batch, PendingCounts& pending, bool onlyWhenFree)
{
    if (! storeBatch (batch, pending, onlyWhenFree))
        return false;
    if (pending.any)
    {
        std::unique_lock historyLock (engine.historyLock, std::defer_lock);
        if (! takeLocks (onlyWhenFree, historyLock))
            return false;
        mergePending (batch.loudnessType, batch.channels, pending);
    }
    return true;
}

void LoudnessFileAnalysis::feedBlock (LoudnessMeter& meter, int position, std::vector<float>& padded)
{
    const int fileChannels = file.getNumChannels();
    const int available = std::clamp (file.getNumSamples() - position, 0, blockSize);
    // The file's last, partial block is measured with its own samples, padded with silence.
    for (int i = 0; i < channelCount; ++i)
    {
        const int source = i < fileChannels ? i : (fileChannels == 1 && i == 1 ? 0 : -1);
        const float* samples = nullptr;
        if (source >= 0 && available == blockSize)
            samples = file.getReadPointer (source, position);
        else if (source >= 0 && available > 0)
        {
            padded.assign ((size_t) blockSize, 0.0f);
            std::copy_n (file.getReadPointer (source, position), available, padded.begin());
            samples = padded.data();
        }
        meter.processChannelBlock (i, samples, blockSize);
    }
}

bool LoudnessFileAnalysis::storeBatch (Batch& batch, PendingCounts& pending, bool onlyWhenFree)
{
    int first = 0;
    bool stored = true;
    while (first < batch.count)
    {
        const int count = std::min (batchBlocks, batch.count - first);
        {
            std::unique_lock contextLock (engine.context.getMutex(), std::defer_lock);
            std::unique_lock timelineLock (engine.timelineLock, std::defer_lock);
            std::unique_lock historyLock (engine.historyLock, std::defer_lock);
            if (! takeLocks (onlyWhenFree, contextLock, timelineLock, historyLock))
            {
                stored = false;
                break;
            }
            storeLocked (batch, first, count, pending);
        }
        countPending (pending);
        queueWindowRun (batch, first, count);
        first += count;
    }
    // The blocks stored leave the batch; the rest waits for the next store.
    batch.values.erase (batch.values.begin(), batch.values.begin() + (std::ptrdiff_t) first * batch.channels);
    batch.kept.erase (batch.kept.begin(), batch.kept.begin() + first);
    batch.firstBlock += first;
    batch.count -= first;
    return stored;
}

void LoudnessFileAnalysis::storeLocked (Batch& batch, int first, int count, PendingCounts& pending)
{
    LoudnessHistograms& histograms = engine.history.getLoudnessHistograms();
    const int type = batch.loudnessType;
    // Learning follows the current loudness type (not every analysed type), once per run of
    // batchBlocks blocks: the analysis adds nothing to the learn histograms, so further
    // updates within a run would repeat the same step.
    if (type == selectedType)
        engine.context.getUnlocked().updateLearning (engine, engine.history, learnSource, false,
                                                     engine.isParameterBatchActive(), &engine.publishedLearnContext);

    if (pending.any && pending.generation != histograms.getGeneration())
    {
        // The histograms were rebuilt empty since these counts were gathered.
        std::fill (pending.counts.begin(), pending.counts.end(), 0);
        pending.any = false;
    }
    else if (pending.any && ++pending.storesSinceMerge >= 8)
        mergePending (type, batch.channels, pending); // the editor's distribution follows the analysis
    pending.generation = histograms.getGeneration();
    pending.bucketCount = histograms.getBucketCount();
    const bool sourceActive = histograms.isMeasurementActive (MEASUREMENT_TYPE_SOURCE);

    // While the host plays, its own blocks feed the history windows; the file's values then
    // replace the block's earlier value in the histograms instead of joining the windows. The
    // mode does not depend on the block, so it holds for the whole run.
    const int mode = engine.getHistoryUpdateMode (batch.firstBlock + first);
    const bool live = mode == 1 || mode == 2;
    if (live && pending.any)
        mergePending (type, batch.channels, pending); // a removal must see every earlier count
    std::fill_n (batch.kept.begin() + first, count, ! live);
    const auto valueAt = [&batch] (int i, int j) { return batch.values[(size_t) (i * batch.channels + j)]; };
    for (int j = 0; j < batch.channels; ++j)
    {
        const bool counted = ! live && keepExpired && sourceActive && engine.history.hasChannelSlot (j, type, MEASUREMENT_TYPE_SOURCE)
                             && histograms.findHistogram (j, type, MEASUREMENT_TYPE_SOURCE) != nullptr;
        for (int i = first; i < first + count; ++i)
        {
            const float value = valueAt (i, j);
            float& source = engine.timeline.getEntry (batch.firstBlock + i, type, j)[MEASUREMENT_TYPE_SOURCE];
            if (live && ! std::isinf (value))
            {
                if (! std::isinf (source))
                    histograms.removeValue (j, type, MEASUREMENT_TYPE_SOURCE, source);
                histograms.addValue (j, type, MEASUREMENT_TYPE_SOURCE, value);
            }
            else if (counted)
            {
                const int bucket = histograms.getBucketIndex (value);
                if (bucket >= 0)
                    pending.newBuckets.push_back (j * pending.bucketCount + bucket);
            }
            source = value;
        }
    }
    samplesDone.fetch_add ((int64_t) count * blockSize);
}

void LoudnessFileAnalysis::countPending (PendingCounts& pending)
{
    if (pending.newBuckets.empty())
        return;
    const size_t size = (size_t) pending.bucketCount * (size_t) std::max (timelineChannels, 1);
    if (pending.counts.size() != size)
        pending.counts.assign (size, 0);
    for (int index : pending.newBuckets)
        ++pending.counts[(size_t) index];
    pending.newBuckets.clear();
    pending.any = true;
}

void LoudnessFileAnalysis::mergePending (int loudnessType, int channels, PendingCounts& pending)
{
    LoudnessHistograms& histograms = engine.history.getLoudnessHistograms();
    countPending (pending);
    if (pending.generation == histograms.getGeneration() && histograms.isMeasurementActive (MEASUREMENT_TYPE_SOURCE))
        for (int j = 0; j < channels; ++j)
            if (auto* histogram = histograms.findHistogram (j, loudnessType, MEASUREMENT_TYPE_SOURCE))
                for (int bucket = 0; bucket < pending.bucketCount; ++bucket)
                    histogram->addCount (bucket, pending.counts[(size_t) (j * pending.bucketCount + bucket)]);
    std::fill (pending.counts.begin(), pending.counts.end(), 0);
    pending.storesSinceMerge = 0;
    pending.any = false;
}

void LoudnessFileAnalysis::queueWindowRun (const Batch& batch, int first, int count)
{
    const auto values = batch.values.begin() + (std::ptrdiff_t) first * batch.channels;
    WindowRun run { batch.channels,
                    { values, values + (std::ptrdiff_t) count * batch.channels },
                    { batch.kept.begin() + first, batch.kept.begin() + first + count } };
    {
        const std::scoped_lock lock (feedMutex);
        windowFeeds[(size_t) batch.loudnessType].waiting.emplace (batch.firstBlock + first, std::move (run));
    }
    if (feedsInline)
    {
        drainWindowFeed (batch.loudnessType, true);
        return;
    }
    {
        const std::scoped_lock lock (queueMutex);
        ++runsQueued;
    }
    callerWake.notify_all();
}

void LoudnessFileAnalysis::drainWindowFeed (int loudnessType, bool inOrder)
{
    // About half a millisecond of pushes at 48 kHz.
    constexpr int runsPerLockHold = 4;
    WindowFeed& feed = windowFeeds[(size_t) loudnessType];
    for (;;)
    {
        std::array<WindowRun, runsPerLockHold> runs;
        int taken = 0;
        {
            const std::scoped_lock lock (feedMutex);
            for (; taken < runsPerLockHold; ++taken)
            {
                const auto next = inOrder ? feed.waiting.find (feed.nextBlock) : feed.waiting.begin();
                if (next == feed.waiting.end())
                    break;
                runs[(size_t) taken] = std::move (next->second);
                feed.nextBlock = next->first + (int) runs[(size_t) taken].kept.size();
                feed.waiting.erase (next);
            }
        }
        if (taken == 0)
            return;
        giveWayToProcessing();
        const std::scoped_lock historyLock (engine.historyLock);
        for (int i = 0; i < taken; ++i)
            pushWindowRun (loudnessType, runs[(size_t) i]);
    }
}

void LoudnessFileAnalysis::drainWindowFeeds (bool inOrder)
{
    for (int type = 0; type < LOUDNESS_TYPE_COUNT; ++type)
        drainWindowFeed (type, inOrder);
}

void LoudnessFileAnalysis::pushWindowRun (int loudnessType, const WindowRun& run)
{
    const auto channels = (size_t) run.channels;
    for (size_t i = 0; i < run.kept.size(); ++i)
        if (run.kept[i])
            for (size_t j = 0; j < channels; ++j)
            {
                const float value = run.values[i * channels + j];
                if (keepExpired)
                    engine.history.pushKeptChannelValue ((int) j, loudnessType, MEASUREMENT_TYPE_SOURCE, value);
                else
                    engine.history.addChannelValue ((int) j, loudnessType, MEASUREMENT_TYPE_SOURCE, value);
            }
}

void LoudnessFileAnalysis::flushWindowFeeds()
{
    // Runs still waiting follow a range that stopped early: they join the windows in block
    // order after the gap.
    drainWindowFeeds (false);
}

bool LoudnessFileAnalysis::waitForWorkers (const std::function<bool (float)>& progress)
{
    // Also ends when every worker has stopped on its own (the optimisation state left
    // "analysing"), since the done count then never reaches the total. Between its progress
    // reports, every 10 ms, the wait feeds the windows with each run a worker queues; the last
    // worker to stop ends it at once.
    const auto done = [this] { return samplesDone.load() >= totalSamples.load() || workersRunning.load() <= 0; };
    const auto fraction = [this] { return (float) ((double) samplesDone.load() / (double) totalSamples.load()); };
    constexpr auto reportInterval = std::chrono::milliseconds (10);
    auto nextReport = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock (queueMutex);
    uint64_t runsSeen = runsQueued;
    while (! done())
    {
        lock.unlock();
        storeParkedRanges();
        drainWindowFeeds (true);
        if (std::chrono::steady_clock::now() >= nextReport)
        {
            if (progress && ! progress (fraction()))
            {
                stopWorkers();
                cancelled.store (true);
                return false;
            }
            nextReport = std::chrono::steady_clock::now() + reportInterval;
        }
        lock.lock();
        callerWake.wait_until (lock, nextReport, [&] { return done() || runsQueued != runsSeen; });
        runsSeen = runsQueued;
    }
    lock.unlock();
    storeParkedRanges();
    // A short file can be done before the first report; the caller still learns where it ended.
    // A cancel this late has nothing left to stop.
    if (progress && totalSamples.load() > 0)
        progress (fraction());
    return true;
}

void LoudnessFileAnalysis::stopWorkers()
{
    {
        const std::scoped_lock lock (queueMutex);
        finished.store (true);
    }
    queueChanged.notify_all();
}

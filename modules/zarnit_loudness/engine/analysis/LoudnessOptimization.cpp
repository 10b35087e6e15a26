#include "zarnit_loudness/engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <latch>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

// One optimisation run: ranks every block's Source value among the file's counted values, per
// loudness type and channel, on a copy of the timeline, and writes the ranks back as the Normal
// measurement. The passes (type, channel) and their block chunks are shared out to a fixed set
// of worker threads through two job counters, so a multichannel file with all types analysed
// starts as many threads as there are hardware threads, not one per pass and chunk, and no
// thread ever waits for work it handed out itself. Each pass sorts its counted values once;
// its chunks then rank their blocks by binary search.
class LoudnessOptimization
{
public:
    LoudnessOptimization (Loudness& owner, bool runParallel, std::function<bool (float)> callback, int threads)
        : engine (owner), parallel (runParallel), progress (std::move (callback)), threadCount (threads)
    {
    }

    // The task body; returns when the ranks are written or the run was given up.
    void run();
    void waitUntilEnded();
    bool wasCancelled() const noexcept { return cancelled.load(); }

private:
    struct Pass
    {
        int loudnessType = 0;
        int channel = 0;
        std::vector<float> counted; // the counted Source values, ascending
        std::vector<float> ranks;   // per block
    };

    void planPasses();
    void work (std::latch& sorted);
    void sortPass (Pass& pass) const;
    void rankChunk (Pass& pass, int first, int end);
    void runWorkers();
    void writeBack();
    bool stopping() const
    {
        return cancelled.load() || engine.getOptimizationState() != LoudnessOptimizationState::OPTIMIZATION_OPTIMIZING;
    }
    float sourceOf (int block, int loudnessType, int channel) const
    {
        return copy.getEntries()[(size_t) copy.getMeasurementIndex (block, loudnessType, channel)][MEASUREMENT_TYPE_SOURCE];
    }

    Loudness& engine;
    const bool parallel;
    const std::function<bool (float)> progress;
    const int threadCount;

    LoudnessTimeline copy; // read-only while the workers run
    std::vector<Pass> passes;
    int blockCount = 0;
    int chunkLength = 1;
    int chunksPerPass = 0;

    std::atomic<bool> cancelled { false };
    std::atomic<int64_t> blocksDone { 0 };
    std::atomic<size_t> nextSort { 0 };
    std::atomic<size_t> nextChunk { 0 };
    std::atomic<int> workersRunning { 0 };

    std::mutex endMutex;
    std::condition_variable endChanged;
    bool ended = false;
};

void Loudness::startOptimization()
{
    startOptimizing (false, true, [] (float) { return true; });
}

bool Loudness::startOptimizing (bool wait, bool parallel, std::function<bool (float)> progress, int threads)
{
    waitForOptimization();
    setOptimizationState (OPTIMIZATION_ANALYZED);
    setOptimizationState (OPTIMIZATION_OPTIMIZING);

    auto task = std::make_shared<LoudnessOptimization> (*this, parallel, std::move (progress), threads);
    std::future<void> previous;
    bool started = true;
    {
        const std::scoped_lock lock (timelineLock);
        previous = std::move (optimizationTask);
        try
        {
            optimizationTask = std::async (std::launch::async, [task] { task->run(); });
        }
        catch (const std::system_error&)
        {
            started = false;
        }
    }
    // A finished task's handle is released outside the lock it may still be leaving.
    previous = {};

    if (! started)
    {
        // No thread for the task: run it here, and leave a ready handle for the waiters.
        task->run();
        std::promise<void> done;
        done.set_value();
        const std::scoped_lock lock (timelineLock);
        optimizationTask = done.get_future();
    }
    else if (wait)
    {
        task->waitUntilEnded();
    }
    return ! task->wasCancelled();
}

//==============================================================================
void LoudnessOptimization::run()
{
    {
        const std::scoped_lock lock (engine.timelineLock);
        copy = engine.timeline;
    }
    const juce::ScopedNoDenormals noDenormals;

    planPasses();
    runWorkers();

    if (! stopping())
    {
        writeBack();
        blocksDone.store (0);
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED);
    }

    {
        const std::scoped_lock lock (endMutex);
        ended = true;
    }
    endChanged.notify_all();
}

void LoudnessOptimization::waitUntilEnded()
{
    std::unique_lock<std::mutex> lock (endMutex);
    endChanged.wait (lock, [this] { return ended; });
}

void LoudnessOptimization::planPasses()
{
    auto addType = [this] (int type)
    {
        for (int ch = 0; ch < copy.getChannelCount (type); ++ch)
            passes.push_back ({ type, ch, {}, {} });
    };
    if (engine.getAnalyzeAll())
        for (int type : Loudness::loudnessTypeOrder)
            addType (type);
    else
        addType (engine.getLoudnessType());

    blockCount = copy.getBlockCount();
    const int threads = parallel ? std::max (1, threadCount > 0 ? threadCount : (int) std::thread::hardware_concurrency()) : 1;
    chunkLength = std::max (1, (blockCount + threads - 1) / threads);
    chunksPerPass = (blockCount + chunkLength - 1) / chunkLength;
    for (auto& pass : passes)
        pass.ranks.assign ((size_t) blockCount, -std::numeric_limits<float>::infinity());
}

void LoudnessOptimization::runWorkers()
{
    std::latch sorted ((std::ptrdiff_t) passes.size());
    if (! parallel)
    {
        work (sorted);
        return;
    }

    const int wanted = std::max (1, threadCount > 0 ? threadCount : (int) std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    workers.reserve ((size_t) wanted);
    for (int i = 0; i < wanted; ++i)
    {
        workersRunning.fetch_add (1);
        try
        {
            workers.emplace_back ([this, &sorted] {
                work (sorted);
                workersRunning.fetch_sub (1);
            });
        }
        catch (const std::system_error&)
        {
            workersRunning.fetch_sub (1);
            break;
        }
    }
    if (workers.empty())
    {
        work (sorted);
        return;
    }

    const double total = std::max (1.0, (double) passes.size() * (double) blockCount);
    while (workersRunning.load() > 0)
    {
        if (progress && ! progress ((float) ((double) blocksDone.load() / total)))
            cancelled.store (true);
        std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::nanoseconds (10'000'000));
    }
    for (auto& worker : workers)
        worker.join();
}

void LoudnessOptimization::work (std::latch& sorted)
{
    // Every pass taken is counted down, sorted or not, so that no worker waits for a sort a
    // stopping run skipped.
    for (size_t p; (p = nextSort.fetch_add (1)) < passes.size();)
    {
        if (! stopping())
            sortPass (passes[p]);
        sorted.count_down();
    }
    sorted.wait();

    const size_t chunks = passes.size() * (size_t) chunksPerPass;
    for (size_t job; (job = nextChunk.fetch_add (1)) < chunks && ! stopping();)
    {
        const int chunk = (int) (job % (size_t) chunksPerPass);
        const int first = chunk * chunkLength;
        rankChunk (passes[job / (size_t) chunksPerPass], first, std::min (first + chunkLength, blockCount));
    }
}

void LoudnessOptimization::sortPass (Pass& pass) const
{
    const int type = pass.loudnessType;
    const bool dbfs = engine.isDbfsLoudnessType (type);
    const float low = engine.getFloat (dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    const float high = engine.getFloat (dbfs ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    const bool open = low <= LOUDNESS_MIN && high >= 0.0f;

    pass.counted.clear();
    pass.counted.reserve ((size_t) blockCount);
    for (int b = 0; b < blockCount; ++b)
    {
        const float v = sourceOf (b, type, pass.channel);
        if (std::isfinite (v) && (open || (v >= low && v <= high)))
            pass.counted.push_back (v);
    }
    std::sort (pass.counted.begin(), pass.counted.end());
}

void LoudnessOptimization::rankChunk (Pass& pass, int first, int end)
{
    const auto n = pass.counted.size();
    int pending = 0;
    for (int b = first; b < end && ! cancelled.load (std::memory_order_relaxed); ++b)
    {
        const float v = sourceOf (b, pass.loudnessType, pass.channel);
        float rank = -std::numeric_limits<float>::infinity();
        if (std::isfinite (v))
        {
            const auto below = std::lower_bound (pass.counted.begin(), pass.counted.end(), v) - pass.counted.begin();
            rank = n > 1 ? (float) below / (float) (n - 1) : 0.0f;
        }
        pass.ranks[(size_t) b] = rank;
        // The shared counter only feeds the progress display: batched to keep workers apart.
        if (++pending == 1024)
        {
            blocksDone.fetch_add (pending, std::memory_order_relaxed);
            pending = 0;
        }
    }
    blocksDone.fetch_add (pending, std::memory_order_relaxed);
}

void LoudnessOptimization::writeBack()
{
    const std::scoped_lock timelineLock (engine.timelineLock);
    const std::scoped_lock historyLock (engine.historyLock);
    LoudnessHistograms& histograms = engine.history.getLoudnessHistograms();
    for (const auto& pass : passes)
        for (int b = 0; b < blockCount; ++b)
        {
            LoudnessTimelineEntry updated =
                copy.getEntries()[(size_t) copy.getMeasurementIndex (b, pass.loudnessType, pass.channel)];
            updated[MEASUREMENT_TYPE_NORMAL] = pass.ranks[(size_t) b];
            updated[MEASUREMENT_TYPE_OUTPUT] = LoudnessTimelineEntry::none;

            auto& entry = engine.timeline.getEntry (b, pass.loudnessType, pass.channel);
            for (int m = 0; m < MEASUREMENT_TYPE_COUNT; ++m)
            {
                if (std::isfinite (updated[m]))
                {
                    if (std::isfinite (entry[m]))
                        histograms.removeValue (pass.channel, pass.loudnessType, m, entry[m]);
                    histograms.addValue (pass.channel, pass.loudnessType, m, updated[m]);
                }
                entry[m] = updated[m];
            }
        }
}

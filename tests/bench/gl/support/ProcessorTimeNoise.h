#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

// While it lives: a thread that every millisecond runs the same small piece of work (a few
// microseconds on a cache-resident buffer) and keeps the longest processor time it took. On an
// idle machine that is the work itself; what a loaded machine adds (interrupts charged to the
// thread, caches refilled after other programs ran) adds to every measured hold alike, so this
// is the floor under the holds' processor times.
class ProcessorTimeNoise
{
public:
    ProcessorTimeNoise() : worker ([this] { run(); }) {}
    ~ProcessorTimeNoise()
    {
        running = false;
        worker.join();
    }

    double longestMicroseconds() const { return (double) longestNs.load() / 1000.0; }
    void restart() { longestNs = 0; }

private:
    static int64_t cpuNow()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
    }

    void run()
    {
        uint32_t buffer[1024] {};
        while (running)
        {
            const int64_t start = cpuNow();
            for (int pass = 0; pass < 8; ++pass)
                for (uint32_t i = 0; i < 1024; ++i)
                    buffer[i] = buffer[(i * 7u) & 1023u] * 2654435761u + i;
            const int64_t took = cpuNow() - start;
            sink = sink + buffer[took & 1023];
            if (took > longestNs)
                longestNs = took;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::atomic<bool> running { true };
    std::atomic<int64_t> longestNs { 0 };
    volatile uint32_t sink = 0;
    std::thread worker;
};

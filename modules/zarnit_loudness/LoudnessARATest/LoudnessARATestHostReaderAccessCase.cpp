/*
 * Lets four threads open host readers and read without pause while the main thread withdraws and
 * returns sample access fifty times. After each withdrawal no reader may be left alive, and no
 * host call may arrive until access is given back. The counts are judged once the threads have
 * been joined.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/ara/ARAHostSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace
{
constexpr int readerThreadCount = 4;
constexpr int accessRounds = 50;
constexpr int readLength = 1024;

// One million nanoseconds on the steady clock, which changes to the system time do not affect.
void sleepOneMillisecond()
{
    std::this_thread::sleep_until (std::chrono::steady_clock::now() + std::chrono::nanoseconds (1000000));
}

// Sets stop and joins the started readers however the case leaves.
struct ReaderThreads
{
    std::atomic<bool>& stop;
    std::vector<std::thread> threads;

    ~ReaderThreads()
    {
        // The flag has to be set before the joins: the readers loop until they see it, so joining
        // first would never return.
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }
};
} // namespace

void LoudnessARATest::runARAHostReaderAccessTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Host Readers", "host-readers");
    openARAClipDocument (clip, TIMING_MODE_TRADITIONAL);
    auto& host = clip.audioSourceHost;
    auto* source = clip.audioSourceTarget;

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    int liveReadersAfterWithdrawal = 0;
    {
        // Lives in its own block so that the threads are joined before the report reads the
        // counts.
        ReaderThreads readers { stop, {} };
        for (int thread = 0; thread < readerThreadCount; ++thread)
            readers.threads.emplace_back ([&, channels = clip.channelCount]
            {
                juce::AudioBuffer<float> buffer (channels, readLength);
                while (! stop)
                {
                    // A new reader for each pass, so that creating and destroying readers also
                    // collides with the access changes, not just reading.
                    ARAHostSourceReader reader (*source);
                    if (reader.read (&buffer, 0, readLength, 0, true, true))
                        ++reads;
                }
            });

        for (int round = 0; round < accessRounds; ++round)
        {
            clip.document.enableAudioSourceSamplesAccess (false);
            // Counting covers just the time without access: it starts after the withdrawal has
            // returned and stops before access comes back, as calls outside that span are allowed.
            host.countAccesses = true;
            // Summed over the rounds, so one reader left over in a single round is enough to fail
            // the case.
            liveReadersAfterWithdrawal += host.liveReaderCount.load();
            sleepOneMillisecond();
            host.countAccesses = false;
            clip.document.enableAudioSourceSamplesAccess (true);
            sleepOneMillisecond();
        }
    }

    std::ostringstream report;
    report << "host readers across threads: reads=" << reads.load() << ", liveReadersAfterWithdrawal=" << liveReadersAfterWithdrawal
           << ", callsWithoutAccess=" << host.accessCount.load();
    // At least one successful read is required, since readers that never got through would meet
    // the two zero conditions without testing anything.
    LOUDNESS_ARA_TEST_EXPECT (reads.load() >= 1 && liveReadersAfterWithdrawal == 0 && host.accessCount.load() == 0, report.str());
}

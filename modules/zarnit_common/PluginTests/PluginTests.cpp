/*
 * Runs queued self-test cases on a thread pool, logs their progress and reports the whole run
 * once. A case is entered in the pending set, run between testStarted and testFinished, and then
 * removed; whichever thread finds the set empty after the queue was marked complete calls finish.
 * The runner mutex guards pending cases, results and the final state, while the output mutex keeps
 * report lines whole. Shutdown needs care because a case may wait for the message thread while
 * that thread waits for the workers.
 */
#include "zarnit_common/PluginTests/PluginTests.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/PluginTests/PluginTest.h"
#include "zarnit_common/PluginTests/PluginTestsFormat.h"
#include "zarnit_common/PluginTests/PluginTestsReport.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/standalone/PluginProductTitle.h"

#include <juce_events/juce_events.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{
int defaultThreadCount()
{
    // Integer halving turns a single core into 0, which is raised to 1; 12 cores give 6 threads.
    return std::max (1, juce::SystemStats::getNumPhysicalCpus() / 2);
}

// A count below one (or no number) would leave queued cases without a thread and the run would
// never end; an absurd one would exhaust the process's threads.
int parseThreadCount (const char* text)
{
    // Text without a leading number parses as 0 and becomes 1, "8" stays 8, and "9999" becomes
    // 256.
    const long requested = std::strtol (text, nullptr, 10);
    return (int) std::clamp (requested, 1L, (long) PluginTests::maximumThreadCount);
}

void writeAll (int fd, const std::string& text)
{
    writeAllToDescriptor (fd, text.data(), text.size());
}
}

PluginTests::PluginTests() : PluginTests (getProcessArguments()) {}

PluginTests::PluginTests (const juce::ArgumentList& arguments)
{
    // Without the option the text stays empty, which queueTask takes as no filter.
    if (arguments.indexOfOption ("--test-substr") >= 0)
        testSubstr = arguments.getValueForOption ("--test-substr").toStdString();

    threadCount = arguments.indexOfOption ("--test-thread-count") >= 0
                      ? parseThreadCount (arguments.getValueForOption ("--test-thread-count").toRawUTF8())
                      : defaultThreadCount();

    autoClose = arguments.indexOfOption ("--test-auto-close") >= 0;

    if (arguments.indexOfOption ("--test-junit-path") >= 0)
        junitPath = arguments.getValueForOption ("--test-junit-path").toStdString();
    // A report path of "out.xml" gives the log "out.xml.log"; without a report path the lines go
    // to the console.
    if (! junitPath.empty())
        logPath = junitPath + ".log";

    // Must exist before the first writeLine, which locks a mutex inside it.
    crashState = std::make_unique<PluginTestsCrashState>();
    setCurrentCrashState (crashState.get());

    pool = std::make_unique<boost::asio::thread_pool> ((size_t) threadCount);

    // The paths are in place before the crash handlers are installed at the end.
    copyCrashPath (crashState->junitPath, junitPath);
    copyCrashPath (crashState->logPath, logPath);
    clearThreadCrashInfo();

    // Empties the log of an earlier run, since writeLine only appends.
    if (! logPath.empty())
        std::ofstream (logPath, std::ios::binary | std::ios::trunc);

    installCrashHandlers (*crashState);
}

PluginTests::~PluginTests()
{
    // Set before joining, so a worker in stopMessageLoop stops waiting for a message thread that
    // may be blocked here. Dropped cases stay pending, so a run cut short this way does not reach
    // finish. Virtual calls from workers resolve to this class by now; a derived runner whose
    // overrides must see the last cases has to call finishQueuedTests in its own destructor.
    closing = true;
    pool->stop();
    joinWorkers();
    pool.reset();
    releaseCurrentCrashState (crashState.get());
}

int PluginTests::registerTest (const std::string&, const std::string&)
{
    // Pending ids form a set, so cases sharing -1 would count as one; hence the need for an
    // override with distinct ids.
    return -1;
}

void PluginTests::testStarted (const std::string& group, const std::string& name, int)
{
    const auto tag = formatThreadTag();
    const auto testName = formatTestName (group, name);
    writeLine ("TEST START   " + tag + " " + testName + "\n");

    const auto crashReport = junitPath.empty() ? std::string() : buildCrashReport (getProductTitle(), group, name);
    // The crash line and document are prepared before the body runs, so they are ready if it
    // crashes.
    prepareThreadCrashInfo ("TEST CRASH   " + tag + " " + testName + "\n", crashReport);
}

void PluginTests::testFinished (const std::string& group, const std::string& name, int, bool passed,
                                int64_t elapsedMs, const std::string& message)
{
    const std::scoped_lock lock (runnerMutex);
    // A second case with the same group and name replaces the first result, and the totals then
    // count one.
    results[group][name] = PluginTestResult { passed, elapsedMs, message };
    writeLine (std::string ("TEST ") + (passed ? "PASS    " : "FAIL    ") + formatThreadTag() + " "
               + formatTestName (group, name) + " (" + formatSeconds (elapsedMs) + "s)\n");
}

void PluginTests::finish()
{
    const auto totals = countResults (results);
    // Written before the exit value is decided, because a failed write also makes it 1.
    const bool reportWritten = writeJUnitReport (buildJUnitReport (getProductTitle(), results));

    writeLine ("TEST SUMMARY tests=" + std::to_string (totals.tests) + " failures=" + std::to_string (totals.failures)
               + " time=" + formatSeconds (totals.elapsedMs) + "s\n");

    // A run whose report could not be written must not look like a success to the caller: an
    // older report may still lie at the path.
    exitValue = totals.failures > 0 || ! reportWritten ? 1 : 0;
    // Makes later completion checks return early, so the report is produced once.
    finished = true;
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (exitValue);
}

bool PluginTests::writeJUnitReport (const std::string& document)
{
    bool written = true;

    if (! junitPath.empty())
    {
        std::ofstream out (junitPath, std::ios::binary | std::ios::trunc);
        if (out)
            out << document << std::flush;
        // Checked after the flush, so a failed write counts as well as a failed open.
        written = out.good();

        if (written)
            writeLine ("TEST JUNIT   " + junitPath + "\n");
        else
            std::fprintf (stderr, "[PluginTests] Failed to write JUnit XML: %s\n", junitPath.c_str());
    }

    // Without a usable file the document goes to standard output, so the results still reach the
    // caller.
    if (junitPath.empty() || ! written)
    {
        // Report lines go to the descriptor directly: flushed here, the document comes before them.
        std::fwrite (document.data(), 1, document.size(), stdout);
        std::fflush (stdout);
    }

    return written;
}

void PluginTests::setTestsQueued()
{
    std::unique_lock lock (runnerMutex);
    // Until this is set, an empty pending set means only that the cases queued so far have ended,
    // not that the run is over.
    testsQueued = true;
    checkCompletion (lock);
}

void PluginTests::writeLine (const std::string& line)
{
    const std::scoped_lock lock (crashState->outputMutex);

    if (! logPath.empty())
    {
        // Opening in append mode for each line leaves nothing buffered in the process if a case
        // crashes later. If the file cannot be opened, the line falls through to the console.
        const int fd = ::open (logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            writeAll (fd, line);
            ::close (fd);
            return;
        }
    }

    if (isOpenDescriptor (STDOUT_FILENO))
        writeAll (STDOUT_FILENO, line);
    else if (isOpenDescriptor (STDERR_FILENO))
        writeAll (STDERR_FILENO, line);
    else
    {
        std::fwrite (line.data(), 1, line.size(), stdout);
        std::fflush (stdout);
    }
}

PluginTestResults PluginTests::getResults() const
{
    const std::scoped_lock lock (runnerMutex);
    return results;
}

bool PluginTests::hasFinished() const
{
    const std::scoped_lock lock (runnerMutex);
    return finished;
}

int PluginTests::getExitValue() const
{
    const std::scoped_lock lock (runnerMutex);
    return exitValue;
}

void PluginTests::finishQueuedTests()
{
    // Unlike the destructor, this does not stop the pool, so cases that have not started still
    // run.
    closing = true;
    joinWorkers();
}

void PluginTests::joinWorkers()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
    {
        // Off the message thread a plain join is enough, as that thread stays free to serve the
        // cases.
        pool->join();
        return;
    }

    std::atomic<bool> joined { false };
    std::thread joiner;
    try
    {
        // A helper thread does the blocking join. It sets the flag before the wake-up, so the
        // message thread finds it true when it checks again. The flag lives on this stack frame,
        // which is why the helper is joined before returning.
        joiner = std::thread ([this, &joined]
        {
            pool->join();
            joined = true;
            wakeMessageThreadCalls();
        });
    }
    catch (const std::system_error&)
    {
        pool->join();
        return;
    }
    serveMessageThreadCallsUntil ([&joined] { return joined.load(); });
    joiner.join();
}

void PluginTests::queueTask (std::string group, std::string name, std::function<void()> body, bool synchronous)
{
    // Matches the case name only, not the group, and is case-sensitive: "SQL" keeps "SQLite" but
    // drops "sqlite". Synchronous cases bypass the filter.
    if (! synchronous && ! testSubstr.empty() && name.find (testSubstr) == std::string::npos)
        return;

    // Called without the runner mutex, so an override may lock it.
    const int id = registerTest (group, name);

    std::unique_lock lock (runnerMutex);
    // Entered before the case is posted; otherwise a fast worker could try to erase the id before
    // it was there.
    pending.insert (id);

    if (synchronous)
    {
        // runTask locks the same non-recursive mutex, so holding it here would deadlock.
        lock.unlock();
        runTask (group, name, id, body);
        lock.lock();
        return;
    }

    boost::asio::post (*pool, [this, group = std::move (group), name = std::move (name), id, body = std::move (body)]
                       { runTask (group, name, id, body); });
}

void PluginTests::runTask (const std::string& group, const std::string& name, int id,
                           const std::function<void()>& body)
{
    installThreadCrashStack();
    testStarted (group, name, id);
    // Clears what an earlier case may have left, so it cannot be taken for this one's failure.
    PluginTest::threadFailureText.clear();

    const uint32_t start = juce::Time::getMillisecondCounter();
    bool passed = true;
    std::string message;
    try
    {
        body();
    }
    catch (const std::exception& error)
    {
        passed = false;
        message = error.what();
    }
    catch (...)
    {
        passed = false;
        message = "unknown exception";
    }
    const uint32_t end = juce::Time::getMillisecondCounter();

    // Recorded failure text wins over the exception's own text, but only for a case that failed by
    // throwing.
    if (! passed && ! PluginTest::threadFailureText.empty())
        message = PluginTest::threadFailureText;

    // Locks the runner mutex itself, so it must come before the lock below. Recording the result
    // before erasing the id also means that finish sees complete results.
    testFinished (group, name, id, passed, elapsedMilliseconds (start, end), message);
    clearThreadCrashInfo();

    std::unique_lock lock (runnerMutex);
    pending.erase (id);
    checkCompletion (lock);
}

void PluginTests::checkCompletion (std::unique_lock<std::mutex>& lock)
{
    // A queue marked complete a second time after its last case ended must not report the run again.
    if (finished || ! testsQueued || ! pending.empty())
        return;

    finish();

    if (! autoClose)
        return;

    // Released because stopping may wait for the message thread, which could itself be waiting for
    // this mutex.
    lock.unlock();
    stopMessageLoop();
}

void PluginTests::stopMessageLoop()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr)
        return;

    const auto stop = []
    {
        if (auto* manager = juce::MessageManager::getInstanceWithoutCreating())
            manager->stopDispatchLoop();
    };

    // Waiting here for a posted call would block the very thread that has to run it.
    if (messageManager->isThisTheMessageThread())
    {
        stop();
        return;
    }

    // Waits for the message thread unless the runner is closing: then the message thread may be
    // the one waiting for this worker, and the stop is only posted.
    auto done = std::make_shared<juce::WaitableEvent>();
    // The event is shared because this worker may give up waiting while the posted call has yet to
    // signal it.
    if (! juce::MessageManager::callAsync ([stop, done] { stop(); done->signal(); }))
        return;
    // Wakes every 10 ms to notice when the runner starts closing.
    while (! closing && ! done->wait (10))
    {
    }
}

#pragma once

#include "zarnit_common/PluginTests/PluginTestResult.h"
#include "zarnit_common/PluginTests/PluginTestsCrash.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace boost::asio
{
class thread_pool;
}

// The built-in self-test runner ("--unit-tests"). Registration functions queue cases on the
// message thread; the runner numbers them, runs them on a pool of worker threads, writes a line
// for every start and every result (to "<junit path>.log", else to the console), and once every
// queued case has ended writes the JUnit document, the summary line and the program's exit
// value, and with "--test-auto-close" stops the message loop. A crash while a case runs is
// attributed to that case (PluginTestsCrash.h).
//
// Options: "--test-substr=<text>" (only cases whose name contains it), "--test-thread-count=<n>"
// (default half the physical cores, at least 1), "--test-auto-close", "--test-junit-path=<file>".
//
// A concrete runner overrides registerTest to hand out distinct ids (the base answers -1).
// Lock order: the runner mutex before the output mutex.
class PluginTests
{
public:
    static constexpr int maximumThreadCount = 256;

    // Options from the process's command line (also inside a plug-in).
    PluginTests();
    // Options from the given arguments.
    explicit PluginTests (const juce::ArgumentList& arguments);
    // Drops cases that have not started and waits for the running ones.
    virtual ~PluginTests();

    // The id under which the case is reported. Message thread.
    virtual int registerTest (const std::string& group, const std::string& name);
    // On the thread that runs the case, before its clock starts: the START line and the crash record.
    virtual void testStarted (const std::string& group, const std::string& name, int id);
    // On the thread that ran the case: records the result and writes its PASS or FAIL line.
    virtual void testFinished (const std::string& group, const std::string& name, int id, bool passed,
                               int64_t elapsedMs, const std::string& message);
    // Once, with the runner mutex held, when every queued case has ended: the JUnit document,
    // the summary line and the exit value.
    virtual void finish();

    // Queues one case, a callable without arguments; it fails by throwing. Unless synchronous, a
    // case whose name does not contain the "--test-substr" text is dropped, and the case runs on
    // the pool; a synchronous case runs at once on the calling thread. Message thread.
    template <typename Body>
    void queueTest (std::string group, std::string name, Body body, bool synchronous = false)
    {
        queueTask (std::move (group), std::move (name), std::function<void()> (std::move (body)), synchronous);
    }

    // Marks the queue complete; finishes at once when nothing is pending. Message thread.
    void setTestsQueued();

    // One report line, whole, to the log file or else the console. Any thread.
    void writeLine (const std::string& line);

    const std::string& getTestSubstr() const noexcept { return testSubstr; }
    int getThreadCount() const noexcept { return threadCount; }
    bool isAutoClose() const noexcept { return autoClose; }
    const std::string& getJUnitPath() const noexcept { return junitPath; }
    const std::string& getLogPath() const noexcept { return logPath; }

    PluginTestResults getResults() const;
    bool hasFinished() const;
    // 1 when a case failed or the JUnit file could not be written, else 0; set by finish.
    int getExitValue() const;

protected:
    std::mutex& getRunnerMutex() const noexcept { return runnerMutex; }

    // Lets every queued case run to its end and joins the workers. A run that ends meanwhile
    // posts its auto-close stop without waiting for the message thread, which may be the caller.
    // On the message thread, the calls that cases hand to it meanwhile still run.
    void finishQueuedTests();

private:
    void queueTask (std::string group, std::string name, std::function<void()> body, bool synchronous);
    void runTask (const std::string& group, const std::string& name, int id, const std::function<void()>& body);
    // Entered with the runner mutex held; may release it.
    void checkCompletion (std::unique_lock<std::mutex>& lock);
    void stopMessageLoop();
    // Joins the pool; on the message thread it serves runOnMessageThreadAndWait meanwhile, since
    // a case may wait there for the thread that waits for the case.
    void joinWorkers();
    bool writeJUnitReport (const std::string& document);

    std::unique_ptr<PluginTestsCrashState> crashState;
    mutable std::mutex runnerMutex;
    std::unique_ptr<boost::asio::thread_pool> pool;
    std::set<int> pending;
    bool testsQueued = false;
    PluginTestResults results;
    std::string testSubstr;
    int threadCount = 1;
    bool autoClose = false;
    std::string junitPath;
    std::string logPath;
    bool finished = false;
    int exitValue = 0;
    std::atomic<bool> closing { false };
};

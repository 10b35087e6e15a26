/*
 * Turns a fatal signal into a crash line and a JUnit document whose bytes were composed
 * beforehand. Normal code publishes a runner's state block through a process-wide pointer,
 * installs the handler, gives a thread an alternate stack and fills that thread's record before a
 * case starts. The handler combines the published block, which holds the paths, with the record of
 * the thread it runs on, writes at most once per block and then passes the signal on. Composing
 * text and allocating memory belong before the signal; the reporting path only writes finished
 * bytes.
 */
#include "zarnit_common/PluginTests/PluginTestsCrash.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{
// Atomic because a handler on one thread may load it while another thread publishes or releases a
// runner's block. When null, nothing is reported and the signal is only passed on.
std::atomic<PluginTestsCrashState*> currentCrashState { nullptr };

thread_local PluginTestsThreadCrashInfo threadCrashInfo;

// A signal's index here is also its index in previousActions, so the order of both must stay in
// step.
constexpr std::array<int, 5> crashSignals { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };

// What each signal did before our handler came, kept for the process's lifetime so that the
// signal can be passed on even after every runner has gone.
struct sigaction previousActions[crashSignals.size()] {};

void crashSignalHandler (int signalNumber, siginfo_t* info, void* context);

// SA_SIGINFO is tested first because sa_sigaction is the member in use only when that flag is set.
bool isOurHandler (const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == crashSignalHandler;
}

void appendToLogFile (const char* path, const char* bytes, size_t length)
{
    const int fd = ::open (path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A log that cannot be opened costs only the line; the handler still goes on to pass the
    // signal on.
    if (fd < 0)
        return;
    writeAllToDescriptor (fd, bytes, length);
    ::fsync (fd);
    ::close (fd);
}

void writeToConsole (const char* bytes, size_t length)
{
    // Standard error is used only when standard output is closed, so the line appears once; with
    // both closed it is dropped.
    if (isOpenDescriptor (STDOUT_FILENO))
        writeAllToDescriptor (STDOUT_FILENO, bytes, length);
    else if (isOpenDescriptor (STDERR_FILENO))
        writeAllToDescriptor (STDERR_FILENO, bytes, length);
}

void replaceFile (const char* path, const char* bytes, size_t length)
{
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    writeAllToDescriptor (fd, bytes, length);
    ::fsync (fd);
    ::close (fd);
}

void writeCrashReport (const PluginTestsCrashState& state)
{
    static constexpr char unattributed[] = "TEST CRASH   [unattributed]\n";
    const auto& info = threadCrashInfo;
    // A crash on a thread without an active case still gets a line, the unattributed one. Its
    // length leaves out the terminating NUL: sizeof gives 29, so 28 bytes are written.
    const bool attributed = info.active && info.crashLineLength > 0;
    const char* line = attributed ? info.crashLine : unattributed;
    const size_t length = attributed ? info.crashLineLength : sizeof (unattributed) - 1;

    if (state.logPath[0] != 0)
        appendToLogFile (state.logPath, line, length);
    else
        writeToConsole (line, length);

    // An unattributed crash has no document to offer, so an existing JUnit file is then left
    // untouched.
    if (info.active && info.crashReportLength > 0 && state.junitPath[0] != 0)
        replaceFile (state.junitPath, info.crashReport, info.crashReportLength);
}

// Puts the earlier disposition back and lets it handle the signal: a handler of someone else's
// is called; the default action follows when this handler returns, at once for a signal that was
// sent (raise, abort) and by re-executing the faulting instruction otherwise.
void passSignalOn (int signalNumber, siginfo_t* info, void* context)
{
    const auto* found = std::find (crashSignals.begin(), crashSignals.end(), signalNumber);
    // Starts as the default action, which remains in force if the signal is not in the list. The
    // disposition is restored before any earlier handler is called, so a fault that recurs after
    // the return no longer arrives at crashSignalHandler.
    struct sigaction previous {};
    previous.sa_handler = SIG_DFL;
    if (found != crashSignals.end())
        previous = previousActions[found - crashSignals.begin()];

    ::sigaction (signalNumber, &previous, nullptr);

    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction (signalNumber, info, context);
        return;
    }

    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
    {
        previous.sa_handler (signalNumber);
        return;
    }

    // Ignoring is not carried over: the default action replaces it, so the crash still takes
    // effect.
    if (previous.sa_handler == SIG_IGN)
    {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction (signalNumber, &fallback, nullptr);
    }

    // Blocked while this handler runs: delivered, with the default action, once it returns.
    if (info == nullptr || info->si_code <= 0)
        ::raise (signalNumber);
}

void crashSignalHandler (int signalNumber, siginfo_t* info, void* context)
{
    // Opening and writing files can change errno, which the interrupted code may be about to read
    // if an earlier handler lets it continue.
    const int savedErrno = errno;

    if (auto* state = currentCrashState.load())
    {
        uint32_t expected = 0;
        // Of two threads that crash together, one changes 0 to 1 and writes; the other finds 1 and
        // skips the report.
        if (state->crashWritten.compare_exchange_strong (expected, 1))
            writeCrashReport (*state);
    }

    passSignalOn (signalNumber, info, context);
    errno = savedErrno;
}

// The alternate stack of one thread; disabled before it is freed when the thread ends.
struct ThreadCrashStack
{
    static constexpr size_t size = 64 * 1024;

    // Memory is null when the thread kept a stack it already had or when registration failed, so
    // only a stack registered here is disabled. This body runs before the members are destroyed,
    // hence before the buffer is freed.
    ~ThreadCrashStack()
    {
        if (memory == nullptr)
            return;
        stack_t disable {};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack (&disable, nullptr);
    }

    std::unique_ptr<char[]> memory;
    // Set on the first attempt whatever its outcome, so a refused registration is not tried again.
    bool checked = false;
};

thread_local ThreadCrashStack threadCrashStack;

void copyText (char* destination, uint32_t& length, size_t capacity, const std::string& text)
{
    // One byte is kept for the NUL: with a capacity of 1024, a text of 2000 bytes is cut to length
    // 1023 and ends with the NUL at index 1023.
    length = (uint32_t) std::min (text.size(), capacity - 1);
    std::memcpy (destination, text.data(), length);
    destination[length] = 0;
}
}

void writeAllToDescriptor (int fd, const char* bytes, size_t length)
{
    while (length > 0)
    {
        // A write may take only part of the bytes. If 60 of 100 are accepted, the next round
        // offers the remaining 40 from the advanced pointer.
        const auto written = ::write (fd, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= (size_t) written;
    }
}

bool isOpenDescriptor (int fd)
{
    return ::fcntl (fd, F_GETFD) != -1;
}

void copyCrashPath (char (&destination)[PluginTestsCrashState::pathCapacity], const std::string& path)
{
    // Strictly less, to leave room for the NUL: 4095 bytes fit, 4096 do not. An empty log path
    // sends the crash line to the console, and an empty JUnit path means no document is written.
    const bool fits = path.size() < PluginTestsCrashState::pathCapacity;
    const size_t length = fits ? path.size() : 0;
    std::memcpy (destination, path.data(), length);
    destination[length] = 0;
}

void setCurrentCrashState (PluginTestsCrashState* state)
{
    currentCrashState.store (state);
}

void releaseCurrentCrashState (PluginTestsCrashState* state)
{
    // Clears the pointer only if it still names this block, so an older runner that is released
    // late does not detach a newer one.
    currentCrashState.compare_exchange_strong (state, nullptr);
}

void installCrashHandlers (PluginTestsCrashState& state)
{
    bool expected = false;
    if (! state.handlersInstalled.compare_exchange_strong (expected, true))
        return;

    struct sigaction action {};
    action.sa_sigaction = crashSignalHandler;
    // SA_ONSTACK makes the handler use the thread's alternate stack where there is one; after a
    // stack overflow the normal stack has no room for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset (&action.sa_mask);

    for (size_t i = 0; i < crashSignals.size(); ++i)
    {
        struct sigaction previous {};
        // A second block finds our own handler installed. Saving that as the previous action would
        // lose the real one and make passSignalOn call crashSignalHandler again and again.
        if (::sigaction (crashSignals[i], &action, &previous) == 0 && ! isOurHandler (previous))
            previousActions[i] = previous;
    }
}

void installThreadCrashStack()
{
    auto& stack = threadCrashStack;
    if (stack.checked)
        return;
    stack.checked = true;

    stack_t current {};
    if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return;

    stack.memory = std::make_unique<char[]> (ThreadCrashStack::size);
    stack_t alternate {};
    alternate.ss_sp = stack.memory.get();
    alternate.ss_size = ThreadCrashStack::size;
    if (::sigaltstack (&alternate, nullptr) != 0)
        stack.memory.reset();
}

void prepareThreadCrashInfo (const std::string& crashLine, const std::string& crashReport)
{
    auto& info = threadCrashInfo;
    info.active = false;
    copyText (info.crashLine, info.crashLineLength, PluginTestsThreadCrashInfo::lineCapacity, crashLine);
    copyText (info.crashReport, info.crashReportLength, PluginTestsThreadCrashInfo::reportCapacity, crashReport);
    // The handler runs on this thread: the texts must be complete before it can see the record.
    std::atomic_signal_fence (std::memory_order_seq_cst);
    info.active = true;
}

void clearThreadCrashInfo()
{
    auto& info = threadCrashInfo;
    // The reverse of the preparation: the record is withdrawn first, and the fence keeps the
    // compiler from moving the length resets ahead of that.
    info.active = false;
    std::atomic_signal_fence (std::memory_order_seq_cst);
    info.crashLineLength = 0;
    info.crashReportLength = 0;
}

const PluginTestsThreadCrashInfo& getThreadCrashInfo()
{
    return threadCrashInfo;
}

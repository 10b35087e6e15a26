/*
 * Starts a program with posix_spawn, feeds it through an optional pipe and collects its exit code.
 * The state is the process id, the write end of the pipe and the exit code, which stays empty
 * until the end of the child is seen. Nearly all of it rests on waitForExit, the one place that
 * reaps the child: isRunning, terminate and finish go through it, so even asking whether the child
 * runs may store its exit code. The input is closed before waiting in finish, because a child that
 * reads to the end of its input would otherwise not end by itself.
 */
#include "zarnit_common/platform/PluginChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int pollStepMs = 5;

juce::Result failWith (const juce::String& what, int error)
{
    return juce::Result::fail (what + ": " + juce::String (std::strerror (error)));
}

// Follows the shell's convention, so a child ended by SIGKILL (9) reports 137.
int exitCodeFromStatus (int status)
{
    if (WIFEXITED (status))
        return WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return PluginChildProcess::unknownExitCode;
}

// Keeps SIGPIPE from this thread while it is in scope, and swallows one that a write raised
// meanwhile, so that neither the process's nor the host's handling of the signal is touched.
class ScopedPipeSignalBlock
{
public:
    ScopedPipeSignalBlock()
    {
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, &previousMask);
        sigset_t pending;
        sigpending (&pending);
        // A SIGPIPE that was already pending belongs to someone else and must still be there
        // afterwards.
        wasPending = sigismember (&pending, SIGPIPE) == 1;
    }

    ~ScopedPipeSignalBlock()
    {
        if (raised && ! wasPending)
        {
            // A zero timeout takes the pending signal without waiting for one. This has to come
            // before the old mask is restored, since unblocking would deliver the signal.
            const timespec noWait {};
            while (sigtimedwait (&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {}
        }
        pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    }

    void noteBrokenPipe() noexcept { raised = true; }

private:
    sigset_t pipeSignal, previousMask;
    bool wasPending = false;
    bool raised = false;
};

class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);
        // The child starts with default signal handling and nothing blocked, whatever this
        // process (or the thread that starts it) had set.
        sigset_t none, defaults;
        sigemptyset (&none);
        sigemptyset (&defaults);
        // Exec resets caught signals to their default by itself, but an ignored one stays ignored.
        // Without this a child of a process that ignores SIGPIPE would keep writing to a closed
        // pipe.
        sigaddset (&defaults, SIGPIPE);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    ~SpawnSetup()
    {
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};
} // namespace

PluginChildProcess::~PluginChildProcess()
{
    closeInput();
    if (isRunning())
        terminate (defaultGraceMs);
}

juce::Result PluginChildProcess::start (const juce::StringArray& arguments, const Options& options)
{
    // This check also reaps a child that has ended, so the same object can start another one
    // afterwards.
    if (isRunning())
        return juce::Result::fail ("A child process is already running");
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return juce::Result::fail ("No program to start");

    pid = -1;
    exitCode.reset();

    int pipeFds[2] = { -1, -1 };
    if (options.pipeStandardInput && pipe2 (pipeFds, O_CLOEXEC) != 0)
        return failWith ("Failed to create a pipe for " + arguments[0], errno);

    SpawnSetup setup;
    // dup2 clears close-on-exec on the child's descriptor 0 only; both pipe ends close at exec.
    if (options.pipeStandardInput)
        posix_spawn_file_actions_adddup2 (&setup.actions, pipeFds[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen (&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    const auto outputPath = options.outputFile.getFullPathName().toStdString();
    if (options.output == Output::discard)
        posix_spawn_file_actions_addopen (&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    else if (options.output == Output::toFile)
        posix_spawn_file_actions_addopen (&setup.actions, STDOUT_FILENO, outputPath.c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error shares the open file of standard output, and with it the write position. Two
    // separate opens of the same file would overwrite each other's text.
    if (options.output != Output::inherit)
        posix_spawn_file_actions_adddup2 (&setup.actions, STDOUT_FILENO, STDERR_FILENO);
    // Last, after the standard streams are in place: nothing else reaches the program.
    posix_spawn_file_actions_addclosefrom_np (&setup.actions, STDERR_FILENO + 1);

    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    // The pointers are taken only after all the texts are in place: a growing vector moves its
    // strings, which would leave earlier pointers dangling.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    pid_t child = -1;
    const int error = posix_spawnp (&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);

    // The read end now belongs to the child alone. If this process kept a copy, the pipe would
    // still have a reader after the child went away, and writes would fill it and stall instead of
    // failing with EPIPE.
    if (options.pipeStandardInput)
        close (pipeFds[0]);

    if (error != 0)
    {
        if (options.pipeStandardInput)
            close (pipeFds[1]);
        return failWith ("Failed to start " + arguments[0], error);
    }

    pid = child;
    inputFd = options.pipeStandardInput ? pipeFds[1] : -1;
    return juce::Result::ok();
}

bool PluginChildProcess::writeToInput (const void* data, size_t size, int stallTimeoutMs)
{
    if (inputFd < 0)
        return false;

    ScopedPipeSignalBlock noPipeSignal;
    const auto* bytes = static_cast<const char*> (data);
    // A timed write must not block inside write(): a blocking pipe write returns only when every
    // byte went through.
    const bool timed = stallTimeoutMs >= 0;
    // The flags are kept so that the pipe can be put back as it was after a timed write.
    const int flags = fcntl (inputFd, F_GETFL);
    if (timed)
        fcntl (inputFd, F_SETFL, flags | O_NONBLOCK);
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, stallTimeoutMs);
    bool complete = true;

    while (size > 0)
    {
        const auto written = ::write (inputFd, bytes, size);
        if (written >= 0)
        {
            bytes += written;
            size -= (size_t) written;
            // Any progress restarts the time allowed, so a slow child that keeps reading is not
            // cut off, however long the whole write takes.
            deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, stallTimeoutMs);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (timed && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // The millisecond counter wraps at 32 bits, so the difference is taken unsigned and
            // read as signed. With a deadline of 5 just past the wrap and a counter of 4294967290,
            // 11 ms remain.
            const auto remaining = (juce::int32) (deadline - juce::Time::getMillisecondCounter());
            if (remaining > 0)
            {
                // The result of poll is not needed: the next write shows whether there is room,
                // and the deadline is checked again if there is not.
                pollfd room { inputFd, POLLOUT, 0 };
                poll (&room, 1, remaining);
                continue;
            }
        }
        else if (errno == EPIPE)
        {
            noPipeSignal.noteBrokenPipe();
        }
        complete = false;
        break;
    }

    if (timed)
        fcntl (inputFd, F_SETFL, flags);
    return complete;
}

void PluginChildProcess::closeInput()
{
    if (inputFd >= 0)
        close (inputFd);
    inputFd = -1;
}

std::optional<int> PluginChildProcess::waitForExit (int timeoutMs)
{
    // Once reaped, the child must not be waited for again, as the system may give its id to
    // another process. Without a child the result is empty.
    if (pid <= 0 || exitCode.has_value())
        return exitCode;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        int status = 0;
        // A negative timeout waits inside waitpid. Otherwise WNOHANG returns 0 while the child
        // runs, and the loop sleeps between looks.
        const auto result = waitpid (pid, &status, timeoutMs < 0 ? 0 : WNOHANG);

        if (result == pid)
            exitCode = exitCodeFromStatus (status);
        else if (result < 0 && errno != EINTR)
            exitCode = unknownExitCode;

        if (exitCode.has_value())
            return exitCode;

        if (timeoutMs >= 0)
        {
            // Tested after the look at the child, so a timeout of 0 still looks once and never
            // sleeps.
            if ((juce::int32) (deadline - juce::Time::getMillisecondCounter()) <= 0)
                return std::nullopt;
            juce::Thread::sleep (pollStepMs);
        }
    }
}

int PluginChildProcess::terminate (int graceMs)
{
    // Signals go only to a child that this object has not reaped yet. An unreaped child keeps its
    // process id, so the signal cannot reach an unrelated process that got the same number.
    if (! isRunning())
        return exitCode.value_or (unknownExitCode);

    kill (pid, SIGTERM);
    if (const auto code = waitForExit (graceMs))
        return *code;

    kill (pid, SIGKILL);
    // SIGKILL can be neither caught nor ignored, so this wait has no time limit.
    return waitForExit (-1).value_or (unknownExitCode);
}

int PluginChildProcess::finish (int timeoutMs, int graceMs)
{
    closeInput();
    if (const auto code = waitForExit (timeoutMs))
        return *code;
    return terminate (graceMs);
}

void PluginChildProcess::release()
{
    closeInput();
    // With no process id left, the destructor finds nothing running and sends no signal.
    pid = -1;
    exitCode.reset();
}

bool PluginChildProcess::isRunning()
{
    return pid > 0 && ! waitForExit (0).has_value();
}

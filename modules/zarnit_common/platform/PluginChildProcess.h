#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <sys/types.h>

// One child process started from an argument vector, never through a shell: what the caller
// passes reaches the program as its arguments, byte for byte. The child can be fed through a
// pipe on its standard input (an encoder reading frames); its output goes to ours, nowhere or a
// file. Only the child's own standard streams are passed on: the spawn closes every other
// descriptor in the child, whoever opened it in this process and whether or not it was marked
// close-on-exec (JUCE's files and sockets, a display connection, a host's descriptors), so a
// child never holds a file, a socket or another child's pipe open.
//
// One object per child, used from one thread at a time. Writing never raises SIGPIPE in this
// process, whatever the host has set up for it: a child that went away shows as a failed write.
class PluginChildProcess
{
public:
    enum class Output
    {
        inherit, // the child writes to this process's standard output and error
        discard, // /dev/null
        toFile   // both to Options::outputFile, replaced
    };

    struct Options
    {
        bool pipeStandardInput = false; // false: the child reads /dev/null
        Output output = Output::inherit;
        juce::File outputFile;
    };

    // Exit code reported for a child that another party reaped (a host ignoring SIGCHLD).
    static constexpr int unknownExitCode = -1;
    static constexpr int defaultGraceMs = 1000;

    PluginChildProcess() = default;
    // A child that still runs loses its input and is ended (terminate with defaultGraceMs).
    ~PluginChildProcess();

    PluginChildProcess (const PluginChildProcess&) = delete;
    PluginChildProcess& operator= (const PluginChildProcess&) = delete;

    // arguments[0] is the program: a path, or a name looked up on PATH. Fails, with the reason,
    // when it cannot be started or when this object already has a child.
    juce::Result start (const juce::StringArray& arguments, const Options& options);

    // Every byte to the child's standard input, over as many writes as the pipe takes. Blocks
    // while the pipe is full; with stallTimeoutMs >= 0 only that long without any byte taken,
    // so a child that stops reading cannot hold the writer forever. False without a pipe, once
    // the child has closed its end, or after such a stall (the bytes before it went through).
    bool writeToInput (const void* data, size_t size, int stallTimeoutMs = -1);

    // The child reads the end of its input. Does nothing without a pipe.
    void closeInput();

    // Waits up to timeoutMs (0 only looks, negative waits as long as it takes) for the child to
    // end. Its exit code, 128 + the signal that ended it, or nothing while it still runs.
    std::optional<int> waitForExit (int timeoutMs);

    // SIGTERM, up to graceMs for the child to end, then SIGKILL. Returns the exit code.
    int terminate (int graceMs);

    // closeInput, then up to timeoutMs for the child to end by itself, then terminate.
    int finish (int timeoutMs, int graceMs = defaultGraceMs);

    // Forgets the child without ending or waiting for it: it runs on alone.
    void release();

    // True between a successful start and the moment its end was seen.
    bool isRunning();
    pid_t getProcessId() const noexcept { return pid; }

private:
    pid_t pid = -1;
    int inputFd = -1;
    std::optional<int> exitCode;
};

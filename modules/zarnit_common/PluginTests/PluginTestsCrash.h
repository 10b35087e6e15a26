#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Crash attribution of the self-test runner. While a case runs, its thread holds a ready-made
// "TEST CRASH" line and, when a JUnit file is wanted, a one-test crash document. A fatal signal
// (SEGV, BUS, ILL, FPE, ABRT) then appends the line to the log (or the console) and replaces the
// JUnit file with the document, using only open, write, fsync and close on those prepared bytes,
// before the signal goes on to the handler that was there before us (or the default action).

// The fixed-size block of one runner that the signal handler reads; the handler reaches the
// most recently constructed runner's block through one process-wide pointer.
struct PluginTestsCrashState
{
    static constexpr size_t pathCapacity = 4096;

    // NUL-terminated; empty when the path does not fit (a cut path could name another file).
    char junitPath[pathCapacity] {};
    char logPath[pathCapacity] {};
    std::atomic<bool> handlersInstalled { false };
    // Serialises every report line the runner writes.
    std::mutex outputMutex;
    // The first crash writes; later ones (on any thread) only pass the signal on.
    std::atomic<uint32_t> crashWritten { 0 };
};

// Per-thread record of the case that runs on the thread.
struct PluginTestsThreadCrashInfo
{
    static constexpr size_t lineCapacity = 1024;
    static constexpr size_t reportCapacity = 8192;

    bool active = false;
    char crashLine[lineCapacity] {};
    uint32_t crashLineLength = 0;
    char crashReport[reportCapacity] {};
    // 0 when no JUnit file is configured.
    uint32_t crashReportLength = 0;
};

// Async-signal-safe output: the whole of the bytes to the descriptor (retried after an
// interruption, abandoned on an error), and whether a descriptor is open.
void writeAllToDescriptor (int fd, const char* bytes, size_t length);
bool isOpenDescriptor (int fd);

// Copies a path into a fixed buffer, or leaves it empty when the path does not fit.
void copyCrashPath (char (&destination)[PluginTestsCrashState::pathCapacity], const std::string& path);

// Makes the block current (a new runner) or, when it is the current one, clears the pointer.
void setCurrentCrashState (PluginTestsCrashState* state);
void releaseCurrentCrashState (PluginTestsCrashState* state);

// Installs the signal handlers once per block; the handlers stay installed for the process.
void installCrashHandlers (PluginTestsCrashState& state);

// Gives the calling thread an alternate signal stack (once per thread), so that a stack overflow
// can still be reported. Keeps a stack the thread already has.
void installThreadCrashStack();

// The calling thread's record: prepared when a case starts (texts cut to the capacity minus one,
// each NUL-terminated), cleared when it ends.
void prepareThreadCrashInfo (const std::string& crashLine, const std::string& crashReport);
void clearThreadCrashInfo();
const PluginTestsThreadCrashInfo& getThreadCrashInfo();

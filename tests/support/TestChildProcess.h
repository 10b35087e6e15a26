#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs this test executable again as a child process with known arguments, for tests of what a
// process reads about itself (its command line, what it prints at exit). The child sees the
// environment variable testChildMarker set, so that tests meant only for the child can skip
// themselves in a normal run.
inline constexpr const char* testChildMarker = "ZARNIT_TEST_CHILD";

inline bool isTestChildProcess()
{
    return std::getenv (testChildMarker) != nullptr;
}

struct TestChildResult
{
    // -1 when the child did not exit normally or did not pass exactly one test (a filter that
    // matches nothing would also exit with 0).
    int exitCode = -1;
    std::string output;
};

// arguments[0] is the program name the child sees; pass one "--gtest_filter=" that selects one test.
inline TestChildResult runTestChild (std::vector<std::string> arguments)
{
    int fds[2];
    if (pipe (fds) != 0)
        return {};

    const pid_t child = fork();
    if (child == 0)
    {
        dup2 (fds[1], STDOUT_FILENO);
        close (fds[0]);
        close (fds[1]);
        setenv (testChildMarker, "1", 1);
        // A sharded run's child runs its one test whatever shard the parent runs.
        unsetenv ("GTEST_TOTAL_SHARDS");
        unsetenv ("GTEST_SHARD_INDEX");
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        execv ("/proc/self/exe", argv.data());
        _exit (127);
    }

    close (fds[1]);
    TestChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        result.output.append (buffer, (std::size_t) n);
    close (fds[0]);

    int status = 0;
    if (child > 0 && waitpid (child, &status, 0) == child && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    if (result.output.find ("[  PASSED  ] 1 test.") == std::string::npos)
        result.exitCode = -1;
    return result;
}

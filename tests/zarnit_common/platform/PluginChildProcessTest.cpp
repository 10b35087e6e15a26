/*
 * Runs real programs through PluginChildProcess and checks what reaches them and how their end is
 * reported: input bytes, arguments, inherited descriptors, exit codes and time limits. A test
 * starts a child, may write to its piped input, and then collects the exit code with waitForExit
 * or with finish, which also closes the input and ends a child that overstays. Output goes to a
 * temporary file where a test has to read it back.
 */
#include "zarnit_common/platform/PluginChildProcess.h"

#include "support/DescriptorRecordingProgram.h"
#include "support/RecordingProgramStub.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using Options = PluginChildProcess::Options;

// Output goes to a file, not a pipe, so a test can write all its input first without having to
// drain what the child prints.
Options pipedInto (const juce::File& output)
{
    Options options;
    options.pipeStandardInput = true;
    options.output = PluginChildProcess::Output::toFile;
    options.outputFile = output;
    return options;
}

class ChildProcessTest : public ::testing::Test
{
protected:
    juce::TemporaryFile output;
};
} // namespace

TEST_F (ChildProcessTest, PipedInputArrivesWholeAndTheExitCodeIsCollected)
{
    // Many times what a pipe holds, so that writes block and come back short.
    std::vector<char> data (8 * 1024 * 1024);
    std::mt19937 random (7);
    for (auto& byte : data)
        byte = (char) random();

    PluginChildProcess child;
    ASSERT_TRUE (child.start ({ "cat" }, pipedInto (output.getFile())).wasOk());
    ASSERT_TRUE (child.writeToInput (data.data(), data.size()));
    // cat exits only at the end of its input, so the 0 also shows that finish closes the pipe;
    // waiting alone would run into the limit.
    EXPECT_EQ (child.finish (30000), 0);

    juce::MemoryBlock written;
    ASSERT_TRUE (output.getFile().loadFileAsData (written));
    ASSERT_EQ (written.getSize(), data.size());
    EXPECT_EQ (std::memcmp (written.getData(), data.data(), data.size()), 0);
}

TEST_F (ChildProcessTest, ArgumentsReachTheProgramVerbatim)
{
    RecordingProgramStub stub ("zarnit-recorder");
    const juce::StringArray arguments { "zarnit-recorder", "two words", "\"quoted\"", "it's", "$(touch pwned)",
                                        "a;b|c&d", "`id`", "", "--option=x" };

    PluginChildProcess child;
    const auto started = child.start (arguments, Options());
    ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
    EXPECT_EQ (child.waitForExit (-1), 0);

    const auto calls = stub.getCalls();
    ASSERT_EQ (calls.size(), 1u);
    juce::StringArray expected (arguments);
    // The stub does not record the program's own name.
    expected.remove (0);
    EXPECT_EQ (calls[0], expected);
    // The file would appear here if a shell had expanded $(touch pwned).
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (ChildProcessTest, ExitCodesAndSignals)
{
    const struct
    {
        juce::StringArray arguments;
        // Death by a signal reads as 128 plus its number, so SIGKILL, 9, gives 137.
        int exitCode;
    } cases[] = {
        { { "sh", "-c", "exit 0" }, 0 },
        { { "sh", "-c", "exit 3" }, 3 },
        { { "sh", "-c", "kill -KILL $$" }, 128 + SIGKILL },
    };
    for (const auto& c : cases)
    {
        PluginChildProcess child;
        ASSERT_TRUE (child.start (c.arguments, Options()).wasOk());
        EXPECT_EQ (child.waitForExit (-1), c.exitCode) << c.arguments.joinIntoString (" ");
        EXPECT_FALSE (child.isRunning());
    }
}

TEST_F (ChildProcessTest, AProgramThatCannotStartIsReported)
{
    PluginChildProcess child;
    const auto result = child.start ({ "zarnit-no-such-program" }, Options());
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("Failed to start zarnit-no-such-program")) << result.getErrorMessage();
    EXPECT_FALSE (child.isRunning());
    EXPECT_FALSE (child.writeToInput ("x", 1));
}

TEST_F (ChildProcessTest, WritingToAChildThatLeftFailsWithoutASignal)
{
    PluginChildProcess child;
    ASSERT_TRUE (child.start ({ "true" }, pipedInto (output.getFile())).wasOk());
    // The child must be gone before the write, or the pipe could still take some bytes.
    ASSERT_EQ (child.waitForExit (-1), 0);

    // Default handling of SIGPIPE would end this test process here.
    struct sigaction previous {};
    struct sigaction defaults {};
    // Set explicitly, because an inherited ignore would hide the signal.
    defaults.sa_handler = SIG_DFL;
    sigaction (SIGPIPE, &defaults, &previous);

    const std::vector<char> data (1 << 20);
    EXPECT_FALSE (child.writeToInput (data.data(), data.size()));

    sigset_t pending;
    sigpending (&pending);
    // A signal that was only blocked during the write would still be pending here and strike once
    // unblocked.
    EXPECT_EQ (sigismember (&pending, SIGPIPE), 0);
    sigaction (SIGPIPE, &previous, nullptr);
}

TEST_F (ChildProcessTest, OneChildNeverHoldsAnothersInputOpen)
{
    PluginChildProcess reader, bystander;
    ASSERT_TRUE (reader.start ({ "cat" }, pipedInto (output.getFile())).wasOk());
    // Started second, while this process holds the reader's write end, which the bystander could
    // inherit. It sleeps 30 s, so a leaked copy would keep cat waiting past the 10 s limit.
    ASSERT_TRUE (bystander.start ({ "sleep", "30" }, pipedInto (juce::File ("/dev/null"))).wasOk());

    // cat ends only when every write end of its pipe is closed, the bystander's copy included.
    EXPECT_EQ (reader.finish (10000), 0);
    EXPECT_TRUE (bystander.isRunning());
}

// Descriptors opened the way JUCE and other libraries open them, without close-on-exec (a file, a
// socket pair, a pipe), stay in this process: the child holds its three standard streams only.
TEST_F (ChildProcessTest, OnlyTheStandardStreamsReachTheChild)
{
    const int file = ::open (output.getFile().getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    int sockets[2] = { -1, -1 }, pipeEnds[2] = { -1, -1 };
    ASSERT_GE (file, 0);
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ASSERT_EQ (pipe (pipeEnds), 0);

    DescriptorRecordingProgram program ("zarnit-descriptors");
    for (const bool piped : { true, false })
    {
        PluginChildProcess child;
        Options options;
        options.pipeStandardInput = piped;
        ASSERT_TRUE (child.start ({ "zarnit-descriptors" }, options).wasOk());
        EXPECT_EQ (child.finish (30000), 0);
    }
    const auto runs = program.getRuns();
    ASSERT_EQ (runs.size(), 2u);
    for (const auto& held : runs)
    {
        juce::StringArray numbers;
        // The descriptor number is the part of each line before the first space.
        for (const auto& line : held)
            numbers.add (line.upToFirstOccurrenceOf (" ", false, false));
        EXPECT_EQ (numbers.joinIntoString (","), "0,1,2") << held.joinIntoString ("\n");
    }
    for (const int fd : { file, sockets[0], sockets[1], pipeEnds[0], pipeEnds[1] })
        close (fd);
}

TEST_F (ChildProcessTest, AChildThatOutstaysItsTimeIsEnded)
{
    const struct
    {
        juce::StringArray arguments;
        int exitCode;
    } cases[] = {
        { { "sleep", "30" }, 128 + SIGTERM },
        // Ignores SIGTERM (exec keeps the ignored disposition), so only SIGKILL ends it.
        { { "sh", "-c", "trap '' TERM; exec sleep 30" }, 128 + SIGKILL },
    };
    for (const auto& c : cases)
    {
        PluginChildProcess child;
        ASSERT_TRUE (child.start (c.arguments, pipedInto (output.getFile())).wasOk());
        // sleep does not read its input, so closing it changes nothing. After 100 ms comes
        // SIGTERM, giving 143; the shell case survives a further 200 ms and gets SIGKILL, giving
        // 137.
        EXPECT_EQ (child.finish (100, 200), c.exitCode) << c.arguments.joinIntoString (" ");
        EXPECT_FALSE (child.isRunning());
    }
}

// A child that stops reading holds a timed write only for its stall time; one that reads slowly
// but steadily gets everything, since every byte taken restarts the time.
TEST_F (ChildProcessTest, ATimedWriteEndsWhenTheChildStopsReading)
{
    const std::vector<char> data (4 * 1024 * 1024);
    {
        PluginChildProcess child;
        ASSERT_TRUE (child.start ({ "sleep", "30" }, pipedInto (output.getFile())).wasOk());
        const auto started = juce::Time::getMillisecondCounter();
        // The data is more than a pipe holds, so the write stalls once the pipe is full and gives
        // up after 200 ms; the 5000 ms bound leaves room for slow machines yet stays well under
        // the child's 30 s.
        EXPECT_FALSE (child.writeToInput (data.data(), data.size(), 200));
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
        EXPECT_TRUE (child.isRunning());
    }
    PluginChildProcess slow;
    // Each round takes up to 262144 bytes, so 4 MiB needs at least 16 rounds, with 20 ms pauses
    // that are far below the 500 ms stall time.
    ASSERT_TRUE (slow.start ({ "sh", "-c", "while head -c 262144 >/dev/null; do sleep 0.02; done" },
                             pipedInto (output.getFile())).wasOk());
    EXPECT_TRUE (slow.writeToInput (data.data(), data.size(), 500));
}

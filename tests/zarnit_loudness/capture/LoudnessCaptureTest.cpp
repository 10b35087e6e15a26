/*
 * Drives the capture mode from its command line to the files it leaves. Some tests build a
 * LoudnessCapture in the test process, mostly through the fixture's capture(); the others start
 * the standalone program as a child and judge its exit code, its printed text and its files. A
 * test synthesises its input in the fixture's folder, lets the run write a render, export,
 * measurements, video or screenshot there, then reads the result back and compares it with numbers
 * worked out from the input. Environment changes must be in place before a child starts, because
 * it inherits them at that moment.
 */
#include "support/TextFileLines.h"
#include "zarnit_loudness/capture/LoudnessCapture.h"

#include "support/DescriptorRecordingProgram.h"
#include "support/JuceMessageThread.h"
#include "support/ProgramRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"
#include "support/VideoProbe.h"

#include "support/WavBytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>


namespace
{
    // Sample index of the click, 0.625 s at 48 kHz. It has to stay below 48000 so that it falls
    // inside the second that writeProgramme() clears.
    constexpr int clickAt = 30000;

    // Runs the built standalone program in a folder.
    ProgramResult runProgram (const juce::File& folder, const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        // The program's path goes first, as argv[0]; the caller's options follow in their given
        // order.
        auto argv = arguments;
        argv.insert (0, ZARNIT_STANDALONE_PROGRAM);
        return runProgramToEnd (argv, folder, timeoutMs);
    }

    // GoogleTest builds a new fixture object for each test, so tests share neither the
    // TemporaryHome nor the capture folder and may reuse names such as in.wav.
    class CaptureTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = home.getHome().getChildFile ("capture");
            folder.createDirectory();
        }

        // A quiet programme with a click in its first second of silence.
        juce::File writeProgramme (const juce::String& name, int seconds = 12)
        {
            auto buffer = makeProgrammeBuffer (2, seconds * 48000, 48000.0, 47, -31.5);
            // The silence makes the click stand alone, so the largest sample of a render tells how
            // far the audio moved. With seconds = 1 the clear covers the whole buffer and the file
            // is silence plus the click; a shorter buffer would be overrun.
            buffer.clear (0, 48000);
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, clickAt, 0.5f);
            const auto path = folder.getChildFile (name);
            // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
            // returning a file cannot do.
            EXPECT_TRUE (writeTestAudioFile (path, buffer, 48000.0, TestAudioFormat::wav, 16));
            return path;
        }

        // An in-process run with the given arguments; the exit code.
        int capture (juce::StringArray arguments)
        {
            // The list is a copy, so the caller's stays as it was. Both options go in front:
            // "--capture", "--novideo", then the test's own.
            arguments.insert (0, "--capture");
            arguments.insert (1, "--novideo");
            // The run and its engine end with this call. A test that has to read the engine
            // afterwards builds its own LoudnessCapture, as
            // MeasurementsFollowTheBlocksOrTheTimeline does.
            LoudnessCapture run (arguments);
            return run.run();
        }

        // A full path, because an in-process run shares the test's working directory, which is not
        // this folder. Runs of the real program start in the folder and can use bare names.
        juce::String at (const juce::String& name) { return folder.getChildFile (name).getFullPathName(); }

        TemporaryHome home;
        juce::File folder;
    };

}

// A plain render: the input's format and length, aligned with it (the click stays at its
// sample), three times as long with --loop=3.
TEST_F (CaptureTest, RendersTheInputAlignedAndLooped)
{
    const auto input = writeProgramme ("in.wav");
    // ASSERT, since the checks below have nothing to read when the run failed.
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("out.wav") }), 0);
    double rate = 0.0;
    int bits = 0;
    bool floating = false;
    const auto output = readTestAudioFile (folder.getChildFile ("out.wav"), &rate, &bits, &floating);
    EXPECT_EQ (rate, 48000.0);
    // The input was written with 16 bits; the render is expected as 32-bit floating point whatever
    // the input's sample format.
    EXPECT_EQ (bits, 32);
    EXPECT_TRUE (floating);
    EXPECT_EQ (output.getNumChannels(), 2);
    EXPECT_EQ (output.getNumSamples(), 12 * 48000);
    // A delay of n samples left in the render would put the peak at 30000 + n. The check also
    // needs the click to stay above the levelled programme, hence the quiet input.
    EXPECT_EQ (largestSampleAt (output), clickAt);

    // Three passes of 12 s make 1728000 samples per channel, with nothing added or lost where the
    // passes join.
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("looped.wav"), "--loop=3" }), 0);
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("looped.wav")).getNumSamples(), 3 * 12 * 48000);
}

// A parameter value on the command line reaches the processor: a target 10 LU lower renders at
// least 6 LU quieter.
TEST_F (CaptureTest, AutomationReachesTheProcessor)
{
    const auto input = writeProgramme ("in.wav");
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("default.wav") }), 0);
    // -26 is ten below the -16 that the README test expects of a run without this option.
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("quiet.wav"), "--targetLoudnessV2=-26" }), 0);
    const auto normal = measureWithEbur128 (readTestAudioFile (folder.getChildFile ("default.wav")), 48000.0);
    const auto quiet = measureWithEbur128 (readTestAudioFile (folder.getChildFile ("quiet.wav")), 48000.0);
    // Loudness in LUFS is negative, so quieter means smaller. Asking for 6 of the 10 LU leaves 4
    // LU for the processor's behaviour on such a short programme.
    EXPECT_LE (quiet.integrated, normal.integrated - 6.0) << normal.integrated << " vs " << quiet.integrated;
}

// Views and zoom switch the run's editor while the blocks render; the run ends normally.
TEST_F (CaptureTest, ViewsAndZoomRunOnTheEditor)
{
    const auto input = writeProgramme ("in.wav", 2);
    // The number after the comma is the time at which the value applies. All four times (0.5, 1, 1
    // and 1.5) lie within the 2 s input, so the switches come due while blocks are still being
    // rendered.
    EXPECT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("out.wav"),
                          "--captureView=limiter.true-peak,0.5", "--zoom=1,1", "--captureView=presets,1.5", "--zoom=0,1.5" }),
               0);
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("out.wav")).getNumSamples(), 2 * 48000);
}

// The README's first example in the real program: exit 0, the export on target, and the line it
// prints agrees with libebur128.
TEST_F (CaptureTest, ReadmeExampleLevelsAFileUnattended)
{
    writeProgramme ("talk.wav", 20);
    // There is no --outputPath here: the export is the file this run writes, and the relative
    // names resolve in the folder the program starts in.
    const auto result = runProgram (folder, { "--capture", "--novideo", "--inputPath=talk.wav", "--load=0", "--optimize=0",
                                              "--export=0", "--exportPath=talk-levelled.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto exported = measureWithEbur128 (readTestAudioFile (folder.getChildFile ("talk-levelled.wav")), 48000.0);
    // Accepts -18 to -14 LUFS. The printed figure is held to a tighter 0.1 below, because there
    // two measurements of the same file are compared.
    EXPECT_NEAR (exported.integrated, -16.0, 2.0);
    // Yields an empty string when the line is missing, and that would parse as 0, so the next
    // check comes before the number is read.
    const auto line = result.output.fromFirstOccurrenceOf ("talk-levelled.wav: integrated ", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << result.output;
    // getDoubleValue() reads the number at the start of the text and ignores whatever follows it.
    EXPECT_NEAR (line.getDoubleValue(), exported.integrated, 0.1) << result.output;
}

namespace
{
    // The 16-bit samples of a buffer as a WAV data chunk's body.
    std::string pcm16 (const juce::AudioBuffer<float>& buffer)
    {
        // Samples are interleaved frame by frame: left, right, left, right for stereo. 0.5 becomes
        // 16384; 1.0 would become 32768, one more than a signed 16-bit sample holds, so the buffer
        // must stay below full scale.
        WavBytes bytes;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                bytes.u16 ((int) std::lround (buffer.getSample (c, i) * 32768.0f));
        return bytes.data;
    }

    // The file's bytes as hexadecimal text without spaces, so that two states of a file compare
    // with ==. A file that cannot be read gives an empty string, the same as an empty file.
    juce::String contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
    }

    // lstat does not follow links, so a link put in the pipe's place counts as a change even if it
    // leads to a pipe.
    bool isFifo (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }

    // A character device (the null device's numbers) in the test's folder; without the right to
    // make one, a link to the system's null device, which such a run cannot replace either.
    bool makeNullDevice (const juce::File& file)
    {
        const auto path = file.getFullPathName().toRawUTF8();
        return ::mknod (path, S_IFCHR | 0600, makedev (1, 3)) == 0 || ::symlink ("/dev/null", path) == 0;
    }

    // stat follows links, unlike the lstat in isFifo(), so both forms that makeNullDevice() can
    // leave are accepted. A regular file put in their place is not.
    bool isCharacterDevice (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode);
    }
}

// Hostile inputs and options, each run as the real program: every one exits with 1 and says
// why, within seconds; the existing output and measurements files (and an input given as output)
// stay byte for byte as they were, nothing appears under a final name that did not exist, no
// temporary file stays behind, and a pipe, device or folder in the way of an output stays what
// it is.
// "terminate" is no failure.
TEST_F (CaptureTest, HostileInputsAndOptionsFailAndKeepEveryFile)
{
    const auto programme = makeProgrammeBuffer (2, 3 * 48000, 48000.0, 11, -20.0);
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_TRUE (writeTestAudioFile (input, programme, 48000.0, TestAudioFormat::wav, 16));
    const auto flac = folder.getChildFile ("in.flac");
    ASSERT_TRUE (writeTestAudioFile (flac, programme, 48000.0, TestAudioFormat::flac, 16));
    juce::MemoryBlock flacBytes;
    flac.loadFileAsData (flacBytes);
    // The length is passed explicitly because the data may contain zero bytes, where a plain C
    // string would end.
    const std::string flacData (static_cast<const char*> (flacBytes.getData()), flacBytes.getSize());
    auto damagedFlac = flacData;
    // Flips one bit in the middle and leaves the start intact: the file still opens, and the fault
    // shows up only during decoding. That is why its expected message differs from that of the
    // shortened cut.flac.
    damagedFlac[damagedFlac.size() / 2] ^= 0x10;

    // Tag 1 is integer PCM and tag 3 is floating point. The fourth argument is the size of a
    // stereo frame in bytes: 2 * 16 / 8 = 4 for 16 bits, 8 for 32 bits.
    const auto stereo = [] (int tag, int bits, uint32_t rate = 48000) { return WavBytes::format (tag, 2, bits, 2 * bits / 8, rate); };
    // The first 4800 frames of 4 bytes, 19200 bytes in all or 0.1 s at 48 kHz.
    const auto data = pcm16 (programme).substr (0, 4 * 4800);
    WavBytes nan;
    // 4800 silent stereo frames whose left sample in frame 2400 is a quiet NaN, so a single bad
    // value in the middle of the file has to be enough for a refusal.
    for (int i = 0; i < 4800; ++i)
        nan.u32 (i == 2400 ? 0x7fc00000u : 0).u32 (0);
    // Where a header is the point, the rest of the file fits it. wide.wav holds one whole frame of
    // 4000 * 2 = 8000 bytes. signed.wav has 40000 channels, which a signed 16-bit read would turn
    // into -25536, so its message must show the real number. huge.wav declares 0x7ff00000 bytes of
    // samples and carries 100.
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        { "existing.wav", "an earlier render" },
        { "existing.csv", "earlier measurements" },
        { "text.wav", "not audio" },
        { "wide.wav", WavBytes::plain (WavBytes::format (1, 4000, 16, 8000, 48000), std::string (8000, '\0')) },
        { "signed.wav", WavBytes::plain (WavBytes::format (1, 40000, 8, 40000, 48000), std::string (40000, '\0')) },
        { "huge.wav", WavBytes::riff (WavBytes().chunk ("fmt ", stereo (1, 16)).chunk ("data", "", true, 0x7ff00000u).raw (std::string (100, '\0')).data) },
        { "cut.flac", flacData.substr (0, flacData.size() * 6 / 10) },
        { "damaged.flac", damagedFlac },
        { "empty.wav", WavBytes::plain (stereo (1, 16), "") },
        { "slow.wav", WavBytes::plain (stereo (1, 16, 8), data) },
        { "float16.wav", WavBytes::plain (stereo (3, 16), data) },
        { "nan.wav", WavBytes::plain (stereo (3, 32), nan.data) },
    };
    for (const auto& f : files)
        ASSERT_TRUE (folder.getChildFile (f.name).replaceWithData (f.bytes.data(), f.bytes.size())) << f.name;
    // One pipe serves as input, the other as output. A plain open of a pipe with nobody at the
    // other end blocks, so a run that tried it would reach the time limit and not the expected
    // message.
    for (const char* fifo : { "fifo.wav", "fifo-out.wav" })
        ASSERT_EQ (::mkfifo (folder.getChildFile (fifo).getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("adir.wav").createDirectory());
    ASSERT_TRUE (makeNullDevice (folder.getChildFile ("device.wav")));
    // Far more digits than a finite number can have, yet below the 131072 bytes that Linux allows
    // for a single argument, so the program does start.
    const auto digits = "--targetLoudnessV2=" + juce::String::repeatedString ("9", 100000);

    // Taken once, before the first case runs. The order of the names is the index used below: 0
    // for existing.wav, 1 for existing.csv, 2 for in.wav.
    const auto before = [&] {
        juce::StringArray contents;
        for (const char* name : { "existing.wav", "existing.csv", "in.wav" })
            contents.add (contentsOf (folder.getChildFile (name)));
        return contents;
    }();

    const struct
    {
        // An entry that ends in "=" removes the default option without putting another in its
        // place.
        juce::StringArray arguments; // in place of the defaults of the same option
        // A part of the expected output; the program may print more around it.
        const char* message;
    } cases[] = {
        { { "--inputPath=missing.wav" }, "Cannot read the audio file" },
        { { "--inputPath=text.wav" }, "Supported files: WAV and FLAC" },
        { { "--inputPath=wide.wav" }, "Unsupported channel count 4000 (1 to 32 channels)" },
        { { "--inputPath=signed.wav" }, "Unsupported channel count 40000" },
        { { "--inputPath=fifo.wav" }, "it is not a regular file" },
        { { "--inputPath=huge.wav" }, "The file is truncated" },
        { { "--inputPath=cut.flac" }, "Cannot read the audio file" },
        { { "--inputPath=damaged.flac" }, "Audio decoding failed" },
        { { "--inputPath=empty.wav" }, "holds no samples" },
        { { "--inputPath=slow.wav" }, "Unsupported sample rate 8 Hz" },
        { { "--inputPath=float16.wav" }, "16-bit floating point" },
        { { "--inputPath=nan.wav" }, "infinite or not a number" },
        { { "--outputPath=nowhere/out.wav" }, "does not exist" },
        { { "--outputPath=fifo-out.wav" }, "it is not a regular file" },
        { { "--outputPath=adir.wav" }, "it is a folder" },
        { { "--outputPath=in.wav", "--optimize=0" }, "The \"optimize\" command failed" },
        { { "--outputPath=device.wav" }, "it is not a regular file" },
        { { "--load=0", "--export=0", "--exportPath=fifo-out.wav" }, "it is not a regular file" },
        { { "--load=0", "--export=0", "--exportPath=device.wav" }, "it is not a regular file" },
        { { "--measurementsPath=device.wav" }, "it is not a regular file" },
        { { "--load=0", "--export=0", "--exportPath=nowhere/x.wav" }, "does not exist" },
        { { "--load=0", "--export=0" }, "The \"export\" command needs --exportPath." },
        { { "--load=0", "--export=0,20", "--exportPath=fresh.wav" }, "after the end of the input" },
        { { "--measurementsPath=nowhere/m.csv" }, "does not exist" },
        { { "--targetLoudnessV2=inf" }, "is not a finite decimal number" },
        { { "--targetLoudnessV2=1e308" }, "is not a finite decimal number" },
        { { "--targetLoudnessV2=abc" }, "is not a finite decimal number" },
        { { "--targetLoudnessV2=,,," }, "too many parts" },
        { { digits }, "is not a finite decimal number" },
        { { "--targetLoudnessV2=-20,soon" }, "is not a time" },
        { { "--targetLoudnessV2=-200" }, "outside the parameter's range" },
        { { "--loop=0" }, "the loop count is a whole number from 1 to 1000" },
        { { "--loop=-2" }, "the loop count is a whole number from 1 to 1000" },
        { { "--loop=99999999999" }, "the loop count is a whole number from 1 to 1000" },
        { { "--loop=2,1" }, "--loop takes effect only at time 0" },
        { { "--startPlayback=1e12,0" }, "the playback position is a whole number" },
        { { "--sampleRate=1e30,0" }, "the rate lies outside 16 to 2822400 Hz" },
        { { "--backgroundFrameCount=12x" }, "the frame count is a whole number" },
        { { "--sidechainPath=in.wav" }, "no sidechain input" },
        { { "--capturePreset=No Such Preset" }, "Capture preset not found: No Such Preset" },
        { { "--targetLoudnes=-20" }, "Unknown capture option: --targetLoudnes=-20" },
        { { "--outputPath=", "--measurementsPath=" }, "The capture run writes nothing" },
    };
    // All cases run in the same folder, so the files are checked after each one; otherwise damage
    // done by one case would be blamed on a later one.
    for (const auto& c : cases)
    {
        juce::StringArray arguments { "--capture", "--novideo" };
        for (const char* option : { "--inputPath=in.wav", "--outputPath=existing.wav", "--measurementsPath=existing.csv" })
        {
            // The name keeps its "=", so "--inputPath=" matches that option alone and no longer
            // name that begins the same way.
            const juce::String name = juce::String (option).upToFirstOccurrenceOf ("=", true, false);
            bool replaced = false;
            for (const auto& a : c.arguments)
                replaced = replaced || a.startsWith (name);
            // A default is left out as soon as the case names its option. { "--outputPath=",
            // "--measurementsPath=" } therefore leaves just --inputPath=in.wav, a run with nothing
            // to write.
            if (! replaced)
                arguments.add (option);
        }
        // Drops the bare "--option=" entries, which have done their work by suppressing a default.
        for (const auto& a : c.arguments)
            if (! a.endsWith ("="))
                arguments.add (a);
        const auto result = runProgram (folder, arguments, 60000);
        // Cut to 80 characters because one case carries an argument of 100000 digits.
        const auto what = c.arguments.joinIntoString (" ").substring (0, 80);
        EXPECT_EQ (result.exitCode, 1) << what << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << what << ": " << result.output.substring (0, 400);
        // Compared inside EXPECT_TRUE so that a failure does not print the whole contents as
        // hexadecimal text, as EXPECT_EQ would.
        EXPECT_TRUE (before[0] == contentsOf (folder.getChildFile ("existing.wav"))) << what;
        EXPECT_TRUE (before[1] == contentsOf (folder.getChildFile ("existing.csv"))) << what;
        // One case names in.wav as its output too, so the input itself is at stake here.
        EXPECT_TRUE (before[2] == contentsOf (input)) << what;
        // fresh.wav is the export path of the case whose export time, 20, lies past the 3 s input.
        // It must not appear there, nor in any other case.
        EXPECT_FALSE (folder.getChildFile ("fresh.wav").exists()) << what;
        EXPECT_TRUE (isFifo (folder.getChildFile ("fifo-out.wav"))) << what;
        EXPECT_TRUE (folder.getChildFile ("adir.wav").isDirectory()) << what;
        EXPECT_TRUE (isCharacterDevice (folder.getChildFile ("device.wav"))) << what;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            EXPECT_FALSE (f.getFileName().contains ("_temp")) << what << ": " << f.getFileName();
    }

    // The command comes due at 1 s of a 3 s input, yet the output is expected at its full 144000
    // samples.
    const auto stopped = runProgram (folder, { "--capture", "--novideo", "--inputPath=in.wav", "--outputPath=stopped.wav", "--terminate=0,1" });
    EXPECT_EQ (stopped.exitCode, 0) << stopped.output;
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("stopped.wav")).getNumSamples(), 3 * 48000);
}

// A path whose bytes are not UTF-8 would be read or written under another name: the program
// refuses the argument and writes nothing.
TEST_F (CaptureTest, AnArgumentThatIsNotUtf8IsRefused)
{
    writeProgramme ("in.wav", 1);
    // Kept as plain bytes and started without runProgram(), whose juce::StringArray holds text.
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The dot after \xfe ends the escape; a
    // hexadecimal digit there would be taken into it.
    std::vector<std::string> arguments { ZARNIT_STANDALONE_PROGRAM, "--capture", "--novideo", "--inputPath=in.wav",
                                         "--outputPath=out\xff\xfe.wav" };
    std::vector<char*> argv;
    // The pointers lead into the strings of the vector above, which must therefore stay unchanged
    // until the child has been started.
    for (auto& a : arguments)
        argv.push_back (a.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back (nullptr);
    const auto output = folder.getChildFile ("program.out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Redirects the error stream alone, so the refusal has to be printed there to be found below.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child inherits the working directory, so the test changes its own for the moment of the
    // start. It is restored before the first ASSERT, which could otherwise leave the test early
    // and the later tests in the wrong folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.setAsCurrentWorkingDirectory();
    pid_t child = -1;
    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    previous.setAsCurrentWorkingDirectory();
    posix_spawn_file_actions_destroy (&actions);
    ASSERT_EQ (spawned, 0);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    // The exit code has a meaning only after a normal exit; a child ended by a signal fails here.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_TRUE (output.loadFileAsString().contains ("not valid UTF-8")) << output.loadFileAsString();
    // The doubled backslashes stand for single ones in the output: the program must print the bad
    // bytes as readable escapes, not as raw bytes.
    EXPECT_TRUE (output.loadFileAsString().contains ("--outputPath=out\\xff\\xfe.wav")) << output.loadFileAsString();
    // The log lies in the same folder, so it is removed before the files are counted.
    output.deleteFile();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "only the input";
}

// WAV files laid out unlike the plain one (an empty chunk before the samples, an odd-sized chunk
// without its pad byte, RF64 sizes) render byte for byte as their plain twin does.
TEST_F (CaptureTest, OddButValidWavFilesRenderLikeTheirPlainTwin)
{
    const auto samples = pcm16 (makeProgrammeBuffer (2, 4 * 48000, 48000.0, 13, -20.0));
    const auto format = WavBytes::format (1, 2, 16, 4, 48000);
    // All twins carry the same format and samples, and only the layout around them differs. The
    // plain one must come first, as its render is the reference. In odd-chunk.wav the 3-byte chunk
    // has no pad byte, so a reader that skips one regardless would start a byte late and miss the
    // data chunk. The RF64 file is also given its frame count: 768000 bytes / 4 = 192000.
    const struct
    {
        const char* name;
        std::string bytes;
    } twins[] = {
        { "plain.wav", WavBytes::plain (format, samples) },
        { "empty-chunk.wav", WavBytes::riff (WavBytes().chunk ("fmt ", format).chunk ("junk", "").chunk ("data", samples).data) },
        { "odd-chunk.wav", WavBytes::riff (WavBytes().chunk ("fmt ", format).chunk ("abcd", "xyz", false).chunk ("data", samples).data) },
        { "rf64.wav", WavBytes::rf64 ("RF64", WavBytes().chunk ("fmt ", format).data, samples, samples.size() / 4) },
    };
    juce::String plain;
    for (const auto& twin : twins)
    {
        const auto in = folder.getChildFile (twin.name);
        ASSERT_TRUE (in.replaceWithData (twin.bytes.data(), twin.bytes.size()));
        const auto out = folder.getChildFile (juce::String ("out-") + twin.name);
        ASSERT_EQ (capture ({ "--inputPath=" + in.getFullPathName(), "--outputPath=" + out.getFullPathName() }), 0) << twin.name;
        const auto rendered = contentsOf (out);
        // Takes the first render as the reference for the rest.
        if (plain.isEmpty())
            plain = rendered;
        EXPECT_TRUE (rendered == plain) << twin.name;
    }
    // The comparison alone would also accept renders that are all equally wrong in length, so the
    // plain one is checked against the 4 s of input.
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("out-plain.wav")).getNumSamples(), 4 * 48000);
}

// The real program records one video per view under its display: HEVC at 60 frames per second
// with every frame the run sent, named after the capture in the folder ZARNIT_TEMP_RUN names.
TEST_F (CaptureTest, VideoCaptureWritesOneFilePerView)
{
    writeProgramme ("in.wav", 1);
    // A folder of its own, so that the count at the end sees nothing but what the video capture
    // wrote.
    const auto videos = folder.getChildFile ("videos");
    ASSERT_TRUE (videos.createDirectory());
    const ScopedEnvironment run ("ZARNIT_TEMP_RUN", videos.getFullPathName().toStdString());
    // Every frame waits for its encoder: on a busy machine that takes a while.
    const auto result = runProgram (folder, { "--captureName=demo", "--normal", "--720p", "--inputPath=in.wav",
                                              "--outputPath=out.wav" }, 900000);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("out.wav")).getNumSamples(), 48000);
    for (const char* suffix : { "", "-720p" })
    {
        const auto video = videos.getChildFile ("tmp.demo" + juce::String (suffix) + ".mkv");
        // The program prints the number of frames sent after each video's path. A missing line
        // gives 0 and fails the next check.
        const auto sent = result.output.fromFirstOccurrenceOf (video.getFullPathName() + ": ", false, false).getIntValue();
        // One second of input at 60 frames per second needs at least 60 frames.
        EXPECT_GE (sent, 60) << result.output;
        // Codec, frame rate and frame count in one string. The count must equal the number
        // reported as sent, so a frame lost on the way to the file shows up.
        EXPECT_EQ (probeVideo (video), "hevc,60/1," + juce::String (sent)) << video.getFullPathName();
    }
    // One video per view and no leftover beside them.
    EXPECT_EQ (videos.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// The encoder of a video capture holds its standard streams and nothing else of the run (not the
// output file being written, not the display's or the program's own sockets); its input is the
// pipe that carries the frames.
TEST_F (CaptureTest, TheEncoderHoldsOnlyItsStandardStreams)
{
    writeProgramme ("in.wav", 1);
    // Must exist before the run starts, so that the program finds it under the encoder's name; its
    // records are read after the run has ended.
    const DescriptorRecordingProgram encoder ("ffmpeg");
    const auto result = runProgram (folder, { "--captureName=demo", "--inputPath=in.wav", "--outputPath=out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto runs = encoder.getRuns();
    // With no view options one encoder is expected, and the checks below rely on its record being
    // there.
    ASSERT_EQ (runs.size(), 1u) << result.output;
    juce::StringArray numbers;
    // A record line reads "0 -> pipe:...", so the text before the first space is the descriptor's
    // number.
    for (const auto& line : runs[0])
        numbers.add (line.upToFirstOccurrenceOf (" ", false, false));
    // An inherited descriptor 7, for example, would make this "0,1,2,7"; the full record in the
    // message then tells what it was.
    EXPECT_EQ (numbers.joinIntoString (","), "0,1,2") << runs[0].joinIntoString ("\n");
    EXPECT_TRUE (runs[0][0].startsWith ("0 -> pipe:")) << runs[0][0];
}

// "--novideo --screenshot" puts the window on the desktop for the one frame the screenshot needs
// and writes it as agents/Corvalen.png.
TEST_F (CaptureTest, AScreenshotWithoutVideo)
{
    writeProgramme ("in.wav", 1);
    const auto result = runProgram (folder, { "--capture", "--novideo", "--screenshot", "--inputPath=in.wav",
                                              "--outputPath=out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The program writes the path relative to its working directory. A missing or undecodable file
    // gives an invalid image, which the next check catches.
    const auto shot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("agents/Corvalen.png"));
    ASSERT_TRUE (shot.isValid()) << result.output;
    // Lower bounds, not the exact size: they rule out an empty or collapsed window without fixing
    // its layout.
    EXPECT_GE (shot.getWidth(), 640);
    EXPECT_GE (shot.getHeight(), 360);
    EXPECT_EQ (folder.getChildFile ("agents").getNumberOfChildFiles (juce::File::findFiles), 1);
}

// Whatever keeps a video or a view from being complete ends the run with a message and exit
// code 1, without hanging; a bad name or video folder before any frame (no file appears).
TEST_F (CaptureTest, VideoAndViewFailuresExitWithOne)
{
    writeProgramme ("in.wav", 1);
    const auto tools = folder.getChildFile ("tools");
    ASSERT_TRUE (tools.createDirectory());
    const auto early = tools.getChildFile ("ffmpeg");
    // An encoder that exits with 3 without reading a frame. The line ending is given because JUCE
    // writes "\r\n" by default, and the system would then look for an interpreter named
    // "/bin/sh\r".
    early.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
    // Without the execute right the search through PATH would not start it.
    early.setExecutePermission (true);
    folder.getChildFile ("afile").replaceWithText ("not a folder");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const std::string path = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";

    const struct
    {
        juce::StringArray arguments;
        // The search path decides which encoder the program finds: the usual one, none at all, or
        // the script above. The video folder is given just where a case needs a bad one.
        std::optional<std::string> path, videoFolder;
        const char* message;
        // False where the run is refused before any frame. True where the failure comes later: the
        // render must then be complete although the exit code is 1.
        bool outputWritten;
    } cases[] = {
        { { "--captureName=a b" }, path, std::nullopt, "--captureName may hold only", false },
        { { "--capture" }, path, std::nullopt, "needs --captureName=<name>", false },
        { { "--captureName=demo" }, path, folder.getChildFile ("afile").getFullPathName().toStdString(),
          "ZARNIT_TEMP_RUN does not name a folder", false },
        { { "--captureName=demo" }, std::string ("/nonexistent"), std::nullopt, "The video encoder did not start", true },
        { { "--captureName=demo" }, tools.getFullPathName().toStdString(), std::nullopt,
          "stopped reading frames (exit code 3)", true },
        { { "--capture", "--novideo", "--captureView=leveling.sidechain,0.5" }, path, std::nullopt,
          "Capture view is unavailable: leveling.sidechain", true },
        { { "--capture", "--novideo", "--captureView=about,0.5" }, path, std::nullopt, "Unknown capture view: about", true },
    };
    for (const auto& c : cases)
    {
        // An earlier case may have left a render, which would make the existence check below pass
        // or fail for the wrong reason.
        folder.getChildFile ("out.wav").deleteFile();
        auto arguments = c.arguments;
        arguments.addArray ({ "--inputPath=in.wav", "--outputPath=out.wav" });
        // Declared outside the block so that the environment is restored as soon as the child has
        // ended, before the files are examined.
        ProgramResult result;
        {
            const ScopedEnvironment searchPath ("PATH", c.path);
            const ScopedEnvironment videos ("ZARNIT_TEMP_RUN", c.videoFolder);
            result = runProgram (folder, arguments);
        }
        const auto what = c.arguments.joinIntoString (" ");
        EXPECT_EQ (result.exitCode, 1) << what << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << what << ": " << result.output;
        EXPECT_EQ (folder.getChildFile ("out.wav").existsAsFile(), c.outputWritten) << what;
        if (c.outputWritten)
        {
            // The whole second of audio, so a failing video or view does not cut the render short.
            EXPECT_EQ (readTestAudioFile (folder.getChildFile ("out.wav")).getNumSamples(), 48000) << what;
        }
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.mkv").size(), 0) << what;
    }
}

// Without an optimisation every block past the engine's latency writes one row of six columns;
// after "optimize" and "export" the file holds the optimisation time line instead, its meter
// columns zero.
TEST_F (CaptureTest, MeasurementsFollowTheBlocksOrTheTimeline)
{
    const auto input = writeProgramme ("in.wav", 4);
    {
        // Built here and not through capture(), because the block size and latency are read from
        // the run's engine once it has finished.
        LoudnessCapture run ({ "--capture", "--novideo", "--inputPath=" + input.getFullPathName(),
                               "--outputPath=" + at ("out.wav"), "--measurementsPath=" + at ("blocks.csv") });
        ASSERT_EQ (run.run(), 0);
        auto& engine = run.getLoudness();
        const int block = engine.getBlocksize(), latency = engine.getProcessingLatencySamples();
        // The input plus the latency, rounded up to whole blocks. With a block of 2048 and a
        // latency of 4096, 192000 + 4096 = 196096 becomes 96 blocks or 196608 samples; less the
        // latency that leaves 192512, which makes 94 rows.
        const int padded = (4 * 48000 + latency + block - 1) / block * block;
        const auto lines = readLines (folder.getChildFile ("blocks.csv"));
        ASSERT_EQ (lines.size(), (padded - latency + block - 1) / block);
        double loudestOutput = 0.0;
        for (int row = 0; row < lines.size(); ++row)
        {
            juce::StringArray columns;
            columns.addTokens (lines[row], ",", "");
            ASSERT_EQ (columns.size(), 6) << lines[row];
            EXPECT_EQ (columns[0].getIntValue(), row);
            // The maximum is kept, not each row judged, because the programme begins with a second
            // of near silence whose rows may be close to zero.
            loudestOutput = std::max (loudestOutput, columns[5].getDoubleValue());
        }
        // The output meter's column follows the programme (about -20 LUFS: a factor near 0.1).
        EXPECT_GT (loudestOutput, 0.03);
        // As linear factors, 0.03 is about -30 dB and 1.0 is 0 dB, so a column that stays at zero
        // or holds plain decibel figures falls outside.
        EXPECT_LT (loudestOutput, 1.0);
    }
    {
        // The same input once more with the three commands. The measurements get a new name, so
        // rows of the first run cannot be mistaken for the time line's.
        LoudnessCapture run ({ "--capture", "--novideo", "--inputPath=" + input.getFullPathName(),
                               "--outputPath=" + at ("out.wav"), "--measurementsPath=" + at ("timeline.csv"),
                               "--load=0", "--optimize=0", "--export=0", "--exportPath=" + at ("levelled.wav") });
        ASSERT_EQ (run.run(), 0);
        const auto lines = readLines (folder.getChildFile ("timeline.csv"));
        // The time line is still held by the run's engine, and the file must have one row for each
        // of its blocks.
        ASSERT_EQ (lines.size(), run.getLoudness().timeline.getBlockCount());
        // With no rows the loop below would check nothing and the test would pass.
        ASSERT_GT (lines.size(), 0);
        for (int row = 0; row < lines.size(); ++row)
        {
            // The comma belongs to the check: without it row 1 would also accept a line that
            // begins with 10.
            EXPECT_TRUE (lines[row].startsWith (juce::String (row) + ",")) << lines[row];
            EXPECT_TRUE (lines[row].endsWith (",0.000000,0.000000")) << lines[row];
        }
    }
}

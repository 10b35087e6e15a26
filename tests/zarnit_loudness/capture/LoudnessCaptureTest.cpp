#include "zarnit_loudness/capture/LoudnessCapture.h"

#include "support/JuceMessageThread.h"
#include "support/ProgramRunner.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"
#include "support/VideoProbe.h"

#include <gtest/gtest.h>


namespace
{
    constexpr int clickAt = 30000;

    // Runs the built standalone program in a folder.
    ProgramResult runProgram (const juce::File& folder, const juce::StringArray& arguments, int timeoutMs = 120000)
    {
        auto argv = arguments;
        argv.insert (0, ZARNIT_STANDALONE_PROGRAM);
        return runProgramToEnd (argv, folder, timeoutMs);
    }

    juce::StringArray readLines (const juce::File& file)
    {
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString().trimEnd());
        return lines;
    }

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
            buffer.clear (0, 48000);
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, clickAt, 0.5f);
            const auto path = folder.getChildFile (name);
            EXPECT_TRUE (writeTestAudioFile (path, buffer, 48000.0, TestAudioFormat::wav, 16));
            return path;
        }

        // An in-process run with the given arguments; the exit code.
        int capture (juce::StringArray arguments)
        {
            arguments.insert (0, "--capture");
            arguments.insert (1, "--novideo");
            LoudnessCapture run (arguments);
            return run.run();
        }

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
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("out.wav") }), 0);
    double rate = 0.0;
    int bits = 0;
    bool floating = false;
    const auto output = readTestAudioFile (folder.getChildFile ("out.wav"), &rate, &bits, &floating);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 32);
    EXPECT_TRUE (floating);
    EXPECT_EQ (output.getNumChannels(), 2);
    EXPECT_EQ (output.getNumSamples(), 12 * 48000);
    EXPECT_EQ (largestSampleAt (output), clickAt);

    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("looped.wav"), "--loop=3" }), 0);
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("looped.wav")).getNumSamples(), 3 * 12 * 48000);
}

// A parameter value on the command line reaches the processor: a target 10 LU lower renders at
// least 6 LU quieter.
TEST_F (CaptureTest, AutomationReachesTheProcessor)
{
    const auto input = writeProgramme ("in.wav");
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("default.wav") }), 0);
    ASSERT_EQ (capture ({ "--inputPath=" + input.getFullPathName(), "--outputPath=" + at ("quiet.wav"), "--targetLoudnessV2=-26" }), 0);
    const auto normal = measureWithEbur128 (readTestAudioFile (folder.getChildFile ("default.wav")), 48000.0);
    const auto quiet = measureWithEbur128 (readTestAudioFile (folder.getChildFile ("quiet.wav")), 48000.0);
    EXPECT_LE (quiet.integrated, normal.integrated - 6.0) << normal.integrated << " vs " << quiet.integrated;
}

// Views and zoom switch the run's editor while the blocks render; the run ends normally.
TEST_F (CaptureTest, ViewsAndZoomRunOnTheEditor)
{
    const auto input = writeProgramme ("in.wav", 2);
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
    const auto result = runProgram (folder, { "--capture", "--novideo", "--inputPath=talk.wav", "--load=0", "--optimize=0",
                                              "--export=0", "--exportPath=talk-levelled.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto exported = measureWithEbur128 (readTestAudioFile (folder.getChildFile ("talk-levelled.wav")), 48000.0);
    EXPECT_NEAR (exported.integrated, -16.0, 2.0);
    const auto line = result.output.fromFirstOccurrenceOf ("talk-levelled.wav: integrated ", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << result.output;
    EXPECT_NEAR (line.getDoubleValue(), exported.integrated, 0.1) << result.output;
}

// Every failure exits with 1 and says why (on standard error); an existing output, and an input given as output,
// stay byte for byte as they were. "terminate" is no failure.
TEST_F (CaptureTest, FailuresExitWithOneAndKeepFiles)
{
    const auto input = writeProgramme ("in.wav", 3);
    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("an earlier render");
    folder.getChildFile ("text.wav").replaceWithText ("not audio");
    juce::MemoryBlock inputBytes;
    input.loadFileAsData (inputBytes);
    {
        juce::AudioBuffer<float> wide (33, 4800);
        wide.clear();
        writeTestAudioFile (folder.getChildFile ("wide.wav"), wide, 48000.0, TestAudioFormat::wav, 16);
    }

    const struct
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        { { "--inputPath=missing.wav", "--outputPath=existing.wav" }, 1, "Cannot read the audio file" },
        { { "--inputPath=text.wav", "--outputPath=existing.wav" }, 1, "Cannot read the audio file" },
        { { "--inputPath=in.wav", "--outputPath=nowhere/out.wav" }, 1, "Cannot write the output file" },
        { { "--inputPath=wide.wav", "--outputPath=existing.wav", "--load=0" }, 1, "The \"load\" command failed: Unsupported channel count" },
        { { "--inputPath=in.wav", "--outputPath=in.wav", "--optimize=0" }, 1, "The \"optimize\" command failed" },
        { { "--inputPath=in.wav", "--load=0", "--export=0", "--exportPath=nowhere/x.wav" }, 1, "The \"export\" command failed: Failed to open file for writing" },
        { { "--inputPath=in.wav", "--outputPath=existing.wav", "--load=0", "--export=0" }, 1, "The \"export\" command needs --exportPath." },
        { { "--inputPath=in.wav", "--sidechainPath=in.wav", "--outputPath=existing.wav" }, 1, "no sidechain input" },
        { { "--inputPath=in.wav", "--outputPath=existing.wav", "--capturePreset=No Such Preset" }, 1, "Capture preset not found: No Such Preset" },
        { { "--inputPath=in.wav", "--outputPath=existing.wav", "--targetLoudnes=-20" }, 1, "Unknown capture option: --targetLoudnes=-20" },
        { { "--inputPath=in.wav" }, 1, "The capture run writes nothing" },
        { { "--inputPath=in.wav", "--outputPath=stopped.wav", "--terminate=0,1" }, 0, "" },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert (0, "--capture");
        arguments.insert (1, "--novideo");
        const auto result = runProgram (folder, arguments);
        const auto what = c.arguments.joinIntoString (" ");
        EXPECT_EQ (result.exitCode, c.exitCode) << what << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << what << ": " << result.output;
        EXPECT_EQ (existing.loadFileAsString(), "an earlier render") << what;
        juce::MemoryBlock now;
        input.loadFileAsData (now);
        EXPECT_EQ (now, inputBytes) << what;
    }
    EXPECT_EQ (readTestAudioFile (folder.getChildFile ("stopped.wav")).getNumSamples(), 3 * 48000);
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        EXPECT_FALSE (f.getFileName().contains ("_temp")) << f.getFileName();
}

// The real program records one video per view under its display: HEVC at 60 frames per second
// with every frame the run sent, named after the capture in the folder ZARNIT_TEMP_RUN names.
TEST_F (CaptureTest, VideoCaptureWritesOneFilePerView)
{
    writeProgramme ("in.wav", 1);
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
        const auto sent = result.output.fromFirstOccurrenceOf (video.getFullPathName() + ": ", false, false).getIntValue();
        EXPECT_GE (sent, 60) << result.output;
        EXPECT_EQ (probeVideo (video), "hevc,60/1," + juce::String (sent)) << video.getFullPathName();
    }
    EXPECT_EQ (videos.getNumberOfChildFiles (juce::File::findFiles), 2);
}

// "--novideo --screenshot" puts the window on the desktop for the one frame the screenshot needs
// and writes it as agents/Corvalen.png.
TEST_F (CaptureTest, AScreenshotWithoutVideo)
{
    writeProgramme ("in.wav", 1);
    const auto result = runProgram (folder, { "--capture", "--novideo", "--screenshot", "--inputPath=in.wav",
                                              "--outputPath=out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto shot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("agents/Corvalen.png"));
    ASSERT_TRUE (shot.isValid()) << result.output;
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
    early.replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
    early.setExecutePermission (true);
    folder.getChildFile ("afile").replaceWithText ("not a folder");
    const std::string path = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";

    const struct
    {
        juce::StringArray arguments;
        std::optional<std::string> path, videoFolder;
        const char* message;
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
        folder.getChildFile ("out.wav").deleteFile();
        auto arguments = c.arguments;
        arguments.addArray ({ "--inputPath=in.wav", "--outputPath=out.wav" });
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
        LoudnessCapture run ({ "--capture", "--novideo", "--inputPath=" + input.getFullPathName(),
                               "--outputPath=" + at ("out.wav"), "--measurementsPath=" + at ("blocks.csv") });
        ASSERT_EQ (run.run(), 0);
        auto& engine = run.getLoudness();
        const int block = engine.getBlocksize(), latency = engine.getProcessingLatencySamples();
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
            loudestOutput = std::max (loudestOutput, columns[5].getDoubleValue());
        }
        // The output meter's column follows the programme (about -20 LUFS: a factor near 0.1).
        EXPECT_GT (loudestOutput, 0.03);
        EXPECT_LT (loudestOutput, 1.0);
    }
    {
        LoudnessCapture run ({ "--capture", "--novideo", "--inputPath=" + input.getFullPathName(),
                               "--outputPath=" + at ("out.wav"), "--measurementsPath=" + at ("timeline.csv"),
                               "--load=0", "--optimize=0", "--export=0", "--exportPath=" + at ("levelled.wav") });
        ASSERT_EQ (run.run(), 0);
        const auto lines = readLines (folder.getChildFile ("timeline.csv"));
        ASSERT_EQ (lines.size(), run.getLoudness().timeline.getBlockCount());
        ASSERT_GT (lines.size(), 0);
        for (int row = 0; row < lines.size(); ++row)
        {
            EXPECT_TRUE (lines[row].startsWith (juce::String (row) + ",")) << lines[row];
            EXPECT_TRUE (lines[row].endsWith (",0.000000,0.000000")) << lines[row];
        }
    }
}

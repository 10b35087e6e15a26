#include "zarnit_common/capture/CaptureVideoWriter.h"

#include "support/VideoProbe.h"

#include <gtest/gtest.h>

namespace
{
    // A program standing in for the encoder: a shell script in a folder of its own.
    juce::String writeStandIn (const juce::File& folder, const juce::String& name, const juce::String& body)
    {
        const auto script = folder.getChildFile (name);
        script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        script.setExecutePermission (true);
        return script.getFullPathName();
    }

    juce::Image solidFrame (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    class CaptureVideoWriterTest : public ::testing::Test
    {
    protected:
        juce::TemporaryFile folderName;
        juce::File folder = folderName.getFile();

        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }
    };
}

// Rows are read top first and each pixel gives its red, green and blue bytes, whatever the
// picture's pixel format.
TEST (CaptureVideoFrames, ConvertToRgb24KeepsRowsAndChannels)
{
    const juce::Colour colours[2][3] = { { juce::Colour (10, 20, 30), juce::Colour (40, 50, 60), juce::Colour (70, 80, 90) },
                                         { juce::Colour (255, 0, 1), juce::Colour (2, 255, 3), juce::Colour (4, 5, 255) } };
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        juce::Image image (format, 3, 2, true, juce::SoftwareImageType());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                image.setPixelAt (x, y, colours[y][x]);
        std::vector<uint8_t> rgb;
        CaptureVideoWriter::convertToRgb24 (image, rgb);
        ASSERT_EQ (rgb.size(), 18u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
            {
                const auto* p = rgb.data() + (y * 3 + x) * 3;
                EXPECT_EQ (juce::Colour (p[0], p[1], p[2]), colours[y][x]) << format << " " << x << "," << y;
            }
    }
}

// The encoder gets its settings and the output path as separate arguments: a path with blanks,
// quotes and shell characters reaches it unchanged; the frames arrive whole.
TEST_F (CaptureVideoWriterTest, FramesAndPathReachTheEncoderVerbatim)
{
    const auto odd = folder.getChildFile ("it's \"a\" $(touch x); folder");
    ASSERT_TRUE (odd.createDirectory());
    CaptureEncoderSettings encoder;
    encoder.program = writeStandIn (folder, "recorder", "cd \"$(dirname \"$0\")\"; printf '%s\\n' \"$@\" > arguments; cat > frames");
    CaptureVideoWriter writer (odd, "demo", "-720p", encoder);
    const auto frame = solidFrame (8, 4, juce::Colours::red);
    writer.writeFrame (&frame);
    writer.writeFrame (&frame);
    ASSERT_TRUE (writer.finish().wasOk()) << writer.getFailure();
    EXPECT_EQ (writer.getFramesWritten(), 2);

    juce::StringArray arguments;
    arguments.addLines (folder.getChildFile ("arguments").loadFileAsString().trimEnd());
    auto expected = writer.getCommandLine (8, 4);
    expected.remove (0);
    EXPECT_EQ (arguments, expected);
    EXPECT_EQ (arguments[arguments.size() - 1], odd.getChildFile ("tmp.demo-720p.mkv").getFullPathName());
    EXPECT_TRUE (arguments.contains ("8x4"));
    EXPECT_EQ (folder.getChildFile ("frames").getSize(), 2 * 8 * 4 * 3);
    EXPECT_FALSE (folder.getChildFile ("x").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
}

// The real encoder: a lossless HEVC file at 60 frames per second with every frame sent.
TEST_F (CaptureVideoWriterTest, FfmpegWritesHevcAtSixtyFramesPerSecond)
{
    CaptureVideoWriter writer (folder, "probe", {});
    for (int k = 0; k < 12; ++k)
    {
        const auto frame = solidFrame (64, 48, juce::Colour::fromHSV ((float) k / 12.0f, 0.8f, 0.9f, 1.0f));
        writer.writeFrame (&frame);
    }
    ASSERT_TRUE (writer.finish().wasOk()) << writer.getFailure();
    EXPECT_EQ (probeVideo (folder.getChildFile ("tmp.probe.mkv")), "hevc,60/1,12");
}

// An encoder that cannot finish the video ends the writer with a message, never a hang: missing,
// gone before the first frame, stalled on its input, never ending, or failing at the end.
TEST_F (CaptureVideoWriterTest, AnEncoderThatFailsEndsTheVideoWithAMessage)
{
    const struct
    {
        const char* name;
        const char* body; // empty: no such program
        const char* message;
        int framesWritten;
    } cases[] = {
        { "missing", "", "The video encoder did not start", 0 },
        { "gone", "exit 3", "stopped reading frames (exit code 3)", 0 },
        { "stalled", "exec sleep 30", "took no frame for", 0 },
        { "endless", "cat >/dev/null; exec sleep 30", "did not end within", 3 },
        { "failing", "cat >/dev/null; exit 2", "ended with exit code 2", 3 },
    };
    // Frames far larger than a pipe holds, so that a program that reads nothing blocks the write.
    const auto frame = solidFrame (640, 480, juce::Colours::green);
    for (const auto& c : cases)
    {
        CaptureEncoderSettings encoder;
        encoder.program = *c.body == 0 ? folder.getChildFile ("no-such-encoder").getFullPathName()
                                       : writeStandIn (folder, c.name, c.body);
        encoder.stallTimeoutMs = 300;
        encoder.finishTimeoutMs = 300;
        encoder.graceMs = 300;
        const auto started = juce::Time::getMillisecondCounter();
        {
            CaptureVideoWriter writer (folder, c.name, {}, encoder);
            for (int k = 0; k < 3; ++k)
            {
                writer.writeFrame (&frame);
                // A program that leaves at once may still take the first bytes: let it go first.
                if (k == 0)
                    juce::Thread::sleep (50);
            }
            const auto finished = writer.finish();
            EXPECT_TRUE (finished.failed()) << c.name;
            EXPECT_TRUE (finished.getErrorMessage().contains (c.message)) << c.name << ": " << finished.getErrorMessage();
            EXPECT_TRUE (finished.getErrorMessage().contains ("tmp." + juce::String (c.name) + ".mkv")) << c.name;
            EXPECT_EQ (writer.getFramesWritten(), c.framesWritten) << c.name;
        }
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u) << c.name;
    }
}

// Frames of another size than the first are left out; a writer that never got a frame finishes
// quietly.
TEST_F (CaptureVideoWriterTest, FramesKeepTheFirstSize)
{
    const auto program = writeStandIn (folder, "sink", "cat >/dev/null");
    CaptureEncoderSettings encoder;
    encoder.program = program;
    CaptureVideoWriter writer (folder, "sizes", {}, encoder);
    const auto first = solidFrame (16, 8, juce::Colours::blue), other = solidFrame (8, 16, juce::Colours::blue);
    writer.writeFrame (&first);
    writer.writeFrame (&other);
    writer.writeFrame (&first);
    EXPECT_TRUE (writer.finish().wasOk());
    EXPECT_EQ (writer.getFramesWritten(), 2);

    CaptureVideoWriter idle (folder, "idle", {}, encoder);
    EXPECT_TRUE (idle.finish().wasOk());
    EXPECT_FALSE (idle.isStarted());
}

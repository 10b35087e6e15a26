#pragma once

#include "zarnit_common/platform/PluginChildProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// How a capture video's encoder is started and how long it may take.
struct CaptureEncoderSettings
{
    juce::String program { "ffmpeg" }; // looked up on PATH
    int stallTimeoutMs = 30000;        // one frame write without any progress
    int finishTimeoutMs = 120000;      // for the encoder to end once its input is closed
    int graceMs = PluginChildProcess::defaultGraceMs;
};

// One capture view's video: an ffmpeg child process that reads raw RGB24 frames at 60 frames per
// second on its standard input and writes "tmp.<capture name><view suffix>.mkv" (HEVC) into the
// folder. The encoder starts with the first frame and keeps that frame's size.
//
// A video that cannot be complete says so once (getFailure) and takes no more frames: an
// encoder that cannot start, one that stops reading (it exited, or took nothing for the stall
// time), and one that exits with an error at the end. Message thread (the capture run).
class CaptureVideoWriter
{
public:
    CaptureVideoWriter (const juce::File& folder, const juce::String& captureName, const juce::String& viewSuffix,
                        CaptureEncoderSettings encoder = {});
    // Finishes the video (bounded, as finish).
    ~CaptureVideoWriter();

    CaptureVideoWriter (const CaptureVideoWriter&) = delete;
    CaptureVideoWriter& operator= (const CaptureVideoWriter&) = delete;

    // Starts the encoder for frames of width x height; false (with the failure) when it cannot.
    bool start (int width, int height);

    // Sends one frame; the first starts the encoder. A null image counts as 0 x 0. Frames of
    // another size than the first are dropped (the first such drop is reported on standard
    // error). Nothing after a failure.
    void writeFrame (const juce::Image* image);

    // Closes the encoder's input, waits up to the finish time-out for it to end, then ends it.
    // Fails when the video is not complete. A writer that never started finishes with success.
    juce::Result finish();

    juce::File getOutputFile() const;
    juce::StringArray getCommandLine (int width, int height) const;
    bool isStarted() const noexcept { return started; }
    bool hasFailed() const noexcept { return failure.isNotEmpty(); }
    const juce::String& getFailure() const noexcept { return failure; }
    int getFramesWritten() const noexcept { return framesWritten; }

    // The picture as rows of red, green and blue bytes, top row first (alpha dropped).
    static void convertToRgb24 (const juce::Image& image, std::vector<uint8_t>& rgb);

private:
    void fail (const juce::String& why);

    juce::File folder;
    juce::String captureName, viewSuffix;
    CaptureEncoderSettings encoder;
    PluginChildProcess process;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    bool started = false;
    bool finished = false;
    bool reportedSizeChange = false;
    int framesWritten = 0;
    juce::String failure;
};

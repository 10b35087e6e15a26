#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CaptureVideoWriter;
struct PluginCaptureOptions;

// The capture views: the editor window and four fixed video formats.
enum CaptureType : int
{
    CAPTURE_WINDOW = 0,
    CAPTURE_720P = 1,
    CAPTURE_LANDSCAPE = 2,
    CAPTURE_SQUARE = 3,
    CAPTURE_VERTICAL = 4,
    CAPTURE_TYPE_COUNT = 5
};

// A processor's capture record: filled by the capture run, advanced by the processor's block
// function and read by the editor's frame drawing. Empty (nothing enabled) unless a capture run
// fills it. Frames are paced by audio time: frame n is due once n / 60 s of audio went through.
// Every operation runs on the thread that processes the capture's blocks (the message thread of
// the capture run); the editor's render thread reads the switches only while that thread waits
// for a frame.
struct PluginCaptureState
{
    static constexpr int framesPerSecond = 60;

    PluginCaptureState();
    ~PluginCaptureState();

    uint32_t frameIndex = 0; // the next frame to capture
    int32_t totalFrames = 0; // frames of the whole run
    bool renderFrames = false;
    bool writeVideo = false;
    std::array<bool, CAPTURE_TYPE_COUNT> viewEnabled {};
    bool screenshot = false; // a screenshot is still pending
    std::string backgroundDir;
    int32_t backgroundFrameCount = 0;
    std::array<std::unique_ptr<CaptureVideoWriter>, CAPTURE_TYPE_COUNT> videoWriters;

    using SuffixFunction = std::function<juce::String (int view)>;
    // Has the editor draw one frame; false when none was drawn (no context, a time-out).
    using RenderFunction = std::function<bool()>;
    // The picture of a capture view after the last frame, or null.
    using ImageFunction = std::function<const juce::Image* (int view)>;

    void assignFrom (const PluginCaptureOptions& options);

    // Creates the missing writers of the enabled views, into the folder ZARNIT_TEMP_RUN names
    // (the working directory when it is unset). Does nothing once the capture failed.
    void startVideoCapture (const juce::String& captureName, const SuffixFunction& viewSuffix);

    // Renders and hands on every frame that is due by processedSamples: to the enabled views'
    // encoders while frames are rendered and video written, and the first one to the screenshot
    // while it is pending. A frame the editor does not render fails the capture, which then
    // renders nothing more.
    void captureFrames (double sampleRate, uint64_t processedSamples, const RenderFunction& render,
                        const ImageFunction& image);

    // Ends every encoder (each wait bounded). Fails when a video or the screenshot is not
    // complete, or a frame did not render.
    juce::Result finishVideoCapture();

    bool hasFailed() const noexcept { return failure.isNotEmpty(); }
    const juce::String& getFailure() const noexcept { return failure; }

    // The sample by which frame n is due: n x rate / 60, truncated, so that no rounding error
    // builds up over the frames.
    static uint64_t getFrameDueSample (uint32_t frame, double sampleRate) noexcept;

    // The folder of the video files from ZARNIT_TEMP_RUN (white space trimmed; a relative path is
    // taken from the working directory); fails when the variable names no existing folder.
    static juce::Result getVideoFolder (juce::File& folder);

    // Whether a capture name can be part of a file name: [A-Za-z0-9._-]+.
    static bool isValidCaptureName (const juce::String& name);

private:
    void fail (const juce::String& why);

    juce::String failure;
};

// The screenshot: "agents/Corvalen.png" under the working directory (the folder is created when
// missing). The PNG goes to a temporary file beside it that then replaces the old one, so a
// failed write leaves the previous screenshot as it was.
bool saveCaptureScreenshot (const juce::Image& image);
juce::File getCaptureScreenshotFile();

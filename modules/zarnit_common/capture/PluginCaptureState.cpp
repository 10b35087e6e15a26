/*
 * Paces a capture run's video frames and its screenshot by the audio processed so far. The options
 * are copied in first, then writers are created for the enabled views, captureFrames is called as
 * the sample count grows, and finishVideoCapture closes the writers and gives the verdict. The
 * first failure is kept in one string that the steps share, and once it is set no further frame is
 * rendered.
 */
#include "zarnit_common/capture/PluginCaptureState.h"

#include "zarnit_common/capture/CaptureVideoWriter.h"
#include "zarnit_common/capture/PluginCaptureOptions.h"

#include <cstdlib>
#include <iostream>

// Constructor and destructor are defined here because the unique_ptr members need the complete
// CaptureVideoWriter, which the header only declares.
PluginCaptureState::PluginCaptureState() = default;
PluginCaptureState::~PluginCaptureState() = default;

void PluginCaptureState::assignFrom (const PluginCaptureOptions& options)
{
    backgroundDir = options.backgroundDir;
    backgroundFrameCount = options.backgroundFrameCount;
    renderFrames = options.renderFrames;
    writeVideo = options.writeVideo;
    screenshot = options.screenshot;
    viewEnabled = options.viewEnabled;
}

void PluginCaptureState::fail (const juce::String& why)
{
    // The first reason stays, so later failures that follow from it cannot hide it.
    if (failure.isEmpty())
        failure = why;
}

uint64_t PluginCaptureState::getFrameDueSample (uint32_t frame, double sampleRate) noexcept
{
    // At 22050 Hz frame 1 is due at 367 (367.5 truncated) and frame 2 at exactly 735.
    return (uint64_t) ((double) frame * sampleRate / (double) framesPerSecond);
}

bool PluginCaptureState::isValidCaptureName (const juce::String& name)
{
    return name.isNotEmpty()
           && name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-");
}

juce::Result PluginCaptureState::getVideoFolder (juce::File& folder)
{
    const auto* value = std::getenv ("ZARNIT_TEMP_RUN");
    const auto text = juce::String::fromUTF8 (value != nullptr ? value : "").trim();
    folder = juce::File::getCurrentWorkingDirectory();
    if (text.isEmpty())
        return juce::Result::ok();
    folder = folder.getChildFile (text);
    if (! folder.isDirectory())
        return juce::Result::fail ("ZARNIT_TEMP_RUN does not name a folder: " + text);
    return juce::Result::ok();
}

void PluginCaptureState::startVideoCapture (const juce::String& captureName, const SuffixFunction& viewSuffix)
{
    if (! writeVideo || viewSuffix == nullptr || hasFailed())
        return;
    // Looking for a missing writer first means a call with nothing to create never fails over the
    // folder.
    bool missing = false;
    for (int view = 0; view < CAPTURE_TYPE_COUNT; ++view)
        missing = missing || (viewEnabled[(size_t) view] && videoWriters[(size_t) view] == nullptr);
    if (! missing)
        return;

    juce::File folder;
    if (const auto found = getVideoFolder (folder); found.failed())
    {
        fail (found.getErrorMessage());
        return;
    }
    for (int view = 0; view < CAPTURE_TYPE_COUNT; ++view)
        if (viewEnabled[(size_t) view] && videoWriters[(size_t) view] == nullptr)
            videoWriters[(size_t) view] = std::make_unique<CaptureVideoWriter> (folder, captureName, viewSuffix (view));
}

void PluginCaptureState::captureFrames (double sampleRate, uint64_t processedSamples, const RenderFunction& render,
                                        const ImageFunction& image)
{
    // Evaluated again before each frame, since a failure or the saved screenshot can end the need
    // for frames.
    const auto wanted = [this] { return (renderFrames || screenshot) && ! hasFailed(); };
    if (! wanted() || ! (sampleRate > 0.0) || render == nullptr || image == nullptr)
        return;

    // One call may catch up on several frames: at 48000 Hz with 2000 samples processed, frames 0,
    // 1 and 2 (due at 0, 800 and 1600) are rendered, and frame 3 waits for 2400.
    while (wanted() && processedSamples >= getFrameDueSample (frameIndex, sampleRate))
    {
        if (! render())
        {
            fail ("The editor rendered no capture frame " + juce::String (frameIndex) + " (no OpenGL picture in time).");
            // Leaves before the increment, so frameIndex counts rendered frames only, which
            // finishVideoCapture relies on.
            return;
        }
        // "--novideo" renders frames only for a pending screenshot: they never reach a video.
        const bool toVideo = renderFrames && writeVideo;
        for (int view = 0; view < CAPTURE_TYPE_COUNT && (toVideo || screenshot); ++view)
        {
            const auto* picture = viewEnabled[(size_t) view] ? image (view) : nullptr;
            // A view without a picture is skipped, and a pending screenshot then waits for the
            // next view or frame.
            if (picture == nullptr)
                continue;
            if (toVideo && videoWriters[(size_t) view] != nullptr)
            {
                auto& writer = *videoWriters[(size_t) view];
                writer.writeFrame (picture);
                if (writer.hasFailed())
                    fail (writer.getFailure());
            }
            if (screenshot)
            {
                // Cleared before saving, so the other views do not write it again and a failed
                // save is not retried.
                screenshot = false;
                if (! saveCaptureScreenshot (*picture))
                    fail ("Cannot write the screenshot " + getCaptureScreenshotFile().getFullPathName());
            }
        }
        ++frameIndex;
    }
}

juce::Result PluginCaptureState::finishVideoCapture()
{
    // Every writer is finished even after a failure.
    for (auto& writer : videoWriters)
        if (writer != nullptr)
            if (const auto finished = writer->finish(); finished.failed())
                fail (finished.getErrorMessage());
    // The block function renders only through an editor with a live OpenGL context.
    if (screenshot)
        fail ("No frame was rendered for the screenshot: the editor has no OpenGL picture.");
    else if (renderFrames && totalFrames > 0 && frameIndex == 0)
        fail ("No capture frame was rendered: the editor has no OpenGL picture.");
    return hasFailed() ? juce::Result::fail (failure) : juce::Result::ok();
}

juce::File getCaptureScreenshotFile()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("agents").getChildFile ("Corvalen.png");
}

bool saveCaptureScreenshot (const juce::Image& image)
{
    const auto file = getCaptureScreenshotFile();
    if (! image.isValid() || ! file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (file);
    {
        // This scope closes the stream before the temporary file replaces the target, as Windows
        // cannot move an open file.
        juce::FileOutputStream stream (temporary.getFile(), 16384);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return false;
        // Buffered bytes must reach the file before the status is read, or a late write error
        // would be missed.
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

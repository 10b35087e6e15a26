// Capture frames: the wait for one rendered frame, and the composition of the capture views
// from the read-back picture, on the message thread.
#include "LoudnessImages.h"
#include "zarnit_common/gui/PluginImageLoading.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/editor/LoudnessCaptureFade.h"
#include "zarnit_loudness/editor/LoudnessEditorColours.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <chrono>
#include <thread>

namespace
{
    // Width and height in pixels of each view's picture. Entry 0 is never read, because the loops
    // in composeCaptureViews start at view 1.
    constexpr int viewSizes[CAPTURE_TYPE_COUNT][2] = { { 0, 0 }, { 1280, 720 }, { 1920, 1080 }, { 1080, 1080 }, { 1080, 1920 } };
    // Where the focus centre lands within the window's height, as a fraction from the top. Values
    // below 0.5 lift the picture above the middle of the view.
    constexpr float verticalAnchor[CAPTURE_TYPE_COUNT] = { 0.5f, 0.5f, 0.48f, 0.46f, 0.40f };
}

// A handshake through two atomics: this side raises captureFrameRequested, the frame stores its
// result and clears the flag, and only result 1 counts as rendered.
LoudnessAudioProcessorEditor::FrameWait LoudnessAudioProcessorEditor::waitForRenderedFrame (int timeoutMs)
{
    if (! usesOpenGL || ! openGLContext.isAttached())
        return FrameWait::noFrame;

    // The result is reset before the request is raised. In the other order a fast frame could
    // answer first and have its result wiped.
    captureFrameResult = 0;
    captureFrameRequested = true;
    openGLContext.triggerRepaint();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    while (captureFrameRequested)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // Withdraws the request, so a later frame does not answer a caller that has already
            // left.
            captureFrameRequested = false;
            return FrameWait::timedOut;
        }
        // Dispatching in slices of 1 ms keeps timers and repaints running and brings control back
        // often enough to check the deadline.
        if (onMessageThread)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    if (captureFrameResult != 1)
        return FrameWait::noFrame;

    // The exchange consumes the picture, so one read-back is composed at most once.
    if (isCaptureMode() && readBackReady.exchange (false))
    {
        // The render thread holds the GL mutex while it reads back; composing needs components,
        // so it happens here, never under that mutex.
        if (onMessageThread)
        {
            composeCaptureViews();
        }
        else
        {
            // Another thread may touch components only under this lock. It waits for the message
            // thread, and the time-out above does not cover that wait.
            const juce::MessageManagerLock lock;
            composeCaptureViews();
        }
    }
    return FrameWait::rendered;
}

void LoudnessAudioProcessorEditor::setAutoPanZoom (bool on)
{
    if (! isCaptureMode())
        return;
    const auto& views = owner.getCaptureState().viewEnabled;
    for (int view = 0; view < CAPTURE_TYPE_COUNT; ++view)
        if (views[(size_t) view])
            captureAreas[(size_t) view].enabled = on;
}

void LoudnessAudioProcessorEditor::showTextBubble (const std::string& text)
{
    // Held across the whole loop, so a setText that calls lockRenderers would lock a non-recursive
    // mutex twice.
    const std::scoped_lock lock (rendererMutex);
    for (auto* renderer : renderers)
        renderer->setText (text);
}

void LoudnessAudioProcessorEditor::composeCaptureViews()
{
    auto& state = owner.getCaptureState();
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    // Where the editor sits in the window (frame and title bar), as the frame's geometry has it.
    juce::BorderSize<int> border;
    if (window != nullptr)
        border = window->getContentComponentBorder();

    auto& windowImage = frame.captureFrames[CAPTURE_WINDOW];
    if (! windowImage.isValid())
        return;
    const float r = (float) openGLContext.getRenderingScale();
    const int A = windowImage.getWidth(), B = windowImage.getHeight();

    // Each composition advances the areas by a fixed 1/60 s, however long the frame really took.
    // This must come before getFocus is read below.
    for (int view = 1; view < CAPTURE_TYPE_COUNT; ++view)
        if (state.viewEnabled[(size_t) view])
            captureAreas[(size_t) view].update (1.0 / 60.0, getLocalBounds().toFloat(), (float) A / (float) B);

    // The window with its title bar, then the picture read back below it.
    {
        windowImage.clear (windowImage.getBounds());
        juce::Graphics g (windowImage);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (window != nullptr)
        {
            g.addTransform (juce::AffineTransform::scale (r));
            window->paintEntireComponent (g, true);
        }
    }
    const juce::Image::BitmapData pixels (windowImage, juce::Image::BitmapData::readWrite);
    // Borders are in logical units, the image in physical pixels. The casts truncate: at scale 1.5
    // a border of 5 becomes 7.
    const int left = (int) ((float) border.getLeft() * r), top = (int) ((float) border.getTop() * r);
    // Clipped to the window image, since the pixel writes below need coordinates inside it. A
    // negative count simply skips the loop.
    const int columns = std::min (readBackWidth, A - left), rows = std::min (readBackHeight, B - top);
    for (int j = 0; j < rows; ++j)
    {
        // The read-back starts with the bottom row, so with 720 rows j = 0 reads row 719.
        const auto* source = readBackPixels.data() + (size_t) (readBackHeight - 1 - j) * (size_t) readBackWidth * 4;
        for (int i = 0; i < columns; ++i)
        {
            const auto* p = source + (size_t) i * 4;   // B, G, R, A
            // Alpha is forced to 255, so the frame's own alpha cannot make the picture
            // see-through.
            pixels.setPixelColour (left + i, top + j, juce::Colour (p[2], p[1], p[0], (juce::uint8) 255));
        }
    }
    // The component layer is not in the read-back (JUCE draws it after the frame): paint it over.
    {
        juce::Graphics g (windowImage);
        // The scale applies first, so left and top are added as physical pixels and match the copy
        // above.
        g.addTransform (juce::AffineTransform::scale (r).translated ((float) left, (float) top));
        if (content != nullptr)
            content->paintEntireComponent (g, true);
    }

    const bool backgroundFrames = state.backgroundFrameCount > 0;
    if (backgroundFrames)
    {
        // The numbered pictures repeat: with 300 of them, frame 299 uses 000300.png and frame 300
        // starts again at 000001.png.
        const auto name = juce::String::formatted ("%06d.png", (int) (state.frameIndex % (uint32_t) state.backgroundFrameCount) + 1);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (state.backgroundDir)).getChildFile (name);
        frame.captureBackgrounds[0] = juce::Image (juce::Image::ARGB, 2048, 2048, true);
        loadImageWithFallback (frame.captureBackgrounds[0], LoudnessImages::panel_jpg, (size_t) LoudnessImages::panel_jpgSize,
                               file.getFullPathName());
    }
    // With 600 frames in total, frame 210 and frame 510 both give 0.5. At 0 the views show only
    // their background.
    const float fade = backgroundFrames ? captureFadeWeight ((int) state.frameIndex, state.totalFrames) : 1.0f;
    const auto background = getEditorBackgroundColour (getLookAndFeelManager());

    for (int view = 1; view < CAPTURE_TYPE_COUNT; ++view)
    {
        auto& target = frame.captureFrames[(size_t) view];
        if (! state.viewEnabled[(size_t) view] || ! target.isValid())
            continue;
        const float Vw = (float) viewSizes[view][0], Vh = (float) viewSizes[view][1];
        auto region = captureAreas[(size_t) view].getFocus();
        // A focus under one physical pixel in either direction means the whole window, which also
        // keeps the divisions below away from zero. Otherwise the area moves from editor to window
        // coordinates.
        region = region.getWidth() * r < 1.0f || region.getHeight() * r < 1.0f
                   ? juce::Rectangle<float> (0.0f, 0.0f, (float) A / r, (float) B / r)
                   : region.translated ((float) border.getLeft(), (float) border.getTop());
        const float L = (float) (int) ((float) A / r), K = (float) (int) ((float) B / r);
        // The smaller ratio keeps the whole region visible: a 500 x 200 region in a 1000 x 600
        // window gives min (3, 2) = 2.
        const float s = std::min (K / region.getHeight(), L / region.getWidth());
        // Moves the focus centre to the origin, turns physical pixels into zoomed logical units,
        // then places it in the view. For a 1080 x 1080 view with K = 600 and anchor 0.46, the
        // centre lands at (540, 240 + 276 = 516).
        const auto placement = juce::AffineTransform::translation (-region.getCentreX() * r, -region.getCentreY() * r)
                                   .scaled (s / r)
                                   .translated (Vw / 2.0f, (Vh - K) / 2.0f + K * verticalAnchor[view]);

        juce::Graphics g (target);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        if (background.getAlpha() != 0)
            g.fillAll (background);
        // Slot 0 serves every view that has no background of its own.
        const auto& backdrop = frame.captureBackgrounds[(size_t) view].isValid() ? frame.captureBackgrounds[(size_t) view]
                                                                                 : frame.captureBackgrounds[0];
        if (backdrop.isValid())
            g.drawImageWithin (backdrop, 0, 0, (int) Vw, (int) Vh, juce::RectanglePlacement::fillDestination);
        if (fade > 0.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (fade));
            // Uses the same placement as the picture, so the shadow follows pan and zoom.
            const auto shadowArea = windowImage.getBounds().toFloat().transformedBy (placement);
            juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x33), 2, { 2, 2 })
                .drawForRectangle (g, shadowArea.toNearestInt());
            // The shadow left its colour as the fill; images take the opacity from it.
            g.setOpacity (fade);
            g.drawImageTransformed (windowImage, placement);
        }
    }
}

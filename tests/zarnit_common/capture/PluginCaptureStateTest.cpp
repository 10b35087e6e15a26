#include "zarnit_common/capture/CaptureVideoWriter.h"
#include "zarnit_common/capture/PluginCaptureState.h"

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // A render function that counts its frames and paints each view's picture in the frame's
    // colour, so a test can tell which frame reached which output.
    struct FakeEditor
    {
        std::array<juce::Image, CAPTURE_TYPE_COUNT> images;
        int renders = 0;
        bool renders_ok = true;

        FakeEditor()
        {
            for (auto& image : images)
                image = juce::Image (juce::Image::ARGB, 32, 16, true, juce::SoftwareImageType());
        }

        PluginCaptureState::RenderFunction render()
        {
            return [this]
            {
                if (! renders_ok)
                    return false;
                ++renders;
                for (auto& image : images)
                    image.clear (image.getBounds(), juce::Colour ((juce::uint8) renders, 0, 0));
                return true;
            };
        }

        PluginCaptureState::ImageFunction image()
        {
            return [this] (int view) -> const juce::Image* { return &images[(size_t) view]; };
        }
    };

    class CaptureStateTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (folder.createDirectory());
            previous = juce::File::getCurrentWorkingDirectory();
            folder.setAsCurrentWorkingDirectory();
        }
        void TearDown() override
        {
            previous.setAsCurrentWorkingDirectory();
            folder.deleteRecursively();
        }

        juce::TemporaryFile folderName;
        juce::File folder = folderName.getFile();
        juce::File previous;
    };
}

// Frame n is due after n x rate / 60 samples, each due time truncated from the exact product.
TEST (CaptureFramePacing, DueTimesFollowAudioTime)
{
    const struct
    {
        double rate;
        uint32_t frame;
        uint64_t due;
    } cases[] = {
        { 48000.0, 0, 0 },    { 48000.0, 1, 800 },  { 48000.0, 3, 2400 }, { 48000.0, 6, 4800 },
        { 22050.0, 1, 367 },  { 22050.0, 2, 735 },  { 22050.0, 3, 1102 }, { 22050.0, 600, 220500 },
        { 44100.0, 1, 735 },  { 192000.0, 1, 3200 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginCaptureState::getFrameDueSample (c.frame, c.rate), c.due) << c.rate << " Hz, frame " << c.frame;
}

// A long block renders every frame it made due, in a row; a block that makes none due renders
// nothing. With neither frames nor a screenshot wanted nothing renders at all.
TEST (CaptureFramePacing, ABlockCapturesEveryFrameItMadeDue)
{
    PluginCaptureState state;
    state.renderFrames = true;
    FakeEditor editor;
    state.captureFrames (48000.0, 4096, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 6); // frames 0 to 5; frame 6 is due at 4800
    EXPECT_EQ (state.frameIndex, 6u);
    state.captureFrames (48000.0, 4799, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 6);
    state.captureFrames (48000.0, 4800, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 7);

    PluginCaptureState idle;
    idle.captureFrames (48000.0, 48000, editor.render(), editor.image());
    idle.renderFrames = true;
    idle.captureFrames (0.0, 48000, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 7);
    EXPECT_EQ (idle.frameIndex, 0u);
}

// "--novideo --screenshot": frames render only until the screenshot is taken, and the screenshot
// is the first enabled view's first frame. It replaces an older one without leaving a
// temporary file behind.
TEST_F (CaptureStateTest, AScreenshotWithoutVideoRendersOneFrame)
{
    const auto shot = folder.getChildFile ("agents/Corvalen.png");
    shot.create();
    shot.replaceWithText ("an older screenshot");

    PluginCaptureState state;
    state.screenshot = true;
    state.writeVideo = true;
    state.viewEnabled[CAPTURE_720P] = true;
    state.startVideoCapture ("shot", [] (int) { return juce::String(); });
    FakeEditor editor;
    state.captureFrames (48000.0, 4096, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 1);
    EXPECT_FALSE (state.screenshot);
    ASSERT_TRUE (state.finishVideoCapture().wasOk()) << state.getFailure();
    EXPECT_FALSE (state.videoWriters[CAPTURE_720P] != nullptr && state.videoWriters[CAPTURE_720P]->isStarted());

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 32);
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colour ((juce::uint8) 1, 0, 0));
    EXPECT_EQ (shot.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
}

// A frame the editor does not render fails the capture once; nothing renders after it.
TEST_F (CaptureStateTest, AFrameThatDoesNotRenderFailsTheCapture)
{
    PluginCaptureState state;
    state.renderFrames = true;
    state.viewEnabled[CAPTURE_WINDOW] = true;
    FakeEditor editor;
    state.captureFrames (48000.0, 1600, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 3);
    editor.renders_ok = false;
    state.captureFrames (48000.0, 2400, editor.render(), editor.image());
    EXPECT_TRUE (state.hasFailed());
    EXPECT_TRUE (state.getFailure().contains ("rendered no capture frame 3")) << state.getFailure();
    editor.renders_ok = true;
    state.captureFrames (48000.0, 9600, editor.render(), editor.image());
    EXPECT_EQ (editor.renders, 3);
    EXPECT_TRUE (state.finishVideoCapture().failed());

    // A run whose editor never rendered (no OpenGL) fails at its end instead of leaving no video.
    PluginCaptureState unrendered;
    unrendered.renderFrames = true;
    unrendered.totalFrames = 60;
    EXPECT_TRUE (unrendered.finishVideoCapture().failed());
    PluginCaptureState pending;
    pending.screenshot = true;
    EXPECT_TRUE (pending.finishVideoCapture().getErrorMessage().contains ("screenshot"));
}

// One writer per enabled view, in the folder ZARNIT_TEMP_RUN names, the file names differing
// only in the view's suffix; "--novideo-write" renders frames but creates no writer; a
// ZARNIT_TEMP_RUN that names no folder fails the capture before any writer exists.
TEST_F (CaptureStateTest, WritersFollowTheViewsAndTheVideoFolder)
{
    const auto videos = folder.getChildFile ("videos");
    ASSERT_TRUE (videos.createDirectory());
    const auto suffix = [] (int view) { return view == CAPTURE_720P ? juce::String ("-720p") : juce::String(); };
    {
        const ScopedEnvironment run ("ZARNIT_TEMP_RUN", "  videos\t");
        PluginCaptureState state;
        state.writeVideo = true;
        state.viewEnabled[CAPTURE_WINDOW] = state.viewEnabled[CAPTURE_720P] = true;
        state.startVideoCapture ("demo", suffix);
        ASSERT_NE (state.videoWriters[CAPTURE_WINDOW], nullptr);
        ASSERT_NE (state.videoWriters[CAPTURE_720P], nullptr);
        EXPECT_EQ (state.videoWriters[CAPTURE_SQUARE], nullptr);
        EXPECT_EQ (state.videoWriters[CAPTURE_WINDOW]->getOutputFile(), videos.getChildFile ("tmp.demo.mkv"));
        EXPECT_EQ (state.videoWriters[CAPTURE_720P]->getOutputFile(), videos.getChildFile ("tmp.demo-720p.mkv"));

        PluginCaptureState noWrite;
        noWrite.renderFrames = true;
        noWrite.viewEnabled[CAPTURE_WINDOW] = true;
        noWrite.startVideoCapture ("demo", suffix);
        FakeEditor editor;
        noWrite.captureFrames (48000.0, 800, editor.render(), editor.image());
        EXPECT_EQ (editor.renders, 2);
        EXPECT_EQ (noWrite.videoWriters[CAPTURE_WINDOW], nullptr);
        EXPECT_TRUE (noWrite.finishVideoCapture().wasOk());
    }
    {
        videos.getChildFile ("file").replaceWithText ("not a folder");
        const ScopedEnvironment run ("ZARNIT_TEMP_RUN", videos.getChildFile ("file").getFullPathName().toStdString());
        juce::File found;
        EXPECT_TRUE (PluginCaptureState::getVideoFolder (found).failed());
        PluginCaptureState state;
        state.writeVideo = true;
        state.viewEnabled[CAPTURE_WINDOW] = true;
        state.startVideoCapture ("demo", suffix);
        EXPECT_EQ (state.videoWriters[CAPTURE_WINDOW], nullptr);
        EXPECT_TRUE (state.getFailure().startsWith ("ZARNIT_TEMP_RUN does not name a folder")) << state.getFailure();
    }
}

TEST (CaptureName, OnlyFileNameCharacters)
{
    const struct
    {
        const char* name;
        bool valid;
    } cases[] = {
        { "demo", true },     { "Take_2.final-cut", true }, { "", false },        { "a b", false },
        { "../up", false },   { "a/b", false },             { "x;rm", false },    { "\"q\"", false },
        { "caf\xc3\xa9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginCaptureState::isValidCaptureName (juce::String::fromUTF8 (c.name)), c.valid) << c.name;
}

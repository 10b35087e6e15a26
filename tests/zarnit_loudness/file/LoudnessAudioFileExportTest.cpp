/*
 * Loads generated files into a real processor, exports them into a temporary folder, then reads
 * the results back to check loudness, peaks, length and alignment. While the fixture's progress
 * sink is attached, an export reports its statuses and fractions there, and the tests compare them
 * or cancel through them. The batch test detaches the sink so that the export opens its dialog,
 * and the last two tests open that dialog directly. Those calls block in a modal loop, so the
 * clicks that end it have to be queued with whenDialogShows before the call.
 */
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/file/LoudnessAudioFileExportDialog.h"

#include "zarnit_loudness/file/LoudnessFileCheck.h"

#include "FileTestFixture.h"

#include <sys/stat.h>

#include <cmath>

namespace
{
    // Half a second in at 48 kHz, so the click sits in the middle of the silent first second, with
    // 24000 empty samples on either side to show a shift in either direction.
    constexpr int clickAt = 24000;

    class ExportTest : public FileTestFixture
    {
    protected:
        // A quiet programme (about -31 LUFS) after a second of silence that holds one click.
        juce::AudioBuffer<float> quietProgramme (int seconds = 20)
        {
            auto buffer = makeProgrammeBuffer (2, seconds * 48000, 48000.0, 37, -31.5);
            // The silence replaces the first second instead of being added to it: quietProgramme
            // (3) is 144000 samples long, of which the last 96000 are programme. The click is set
            // afterwards, because clearing would wipe it out.
            buffer.clear (0, 48000);
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, clickAt, 0.5f);
            return buffer;
        }

        // Lists files and subfolders, hidden ones included, so a temporary file left by an export
        // shows up as an extra name. Subfolders are not searched. Sorting makes two listings
        // comparable whatever order the file system returns them in.
        juce::StringArray folderContents()
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }
    };

}

// Load, optimise, export at the defaults: a levelled 32-bit float WAV of the input's format and
// length, on target, under the ceiling, and aligned with the input despite the engine's delay.
TEST_F (ExportTest, LevelsAQuietProgrammeOnTargetAndInTime)
{
    const auto input = quietProgramme();
    const auto before = measureWithEbur128 (input, 48000.0);
    const auto path = writeFile ("quiet.wav", input);
    ASSERT_TRUE (load (path));
    ASSERT_TRUE (file().optimize (playback()));
    const auto target = folder.getChildFile ("quiet-levelled.wav");
    ASSERT_TRUE (file().exportFile (playback(), target.getFullPathName(), true)) << progress.statuses.joinIntoString ("|");
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_READY);
    EXPECT_EQ (file().exportedFiles, juce::StringArray (target.getFullPathName()));
    // With no delay the click would land in the right place even if the export did nothing about
    // latency, and the position check below would prove nothing.
    EXPECT_GT (engine().getProcessingLatencySamples(), 0) << "the alignment check needs a delay";

    double rate = 0.0;
    int bits = 0;
    bool floating = false;
    const auto output = readTestAudioFile (target, &rate, &bits, &floating);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (bits, 32);
    EXPECT_TRUE (floating);
    EXPECT_EQ (output.getNumChannels(), 2);
    // The delay must show neither as extra samples at the start nor as a missing tail: 20 seconds
    // in, 960000 samples out.
    EXPECT_EQ (output.getNumSamples(), input.getNumSamples());

    const auto after = measureWithEbur128 (output, 48000.0);
    std::cout << "input " << before.integrated << " LUFS, " << before.truePeakDb << " dBTP; export " << after.integrated
              << " LUFS, " << after.truePeakDb << " dBTP, latency " << engine().getProcessingLatencySamples() << std::endl;
    EXPECT_NEAR (before.integrated, -31.0, 2.0) << "the input is the quiet programme asked for";
    EXPECT_NEAR (after.integrated, engine().getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), 2.0);
    EXPECT_LE (after.truePeakDb, engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING) + 0.1);
    // The position has to match to the sample. A delay of d samples left in the export would put
    // the click at 24000 + d.
    EXPECT_EQ (largestSampleAt (output), clickAt);

    // Over the loaded input itself: the temporary file makes that safe.
    ASSERT_TRUE (file().exportFile (playback(), path.getFullPathName(), true));
    EXPECT_NEAR (measureWithEbur128 (readTestAudioFile (path), 48000.0).integrated, after.integrated, 0.1);
    // Two names only, so neither export left its temporary file. The expected order follows the
    // case-sensitive sort, where '-' comes before '.'.
    EXPECT_EQ (folderContents(), juce::StringArray ("quiet-levelled.wav", "quiet.wav"));
}

// The passes, their statuses and progress with and without the measuring pass.
TEST_F (ExportTest, CompensationLearningAddsAMeasuringPass)
{
    ASSERT_TRUE (load (writeFile ("short.wav", quietProgramme (4))));
    const struct
    {
        bool learn;
        juce::StringArray statuses;
        // Fractions at which one pass hands over to the next, each pass taking an equal share of
        // the progress: three passes meet at 1/3 and 2/3, two at 0.5. They are looked up with
        // exact equality, so the job has to report precisely these doubles.
        std::vector<double> boundaries;
    } cases[] = {
        { true, { "measuring export compensation ...", "applying loudness optimization ...", "saving audio samples ..." }, { 1.0 / 3.0, 2.0 / 3.0 } },
        { false, { "applying loudness optimization ...", "saving audio samples ..." }, { 0.5 } },
    };
    for (const auto& c : cases)
    {
        engine().setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, c.learn);
        // The sink only appends, so without clearing it the statuses of the load and of the
        // previous case would be compared too.
        progress.statuses.clear();
        progress.fractions.clear();
        ASSERT_TRUE (file().exportFile (playback(), folder.getChildFile ("out.wav").getFullPathName(), true));
        // Compares the whole list, so an extra, repeated or reordered status fails as well as a
        // missing one.
        EXPECT_EQ (progress.statuses, c.statuses) << c.learn;
        for (double b : c.boundaries)
            EXPECT_NE (std::find (progress.fractions.begin(), progress.fractions.end(), b), progress.fractions.end()) << b;
        // Progress may pause but must not run backwards from one pass to the next, and the last
        // reported fraction stays short of 1.0.
        EXPECT_TRUE (std::is_sorted (progress.fractions.begin(), progress.fractions.end()));
        EXPECT_LT (progress.fractions.back(), 1.0);
    }
}

// Every failure: false, the reason where there is one, an existing target untouched and no
// temporary file left behind.
TEST_F (ExportTest, FailuresLeaveTheTargetAsItWas)
{
    ASSERT_TRUE (load (writeFile ("input.wav", quietProgramme (3))));
    const auto existing = folder.getChildFile ("existing.wav");
    // Plain text instead of audio, so even a partial write to this target changes what is read
    // back.
    existing.replaceWithText ("an earlier export");
    const auto notAFolder = folder.getChildFile ("plain-file");
    notAFolder.replaceWithText ("x");
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto subfolder = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (subfolder.createDirectory());
    // Taken after every obstacle is in place; each case must leave exactly this listing behind.
    const auto before = folderContents();

    const struct
    {
        juce::File target;
        // Null means the job is left to run. The thresholds of the cancelling cases work with or
        // without the measuring pass: with two passes 0.25 is halfway through the first, and with
        // three the applying pass starts at 1/3, already past it. Likewise 0.75 falls inside the
        // saving pass, which starts at 0.5 or 2/3.
        std::function<bool (const RecordingSink&)> cancel;
        // Text that the joined statuses must contain; an empty one skips the check.
        const char* status;
        const char* what;
    } cases[] = {
        { folder.getChildFile ("missing/out.wav"), nullptr, "Error: Failed to open file for writing", "target folder missing" },
        { notAFolder.getChildFile ("out.wav"), nullptr, "Error: Failed to open file for writing", "target folder not writable" },
        { pipe, nullptr, "it is not a regular file", "a pipe in the way stays a pipe" },
        { subfolder, nullptr, "it is a folder", "a folder in the way stays a folder" },
        { existing, cancelWhile ("applying loudness optimization ...", 0.25), "", "cancel during a pass" },
        { existing, cancelWhile ("saving audio samples ...", 0.75), "", "cancel while saving" },
    };
    for (const auto& c : cases)
    {
        progress.statuses.clear();
        progress.fractions.clear();
        // Calling an empty std::function throws, so a null entry becomes a function that declines.
        // Assigning in every round also drops the cancel of the case before.
        progress.cancel = c.cancel != nullptr ? c.cancel : [] (const RecordingSink&) { return false; };
        EXPECT_FALSE (file().exportFile (playback(), c.target.getFullPathName(), true)) << c.what;
        if (*c.status != 0)
        {
            EXPECT_TRUE (progress.statuses.joinIntoString ("|").contains (c.status)) << c.what << ": " << progress.statuses.joinIntoString ("|");
        }
        EXPECT_EQ (existing.loadFileAsString(), "an earlier export") << c.what;
        EXPECT_EQ (folderContents(), before) << c.what;
        // lstat looks at the directory entry without opening it; opening a pipe that has nobody at
        // the other end could block the test.
        struct stat info {};
        EXPECT_TRUE (::lstat (pipe.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode)) << c.what;
        EXPECT_TRUE (subfolder.isDirectory()) << c.what;
        // The input is loaded once, before the loop, so each case relies on the previous failure
        // having left the file ready to export again.
        EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_READY) << c.what;
    }
}

// Spikes far above full scale anywhere in the programme, in its last second and in its very
// last samples (which lie inside the engine's delay when the input ends), stay at or under the
// limiter's ceiling in the export, in every timing mode, as the file check measures the written
// file; the export keeps the input's length.
TEST_F (ExportTest, SpikesStayUnderTheCeilingInEveryTimingMode)
{
    constexpr int length = 8 * 48000;
    auto input = makeProgrammeBuffer (2, length, 48000.0, 41, -24.0);
    // Sample positions from one second in to the very last sample. The distances from the end run
    // from 40000 samples down to 1, so that engine delays of different sizes each have spikes
    // before and inside them.
    for (const int at : { 48000, 4 * 48000 + 17, length - 40000, length - 5000, length - 500, length - 50, length - 1 })
        for (int c = 0; c < 2; ++c)
            input.setSample (c, at, c == 0 ? 10.0f : -10.0f); // +20 dBFS
    // 16-bit samples stop at full scale and would cut the spikes down before the limiter saw them,
    // hence 32 bits. The assertion that follows confirms that the peaks survived the writing.
    const auto path = writeFile ("spikes.wav", input, 48000.0, TestAudioFormat::wav, 32);
    ASSERT_GT (LoudnessFileCheck::measure (path).values[LoudnessFileCheck::TruePeak], 19.0) << "the input holds its spikes";

    const auto ceiling = engine().getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
    for (int mode = 0; mode <= 4; ++mode)
    {
        engine().setInt (PLUGIN_PARAM_INT_TIMING_MODE, mode);
        // The mode is set first and the file loaded again, so each round's load and export both
        // run with the mode under test.
        ASSERT_TRUE (load (path)) << mode;
        const auto target = folder.getChildFile ("spikes-" + juce::String (mode) + ".wav");
        ASSERT_TRUE (file().exportFile (playback(), target.getFullPathName(), true)) << progress.statuses.joinIntoString ("|");
        const auto measured = LoudnessFileCheck::measure (target);
        ASSERT_EQ (measured.status, LoudnessFileCheck::measured) << measured.error;
        EXPECT_EQ (measured.lengthInSamples, length) << mode;
        // No slack here, unlike the 0.1 dB allowed in the first test: the file check's own reading
        // must not exceed the ceiling.
        EXPECT_LE (measured.values[LoudnessFileCheck::TruePeak], ceiling)
            << "timing mode " << mode << ", engine delay " << engine().getProcessingLatencySamples() << " samples";
    }
}

// Where nothing may ask, an export without a target is an error.
TEST_F (ExportTest, NoTargetIsAnErrorWithoutAChooser)
{
    ASSERT_TRUE (load (writeFile ("input.wav", quietProgramme (2))));
    bool asked = false;
    // The chooser just records that it was called. The fixture's sink is still attached, so the
    // export has to fail without reaching it.
    file().setExportChooser ([&] { asked = true; return juce::String(); });
    EXPECT_FALSE (file().exportFile (playback(), std::nullopt, true));
    EXPECT_FALSE (asked);
    EXPECT_TRUE (progress.statuses.contains ("Error: No export file given"));
}

//==============================================================================
// The batch dialog in a real window.
namespace
{
    // Returns null while no window is modal, and also when the modal window is of another kind or
    // holds other content, so callers can simply try again later.
    LoudnessAudioFileExportDialog* findDialog()
    {
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()))
            return dynamic_cast<LoudnessAudioFileExportDialog*> (window->getContentComponent());
        return nullptr;
    }

    // Runs the action inside the dialog's modal loop once the dialog is up.
    void whenDialogShows (std::function<void (LoudnessAudioFileExportDialog&)> action)
    {
        // Posts a message that looks for the dialog and posts itself again until it is there. Call
        // this before the blocking call that opens the dialog, whose modal loop then delivers the
        // message. The action is captured by copy because this function has returned by the time
        // it runs.
        juce::MessageManager::callAsync ([action] {
            if (auto* dialog = findDialog())
                action (*dialog);
            else
                whenDialogShows (action);
        });
    }
}

// Drives a batch of two inputs through the dialog. The pattern's %filename% stands for the input's
// name without its extension, so second.flac becomes second-levelled.wav.
TEST_F (ExportTest, BatchWritesOneFilePerInputByThePattern)
{
    const auto first = writeFile ("first.wav", quietProgramme (3));
    const auto second = writeFile ("second.flac", quietProgramme (2), 48000.0, TestAudioFormat::flac);
    ASSERT_TRUE (processor->loadAudioFiles ({ first.getFullPathName(), second.getFullPathName() }));
    file().setProgressSink (nullptr); // the batch shows its dialog and windows
    // Not created here, so the files can only be found in it if the export side makes the folder.
    const auto exports = folder.getChildFile ("exports");

    whenDialogShows ([exports] (LoudnessAudioFileExportDialog& dialog) {
        // Has to be installed before the click on Browse, which then gets its folder from this
        // function instead of from a window that waits for a user.
        dialog.setDirectoryChooser ([exports] { return exports; });
        dialog.getButton ("Browse...").triggerClick();
        dialog.getPatternEditor().setText ("%filename%-levelled");
        // triggerClick acts asynchronously, so OK is posted as a later message: the Browse click
        // is handled first and the chosen folder is in place when the dialog closes.
        juce::MessageManager::callAsync ([&dialog] { dialog.getButton ("OK").triggerClick(); });
    });
    ASSERT_TRUE (file().exportFile (playback(), std::nullopt, true));

    EXPECT_TRUE (exports.getChildFile ("first-levelled.wav").existsAsFile());
    EXPECT_TRUE (exports.getChildFile ("second-levelled.wav").existsAsFile());
    EXPECT_EQ (readTestAudioFile (exports.getChildFile ("second-levelled.wav")).getNumSamples(), 2 * 48000);
    EXPECT_EQ (LoudnessGlobalSettings::getInstance().get().exportDirectory, exports.getFullPathName());
    EXPECT_EQ (file().getFileList()[0], second.getFullPathName()) << "the loaded file leads the selection";
}

// Reset takes effect even though the dialog is then cancelled, while an edited pattern is dropped
// when Escape closes it.
TEST_F (ExportTest, DialogResetStoresAtOnceAndEscapeCancels)
{
    // Starts from a pattern other than the default, so that the value found after the reset must
    // come from the reset.
    engine().setExportPattern ("custom-%filename%");
    whenDialogShows ([] (LoudnessAudioFileExportDialog& dialog) {
        dialog.getPatternEditor().setText ("changed");
        dialog.getButton ("Reset").triggerClick();
        // Posted after the Reset click, so that one is handled while the dialog is still open.
        juce::MessageManager::callAsync ([&dialog] { dialog.getButton ("Cancel").triggerClick(); });
    });
    EXPECT_FALSE (LoudnessAudioFileExportDialog::show (engine(), processor.get()));
    EXPECT_EQ (LoudnessGlobalSettings::getInstance().get().exportPattern, "%filename%-optimized");

    whenDialogShows ([] (LoudnessAudioFileExportDialog& dialog) {
        dialog.getPatternEditor().setText ("not stored");
        juce::Component* window = dialog.findParentComponentOfClass<juce::DialogWindow>();
        // Hands the key straight to the window, so the test needs neither keyboard focus nor a
        // system key event. The call goes through Component, where keyPressed is public.
        window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    });
    EXPECT_FALSE (LoudnessAudioFileExportDialog::show (engine(), processor.get()));
    // Still the default from the first half: the text typed before Escape was not stored.
    EXPECT_EQ (LoudnessGlobalSettings::getInstance().get().exportPattern, "%filename%-optimized");
}

// The dialog comes in the theme's dialog style (style 1 of the processor's look-and-feel manager)
// on that style's window background, and its two fields are the framework's plain editors, whose
// text follows the theme's colours.
TEST_F (ExportTest, DialogWearsTheThemesDialogStyle)
{
    auto& manager = processor->getLookAndFeelManager();
    auto& style = manager.getLookAndFeel (1);
    // The expectations sit inside the queued action and would pass unnoticed if it did not run;
    // this flag proves that it did.
    bool seen = false;
    whenDialogShows ([&] (LoudnessAudioFileExportDialog& dialog) {
        seen = true;
        auto* window = dialog.findParentComponentOfClass<juce::DialogWindow>();
        // Compares addresses: the dialog must use the manager's own style object, not another one
        // that happens to look the same.
        EXPECT_EQ (&dialog.getLookAndFeel(), &style);
        EXPECT_EQ (&dialog.getDirectoryEditor().getLookAndFeel(), &style);
        EXPECT_EQ (window->getBackgroundColour(), style.findColour (juce::ResizableWindow::backgroundColourId));
        EXPECT_EQ (dialog.getPatternEditor().findColour (juce::TextEditor::textColourId),
                   style.findColour (juce::TextEditor::textColourId));
        EXPECT_NE (dynamic_cast<PluginPlainTextEditor*> (&dialog.getDirectoryEditor()), nullptr);
        // Closes the dialog once the checks are done; without it the modal loop would keep show
        // from returning.
        juce::MessageManager::callAsync ([&dialog] { dialog.getButton ("Cancel").triggerClick(); });
    });
    EXPECT_FALSE (LoudnessAudioFileExportDialog::show (engine(), processor.get()));
    EXPECT_TRUE (seen);
}

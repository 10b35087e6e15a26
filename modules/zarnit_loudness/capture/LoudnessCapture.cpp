/*
 * Renders an input file through the loudness engine in blocks, while timed automation sets
 * parameters and runs commands such as load, optimize and export. The constructor only collects
 * options and unknown arguments; run() refuses bad ones before it sets up the engine, the editor
 * window and then the block loop. Callbacks from that loop cannot return a message, so they leave
 * it in failure, which ends the run as failed, or in runErrors, which still lets the outputs be
 * written but makes the exit status 1. The flag measurementsWritten records whether the timeline
 * measurements are still up to date.
 */
#include "zarnit_loudness/capture/LoudnessCapture.h"

#include "zarnit_common/capture/CaptureVideoWriter.h"
#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_common/platform/PluginOutputFile.h"
#include "zarnit_loudness/capture/LoudnessCaptureView.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/file/LoudnessFileCheck.h"
#include "zarnit_loudness/pages/LoudnessGui.h"

#include <cmath>
#include <iostream>

using namespace PluginCaptureAutomation;

namespace
{
    // "--name=value" options of the program besides parameters and capture commands.
    constexpr const char* valueOptions[] = {
        "--captureName", "--inputPath", "--sidechainPath", "--outputPath", "--exportPath", "--backgroundDir",
        "--backgroundFrameCount", "--referencePath", "--measurementsPath", "--capturePreset",
        "--loadPreset", "--savePreset", "--dump-param-traits-path",
        "--test-substr", "--test-thread-count", "--test-junit-path",
    };

    // The capture views and the options that switch them on.
    constexpr const char* viewOptions[CAPTURE_TYPE_COUNT] = { "--normal", "--720p", "--rda-landscape", "--rda-square",
                                                              "--rda-vertical" };

    // Messages about failures go to the error stream, while video and measurement lines go to
    // standard output, so a caller can separate them.
    void printError (const juce::String& text)
    {
        std::cerr << text << std::endl;
    }
}

// Sets up the engine for offline work and parses the command line without reporting anything. Bad
// arguments are only collected here, because a constructor has no exit status to return;
// checkArguments() turns them into messages later.
LoudnessCapture::LoudnessCapture (const juce::StringArray& commandLine)
    : LoudnessAudioProcessor ("ZarnitDunmarra"), PluginCapture ("Zarnit Corvalen", commandLine),
      measurements (getLoudness(), getArgumentValue (arguments, "--measurementsPath"))
{
    auto& engine = getLoudness();
    captureAudioFile.setInputLimits (LoudnessAudioFile::getInputLimits());
    engine.setSampleRate (sampleRate);
    engine.setPlaybackState (PluginPlaybackState::PLAYBACK_PLAYING_OFFLINE);
    // Arguments that reach this callback and are not known are remembered as well as rejected, so
    // that the run can name them all before it stops.
    addAutomationParameters (*this, [this] (const juce::String& argument) {
        if (isKnownArgument (argument))
            return true;
        unknownArguments.add (argument);
        return false;
    });
    referencePath = getArgumentValue (arguments, "--referencePath");

    for (int view = CAPTURE_720P; view < CAPTURE_TYPE_COUNT; ++view)
        if (arguments.containsOption (viewOptions[view]))
        {
            options.viewEnabled[(size_t) view] = true;
            options.viewEnabled[CAPTURE_WINDOW] = false;
        }
    // Runs after the loop above, which switches the window view off as soon as another view is
    // chosen. So --720p alone enables just that view, while --normal --720p enables both, in
    // whichever order they are given.
    if (arguments.containsOption (viewOptions[CAPTURE_WINDOW]))
        options.viewEnabled[CAPTURE_WINDOW] = true;

    // The view flags must be final before the capture state receives the options.
    getCaptureState().assignFrom (options);

    // The file jobs run in place and report here: nothing may ask or show a window.
    progressSink.isCancelled = [] { return false; };
    progressSink.setProgress = [] (double) {};
    progressSink.setStatus = [this] (const juce::String& text) { lastStatus = text; };
    getAudioFileObject().setProgressSink (&progressSink);

    // A screenshot needs rendered frames too, and only a window on the desktop renders any.
    if (options.renderFrames || options.screenshot)
        addToDesktop();
}

LoudnessCapture::~LoudnessCapture()
{
    // The file object was handed a pointer to progressSink, so it is withdrawn before the sink is
    // destroyed.
    getAudioFileObject().setProgressSink (nullptr);
}

// Decides which arguments checkArguments() will report. Only the form --name=value is judged; a
// plain flag such as --novideo, or text without the leading dashes, counts as known. The name is
// compared whole and with its case, so --inputpath=a.wav does not match --inputPath.
bool LoudnessCapture::isKnownArgument (const juce::String& argument) const
{
    if (! argument.startsWith ("--") || ! argument.containsChar ('='))
        return true;
    const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
    for (const char* option : valueOptions)
        if (name == option)
            return true;
    return false;
}

void LoudnessCapture::sampleRateChanged (float rate)
{
    getLoudness().setSampleRate (rate);
}

// Checks the name and the folder only when frames are both rendered and written to video; with
// either switched off, no video file needs a name. The folder itself is not used here, only
// whether it can be had.
juce::Result LoudnessCapture::checkVideoOptions() const
{
    if (! options.renderFrames || ! options.writeVideo)
        return juce::Result::ok();
    const juce::String name (getCaptureName());
    if (! PluginCaptureState::isValidCaptureName (name))
        return juce::Result::fail (
            name.isEmpty() ? juce::String ("A capture with video needs --captureName=<name> (or --novideo).")
                           : "--captureName may hold only letters, digits, '.', '_' and '-' (it names the video files): " + name);
    juce::File folder;
    return PluginCaptureState::getVideoFolder (folder);
}

// Collects every reason instead of stopping at the first, so one run shows all that has to be
// corrected. An empty list means that the run may go on.
juce::StringArray LoudnessCapture::checkArguments()
{
    juce::StringArray refused;
    for (const auto& argument : unknownArguments)
        refused.add ("Unknown capture option: " + argument);
    refused.addArray (options.errors);
    refused.addArray (automation.getErrors());
    for (const auto& range : automation.getRanges())
    {
        if (range.type != RANGE_COMMAND)
            continue;
        const juce::String option = juce::String ("--") + getCommandName (range.index) + "=" + formatCaptureNumber (range.value);
        // The range test is written as a negated "inside" test on purpose: a NaN fails both
        // comparisons and is therefore refused, while "below or above" would let it through.
        if (range.index == COMMAND_SAMPLE_RATE && ! (range.value >= Loudness::minSampleRate && range.value <= Loudness::maxSampleRate))
            refused.add (option + ": the rate lies outside " + formatCaptureNumber (Loudness::minSampleRate) + " to "
                         + formatCaptureNumber (Loudness::maxSampleRate) + " Hz");
        // The value is a float, so 12.5 differs from its floor of 12 and is refused. The
        // conversion to int in runCommand() relies on this check and drops no fraction.
        if (range.index == COMMAND_START_PLAYBACK
            && ! (range.value >= 0.0f && range.value <= (float) maxPlaybackStart && range.value == std::floor (range.value)))
            refused.add (option + ": the playback position is a whole number of samples from 0 to "
                         + juce::String (maxPlaybackStart));
    }
    if (auto loops = applyStartLoopCount(); loops.failed())
        refused.add (loops.getErrorMessage());
    if (! options.outputPath.empty() && options.outputPath == options.exportPath)
        refused.add ("--outputPath and --exportPath name the same file: one would replace the other");
    return refused;
}

//==============================================================================
int LoudnessCapture::run()
{
    // A buffer sized by the input can still exceed what the system gives: the run ends with a
    // message and leaves every target as it was (the temporary files go with the unwinding).
    try
    {
        return runCapture();
    }
    catch (const std::bad_alloc&)
    {
        printError ("Not enough memory for the capture run: it stopped and wrote nothing.");
        return 1;
    }
}

// Prepares the engine, hosts the editor in this window and turns the result of
// processCaptureFile() into the exit status. The order matters: reset, limiter, preset, automation
// at time 0, then the editor, so that each step builds on the values set before it.
int LoudnessCapture::runCapture()
{
    if (const auto refused = checkArguments(); ! refused.isEmpty())
    {
        for (const auto& reason : refused)
            printError (reason);
        return 1;
    }
    if (const auto checked = checkVideoOptions(); checked.failed())
    {
        printError (checked.getErrorMessage());
        return 1;
    }

    auto& engine = getLoudness();
    engine.resetParameters (true, true, 1);
    // Follows the reset, which could otherwise undo it. The mode is 1 only when the program has
    // this parameter and --nolimiting is absent.
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE,
                   hasIntParameter (PLUGIN_PARAM_INT_LIMITER_MODE) && ! arguments.containsOption ("--nolimiting") ? 1 : 0);

    if (arguments.containsOption ("--capturePreset"))
    {
        const juce::String name (getArgumentValue (arguments, "--capturePreset"));
        const auto preset = engine.findPresetByName (name);
        // A missing preset ends the run, since rendering with the default values would produce a
        // file that looks valid but has the wrong settings.
        if (preset.isVoid())
        {
            printError ("Capture preset not found: " + name);
            return 1;
        }
        engine.resetBeforePresetLoad (preset);
        engine.applyPresetParameters (preset, true);
    }

    // Applies the automation for time 0 after the preset, so a parameter given on the command line
    // can override the preset's value. Commands are held back because neither the editor nor the
    // input exists yet. The editor is created next and so starts from these values.
    processParameters (0.0f, false);

    std::unique_ptr<juce::AudioProcessorEditor> created (createEditor());
    if (created == nullptr)
    {
        printError ("The capture run has no editor.");
        return 1;
    }
    // The size is read while created still owns the editor; after release() the pointer is empty
    // and the window owns the component.
    const int w = created->getWidth(), h = created->getHeight();
    setResizable (true, false);
    setResizeLimits (w, h, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    setBounds (50, 50, w, h);
    setContentOwned (created.release(), false);
    // The content was set without tying the window's size to it, so the editor is given its own
    // size explicitly.
    getContentComponent()->setSize (w, h);
    setVisible (true);
    setTopLeftPosition (-w, -h); // off the visible screen
    // A plain pointer to a component the window owns. It is null when the editor is of another
    // type, which is why its users test it first.
    editor = dynamic_cast<LoudnessAudioProcessorEditor*> (getContentComponent());
    const bool mini = engine.getBool (PLUGIN_PARAM_BOOL_MINI_MODE);
    // In mini mode the lower and upper limits are equal, so a 300 by 80 editor stays exactly that
    // size. Otherwise the window can grow but not shrink below its first size.
    setResizeLimits (w, h, mini ? w : std::numeric_limits<int>::max(), mini ? h : std::numeric_limits<int>::max());

    const auto result = processCaptureFile();

    // Runs after success and failure alike. Clearing the content deletes the editor while the
    // processor it belongs to still exists, and the pointer is reset below so that nothing reaches
    // the deleted editor.
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }
    removeFromDesktop();
    editor = nullptr;

    if (result.failed())
    {
        printError (result.getErrorMessage());
        return 1;
    }
    // Errors that did not stop the outputs from being written, such as a failed video, still make
    // the status 1.
    return runErrors.isEmpty() ? 0 : 1;
}

// Runs the whole render: checks the options, reads the inputs, prepares the engine, stages the
// outputs, processes the blocks and finally puts the results on disk. Tests that need no audio
// come first, so a wrong option is reported without reading a long input.
juce::Result LoudnessCapture::processCaptureFile()
{
    const bool exports = automation.hasCommand (COMMAND_EXPORT);
    if (options.outputPath.empty() && ! exports)
        return juce::Result::fail ("The capture run writes nothing: give --outputPath, or an \"export\" command with --exportPath.");
    if (! options.sidechainPath.empty() && getBusCount (true) < 2)
        return juce::Result::fail ("This program has no sidechain input: --sidechainPath cannot be used.");
    if (exports && options.exportPath.empty())
        return juce::Result::fail ("The \"export\" command needs --exportPath.");
    // The export itself runs in the middle of the render, so its target is tested now instead of
    // failing after much of the work is done.
    if (exports)
        if (auto target = PluginOutputFile::checkTarget (PluginCaptureAudioFile::resolvePath (options.exportPath)); target.failed())
            return juce::Result::fail ("Cannot write the export file: " + target.getErrorMessage());

    if (auto read = captureAudioFile.readInputs (options, loopCount); read.failed())
        return read;

    const auto& input = captureAudioFile.getMainInfo();
    auto& engine = getLoudness();
    auto& state = getCaptureState();
    measurementsWritten = false;
    // Rounds up so that a partly filled last frame counts. At 60 frames per second, 48000 samples
    // at 48000 Hz give 60 frames and 48001 samples give 61.
    state.totalFrames = input.sampleRate > 0.0
                            ? (int32_t) std::ceil (input.numSamples / input.sampleRate * PluginCaptureState::framesPerSecond)
                            : 0;
    engine.setChannelSet (input.channelLayout);
    const int blockSize = engine.getBlocksize();
    if (! engine.prepare (input.sampleRate, blockSize, input.numChannels, input.numChannels))
    {
        // The engine only answers yes or no, so the format is checked again to find a reason; the
        // general text serves when that check passes.
        const auto format = Loudness::checkFormat (input.sampleRate, input.numChannels);
        return juce::Result::fail ("The input cannot be levelled: "
                                   + (format.failed() ? format.getErrorMessage() : juce::String ("the engine refused its format")));
    }
    engine.reconfigure (input.numChannels, input.numChannels, input.sampleRate, false);
    // The engine's real delay aligns the output, whatever the reported latency says.
    const int latency = engine.getProcessingLatencySamples();
    // The block size is asked for again here and for the processing below, because prepare() and
    // reconfigure() have run since it was first read and could have changed it.
    if (auto scheduled = checkSchedule (latency, engine.getBlocksize()); scheduled.failed())
        return scheduled;

    // The outputs are checked and staged before the first block: a run that cannot write one
    // fails before it does any work.
    if (! options.outputPath.empty())
        if (auto opened = captureAudioFile.openOutput (options.outputPath); opened.failed())
            return opened;
    if (! measurements.getPath().empty())
        if (auto prepared = measurements.prepare(); prepared.failed())
            return prepared;

    // The three callbacks render a block, advance the automation to the block's time, and record
    // its measurements. The second one returns false when a frame or a command has failed.
    const auto processed = captureAudioFile.process (
        *this, latency, engine.getBlocksize(),
        [this] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, int position) {
            processBlockImpl (block, midi, position, false, true);
        },
        [this, &state] (const PluginCaptureAudioFile::BlockInfo& block)
        {
            // The frames of the block before failed: the video or screenshot cannot be complete.
            if (state.hasFailed())
                return false;
            return processParameters (block.time, true);
        },
        [this] (const PluginCaptureAudioFile::BlockInfo& block)
        {
            // Blocks that start within the engine's delay get no row. With a latency of 1000 and
            // blocks of 512, those at 0 and 512 are skipped and the one at 1024 writes the first
            // row.
            if (block.position >= block.latency)
                measurements.writeMeasurementRow();
        });
    // Comes before the early returns below, so the video is finished even when processing failed.
    // The same message is kept only once.
    if (const auto video = state.finishVideoCapture(); video.failed())
        runErrors.addIfNotAlreadyThere (video.getErrorMessage());
    for (const auto& writer : state.videoWriters)
        if (writer != nullptr && writer->isStarted())
            std::cout << writer->getOutputFile().getFullPathName() << ": " << writer->getFramesWritten() << " frames"
                      << std::endl;
    if (processed.failed())
        return processed;
    // Set by failCommand(). Returning here skips writeOutput(), so a failed command leaves no
    // rendered output behind.
    if (failure.isNotEmpty())
        return juce::Result::fail (failure);

    // Skipped when an export has written them and nothing changed since. An export at 5 s followed
    // by an optimize at 8 s clears the flag, so they are written again here.
    if (! measurementsWritten)
        measurementsWritten = measurements.writeTimelineMeasurements();

    if (captureAudioFile.hasOutput())
    {
        if (auto written = captureAudioFile.writeOutput (latency); written.failed())
            return written;
        printMeasurement (captureAudioFile.getOutputFile());
    }
    // The measurements replace their file once the render is on disk.
    if (auto closed = measurements.close(); closed.failed())
        return closed;
    for (const auto& error : runErrors)
        printError (error);
    return juce::Result::ok();
}

// Refuses commands whose start lies beyond the last block, before any output is opened. Parameter
// ranges are not checked, since one that starts too late only has no effect.
juce::Result LoudnessCapture::checkSchedule (int latency, int blockSize)
{
    // The blocks start at 0, blockSize, ... up to the input and the engine's delay rounded up to
    // whole blocks; a command due after the last block's start would never run.
    const auto& input = captureAudioFile.getMainInfo();
    // With 48000 samples at 48000 Hz, a latency of 1000 and blocks of 512, 49000 rounds up to
    // 49152. The last block then starts at 48640, or 1.013 s: a command at 1.01 s is accepted and
    // one at 1.02 s is refused. The 64-bit sum cannot overflow for inputs near the int limit.
    const int64_t rendered = ((int64_t) input.numSamples + latency + blockSize - 1) / blockSize * blockSize;
    const double lastBlock = (double) (rendered - blockSize) / input.sampleRate;
    for (const auto& range : automation.getRanges())
        if (range.type == RANGE_COMMAND && range.start > lastBlock)
            return juce::Result::fail (juce::String ("--") + getCommandName (range.index) + " is due at "
                                       + juce::String (range.start, 3) + " s, after the end of the input ("
                                       + juce::String (input.numSamples / input.sampleRate, 3) + " s): it would never run");
    return juce::Result::ok();
}

// Shared by the setup, which applies parameters only, and the block loop, which also lets due
// commands through to runCommand().
bool LoudnessCapture::processParameters (float time, bool runCommands)
{
    return processAutomation (getLoudness(), time, runCommands,
                              [this] (Range& range, float t) { return runCommand (range, t); });
}

// Returns false in every case, so callers can write "job || failCommand (name)". The detail comes
// from the last status text the file job reported, which is why callers clear lastStatus first.
// "Error: No file\n\nTry again" after a load becomes: The "load" command failed: No file Try
// again.
bool LoudnessCapture::failCommand (const juce::String& command)
{
    failure = "The \"" + command + "\" command failed";
    if (lastStatus.startsWith ("Error: "))
        failure << ": " << lastStatus.fromFirstOccurrenceOf ("Error: ", false, false).replace ("\n\n", " ");
    return false;
}

LoudnessGuiStandard* LoudnessCapture::getControlSurface() const
{
    auto* gui = editor != nullptr ? editor->getGui() : nullptr;
    return gui != nullptr ? &gui->getControlSurface() : nullptr;
}

// An unknown view is an error even without an editor, because the name is checked before the
// control surface is looked up. A valid name with no surface to show it on counts as success.
bool LoudnessCapture::selectCaptureView (const juce::String& name)
{
    const auto view = LoudnessCaptureView::find (name, getPluginBuildKind() == PLUGIN_BUILD_STANDALONE);
    if (! view.isSelectable())
    {
        printError (view.describeError (name));
        return false;
    }
    if (auto* surface = getControlSurface())
        view.showOn (*surface);
    return true;
}

// Carries out one command; false asks the run to stop. The range is changed in place, so the
// caller's automation list remembers what has been done.
bool LoudnessCapture::runCommand (Range& range, float time)
{
    auto& file = getAudioFileObject();
    auto& playback = getPlaybackState();
    if (range.index == COMMAND_TEXT_BUBBLE)
    {
        // Runs on every pass until the range has ended; the last pass clears the bubble.
        const float s = range.end > range.start ? (time - range.start) / (range.end - range.start) : 1.0f;
        if (editor != nullptr)
            editor->showTextBubble (s < 1.0f ? range.text : std::string());
        return true;
    }
    // Marked before the command runs, so that it is not run twice whatever its outcome. The text
    // bubble returns above this line because it has to be called again.
    range.type = RANGE_DONE;
    switch (range.index)
    {
        case COMMAND_ZOOM:
            if (auto* surface = getControlSurface())
                surface->setZoomed (range.value > 0.5f);
            return true;
        case COMMAND_AUTO_PAN_ZOOM:
            if (editor != nullptr)
                editor->setAutoPanZoom (range.value > 0.5f);
            return true;
        case COMMAND_CAPTURE_VIEW:
            if (selectCaptureView (range.text))
                return true;
            runErrors.add ("The capture stopped at " + juce::String (time, 3) + " s: no view \"" + juce::String (range.text) + "\".");
            return false;
        case COMMAND_LOAD:
            lastStatus.clear();
            // Loading replaces the audio, so measurements written earlier no longer describe it.
            measurementsWritten = false;
            return loadAudioFiles ({ PluginCaptureAudioFile::resolvePath (options.inputPath).getFullPathName() }) || failCommand ("load");
        case COMMAND_OPTIMIZE:
            lastStatus.clear();
            if (! file.optimize (playback))
                return failCommand ("optimize");
            measurementsWritten = false;
            return true;
        case COMMAND_EXPORT:
        {
            lastStatus.clear();
            const auto target = PluginCaptureAudioFile::resolvePath (options.exportPath);
            if (! file.exportFile (playback, target.getFullPathName(), true))
                return failCommand ("export");
            // If this write fails the flag stays false, and processCaptureFile() tries again after
            // the last block.
            measurementsWritten = measurements.writeTimelineMeasurements();
            printMeasurement (target);
            return true;
        }
        case COMMAND_START_PLAYBACK:
            file.startPlayback (playback, (int) range.value);
            return true;
        case COMMAND_REFERENCE:
            if (! referencePath.empty())
            {
                // Clears the first record only when a reference was given, and has the
                // measurements written again.
                getLoudness().measurementRecords[0].reset();
                measurementsWritten = false;
            }
            return true;
        // A command without a case here needs no action from this method and must not stop the
        // run.
        default:
            return true;
    }
}

// Measures the finished file from disk, not the buffers in memory, so the line describes what was
// really written. A file that cannot be measured is reported but does not change the exit status.
void LoudnessCapture::printMeasurement (const juce::File& file)
{
    const auto m = LoudnessFileCheck::measure (file);
    if (m.status != LoudnessFileCheck::measured)
        printError (LoudnessFileCheck::describe (m));
    else
        std::cout << LoudnessFileCheck::describe (m) << std::endl;
}

// The limits in this text are typed by hand, while the checks use constants such as
// Loudness::minSampleRate. Change both together, and likewise the option names listed at the top.
juce::String LoudnessCapture::getCommandLineHelp()
{
    return "\nCapture (render files, optionally with video of the editor):\n"
           "  <standalone-app> --captureName=<name> --inputPath=<in> [--outputPath=<out.wav>] [views]\n"
           "  <standalone-app> --capture --novideo --inputPath=<in> [--outputPath=<out.wav>]\n"
           "                   [--load=0 --optimize=0 --export=0 --exportPath=<levelled.wav>]\n"
           "                   [--<parameterId>=<value>[,<start>[,<end>]]] ...\n"
           "  --inputPath=<path>      The audio file to render (WAV, BWF, RF64 or FLAC).\n"
           "  --outputPath=<path>     Write the rendered audio as 32-bit float WAV, aligned with the input.\n"
           "  --exportPath=<path>     The target of the \"export\" command.\n"
           "  --measurementsPath=<p>  Write per-block loudness (linear factors) as CSV.\n"
           "  --capturePreset=<name>  Apply a preset of the library before the run.\n"
           "  --nolimiting            Render with the limiter off.\n"
           "  --captureName=<name>    Video files tmp.<name><view>.mkv (HEVC, 60 fps, by ffmpeg) in the\n"
           "                          folder $ZARNIT_TEMP_RUN (else the working directory);\n"
           "                          the name holds only letters, digits, '.', '_' and '-'.\n"
           "  --normal --720p --rda-landscape --rda-square --rda-vertical   The views to record.\n"
           "  --novideo               No frames and no video; --novideo-write renders frames only.\n"
           "  --screenshot            Save the first frame as agents/Corvalen.png.\n"
           "  --<parameterId>=v,a,b   Set a parameter at once, or ramp it to v from a to b seconds\n"
           "                          (times as seconds or h:m:s); IDs as in the parameter traits file.\n"
           "  --load=t --optimize=t --export=t --startPlayback=pos,t --reference=t --terminate=t\n"
           "  --textBubble='text',a,b --captureView=<page>,t --autoPanZoom=1,t --zoom=1,t\n"
           "  --loop=n                Repeat the input n times (1 to 1000, at time 0).\n"
           "  --sampleRate=hz,t       Change the rate the engine's clock uses (16 to 2822400 Hz).\n"
           "  Inputs: WAV or FLAC, 1 to 32 channels, 16 to 2822400 Hz, up to 2147483647 frames\n"
           "  with the loops. Values must parse whole and lie in the parameter's range.\n"
           "  Each written WAV is measured: one line with integrated loudness, range and true peak.\n"
           "  Failures print why and exit with status 1.\n";
}

#pragma once

#include "zarnit_common/audiofile/PluginAudioInputGate.h"
#include "zarnit_common/gui/PluginProgressWindow.h"
#include "zarnit_common/params/StateMachine.h"
#include "zarnit_loudness/file/LoudnessAudioFileParts.h"
#include "zarnit_loudness/file/LoudnessAudioFilePlaybackState.h"
#include "zarnit_loudness/file/PluginAudioFileData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

class Loudness;
class PluginLookAndFeelManager;
class LoudnessAudioProcessor;

// How far the offline file is: nothing loaded, a load job reading or analysing, loaded and
// analysed (optimisation, export and playback allowed), an export rendering or writing. 3 is
// never set.
enum AudioFileState : int32_t
{
    AUDIO_FILE_STATE_EMPTY = 0,
    AUDIO_FILE_STATE_LOADING = 1,
    AUDIO_FILE_STATE_READY = 2,
    AUDIO_FILE_STATE_EXPORTING = 4
};

// The processor's offline audio file: one file of the current selection read completely into
// memory, analysed by the engine, and the source that playback, optimisation and export work on.
// Long operations run as jobs of a PluginProgressWindow: behind a window on its worker, or on
// the calling thread where none may be shown (capture mode, "--test", a progress sink).
//
// Threads: load, unload, caption and the playback operations run on the message thread (the
// processor calls loadFiles under its file mutex); a job's steps on the progress window's worker.
class LoudnessAudioFile : public StateMachine<AudioFileState>, public PluginAudioFileData
{
public:
    LoudnessAudioFile() = default;
    ~LoudnessAudioFile() override;

    void setEngine (Loudness* newEngine, PluginLookAndFeelManager* manager, LoudnessAudioProcessor* captionOwner = nullptr) noexcept
    {
        engine = newEngine;
        lookAndFeelManager = manager;
        processor = captionOwner;
    }
    Loudness* getEngine() const noexcept { return engine; }

    // Loads and analyses a new selection (replaceSelection), or only the first of files inside a
    // batch export, which keeps the selection. With no files a chooser asks, where one may be
    // shown; elsewhere the call fails with an error. False on any failure or cancel; the reason
    // is the progress window's (or sink's) status text.
    bool loadFiles (LoudnessAudioFilePlaybackState& playback, const juce::StringArray& files, bool replaceSelection);
    // Back to empty: the four settings saved before the load return. Nothing when empty.
    void unloadFiles (LoudnessAudioFilePlaybackState* playback);

    // Attaches the playback to this file for the processor's current rate and block size and the
    // given device layout; nothing while no file is loaded.
    void preparePlaybackSource (LoudnessAudioFilePlaybackState& playback, std::optional<juce::AudioChannelSet> layout);

    // The caption of the document window around the processor's active editor; none shows the
    // product name. Longer than 75 characters: the first 72 and "...". Message thread.
    void setCaption (std::optional<juce::String> text);
    static juce::String makeCaption (std::optional<juce::String> text);

    // Playback, all on the message thread or a job thread (positions in file samples).
    void startPlayback (LoudnessAudioFilePlaybackState& playback, int position = -1);
    void seekPlayback (LoudnessAudioFilePlaybackState& playback, int position);
    // Fades out and waits 150 ms on the calling thread unless immediate or autoFade is off.
    void stopPlayback (LoudnessAudioFilePlaybackState& playback, bool immediate);
    void startFadeOut (LoudnessAudioFilePlaybackState& playback);
    void resetPlaybackState (LoudnessAudioFilePlaybackState& playback);

    // The engine's percentile optimisation of the loaded file ("optimizing audio file ..."); false
    // before a file is ready and on cancel. Message thread.
    bool optimize (LoudnessAudioFilePlaybackState& playback);
    // Writes the levelled file as a 32-bit float WAV of the input's rate, channels and length,
    // through a temporary file beside the target that replaces it only after a successful flush.
    // choose: a user export (with no path a chooser, or the batch dialog for a selection of
    // several files; where none may be shown that is an error); otherwise one step of a batch.
    // False on failure (the reason is the status text) or cancel. Message thread.
    bool exportFile (LoudnessAudioFilePlaybackState& playback, std::optional<juce::String> path, bool choose);
    // Renders once, or with compensation learning on first a measuring pass whose output
    // loudness becomes the leveler's compensation measurement.
    bool renderCompensated (const std::function<bool (bool measuring)>& render);

    // Replace the export's save chooser and the batch dialog (tests answer them).
    void setExportChooser (std::function<juce::String()> chooser) { exportChooser = std::move (chooser); }
    void setBatchDialog (std::function<bool()> dialog) { batchDialog = std::move (dialog); }

    // The state as one atomic read for the audio thread: samples and format may be read.
    bool isPlayable() const noexcept { return playable.load (std::memory_order_acquire); }
    // Audio is loaded (ready or exporting); nothing is loaded nor loading.
    bool isFileLoaded() const { return getState() >= AUDIO_FILE_STATE_READY; }
    bool isFileClosed() const { return getState() == AUDIO_FILE_STATE_EMPTY; }

    // The external progress display of the jobs (not owned); null shows a window where one may be.
    void setProgressSink (PluginProgressSink* sink) noexcept { progressSink = sink; }
    PluginProgressSink* getProgressSink() const noexcept { return progressSink; }

    // Replaces the chooser that asks for a file when none is given (tests answer it).
    void setFileChooser (std::function<juce::StringArray()> chooser) { fileChooser = std::move (chooser); }

    // What an audio file must fit to be loaded, rendered or levelled here: at most maxChannels
    // channels, a rate the engine measures and a layout it can prepare for.
    static PluginAudioInputGate::Limits getInputLimits();

    // Takes the reader's channel count, rate, length and layout, and prepares the engine and the
    // playback source for them.
    void adoptReaderFormat (LoudnessAudioFilePlaybackState& playback, juce::AudioFormatReader& reader);

    // The processed version of the file that playback plays directly when it is not empty.
    void setSampleBuffer (juce::AudioBuffer<float> buffer);
    bool hasRenderedBuffer();

    struct SavedEngineSettings
    {
        bool histogramHold = false;
        bool showStats = false;
        bool liveMonitoring = false;
        int32_t rasterType = 0;
    };

#if ZARNIT_ARA_BUILD
    // ---- ARA build (LoudnessAudioFileARA.cpp) ----------------------------------------------------
    // A target's host audio held in memory: read from a host reader, analysed, and rendered into
    // a frozen result that stays in memory instead of going to disk. Every public task runs as a
    // progress job (with the target's sink: no window) on the target's loader or task thread;
    // only renderARABlock also runs on the audio thread. Progress functions take a fraction from
    // 0 to 1 and return false once the job should stop.
    using ProgressFunction = std::function<bool (double)>;

    // Reads the range of the reader (clipped to it), analyses it and, with render, renders the
    // frozen result ("loading audio source ...").
    bool loadARA (LoudnessAudioFilePlaybackState& playback, juce::AudioFormatReader* reader, juce::Range<int64_t> range,
                  bool render);
    // Analyses and renders again from the audio already loaded ("loading audio source ...").
    bool loadARA (LoudnessAudioFilePlaybackState& playback);
    // Analyses again from the audio already loaded ("starting audio source ...").
    bool auditionARA (LoudnessAudioFilePlaybackState& playback);
    // Renders the frozen result again ("freezing audio ...").
    bool renderARA (LoudnessAudioFilePlaybackState& playback);

    bool performARAProcessing (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress, bool allTypes);
    bool performARARender (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress);
    bool analyzeARA (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress, bool allTypes);
    // The analysis, then the histogram checkpoint and the analysed state.
    bool reanalyzeARA (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress);
    // Reads a whole reader (whose format the file adopted) into the source buffer.
    bool openARASource (juce::AudioFormatReader& reader, const ProgressFunction& progress);
    // The next block of the playback through the engine (or the frozen render, or the dry audio).
    void renderARABlock (LoudnessAudioFilePlaybackState& playback, juce::AudioBuffer<float>& block);

    // Copies count samples of the frozen render from sourceStart to every non-null destination
    // at destStart; false (nothing copied) unless the whole stretch lies inside the render.
    bool readARARender (float* const* destinations, int channelCount, int destStart, int64_t sourceStart, int count);
    // Copies count source samples from start into the buffer from 0 (a mono file fills channels
    // 0 and 1; other channels are cleared).
    bool readARASourceSamples (juce::AudioBuffer<float>& buffer, int64_t start, int count);
    // Takes another file's frozen render (and compensation) as this file's only audio.
    bool copyARARenderFrom (LoudnessAudioFilePlaybackState& playback, LoudnessAudioFile& other);
    // The other engine's measured compensation gain, when its compensation is active.
    void copyCompensationFrom (const LoudnessAudioFile& other);
    // Drops the input audio once a frozen render exists.
    void clearARARender();
    // Unloads everything: source buffer, parts and frozen render.
    void closeARAAudio();
    // Analysed or loading, or holding samples read without an analysis.
    bool holdsARAAudio() const;
    // Bytes held as input audio (rendered buffers are not counted).
    int64_t getMemorySize() const;
    // Samples of the frozen render that belong to the file (its length), 0 without one.
    int64_t getRenderedLength();
    // Bytes held by the frozen render (all of its buffer, not only the file's length).
    int64_t getRenderMemorySize();
    // Whether the file holds an engine, channels, a length, a rate and a source buffer that
    // covers the whole file: the audio an analysis or render can start from.
    bool hasARASourceAudio() const;
    // Moves the frozen render out (empty without one).
    juce::AudioBuffer<float> takeRenderedBuffer();
    // Stores a frozen render with the gains it laid over the parts, so that each part's sources
    // hold their shares of it; the parts' own input stays for live playback.
    void storeARARender (juce::AudioBuffer<float> render, const std::vector<juce::AudioBuffer<float>>& partGains);
    // Stores a frozen render with the shares that another file of the same parts rendered (the
    // other file's shares are moved out).
    void adoptARARender (juce::AudioBuffer<float> render, LoudnessAudioFileParts& renderedParts);
#endif

    const juce::StringArray& getFileList() const noexcept { return fileList; }
    const SavedEngineSettings& getSavedEngineSettings() const noexcept { return savedEngineSettings; }

    bool autoFade = true;
    LoudnessAudioFileParts parts;
    juce::StringArray exportedFiles;

private:
    friend class LoudnessAudioFilePlaybackState;

    void setFileState (AudioFileState state);
    void saveEngineSettings();
    bool readAndAnalyzeFile (LoudnessAudioFilePlaybackState& playback, PluginProgressWindow& progress,
                             const juce::String& path, bool refreshAllMeters);
    void prepareEngine (LoudnessAudioFilePlaybackState& playback);
    // preparePlaybackSource whatever the file's state.
    void attachPlaybackSource (LoudnessAudioFilePlaybackState& playback, std::optional<juce::AudioChannelSet> layout);
    bool analyzeLoudness (LoudnessAudioFilePlaybackState& playback, PluginProgressWindow& progress, bool refreshAllMeters);
    bool analyzeLoudness (LoudnessAudioFilePlaybackState& playback, const std::function<bool (float)>& progress,
                          bool refreshAllMeters);
#if ZARNIT_ARA_BUILD
    bool runARATask (LoudnessAudioFilePlaybackState& playback, const juce::String& title,
                     const std::function<bool (PluginProgressWindow&)>& job);
    bool readARARange (LoudnessAudioFilePlaybackState& playback, PluginProgressWindow& progress,
                       juce::AudioFormatReader& reader, int64_t start, bool wholeReader);
    bool renderARAPass (LoudnessAudioFilePlaybackState& playback, const ProgressFunction& progress,
                        juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& block, int passIndex, int passes,
                        double split);
    bool renderARAParts (LoudnessAudioFilePlaybackState& playback, std::vector<juce::AudioBuffer<float>>& partsOutput,
                         const ProgressFunction& progress);
    void pullARABlock (LoudnessAudioFilePlaybackState& playback, juce::AudioBuffer<float>& block, int count);
    void failARALoad();
    // With renderedBufferLock held.
    int64_t renderedLengthLocked() const;
#endif
    // A status text to the window or sink, or to stderr when neither exists (or no job runs yet).
    void reportStatus (PluginProgressWindow* progress, const juce::String& text);
    // Shows an error text, waiting while a window shows it; false.
    bool showError (PluginProgressWindow& progress, const juce::String& text);
    void failLoad (PluginProgressWindow& progress, const juce::String& status);
    juce::StringArray chooseFiles();

    struct ExportJob;
    bool exportBatch (LoudnessAudioFilePlaybackState& playback);
    juce::String chooseExportFile();
    bool mayShowDialogs() const;
    bool runExportJob (ExportJob& job);
    bool renderAndWrite (ExportJob& job);
    bool renderExportPass (ExportJob& job, bool measuring);
    bool showExportError (PluginProgressWindow& progress, const juce::String& text);
    bool failExportWrite (ExportJob& job, std::unique_ptr<juce::AudioFormatWriter>& writer);

    Loudness* engine = nullptr;
    PluginLookAndFeelManager* lookAndFeelManager = nullptr;
    LoudnessAudioProcessor* processor = nullptr;
    juce::StringArray fileList;
    SavedEngineSettings savedEngineSettings;
    // Readers share the render: a frozen clip playing on the audio thread only tries the lock,
    // and a background reader of the same render (a track rebuilding over the clip) must not
    // turn its blocks silent. Replacing the render takes the lock alone.
    std::shared_mutex renderedBufferLock;
    juce::AudioBuffer<float> renderedBuffer;
    PluginProgressSink* progressSink = nullptr;
    std::function<juce::StringArray()> fileChooser;
    std::function<juce::String()> exportChooser;
    std::function<bool()> batchDialog;
    std::atomic<bool> playable { false };
};

#pragma once

#if ZARNIT_ARA_BUILD
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#endif

#include "zarnit_common/capture/PluginCaptureState.h"
#include "zarnit_common/host/PluginEditorRegistry.h"
#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/platform/PluginTrace.h"
#include "zarnit_loudness/editor/LoudnessThemeColourAdapter.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/engine/LoudnessInterfaceManager.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/file/LoudnessAudioFile.h"
#include "zarnit_loudness/processor/LoudnessABSlots.h"
#include "zarnit_loudness/processor/LoudnessGainChangeWriteFeature.h"
#if ZARNIT_ARA_BUILD
#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"
#include "zarnit_loudness/processor/LoudnessARAAudioProcessor.h"
struct ARATargetTaskSource;
#endif

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The product's audio processor: every deliverable creates it through its JUCE wrapper. It owns
// the leveling engine, whose parameter store is the one the host parameters stand for, hands
// the host's audio blocks to the engine, reports the engine's latency and writes the engine's
// gain movement back to the host parameter "gainChangeWrite".
//
// Threads: the four block entries run on the audio thread; prepare and release on the host's
// thread (serialised by the processing mutex); construction, destruction, editors and file
// loading on the message thread.
class LoudnessAudioProcessor : public PluginTrace<LoudnessAudioProcessor>,
                               public PluginAudioProcessor,
                               public LoudnessInterfaceManager,
                               public LoudnessInterfaces<1, 1, 1, 0>,
                               public LoudnessListener,
                               public juce::AsyncUpdater,
                               public LoudnessGainChangeWriteFeature,
#if ZARNIT_ARA_BUILD
                               public LoudnessARAAudioProcessor,
#endif
                               private juce::Timer
{
public:
    static constexpr int gainChangeTimerMs = 16;

    explicit LoudnessAudioProcessor (const juce::String& stateIdentifier = defaultStateIdentifier);
    ~LoudnessAudioProcessor() override;

    // Stereo "Input" and "Output"; a stereo "Sidechain" input too unless this process is the
    // standalone program (which installs JUCE's application factory before it creates us).
    static BusesProperties createProductBuses();

    // Main input and main output with the same, non-empty channel set; the sidechain is free.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canAddBus (bool) const override { return false; }
    bool canRemoveBus (bool) const override { return false; }

    PluginParams& getParameterStore() override { return engine; }
    const PluginParams& getParameterStore() const override { return engine; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    // Prepares the engine for the main buses, unless a loaded file owns its configuration.
    void prepareEngine (double sampleRate, int blockSize);
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    // One host block into the engine: play head, bus views, the engine's block, gain write-back.
    // position is the caller's stream position in samples (-1 for none); offline marks a render
    // of the file jobs. Allocates nothing.
    template <typename Sample>
    void processBlockImpl (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, int64_t position,
                           bool bypassed, bool offline);

    juce::AudioProcessorEditor* createEditor() override;
    // Called by an editor of this processor when it goes away.
    void editorClosing (juce::AudioProcessorEditor* editor);
    int getEditorCount() const;
    // The editor opened last that is still open; null without one.
    juce::AudioProcessorEditor* getCurrentEditor() const;

    // True when the files were loaded and analysed; anything else is unloaded again.
    bool loadAudioFiles (const juce::StringArray& paths);
    void unloadAudioFiles();
    // Re-prepares the playback of a loaded file for the current device rate, block size and the
    // engine's channel set.
    void refreshAudioFilePlayback();
    LoudnessAudioFilePlaybackState& getPlaybackState() noexcept { return playbackState; }
#if ZARNIT_ARA_BUILD
    // What the editor's ARA target controls call: this processor's ARA operations (message thread).
    virtual LoudnessARATargetControls* getARATargetControls();
#endif

    static juce::String getCaptureViewSuffix (int captureType);

    Loudness& getLoudness() noexcept { return engine; }
    // The manager in use: the standalone program's when one was published, else our own.
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return themeColourAdapter.getManager(); }
    LoudnessAudioFile& getAudioFileObject() noexcept { return audioFile; }
    PluginCaptureState& getCaptureState() noexcept { return captureState; }

    // Store changes go to the host; a published change of a latency parameter asks the host to
    // refresh its parameter and latency display.
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;
    // Queues the look-ahead range update (LoudnessHostSynchronisation.cpp). It runs on the
    // message thread when the host calls us there; a host that calls from a thread of its own
    // (Linux hosts, beside the plug-in's message thread) gets it on that thread at the end of its
    // next state load, program change or preparation: its wrapper keeps the flags it checks for
    // our notifications on that thread, unguarded.
    void refreshHostParameters();
    // Fits the host range of a look-ahead float to the budget (samples at sampleRate), at most
    // maximum ms; true when the host must be told the parameter's normalised value again. Runs
    // where the refresh runs.
    bool updateLookaheadParameterRange (int index, double budgetSamples, double sampleRate, float maximum);

    // The state chunk: parameters, editor size, snapshots, A/B slots (LoudnessProcessorState.cpp).
    // A block that is not a complete state of this product is logged and changes nothing.
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Programs are the entries of the preset library's list, "Full Reset" first; selecting one
    // loads it as the control pages do. Host thread; never the audio thread (LoudnessPrograms.cpp).
    int getNumPrograms() override;
    // The preset the last matching found (0 when none matched).
    int getCurrentProgram() override;
    // An index outside the list changes nothing.
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    // Renames the entry in memory only; the settings file keeps the old name.
    void changeProgramName (int index, const juce::String& newName) override;

    void storeABSlot (int slot);
    // Nothing for an empty slot; otherwise its values go through the store like any change.
    void recallABSlot (int slot);
    LoudnessABSlots& getABSlots() noexcept { return abSlots; }

    // Every host parameter takes the engine's value, latency parameters first; with a previous
    // set only those whose property there differs from the current value.
    void publishParameterValuesToHost (const juce::ValueTree& previous);
    // The same as one silent publish: the host's echo (snapped to its grid) never reaches the
    // engine, the tree or the engine's listeners.
    void publishParameterValuesToHostGuarded (const juce::ValueTree& previous);

    // LoudnessListener
    void parametersWillReset (bool resetMain, bool resetBlockSize, bool notifyFlags) override;
    void latencyChanged (int samples) override;
    // A layout the engine was given (a loaded file's) reaches the main bus and the playback source.
    void channelSetChanged (std::optional<juce::AudioChannelSet> channelSet) override;
    // Every slot takes the reset values and slot 0 becomes active.
    void parametersDidReset (bool resetMain, bool resetBlockSize, bool notifyFlags) override;
    // Editors hear of changes through commands, each kind folded until they handled it.
    void parametersChanged() override;
    void stateChanged() override;
    void processingPrepared (int numInputs, int numOutputs, double sampleRate, bool forced) override;

    // LoudnessInterfaceHolder: leave and join the engine's listener lists.
    void interfacesChanging() override;
    void interfacesChanged() override;

#if ZARNIT_ARA_BUILD
    // ---- ARA target tasks (LoudnessAudioProcessorARATasks.cpp; message thread) ------------------
    // Hands the task to the target's loader; false when any task of the document runs, the
    // target is null or cannot take the task now. One task per document at a time.
    bool beginARATargetTask (LoudnessARATarget* target, ARATargetTask task);
    // Any track, clip or source of the bound document has a loader task.
    bool isARATargetTaskRunning() const;
    // The task's load job on the calling thread, without the loader and the completion.
    bool runARATargetTaskNow (LoudnessARATarget* target, ARATargetTask task);
    // The START job, then the START completion's stage change (calling thread).
    bool startARATargetNow (LoudnessARATarget* target);
    // The COMMIT job, then the COMMIT completion (calling thread).
    bool commitARATargetNow (LoudnessARATarget* target);
    // Stops leveling the target: loader stopped, stage NONE without committed parameters, the
    // callback (after the loaded audio went), the audio released, the host told.
    void resetARATarget (LoudnessARATarget* target, std::function<void()> callback = {});
    // Unfreeze: a started target's input counts as changed, so its frozen render is no longer
    // current; a clip without audio starts loading it again.
    void markARATargetStale (LoudnessARATarget* target);
    // When a target is attached: its loader stopped and its audio unloaded; true.
    bool closeAttachedTargetAudio();
    // The attached target's audio, else the own loaded file, unloaded; the meters rebuilt.
    void closeAttachedAudio();
    // A clip's modification, or a track's record, follows the target; the host saves the
    // document.
    void propagateARATargetChange (LoudnessARATarget* target);
    // Runs the change; a parameter reset during it unloads and propagates the attached target.
    void runTrackingARAReset (const std::function<void()>& change);

    // ---- ARA attach (LoudnessAudioProcessorARA.cpp; message thread) -----------------------------
    // Null: the registry back on the own engine. A target: its engine in the registry.
    void setARATargetAttached (LoudnessARATarget* target);
    LoudnessARATarget* getARATargetAttached() const noexcept { return attachedTarget; }
    void updateAttachedTargetWithoutEditor() override;
    // The registry (and the editor, when given) on the own engine and file; broadcast.
    void attachOwnEngine (LoudnessAudioProcessorEditor* editor);
#endif

protected:
    void hostParameterChanged (int hostIndex, float newValue) override;
    void afterHostParameterChanged (int hostIndex, float newValue) override;
    bool isParameterExcludedFromState (int kind, int index) const override;

    PluginAudioParameterState* getGainChangeRegistry() override { return this; }
    PluginParams* getGainChangeStore() override { return &engine; }
    bool isGainChangeWrittenInBlocks() const override { return wrapperType == wrapperType_VST3; }

private:
    // Marks a call of the host on its own thread; its end runs the refresh the call asked for.
    class ScopedHostCall
    {
    public:
        explicit ScopedHostCall (LoudnessAudioProcessor& processorToUse);
        ~ScopedHostCall();
        ScopedHostCall (const ScopedHostCall&) = delete;
        ScopedHostCall& operator= (const ScopedHostCall&) = delete;

    private:
        LoudnessAudioProcessor& processor;
    };

    void timerCallback() override;
#if ZARNIT_ARA_BUILD
    // Bound: the renderers owned by this processor and prepared, then the attach refresh.
    void prepareARARenderers (double sampleRate, int maximumBlockSize);
    // The renderers fill the host's buffer; false when unbound or a renderer failed. A double
    // block goes through the float work buffer.
    bool renderARABlock (juce::AudioBuffer<float>& buffer, const juce::AudioPlayHead::PositionInfo& positionInfo);
    bool renderARABlock (juce::AudioBuffer<double>& buffer, const juce::AudioPlayHead::PositionInfo& positionInfo);
    // True when an attached target took the reset (its stage NONE, its audio closed).
    bool handleARAParametersWillReset();
    // Holds the host's gain-change parameter and the engine's value at 0 dB (audio thread).
    void resetARAGainChange();
    // The task's job on the calling thread (the loader's, or a synchronous form's).
    bool runARATargetJob (LoudnessARATarget& target, ARATargetTask task, const ARATargetTaskSource& source);
    bool runARATargetLoad (LoudnessARATarget& target, const ARATargetTaskSource& source);
    // The stage change and host update of a finished task (message thread).
    void completeARATargetTask (LoudnessARATarget& target, ARATargetTask task, bool ok);
    // Stop and finish the target's loader.
    void stopARATargetLoader (LoudnessARATarget& target);
    // A parameter reset while attached to a target (runTrackingARAReset reads it).
    std::atomic<bool> araResetDuringChange { false };
#endif
    void handleAsyncUpdate() override;
    // The queued range update and its announcement, when one is queued; serialised.
    void runPendingHostRefresh();
    // True on the thread the host calls us from, and anywhere before its first call.
    bool isHostCallThread() const noexcept;
    // Capture mode: the frames the block's audio made due, rendered by the current editor.
    void captureEditorFrames();

    PluginEditorRegistry editors;
    // Taken before the registry's mutex: the current editor changes together with the set.
    mutable std::mutex currentEditorMutex;
    juce::AudioProcessorEditor* currentEditor = nullptr;
    // Before the engine, so that the theme's receiver outlives it.
    PluginLookAndFeelManager ownLookAndFeelManager;
    LoudnessThemeColourAdapter themeColourAdapter { PluginLookAndFeelManager::getApplicationManager() != nullptr
                                                        ? *PluginLookAndFeelManager::getApplicationManager()
                                                        : ownLookAndFeelManager };
    Loudness engine;
    std::recursive_mutex stateMutex;
    std::recursive_mutex processingMutex;
    LoudnessAudioFile audioFile;
    LoudnessAudioFilePlaybackState playbackState { *this };
    PluginCaptureState captureState;
    std::mutex hostRefreshMutex;
    bool refreshPending = false;
    bool refreshRunning = false;
    std::mutex hostRefreshRunMutex;
    std::atomic<std::thread::id> hostCallThread {};
    Loudness* boundEngine = nullptr;
    // The engine the host's parameters show and move: the bound one (an attached ARA target's),
    // else our own. Set on the message thread, read on the host's.
    std::atomic<Loudness*> hostEngine { &engine };
    Loudness& getHostEngine() const noexcept { return *hostEngine.load(); }
    LoudnessABSlots abSlots;
#if ZARNIT_ARA_BUILD
    std::unique_ptr<LoudnessARATargetControls> araTargetControls;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};

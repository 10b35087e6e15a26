#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/file/LoudnessScopedSuspend.h"
#include "zarnit_loudness/processor/LoudnessEditorCommands.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace
{
    int mainBusChannels (const juce::AudioProcessor& processor, bool isInput)
    {
        const auto* bus = processor.getBus (isInput, 0);
        return bus != nullptr ? bus->getNumberOfChannels() : 0;
    }

#if ZARNIT_ARA_BUILD
    void prepareWithoutChannels (Loudness& engine, double sampleRate, int blockSize)
    {
        engine.prepare (sampleRate, blockSize, 0, 0);
        engine.setChannelSet (std::nullopt);
        engine.notifyParametersChanged();
        engine.notifyStateChanged();
    }
#endif

    // The parameters whose published change moves the latency or the parameter list the host
    // shows.
    bool refreshesHost (int kind, int index)
    {
        switch (kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT:
                return (index >= PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET && index <= PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN)
                       || (index >= PLUGIN_PARAM_FLOAT_ATTACK_BUDGET && index <= PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN);
            case PLUGIN_PARAM_KIND_INT:
                return index == PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS || index == PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS
                       || index == PLUGIN_PARAM_INT_TIMING_MODE;
            case PLUGIN_PARAM_KIND_BOOL:
                return index == PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY;
            default:
                return false;
        }
    }
}

juce::AudioProcessor::BusesProperties LoudnessAudioProcessor::createProductBuses()
{
    return createBusesProperties (getPluginBuildKind() != PLUGIN_BUILD_STANDALONE);
}

LoudnessAudioProcessor::LoudnessAudioProcessor (const juce::String& stateIdentifier)
    : PluginAudioProcessor (createProductBuses(), parameterCounts, stateIdentifier)
{
    LoudnessInterfaceSet set;
    set.engine = &engine;
    set.processor = this;
    set.audioFile = &audioFile;
    set.lookAndFeelManager = &getLookAndFeelManager();
    setInterfaces (set);
    engine.setThemeColourTarget (&themeColourAdapter);

    audioFile.setEngine (&engine, nullptr, this);

    resetStateTree (stateIdentifier);
    registerParameters (engine);
    engine.resetParameters (true, true, 1);
    engine.applyDefaultPreset();
    engine.editorOpen.store (false);
    // The reset above notifies silently, so the theme is pushed once by hand.
    getLookAndFeelManager().setThemeColours (engine);
    // The same writer as every save: the transient gain floats never enter the tree.
    LoudnessStateSerializationBase<0> (&engine, this)
        .writeParameterProperties (getStateTree(), static_cast<PluginAudioParameterState*> (this), nullptr);
    clearUndoHistory();

    resetGainChangeWrite();
    setHostParameterValue (0.0f);
    if (hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))
        startTimer (gainChangeTimerMs);
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
#if ZARNIT_ARA_BUILD
    detachFromARATargets();
#endif
    stopTimer();
    endGesture (true);
    resetGainChangeWrite();
    setHostParameterValue (0.0f);

    {
        const std::scoped_lock lock (stateMutex);
        audioFile.unloadFiles (&playbackState);
    }

    bool refreshBusy = false;
    {
        const std::scoped_lock lock (hostRefreshMutex);
        refreshBusy = refreshPending || refreshRunning;
    }
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    cancelPendingUpdate();
    if (refreshBusy && messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        // Waits until the message thread is between two messages, so a refresh that is running
        // has ended before our members go.
        const juce::MessageManagerLock waitForMessageThread;
    }

    // The engine outlives nothing of ours, but its own teardown notifies its listeners.
    setInterfaces ({});
    engine.setThemeColourTarget (nullptr);
    getLookAndFeelManager().forgetParameterSource (engine);
}

//==============================================================================
void LoudnessAudioProcessor::interfacesChanging()
{
    if (boundEngine != nullptr)
    {
        boundEngine->removeListener (this);
        boundEngine->PluginParams::removeListener (static_cast<PluginParamsListener*> (this));
    }
    boundEngine = nullptr;
}

void LoudnessAudioProcessor::interfacesChanged()
{
    boundEngine = getEngine();
    hostEngine = boundEngine != nullptr ? boundEngine : &engine;
    if (boundEngine != nullptr)
    {
        boundEngine->PluginParams::addListener (static_cast<PluginParamsListener*> (this));
        boundEngine->addListener (this);
    }
}

//==============================================================================
bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return input == layouts.getMainOutputChannelSet() && input.size() > 0;
}

void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // A plug-in host prepares us on its own thread; the standalone program's device does so on
    // its audio thread, where no host refresh belongs.
    std::optional<ScopedHostCall> hostCall;
    if (wrapperType != wrapperType_Standalone)
        hostCall.emplace (*this);
    const std::scoped_lock lock (processingMutex);
#if ZARNIT_ARA_BUILD
    prepareARARenderers (sampleRate, maximumBlockSize);
#endif
    const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != maximumBlockSize)
        workBuffer.setSize (channels, maximumBlockSize, false, false, true);
    prepareEngine (sampleRate, maximumBlockSize);
}

void LoudnessAudioProcessor::prepareEngine (double sampleRate, int blockSize)
{
    const std::scoped_lock lock (processingMutex);
#if ZARNIT_ARA_BUILD
    if (isBoundToARA())
    {
        // The renderers play the targets' engines; a bound instance's engines carry no channels
        // of their own, only the device's rate and block size. A target's engine whose file holds
        // audio keeps the file's configuration.
        prepareWithoutChannels (engine, sampleRate, blockSize);
        auto* current = getEngine();
        if (current != nullptr && current != &engine
            && (getAudioFile() == nullptr || getAudioFile()->getState() == AUDIO_FILE_STATE_EMPTY))
            prepareWithoutChannels (*current, sampleRate, blockSize);
        return;
    }
#endif
    if (audioFile.getState() != AUDIO_FILE_STATE_EMPTY)
    {
        // The file keeps the engine; its playback follows the device's new rate and block size.
        refreshAudioFilePlayback();
        return;
    }
    engine.prepare (sampleRate, blockSize, mainBusChannels (*this, true), mainBusChannels (*this, false));
    if (mainBusChannels (*this, true) > 0)
        engine.setChannelSet (getBus (true, 0)->getCurrentLayout());
    else if (const auto* output = getBus (false, 0))
        engine.setChannelSet (output->getCurrentLayout());
    else
        engine.setChannelSet (std::nullopt);
    engine.notifyParametersChanged();
    engine.notifyStateChanged();
}

void LoudnessAudioProcessor::releaseResources()
{
    const std::scoped_lock lock (processingMutex);
    if (workBuffer.getNumChannels() > 0 || workBuffer.getNumSamples() > 0)
        workBuffer.setSize (0, 0);
}

//==============================================================================
void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi, -1, false, false);
}

void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi, -1, true, false);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi, -1, false, false);
}

void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processBlockImpl (buffer, midi, -1, true, false);
}

template <typename Sample>
void LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer&, int64_t position,
                                               bool bypassed, bool offline)
{
    const juce::ScopedNoDenormals noDenormals;
    const bool filePlayback = playbackState.isActive();
    const bool playingOffline = offline || isNonRealtime() || filePlayback;
    const bool capture = isCaptureMode();
    if (capture && captureState.writeVideo)
        captureState.startVideoCapture (getCaptureName(), &LoudnessAudioProcessor::getCaptureViewSuffix);

    bool tempoKnown = false, playing = false, timeKnown = false;
    double hostBpm = 0.0;
    int64_t hostTime = 0;
    juce::AudioPlayHead::PositionInfo positionInfo;
    // An offline render (a file job on its own thread) has its own position and must not ask the
    // host's play head, which is only valid inside the host's callback.
    if (auto* playHead = offline ? nullptr : getPlayHead())
    {
        if (const auto info = playHead->getPosition())
        {
            positionInfo = *info;
            if (const auto bpm = info->getBpm())
            {
                tempoKnown = true;
                hostBpm = *bpm;
            }
            playing = info->getIsPlaying();
            if (const auto samples = info->getTimeInSamples())
            {
                timeKnown = true;
                hostTime = *samples;
            }
        }
    }

    engine.setBpm (engine.getBool (PLUGIN_PARAM_BOOL_HOST_BPM) && tempoKnown ? (float) hostBpm
                                                                            : engine.getFloat (PLUGIN_PARAM_FLOAT_BPM));
    const bool hostPlaying = timeKnown && playing;
    const int64_t enginePosition = hostPlaying ? hostTime : position;
    if (hostPlaying || enginePosition != -1)
        engine.setPlaybackState (playingOffline ? PluginPlaybackState::PLAYBACK_PLAYING_OFFLINE
                                                : PluginPlaybackState::PLAYBACK_PLAYING);
    else
        engine.setPlaybackState (PluginPlaybackState::PLAYBACK_STOPPED);

#if ZARNIT_ARA_BUILD
    // A host block: the renderers fill the buffer from the targets' engines and the own engine
    // does not process; without a binding, or when a renderer fails, the block is silent. The
    // file jobs' offline renders still run the own engine below.
    if (! offline)
    {
        // The renderers were prepared for the main output bus; the other channels stay silent.
        auto mainOut = getBusBuffer (buffer, false, 0);
        for (int channel = mainOut.getNumChannels(); channel < buffer.getNumChannels(); ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());
        if (renderARABlock (mainOut, positionInfo))
        {
            resetARAGainChange();
            if (capture)
                captureEditorFrames();
        }
        else
        {
            if constexpr (std::is_same_v<Sample, float>)
                mainOut.clear();
            if (capture)
                captureEditorFrames();
            resetARAGainChange();
        }
        return;
    }
#endif
    const auto mainIn = getBusBuffer (buffer, true, 0);
    auto mainOut = getBusBuffer (buffer, false, 0);
    if (filePlayback && position == -1 && audioFile.isPlayable())
    {
        // The loaded file plays instead of the device input; the playback runs the engine.
        playbackState.renderBlock (mainOut, 0, mainOut.getNumSamples());
        writeGainChange (engine.getGainChangeDb(), buffer.getNumSamples() - 1, hostPlaying);
        if (capture)
            captureEditorFrames();
        return;
    }
    // The standalone program has no sidechain bus: the main input drives the detector then.
    const bool useSidechain = engine.isSidechainEnabled() && getBusCount (true) > 1;
    const auto detectorIn = useSidechain ? getBusBuffer (buffer, true, 1) : mainIn;

    // A state load or program change may reconfigure the engine on another thread meanwhile: the
    // counts are the engine's published ones, and the engine checks them against its buffers.
    const int numInputs = std::min (engine.getPreparedInputCount(), mainIn.getNumChannels());
    const int numOutputs = std::min (engine.getPreparedOutputCount(), mainOut.getNumChannels());

    engine.process (engine.getContextHolder(), true, numInputs, numOutputs, mainIn, detectorIn, mainOut,
                    enginePosition, bypassed);

    writeGainChange (engine.getGainChangeDb(), buffer.getNumSamples() - 1, hostPlaying);
    if (capture)
        captureEditorFrames();
}

void LoudnessAudioProcessor::captureEditorFrames()
{
    auto* editor = dynamic_cast<LoudnessAudioProcessorEditor*> (getCurrentEditor());
    if (editor == nullptr || ! editor->getOpenGLContext().isAttached())
        return;
    captureState.captureFrames (
        getSampleRate(), engine.getProcessedSampleCount(),
        [editor] { return editor->waitForRenderedFrame() == LoudnessAudioProcessorEditor::FrameWait::rendered; },
        [editor] (int view) -> const juce::Image* { return &editor->getFrameResources().captureFrames[(size_t) view]; });
}

template void LoudnessAudioProcessor::processBlockImpl<float> (juce::AudioBuffer<float>&, juce::MidiBuffer&, int64_t,
                                                               bool, bool);
template void LoudnessAudioProcessor::processBlockImpl<double> (juce::AudioBuffer<double>&, juce::MidiBuffer&,
                                                                int64_t, bool, bool);

//==============================================================================
juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    const bool sized = editorWidth > 0 && editorHeight > 0;
    auto* editor = new LoudnessAudioProcessorEditor (*this, sized ? editorWidth : -1, sized ? editorHeight : -1);
    {
        const std::scoped_lock lock (currentEditorMutex);
        editors.add (editor);
        currentEditor = editor;
    }
    engine.editorOpen.store (true);
#if ZARNIT_ARA_BUILD
    ++openEditorCount;
#endif
    return editor;
}

void LoudnessAudioProcessor::editorClosing (juce::AudioProcessorEditor* editor)
{
    const std::scoped_lock lock (currentEditorMutex);
#if ZARNIT_ARA_BUILD
    const int registered = editors.size();
#endif
    editors.remove (editor);
    // Whoever asks for the current editor (the capture path) gets one that is still open.
    if (currentEditor == editor)
        currentEditor = editors.last();
    engine.editorOpen.store (! editors.empty());
#if ZARNIT_ARA_BUILD
    // Only an editor this processor made counted itself in.
    if (editors.size() < registered)
        --openEditorCount;
    // Without an editor the instance follows the clip it renders again.
    if (editors.empty())
        updateAttachedTargetWithoutEditor();
#endif
}

juce::AudioProcessorEditor* LoudnessAudioProcessor::getCurrentEditor() const
{
    const std::scoped_lock lock (currentEditorMutex);
    return currentEditor;
}

int LoudnessAudioProcessor::getEditorCount() const
{
    return editors.size();
}

//==============================================================================
bool LoudnessAudioProcessor::loadAudioFiles (const juce::StringArray& paths)
{
    // The host's blocks wait while the meters are rebuilt and the engine is re-prepared.
    const LoudnessScopedSuspend suspend (*this);
    engine.rebuildMeters();
    bool ready = false;
    {
        const std::scoped_lock lock (stateMutex);
        audioFile.loadFiles (playbackState, paths, true);
        ready = audioFile.getState() > AUDIO_FILE_STATE_LOADING;
        if (! ready)
            audioFile.unloadFiles (&playbackState);
    }
    if (! ready)
        engine.rebuildMeters();
    engine.notifyStateChanged();
    return ready;
}

void LoudnessAudioProcessor::unloadAudioFiles()
{
    if (audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
        return;
    const LoudnessScopedSuspend suspend (*this);
    {
        const std::scoped_lock lock (stateMutex);
        audioFile.unloadFiles (&playbackState);
    }
    engine.rebuildMeters();
    engine.notifyStateChanged();
}

void LoudnessAudioProcessor::refreshAudioFilePlayback()
{
    {
        const std::scoped_lock lock (stateMutex);
        if (audioFile.getState() == AUDIO_FILE_STATE_EMPTY)
            return;
        audioFile.preparePlaybackSource (playbackState, engine.getChannelSet());
    }
    engine.notifyStateChanged();
}

juce::String LoudnessAudioProcessor::getCaptureViewSuffix (int captureType)
{
    switch (captureType)
    {
        case CAPTURE_WINDOW: return {};
        case CAPTURE_720P: return "-720p";
        case CAPTURE_LANDSCAPE: return "-rda-landscape";
        case CAPTURE_SQUARE: return "-rda-square";
        case CAPTURE_VERTICAL: return "-rda-vertical";
        default: return "-unknown";
    }
}

//==============================================================================
void LoudnessAudioProcessor::floatParameterChanged (int index, float, float newValue, uint8_t flags)
{
    if (publishFloatValue (index, newValue, flags) && refreshesHost (PLUGIN_PARAM_KIND_FLOAT, index))
        refreshHostParameters();
}

void LoudnessAudioProcessor::intParameterChanged (int index, int32_t, int32_t newValue, uint8_t flags)
{
    if (publishIntValue (index, newValue, flags) && refreshesHost (PLUGIN_PARAM_KIND_INT, index))
        refreshHostParameters();
}

void LoudnessAudioProcessor::boolParameterChanged (int index, bool, bool newValue, uint8_t flags)
{
    if (publishBoolValue (index, newValue, flags) && refreshesHost (PLUGIN_PARAM_KIND_BOOL, index))
        refreshHostParameters();
}

void LoudnessAudioProcessor::hostParameterChanged (int hostIndex, float)
{
    const auto mapped = mapHostIndex (hostIndex);
    if (! mapped.isValid())
        return;
    // Latency parameters wait for a state to be applied; a host cannot move them one by one.
    if (engine.isLatencyDeferredParameter (mapped.kind, mapped.index) && ! isApplying())
        return;
    const uint8_t flags = getSilentPublishingState() == this ? 1 : 0;
    auto& shown = getHostEngine();
    switch (mapped.kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: shown.setFloat (mapped.index, getFloatParameter (mapped.index).get(), flags); break;
        case PLUGIN_PARAM_KIND_INT: shown.setInt (mapped.index, getIntParameter (mapped.index).get(), flags); break;
        case PLUGIN_PARAM_KIND_BOOL: shown.setBool (mapped.index, getBoolParameter (mapped.index).get(), flags); break;
        default: break;
    }
}

void LoudnessAudioProcessor::afterHostParameterChanged (int hostIndex, float)
{
    if (getSilentPublishingState() == this)
        return;
    const auto mapped = mapHostIndex (hostIndex);
    if (! mapped.isValid() || isParameterExcludedFromState (mapped.kind, mapped.index))
        return;
    if (auto* parameter = getParameters()[hostIndex]; parameter == nullptr || isMeterCategory (parameter->getCategory()))
        return;
    getHostEngine().notifyParametersChanged();
}

bool LoudnessAudioProcessor::isParameterExcludedFromState (int kind, int index) const
{
    return kind == PLUGIN_PARAM_KIND_FLOAT
           && (index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE);
}

//==============================================================================
void LoudnessAudioProcessor::parametersWillReset (bool, bool, bool)
{
#if ZARNIT_ARA_BUILD
    if (handleARAParametersWillReset())
        return;
#endif
    const std::scoped_lock lock (stateMutex);
    audioFile.unloadFiles (&playbackState);
}

void LoudnessAudioProcessor::latencyChanged (int samples)
{
#if ZARNIT_ARA_BUILD
    // The ARA renderers play every sample at its own timeline position (the targets work their
    // engines' delay off themselves): the host has nothing to compensate.
    juce::ignoreUnused (samples);
    setLatencySamples (0);
#else
    setLatencySamples (samples);
#endif
}

void LoudnessAudioProcessor::channelSetChanged (std::optional<juce::AudioChannelSet> channelSet)
{
    if (getEngine() != &engine)
        return;
    // An unchanged layout changes nothing here, so the host's own prepare does not loop back.
    if (channelSet.has_value())
    {
        if (getBusCount (true) > 0)
            setChannelLayoutOfBus (true, 0, *channelSet);
        else if (getBusCount (false) > 0)
            setChannelLayoutOfBus (false, 0, *channelSet);
    }
    audioFile.preparePlaybackSource (playbackState, channelSet);
}

void LoudnessAudioProcessor::timerCallback()
{
#if ZARNIT_ARA_BUILD
    // The host value stays at 0 dB: an open gesture ends and the write-back is reset.
    if (hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))
        endGesture (true);
#else
    writePendingGainChange();
#endif
}

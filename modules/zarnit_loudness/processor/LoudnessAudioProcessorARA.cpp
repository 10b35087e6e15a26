/*
 * Switches the processor between its own engine and that of an ARA target, and passes ARA blocks
 * on to be rendered. The switch goes through attachOwnEngine or the target's attachProcessor, and
 * attachedTarget then records the outcome, with null standing for the processor's own engine.
 * Preparing hands this processor to both renderers, prepares playback and then picks the target to
 * follow while no editor is open. Blocks are rendered in float, so double blocks take a detour
 * through workBuffer. A parameter reset stops the attached target's loader before it touches that
 * target's stage or audio.
 */
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "zarnit_loudness/ara/LoudnessARARenderers.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

// ---- Attach (message thread) --------------------------------------------------------------------

void LoudnessAudioProcessor::attachOwnEngine (LoudnessAudioProcessorEditor* editor)
{
    // The editor is switched first, because the control surface, widget set and range sliders
    // copied below are read back from what it shows after the switch.
    if (editor != nullptr)
        editor->updateInterfaces (&engine, this, &audioFile, editor);
    LoudnessInterfaceSet set;
    set.engine = &engine;
    set.lookAndFeelManager = &getLookAndFeelManager();
    set.processor = this;
    set.audioFile = &audioFile;
    if (editor != nullptr)
    {
        const auto& shown = editor->getInterfaces();
        set.editor = editor;
        set.controlSurface = shown.controlSurface;
        set.widgetSet = shown.widgetSet;
        set.rangeSliders = shown.rangeSliders;
    }
    setInterfaces (set);
}

void LoudnessAudioProcessor::setARATargetAttached (LoudnessARATarget* target)
{
    // The engine comparisons skip a rebuild when the wanted engine is already in place, yet
    // attachedTarget is stored on every path.
    if (target == nullptr)
    {
        if (getEngine() != &engine)
            attachOwnEngine (nullptr);
    }
    else if (getEngine() != &target->getLoudness())
    {
        target->attachProcessor (*this, nullptr);
    }
    attachedTarget = target;
}

void LoudnessAudioProcessor::updateAttachedTargetWithoutEditor()
{
    // With an editor open the choice of target is left alone here.
    if (! isBoundToARA() || openEditorCount.load() > 0)
        return;
    // The host's prepare (on its own thread) and the document's notices both get here.
    const std::scoped_lock lock (processingMutex);
    auto* target = findRenderedARAClip();
    // A registry that still names a closed editor is rebuilt too.
    const bool editorEntries = getEditor() != nullptr;
    if (target != nullptr)
    {
        if (getEngine() != &target->getLoudness() || editorEntries)
            target->attachProcessor (*this, nullptr);
    }
    else if (getEngine() != &engine || editorEntries)
    {
        attachOwnEngine (nullptr);
    }
    attachedTarget = target;
}

// ---- Processing -----------------------------------------------------------------------------------

void LoudnessAudioProcessor::prepareARARenderers (double sampleRate, int maximumBlockSize)
{
    if (! isBoundToARA())
        return;
    if (auto* renderer = getPlaybackRenderer())
        renderer->setProcessor (this);
    if (auto* renderer = getEditorRenderer())
        renderer->setProcessor (this);
    // Without an output bus the channel count passed on is 0.
    const auto* output = getBus (false, 0);
    prepareToPlayForARA (sampleRate, maximumBlockSize, output != nullptr ? output->getNumberOfChannels() : 0,
                         getProcessingPrecision());
    updateAttachedTargetWithoutEditor();
}

bool LoudnessAudioProcessor::renderARABlock (juce::AudioBuffer<float>& buffer,
                                             const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    // An unbound processor returns false before the buffer is touched. The second argument is true
    // for realtime rendering, hence the negation.
    return isBoundToARA() && processBlockForARA (buffer, ! isNonRealtime(), positionInfo);
}

// Samples are narrowed to float, rendered, and widened again, so the result has float precision at
// best. A refused block comes back as silence, since the cleared workBuffer is copied over the
// input.
bool LoudnessAudioProcessor::renderARABlock (juce::AudioBuffer<double>& buffer,
                                             const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    // Reallocates only when the host's block shape changes.
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != samples)
        workBuffer.setSize (channels, samples, false, false, true);
    for (int channel = 0; channel < channels; ++channel)
    {
        const double* source = buffer.getReadPointer (channel);
        float* destination = workBuffer.getWritePointer (channel);
        for (int i = 0; i < samples; ++i)
            destination[i] = (float) source[i];
    }
    // workBuffer holds floats, so this picks the float overload and does not recurse.
    const bool rendered = renderARABlock (workBuffer, positionInfo);
    if (! rendered)
        workBuffer.clear();
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* source = workBuffer.getReadPointer (channel);
        double* destination = buffer.getWritePointer (channel);
        for (int i = 0; i < samples; ++i)
            destination[i] = (double) source[i];
    }
    return rendered;
}

void LoudnessAudioProcessor::resetARAGainChange()
{
    if (! hasFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE))
        return;
    resetGainChangeWrite();
    // The ARA build never reports a measured gain change to the host.
    if (getFloatParameter (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE).get() != 0.0f
        || engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE) != 0.0f)
        setHostParameterValue (0.0f);
}

// ---- Parameter reset while a target is attached -----------------------------------------------------

bool LoudnessAudioProcessor::handleARAParametersWillReset()
{
    // Returning false tells the caller that no target is attached and nothing was done.
    auto* target = getARATargetAttached();
    if (target == nullptr)
        return false;
    stopARATargetLoader (*target);
    target->setARATargetState (ARA_TARGET_STAGE_NONE, {});
    closeAttachedTargetAudio();
    target->invalidateDependentTargets();
    // runTrackingARAReset clears this flag before its change and reads it afterwards, to learn
    // that a target was reset in between.
    araResetDuringChange = true;
    return true;
}

#endif

/*
 * Carries a gain change from the audio block to the host parameter along one of two paths, with
 * the mode worked out anew at each step. writeGainChange either publishes the value itself through
 * queueGainChange, or leaves a snapped value and a flag that writePendingGainChange turns into a
 * gesture with value changes. endGesture closes that gesture when the flag drops or the mode
 * changes. The two threads share only the atomics. hasHostParameter has to pass before snap or the
 * registry is used.
 */
#include "zarnit_loudness/processor/LoudnessGainChangeWriteFeature.h"

#include "zarnit_common/host/PluginAudioParameterState.h"

#include <cmath>

namespace
{
    constexpr int gainChangeIndex = PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

bool LoudnessGainChangeWriteFeature::hasHostParameter()
{
    auto* registry = getGainChangeRegistry();
    return registry != nullptr && getGainChangeStore() != nullptr && registry->hasFloatParameter (gainChangeIndex);
}

// Without a bound registry and store, or without a registered mode parameter, the mode is 0. A
// stored 1 comes back as 2 where blocks cannot carry the change.
int LoudnessGainChangeWriteFeature::getWriteMode()
{
    if (! hasHostParameter() || ! getGainChangeRegistry()->hasIntParameter (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE))
        return 0;
    const int32_t mode = getGainChangeStore()->getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE);
    if (mode == 1)
        return isGainChangeWrittenInBlocks() ? 1 : 2;
    return mode == 2 ? 2 : 0;
}

float LoudnessGainChangeWriteFeature::snap (float gainDb)
{
    // Silence before the first measurement reads -infinity; it moves nothing.
    if (! std::isfinite (gainDb))
        gainDb = 0.0f;
    return getGainChangeRegistry()->getFloatRange (gainChangeIndex).snapToLegalValue (gainDb);
}

// The reference is the last value written, not the last one seen, so slow drift still gets
// through: after writing 0, a value of 0.0006 is skipped, but 0.0012 is written.
bool LoudnessGainChangeWriteFeature::unchanged (float value, float reference) noexcept
{
    return value == reference || std::abs (value - reference) < threshold;
}

void LoudnessGainChangeWriteFeature::resetGainChangeWrite() noexcept
{
    queuedValue.store (0.0f);
    queued.store (false);
    pendingValue.store (0.0f);
    pendingActive.store (false);
    lastWritten.store (0.0f);
    hasLastWritten.store (false);
}

void LoudnessGainChangeWriteFeature::writeGainChange (float gainDb, int, bool active)
{
    if (! hasHostParameter())
        return;
    const int mode = getWriteMode();
    if (mode == 1)
    {
        // The timer must find nothing pending here, or it would write the same movement a second
        // time.
        pendingActive.store (false);
        queueGainChange (gainDb, active);
        return;
    }
    if (mode == 0)
    {
        // The timer owns the written-value fields; only the hand-over is cleared here.
        queuedValue.store (0.0f);
        queued.store (false);
        pendingValue.store (0.0f);
        pendingActive.store (false);
        // Runs every block in this mode, so the parameter is touched only when the store is not at
        // 0 yet.
        if (getGainChangeStore()->getFloat (gainChangeIndex) != 0.0f)
            setHostParameterValue (0.0f);
        return;
    }
    queuedValue.store (0.0f);
    queued.store (false);
    // The value goes in before the flag, so a timer step that sees the flag turn on reads this
    // value or a later one.
    pendingValue.store (active ? snap (gainDb) : 0.0f);
    pendingActive.store (active);
}

void LoudnessGainChangeWriteFeature::queueGainChange (float gainDb, bool active)
{
    if (! active)
    {
        // Forgetting the queued value makes the first block of the next playback publish even an
        // equal value.
        resetGainChangeWrite();
        setHostParameterValue (0.0f);
        return;
    }
    const float value = snap (gainDb);
    if (queued.load() && unchanged (value, queuedValue.load()))
        return;
    setHostParameterValue (value);
    queuedValue.store (value);
    queued.store (true);

    // The wrapper picks the notification up as this block's change; our own registry must not
    // take it back into the store.
    auto* registry = getGainChangeRegistry();
    const PluginAudioParameterState::ScopedSilentPublish silent (*registry);
    registry->getFloatParameter (gainChangeIndex)
        .setValueNotifyingHost (registry->getFloatRange (gainChangeIndex).convertTo0to1 (value));
}

void LoudnessGainChangeWriteFeature::setHostParameterValue (float gainDb)
{
    if (! hasHostParameter())
        return;
    auto* registry = getGainChangeRegistry();
    const float value = snap (gainDb);
    juce::AudioProcessorParameter& parameter = registry->getFloatParameter (gainChangeIndex);
    parameter.setValue (registry->getFloatRange (gainChangeIndex).convertTo0to1 (value));
    getGainChangeStore()->setFloat (gainChangeIndex, value, 1);
}

void LoudnessGainChangeWriteFeature::endGesture (bool resetValue)
{
    if (! hasHostParameter())
        return;
    const bool resetNeeded = resetValue && ! unchanged (getGainChangeStore()->getFloat (gainChangeIndex), 0.0f);
    // The exchange lets one caller end the gesture, so timer steps repeated while stopped send no
    // further end to the host.
    if (gestureOpen.exchange (false))
        getGainChangeRegistry()->getFloatParameter (gainChangeIndex).endChangeGesture();
    hasLastWritten.store (false);
    lastWritten.store (0.0f);
    pendingValue.store (0.0f);
    pendingActive.store (false);
    if (resetNeeded)
        setHostParameterValue (0.0f);
}

void LoudnessGainChangeWriteFeature::writePendingGainChange()
{
    if (! hasHostParameter())
        return;
    const int mode = getWriteMode();
    if (mode == 1)
    {
        // The value stays as it is because the audio thread writes it in this mode; only a gesture
        // left from the timer is closed.
        endGesture (false);
        return;
    }
    if (mode != 2 || ! pendingActive.load())
    {
        endGesture (true);
        return;
    }
    const float value = pendingValue.load();
    auto* registry = getGainChangeRegistry();
    auto& parameter = registry->getFloatParameter (gainChangeIndex);
    // The gesture opens even if the value is then skipped as unchanged, and stays open across
    // timer steps until endGesture.
    if (! gestureOpen.exchange (true))
        parameter.beginChangeGesture();
    if (hasLastWritten.load() && unchanged (value, lastWritten.load()))
        return;
    parameter.setValueNotifyingHost (registry->getFloatRange (gainChangeIndex).convertTo0to1 (value));
    getGainChangeStore()->setFloat (gainChangeIndex, value, 1);
    lastWritten.store (value);
    hasLastWritten.store (true);
}

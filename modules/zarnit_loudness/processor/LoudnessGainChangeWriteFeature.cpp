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

int LoudnessGainChangeWriteFeature::getWriteMode()
{
    if (! hasHostParameter() || ! getGainChangeRegistry()->hasIntParameter (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE))
        return 0;
    const int32_t mode = getGainChangeStore()->getInt (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE);
    return mode == 1 || mode == 2 ? 2 : 0;
}

float LoudnessGainChangeWriteFeature::snap (float gainDb)
{
    // Silence before the first measurement reads -infinity; it moves nothing.
    if (! std::isfinite (gainDb))
        gainDb = 0.0f;
    return getGainChangeRegistry()->getFloatRange (gainChangeIndex).snapToLegalValue (gainDb);
}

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
    lastWritten = 0.0f;
    hasLastWritten = false;
}

void LoudnessGainChangeWriteFeature::writeGainChange (float gainDb, int, bool active)
{
    if (! hasHostParameter())
        return;
    if (getWriteMode() == 0)
    {
        // The timer owns the written-value fields; only the hand-over is cleared here.
        queuedValue.store (0.0f);
        queued.store (false);
        pendingValue.store (0.0f);
        pendingActive.store (false);
        if (getGainChangeStore()->getFloat (gainChangeIndex) != 0.0f)
            setHostParameterValue (0.0f);
        return;
    }
    queuedValue.store (0.0f);
    queued.store (false);
    pendingValue.store (active ? snap (gainDb) : 0.0f);
    pendingActive.store (active);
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
    if (gestureOpen)
        getGainChangeRegistry()->getFloatParameter (gainChangeIndex).endChangeGesture();
    gestureOpen = false;
    hasLastWritten = false;
    lastWritten = 0.0f;
    pendingValue.store (0.0f);
    pendingActive.store (false);
    if (resetNeeded)
        setHostParameterValue (0.0f);
}

void LoudnessGainChangeWriteFeature::writePendingGainChange()
{
    if (! hasHostParameter())
        return;
    if (getWriteMode() != 2 || ! pendingActive.load())
    {
        endGesture (true);
        return;
    }
    const float value = pendingValue.load();
    auto* registry = getGainChangeRegistry();
    auto& parameter = registry->getFloatParameter (gainChangeIndex);
    if (! gestureOpen)
    {
        parameter.beginChangeGesture();
        gestureOpen = true;
    }
    if (hasLastWritten && unchanged (value, lastWritten))
        return;
    parameter.setValueNotifyingHost (registry->getFloatRange (gainChangeIndex).convertTo0to1 (value));
    getGainChangeStore()->setFloat (gainChangeIndex, value, 1);
    lastWritten = value;
    hasLastWritten = true;
}

/*
 * Brackets a drag in host change gestures and makes the values written during it legal. begin
 * stores the processor and indices, and end walks the same list, so the processor must outlive an
 * open gesture. The static helpers use none of that state and work without a gesture.
 */
#include "zarnit_loudness/visualisation/LoudnessParameterDrag.h"

#include "zarnit_common/params/PluginParameterDefinitions.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

void LoudnessParameterDrag::begin (LoudnessAudioProcessor* p, std::vector<int> floatIndices)
{
    // Closing first keeps gestures paired when a drag starts over an open one, even if the new
    // processor is null.
    end();
    if (p == nullptr)
        return;
    processor = p;
    indices = std::move (floatIndices);
    for (int index : indices)
        if (processor->hasFloatParameter (index))
            processor->getFloatParameter (index).beginChangeGesture();
}

void LoudnessParameterDrag::end()
{
    if (processor == nullptr)
        return;
    for (int index : indices)
        if (processor->hasFloatParameter (index))
            processor->getFloatParameter (index).endChangeGesture();
    processor = nullptr;
    indices.clear();
}

bool LoudnessParameterDrag::hasHostParameter (LoudnessAudioProcessor* p, int index)
{
    return p != nullptr && index >= 0 && p->hasFloatParameter (index);
}

bool LoudnessParameterDrag::write (Loudness& engine, LoudnessAudioProcessor* p, int index, float value)
{
    // NaN compares false with both limits and would slip through jlimit.
    if (! hasHostParameter (p, index) || ! std::isfinite (value))
        return false;
    const auto& range = p->getFloatRange (index);
    engine.setFloat (index, range.snapToLegalValue (juce::jlimit (range.start, range.end, value)));
    return true;
}

float LoudnessParameterDrag::defaultValue (Loudness& engine, LoudnessAudioProcessor* p, int index)
{
    const auto* info = findFloatParameterInfo (index);
    // An index without a definition falls back to the engine's current value.
    const float fallback = info != nullptr ? info->defaultValue : engine.getFloat (index);
    return hasHostParameter (p, index) ? p->getFloatParameterDefault (index, fallback) : fallback;
}

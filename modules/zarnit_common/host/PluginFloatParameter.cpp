#include "zarnit_common/host/PluginFloatParameter.h"

namespace
{
// The ranges a float parameter gets differ in their numbers only: each is a copy of the one
// before with other ends, so its conversion functions come along unchanged.
bool sameNumbers (const juce::NormalisableRange<float>& a, const juce::NormalisableRange<float>& b)
{
    return a.start == b.start && a.end == b.end && a.interval == b.interval && a.skew == b.skew
           && a.symmetricSkew == b.symmetricSkew;
}
} // namespace

PluginFloatParameter::PluginFloatParameter (const juce::ParameterID& parameterId, const juce::String& parameterName,
                                            juce::NormalisableRange<float> initialRange, float defaultValue,
                                            const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat (parameterId, parameterName, initialRange, defaultValue, attributes),
      current (&range)
{
}

void PluginFloatParameter::setRange (const juce::NormalisableRange<float>& newRange)
{
    const std::scoped_lock lock (rangesMutex);
    if (sameNumbers (*current.load(), newRange))
        return;
    if (sameNumbers (range, newRange))
    {
        current.store (&range);
        return;
    }
    for (const auto& kept : ranges)
        if (sameNumbers (*kept, newRange))
        {
            current.store (kept.get());
            return;
        }
    ranges.push_back (std::make_unique<const juce::NormalisableRange<float>> (newRange));
    current.store (ranges.back().get());
}

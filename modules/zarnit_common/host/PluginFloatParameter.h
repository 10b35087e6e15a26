#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// A float host parameter whose range may change while hosts use it. Hosts read a parameter's
// range on their own threads (every value, text and step query converts through it) and write
// values from the audio thread; a range assigned in place under them would be torn. Each range
// this parameter ever had is kept, unchanged, until the parameter goes away, and the one in use
// is swapped by a single atomic pointer: readers never lock and never see a range change under
// them. A range equal to one kept before is reused, so the kept set is as large as the number of
// distinct ranges.
//
// Read the range through getNormalisableRange(); the inherited `range` member is the range the
// parameter was created with.
class PluginFloatParameter : public juce::AudioParameterFloat
{
public:
    PluginFloatParameter (const juce::ParameterID& parameterId, const juce::String& parameterName,
                          juce::NormalisableRange<float> initialRange, float defaultValue,
                          const juce::AudioParameterFloatAttributes& attributes);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return *current.load(); }

    // Any thread; concurrent calls are serialised. The value is left as it is: the caller
    // clamps or re-announces it as its host needs.
    void setRange (const juce::NormalisableRange<float>& newRange);

private:
    std::mutex rangesMutex;
    std::vector<std::unique_ptr<const juce::NormalisableRange<float>>> ranges;
    std::atomic<const juce::NormalisableRange<float>*> current;
};

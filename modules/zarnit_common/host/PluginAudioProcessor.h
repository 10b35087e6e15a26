#pragma once

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/host/PluginEditorState.h"
#include "zarnit_common/params/PluginParams.h"
#include "zarnit_common/params/PluginParamsListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The framework base of every audio processor: the host parameter registry, a value store of
// its own, the remembered editor size, a work buffer and the host's fixed answers.
//
// The default-constructed form is the generic instance: the product's parameters on its own
// store, no engine, audio passed through. It serves the parameter traits dump and the
// self-tests. Products derive from the main constructor and bring their own store.
class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    static constexpr Counts parameterCounts { PluginParameterState::floatCount, PluginParameterState::intCount,
                                              PluginParameterState::boolCount };
    static constexpr int defaultEditorWidth = 1024;
    static constexpr int defaultEditorHeight = 576;
    static constexpr const char* defaultStateIdentifier = "ZarnitCorvalen";

    // Registers no parameters: the derived processor does, against the store it uses.
    PluginAudioProcessor (const BusesProperties& buses, Counts counts,
                          const juce::Identifier& stateIdentifier = defaultStateIdentifier);

    // The generic instance: stereo "Input" and "Output", parameters registered on its own store
    // reset to the defaults, store changes published to the host.
    PluginAudioProcessor();

    ~PluginAudioProcessor() override;

    // Stereo "Input" and "Output" buses, plus a stereo input "Sidechain" when asked; all enabled.
    static BusesProperties createBusesProperties (bool withSidechain);

    // The store the host parameters stand for; products return their engine's.
    virtual PluginParams& getParameterStore() { return parameterStore; }
    virtual const PluginParams& getParameterStore() const { return parameterStore; }

    const juce::String getName() const override { return defaultStateIdentifier; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    bool supportsDoublePrecisionProcessing() const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // The generic instance passes audio through unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override;

    // The editor size, then every host parameter, as JUCE binary XML of the state tree.
    void getStateInformation (juce::MemoryBlock& destination) override;
    // loadState, then the editor size from the (possibly replaced) tree.
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Store changes go to the host parameters.
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;

protected:
    // Writes the host parameter's current value into the store: a float as is, an int rounded,
    // a bool from 0.5 up; flagged when the change is the echo of a silent publish.
    void hostParameterChanged (int hostIndex, float newValue) override;

    juce::AudioBuffer<float> workBuffer;

private:
    PluginParams parameterStore;
    bool listensToOwnStore = false;
};

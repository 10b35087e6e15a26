#pragma once

#include "zarnit_common/host/PluginFloatParameter.h"
#include "zarnit_common/host/PluginUndoTransactionTimer.h"
#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/params/PluginParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <vector>

// The processor's bridge between its value store and the host: one JUCE host parameter per
// catalogue definition, the store index behind every host parameter, and the state tree with
// its undo history.
//
// Store to host: the processor's store listener calls the publish operations, which set the
// host parameter while this thread's publish markers point here, so that the synchronous echo
// is not written back into the store (and, for flagged changes, not into the tree either).
// Host to store: every host parameter change arrives in parameterValueChanged, which hands it to
// the hostParameterChanged hook and, on the message thread, records it in the state tree through
// the undo manager; changes less than 500 ms apart form one undo step.
//
// Threads: registration happens once on the message thread; afterwards the parameter tables are
// read-only and may be used from any thread. The tree and the undo history are touched only on
// the message thread.
class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    struct Counts
    {
        int floats;
        int ints;
        int bools;
    };

    // What a host parameter stands for; kind is one of PluginParameterKind, or -1 for none.
    struct StoreParameter
    {
        int kind = -1;
        int index = -1;

        bool isValid() const noexcept { return kind >= 0; }
    };

    // Which indices a deliverable publishes as host parameters.
    struct RegisteredParameters
    {
        std::bitset<PluginParameterState::floatCount> floats;
        std::bitset<PluginParameterState::intCount> ints;
        std::bitset<PluginParameterState::boolCount> bools;
    };

    PluginAudioParameterState (juce::AudioProcessor& processorToUse, Counts counts);
    ~PluginAudioParameterState() override;

    PluginAudioParameterState (const PluginAudioParameterState&) = delete;
    PluginAudioParameterState& operator= (const PluginAudioParameterState&) = delete;

    // Whether the deliverable publishes the index, without a processor. Any thread.
    static bool isRegisteredFloat (int index, PluginBuildKind build = getPluginBuildKind());
    static bool isRegisteredInt (int index, PluginBuildKind build = getPluginBuildKind());
    static bool isRegisteredBool (int index, PluginBuildKind build = getPluginBuildKind());

    // Whether this processor has a host parameter for the index. Any thread.
    bool hasFloatParameter (int index) const noexcept;
    bool hasIntParameter (int index) const noexcept;
    bool hasBoolParameter (int index) const noexcept;

    // Precondition: the matching has-query is true.
    PluginFloatParameter& getFloatParameter (int index) const;
    juce::AudioParameterInt& getIntParameter (int index) const;
    juce::AudioParameterBool& getBoolParameter (int index) const;
    const juce::NormalisableRange<float>& getFloatRange (int index) const;

    // The host default of a published float (snapped to a legal value), else the fallback.
    float getFloatParameterDefault (int index, float fallback) const;

    // The store parameter behind a host index (its position in the processor's parameter list).
    StoreParameter mapHostIndex (int hostIndex) const noexcept;

    // True for JUCE's six meter categories.
    static bool isMeterCategory (juce::AudioProcessorParameter::Category category) noexcept;

    // The host range of a float definition: a finite centre sets the skew so that the centre sits
    // at the middle of the normalised range (and overrides symmetric); an interval of 1 / N for a
    // whole N snaps to the float nearest to k / N instead of accumulating float steps.
    static juce::NormalisableRange<float> createFloatRange (float minimum, float maximum, float interval, float skewCentre,
                                                            bool symmetric);

    // The state tree becomes a new empty tree of that type; the undo history is cleared.
    void resetStateTree (const juce::Identifier& type);
    juce::ValueTree& getStateTree() noexcept { return valueTreeState.state; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // False when the index has no host parameter; otherwise sets the host parameter to the value
    // (snapped and clamped) when it differs, with this thread's markers saying that the change
    // comes from the store (flags non-zero: a change the tree must not record).
    bool publishFloatValue (int index, float value, uint8_t flags);
    bool publishIntValue (int index, int32_t value, uint8_t flags);
    bool publishBoolValue (int index, bool value, uint8_t flags);

    // Writes every host parameter's current value into the tree, without undo.
    void storeState();

    // Replaces the tree by a JUCE binary XML block of the same tree type and applies it to the
    // host parameters; anything else (not binary XML, another type) is ignored.
    void loadState (const void* data, int sizeInBytes);

    // Applies one tree property to the host parameter of that ID; false when there is none. A
    // void value changes nothing; values are snapped and clamped to the host range.
    bool applyStateProperty (const juce::Identifier& name, const juce::var& value);

    // One undo or redo step; true when one was made.
    bool undo();
    bool redo();

    // Clears the undo history; the next change opens a new transaction.
    void clearUndoHistory();

    // True while the tree is written or restored as a whole: host changes are not recorded.
    bool isStoring() const noexcept { return storing; }
    void setStoring (bool isStoringNow) noexcept { storing = isStoringNow; }
    // True while applyStateProperty pushes a tree value into a host parameter.
    bool isApplying() const noexcept { return applying; }

    // Time source of the undo grouping (JUCE's millisecond counter by default).
    void setUndoClock (PluginUndoTransactionTimer::Clock clock) { undoTimer.setClock (std::move (clock)); }
    uint32_t getLastChangeTime() const noexcept { return undoTimer.getLastChangeTime(); }

    // The registry whose publish runs on the calling thread, and the same registry when that
    // publish carries non-zero flags; null otherwise.
    static PluginAudioParameterState* getPublishingState() noexcept;
    static PluginAudioParameterState* getSilentPublishingState() noexcept;

    // Marks a batch of host writes on this thread as one silent publish of the given registry,
    // and restores the markers it found.
    class ScopedSilentPublish
    {
    public:
        explicit ScopedSilentPublish (PluginAudioParameterState& state) noexcept;
        ~ScopedSilentPublish();
        ScopedSilentPublish (const ScopedSilentPublish&) = delete;
        ScopedSilentPublish& operator= (const ScopedSilentPublish&) = delete;

    private:
        PluginAudioParameterState* previousPublishing;
        PluginAudioParameterState* previousSilent;
    };

    void parameterValueChanged (int hostIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    // Records the range of every definition the deliverable publishes in a store that has no
    // host parameters (the engine of an ARA target), as registration does.
    static void applyModeAndLatencyRanges (PluginParams& store, PluginBuildKind build = getPluginBuildKind());

protected:
    // Creates the host parameters of every definition the deliverable publishes, records their
    // ranges in the store and takes the store's current values as host defaults. Once.
    void registerParameters (PluginParams& store, PluginBuildKind build = getPluginBuildKind());

    void registerFloatParameter (PluginParams& store, int index, float minimum, float maximum, float interval,
                                 bool automatable, float skewCentre, bool symmetric);
    void registerIntParameter (PluginParams& store, int index, int32_t minimum, int32_t maximum, bool automatable);
    void registerBoolParameter (PluginParams& store, int index, bool automatable);

    // Carries a host change into the store; runs on the thread that changed the host parameter,
    // but not for the echo of this registry's own publish.
    virtual void hostParameterChanged (int hostIndex, float newValue) {}
    // Runs at the end of every host parameter change.
    virtual void afterHostParameterChanged (int hostIndex, float newValue) {}
    // Parameters that never enter the state tree.
    virtual bool isParameterExcludedFromState (int kind, int index) const { return false; }

    juce::AudioProcessor& processor;

private:
    static const RegisteredParameters& getRegisteredParameters (PluginBuildKind build);
    static void setStoreFloatRange (PluginParams& store, int index, float minimum, float maximum, float interval);
    static void setStoreIntRange (PluginParams& store, int index, int32_t minimum, int32_t maximum);
    static void setStoreBoolRange (PluginParams& store, int index);

    juce::AudioProcessorParameterWithID* findParameterById (const juce::Identifier& name) const;
    juce::var currentTreeValue (const StoreParameter& parameter) const;
    juce::AudioProcessorParameterWithID* getStoreParameter (const StoreParameter& parameter) const;
    void recordInTree (juce::AudioProcessorParameterWithID& parameter, const StoreParameter& mapped);
    void setNotifyingHostWhileApplying (juce::AudioProcessorParameter& parameter, float normalisedValue);
    void addHostParameter (juce::RangedAudioParameter* parameter, std::vector<int32_t>& hostMap, int index);

    template <typename Publish>
    bool publish (juce::AudioProcessorParameter* parameter, uint8_t flags, Publish&& setIfDifferent);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    std::vector<PluginFloatParameter*> floatParameters;
    std::vector<juce::AudioParameterInt*> intParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;
    std::vector<int32_t> hostToFloat;
    std::vector<int32_t> hostToInt;
    std::vector<int32_t> hostToBool;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState valueTreeState;
    // Set by state saves and loads on the host's thread, read by every parameter callback.
    std::atomic<bool> storing { false };
    std::atomic<bool> applying { false };
    PluginUndoTransactionTimer undoTimer;
};

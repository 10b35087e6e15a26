#pragma once

#include "zarnit_loudness/metering/LoudnessInterfaces.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class PluginParams;
class PluginAudioParameterState;

// What both forms of the parameter block share: which parameters the block holds and the
// transient ones it never holds.
struct LoudnessStateSerializationCommon
{
    // The gain-reduction meter and the gain-change write-back move on their own; a restored
    // value of either would be stale at once.
    static bool isTransientFloat (int index) noexcept;

    // The block's parameters: every float, int and bool the deliverable publishes as a host
    // parameter (transient floats excluded), then the settings kept in the state without a host
    // parameter. visit (kind, index) in that order, each kind by ascending index.
    static void forEachBlockParameter (const std::function<void (int kind, int index)>& visit);
};

// Writes the parameter values of one engine as properties named by parameter ID. Short-lived:
// made on the stack for one save. <0> writes into an existing tree (the processor's state
// tree), taking the processor's host values when there is a processor; <1> builds the
// stand-alone "LoudnessParameterState" tree from the engine's own store.
//
// Runs on the caller's thread without further locking.
template <int StandAlone>
class LoudnessStateSerializationBase : public LoudnessInterfaces<1, 0, 0, StandAlone>,
                                       public LoudnessStateSerializationCommon
{
public:
    static constexpr const char* standAloneType = "LoudnessParameterState";

    explicit LoudnessStateSerializationBase (Loudness* engine, LoudnessAudioProcessor* processor = nullptr,
                                            PluginLookAndFeelManager* lookAndFeelManager = nullptr);

    // Tells every tree listener but the excluded one of each change; through the undo manager
    // when one is given. Nothing without an engine.
    void writeParameterProperties (juce::ValueTree& tree, juce::ValueTree::Listener* excludedListener,
                                   juce::UndoManager* undoManager)
        requires (StandAlone == 0);

    // A new "LoudnessParameterState" tree holding the block (empty without an engine).
    juce::ValueTree createParameterStateTree()
        requires (StandAlone == 1);
    void fillParameterStateTree (juce::ValueTree& tree)
        requires (StandAlone == 1);

private:
    juce::var engineValue (int kind, int index) const;
    juce::var hostValue (const PluginAudioParameterState& registry, int kind, int index) const;
};

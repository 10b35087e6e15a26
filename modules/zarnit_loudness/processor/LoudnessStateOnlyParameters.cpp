/*
 * Names the parameters that are saved although no host parameter stands for them, and copies their
 * values from a store into a state tree. Both methods walk one table, so an entry added there is
 * at once recognised by contains and written by writeProperties.
 */
#include "zarnit_loudness/processor/LoudnessStateOnlyParameters.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/processor/LoudnessParameterRef.h"

namespace
{
// The parameter walk in LoudnessStateSerializationCommon asks contains as well, so an entry that
// is also a registered host parameter would be visited twice.
constexpr LoudnessParameterRef stateOnlyParameters[] = {
    // The control surface's "analyze all" toggle.
    boolParameter (PLUGIN_PARAM_BOOL_ANALYZE_ALL),
};
} // namespace

bool LoudnessStateOnlyParameters::contains (int kind, int index) noexcept
{
    // Kind and index must both match, since float, int and bool parameters are numbered separately
    // and share index values.
    for (const auto& parameter : stateOnlyParameters)
        if (parameter.kind == kind && parameter.index == index)
            return true;
    return false;
}

void LoudnessStateOnlyParameters::writeProperties (juce::ValueTree& tree, const PluginParams& store,
                                                   juce::ValueTree::Listener* excludedListener, juce::UndoManager* undoManager)
{
    for (const auto& parameter : stateOnlyParameters)
    {
        switch (parameter.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT:
                tree.setPropertyExcludingListener (excludedListener, getFloatParameterId (parameter.index),
                                                   static_cast<double> (store.getFloat (parameter.index)), undoManager);
                break;
            case PLUGIN_PARAM_KIND_INT:
                tree.setPropertyExcludingListener (excludedListener, getIntParameterId (parameter.index),
                                                   static_cast<int> (store.getInt (parameter.index)), undoManager);
                break;
            case PLUGIN_PARAM_KIND_BOOL:
                tree.setPropertyExcludingListener (excludedListener, getBoolParameterId (parameter.index),
                                                   store.getBool (parameter.index), undoManager);
                break;
            default: break;
        }
    }
}

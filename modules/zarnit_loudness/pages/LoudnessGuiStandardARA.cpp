// The ARA build's forms of the surface's layout, preset update and settings write-back. The
// editor may be attached to an ARA target whose analysis, leveling and frozen render a change
// would throw away: such changes ask first, and a frozen target shows only its visualisation and
// the commit row.
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessARAStackChipComponent.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

namespace
{
    // Returns a copy of the flag taken under the settings mutex, so the lock is already released
    // when the caller acts on the answer.
    bool isResetOnPresetLoad()
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        return settings.values.resetOnPresetLoad;
    }

    // The kind name in lower case, because the prompts use it in the middle of a sentence.
    juce::String lowerModeName (const LoudnessARATargetControls& controls)
    {
        return LoudnessARAStackChipComponent::getKindName (controls.getARATargetMode()).toLowerCase();
    }
}

// No controls or no attached target counts as not frozen, so detaching a frozen target also brings
// the normal layout back. The early return keeps repeated calls from posting a relayout when
// nothing changed; the flag is stored before the relayout is posted.
void LoudnessGuiStandard::followARAFrozenLayout()
{
    auto* controls = getARAControls();
    auto* attached = controls != nullptr ? controls->getARATargetAttached() : nullptr;
    const bool shown = attached != nullptr && attached->isShownFrozen();
    if (shown == frozenLayout)
        return;
    frozenLayout = shown;
    postARARelayout();
}

// Two stacked parts fill the surface: the group takes all the height left over, and the commit row
// keeps at least 26 pixels below an 8 pixel gap. The row is nested by reference, so both boxes
// come from the pool and must live until performLayout has run.
void LoudnessGuiStandard::layoutFrozenARATarget()
{
    auto& column = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::column);
    auto& row = nextFlexBox (flexBoxPool, juce::FlexBox::Direction::row);
    auto* group = getGroup ("Visualization", {});
    column.items.add (juce::FlexItem (getRow (flexBoxPool, *group)).withFlex (1.0f).withMargin (rowMargin));
    column.items.add (juce::FlexItem().withHeight (8.0f));
    appendLevelerARACommitItems (row);
    column.items.add (juce::FlexItem (row).withMinHeight (26.0f).withMargin (rowMargin));
    column.performLayout (getLocalBounds());

    if (visualization == nullptr)
        return;
    // Valid only after performLayout, which gives the group its bounds. The insets are 12 left and
    // right, 19 at the top and 5 at the bottom: a group of 400 x 300 at (10, 10) gives a drawing
    // area of 376 x 276 at (22, 29). The clamps stop a tiny group from giving a negative size.
    const auto area = group->getBounds();
    visualization->setVisualizationBounds ({ (float) area.getX() + 12.0f, (float) area.getY() + 19.0f,
                                             (float) std::max (std::max (area.getWidth() - 12, 0) - 12, 0),
                                             (float) std::max (std::max (area.getHeight() - 19, 0) - 5, 0) });
    // Behind the group and the commit row, so that it does not cover them.
    visualization->toBack();
}

void LoudnessGuiStandard::layoutARANotBound()
{
    if (visualization != nullptr)
    {
        // An empty rectangle leaves no drawing area, while the component itself stays visible
        // behind the message.
        visualization->setVisualizationBounds ({});
        visualization->toFront (false);
        visualization->setVisible (true);
    }
    auto* label = getLabel ("ARANotBound", {});
    label->setText ("This plug-in requires ARA 2 support.", juce::dontSendNotification);
    if (auto* manager = getLookAndFeelManager())
        label->setFont (manager->getFont (24.0f));
    label->setBounds (getLocalBounds());
    // Layout passes repeat, so the justification is set and the label repainted only when it
    // really changes.
    if (label->getJustificationType() != juce::Justification::centred)
    {
        label->setJustificationType (juce::Justification::centred);
        label->repaint();
    }
    label->setAlpha (0.5f);
    // Must come after the visualisation was brought to the front above, or the label would end up
    // behind it.
    label->toFront (false);
}

// ---------------------------------------------------------------------------------------------
// Presets that change the analysis

bool LoudnessGuiStandard::confirmPresetBeforeLoad (int id, const juce::var& preset)
{
    // Returns true when the caller may load at once. Both the engine and presetCombo must exist
    // here.
    auto* engine = getEngine();
    const auto name = presetCombo->getItemText (presetCombo->indexOfItemId (id));
    // The exchange empties the stored name whatever the outcome, so one confirmation covers one
    // load. After "A" was confirmed, the next pass for "A" goes through; a later one finds an
    // empty name and is checked again.
    const bool differs = std::exchange (confirmedPresetName, {}) != name;
    if (! differs || isResetOnPresetLoad() || ! engine->changesAnalysis (preset, engine->getOptimizationState()))
        return true;

    // The selector goes back to the last preset without a notification and the pending flag is
    // cleared, so neither starts the load while the question is open.
    presetCombo->setSelectedId (lastPresetId, juce::dontSendNotification);
    presetSelectionPending = false;
    updatePresetButton();
    // The box is asynchronous: this method returns false before the user answers. The callback
    // carries the name instead of the id, since the list may be refilled in between.
    if (auto* manager = getLookAndFeelManager())
        manager->showMessageBoxAsync ("Load preset?", getPresetAnalysisPrompt(), "Load Preset", "Cancel", this,
                                      [this, name, engine] { confirmPresetLoad (name, engine); });
    return false;
}

// Without an attached target the text speaks of the audio file; otherwise it names the kind of the
// target.
juce::String LoudnessGuiStandard::getPresetAnalysisPrompt() const
{
    auto* controls = getARAControls();
    if (controls == nullptr || controls->getARATargetAttached() == nullptr)
        return "This preset changes how the current audio file is analyzed. Loading it will close the file and discard "
               "its analysis and optimization.";
    const auto kind = lowerModeName (*controls);
    return "This preset changes how this " + kind + " is analyzed. Loading it returns the " + kind
         + " to passing its audio through unprocessed and discards " + "its analysis and any frozen render" + ".";
}

void LoudnessGuiStandard::confirmPresetLoad (const juce::String& presetName, Loudness* engineAtPrompt)
{
    if (presetCombo == nullptr)
        return;
    // Ids are list positions + 1, so the confirmed preset is looked up again by name: if an entry
    // before it was removed, id 4 has become 3. The first match wins, and 0 stands for not found.
    int id = 0;
    for (int i = 0; i < presetCombo->getNumItems() && id == 0; ++i)
        if (presetCombo->getItemId (i) != 0 && presetCombo->getItemText (i) == presetName)
            id = presetCombo->getItemId (i);
    if (id == 0)
        return; // the preset left the list meanwhile
    // The answer was given for one engine. If another is attached by now, the name is not recorded
    // and the load pass judges the preset afresh.
    if (engineAtPrompt == getEngine())
        confirmedPresetName = presetName;
    presetCombo->setSelectedId (id, juce::dontSendNotification);
    // Set before the refresh, because that pass is what loads a pending choice.
    presetSelectionPending = true;
    refreshFromEngine();
    updatePresetButton();
}

// ---------------------------------------------------------------------------------------------
// Settings changes

juce::String LoudnessGuiStandard::describeARAResetTarget() const
{
    auto* controls = getARAControls();
    auto* attached = controls != nullptr ? controls->getARATargetAttached() : nullptr;
    // An empty text tells requestApplySettingsChanges that there is nothing to confirm: no target
    // is attached, or its stage is still none.
    if (attached == nullptr || attached->getARATargetStage() == ARA_TARGET_STAGE_NONE)
        return {};
    return juce::String ("Applying these settings discards ") + "its leveling and any frozen render" + ". This "
         + lowerModeName (*controls) + " will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.";
}

// Applies directly when there is nothing to lose, and also when no manager exists to show the box.
void LoudnessGuiStandard::requestApplySettingsChanges()
{
    const auto text = describeARAResetTarget();
    auto* manager = getLookAndFeelManager();
    if (text.isEmpty() || manager == nullptr)
    {
        applySettingsChanges();
        return;
    }
    // Only compared, never followed: the target may be gone when the box closes.
    const auto* attached = getARAControls()->getARATargetAttached();
    manager->showMessageBoxAsync ("Apply settings changes", text, "OK", "Cancel", this, [this, attached]
    {
        // If another target was attached while the box was open, OK applies nothing, since the
        // user agreed to the loss for the earlier one.
        if (auto* controls = getARAControls(); controls != nullptr && controls->getARATargetAttached() == attached)
            applySettingsChanges();
    });
}

void LoudnessGuiStandard::applyARASettingsChanges (LoudnessARATargetControls& controls, Loudness& engine)
{
    // A started target returns to passing its audio through; its loaded audio and frozen
    // render go before the new settings are written.
    if (auto* attached = controls.getARATargetAttached())
    {
        // The write is handed over as a callback instead of being called here, so that it takes
        // its place within the reset.
        controls.resetARATarget (attached, [this] { writeSettingsChanges(); });
        return;
    }
    // With no target attached, the audio is closed and the optimization cancelled before the new
    // values are written.
    controls.closeAttachedAudio();
    engine.cancelOptimization();
    writeSettingsChanges();
}

#endif

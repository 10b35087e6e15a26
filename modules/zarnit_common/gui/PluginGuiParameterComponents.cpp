/*
 * Makes toggles and choice boxes for the parameters and binds controls to the host parameters
 * through JUCE attachments. The constructor makes the toggles and createControls the choice boxes,
 * while the slider slots start empty. The three attach methods hand their arrays to
 * rebuildAttachments, which runs the same loop for each type with a pair of lambdas to test for
 * and fetch a parameter. createControls drops the int attachments, so attachIntControls has to run
 * after it for the new boxes to be bound.
 */
#include "zarnit_common/gui/PluginGuiParameterComponents.h"

#include "zarnit_common/host/PluginAudioParameterState.h"
#include "zarnit_common/params/PluginParameterChoices.h"
#include "zarnit_common/params/PluginParameterTexts.h"

namespace
{
    // Rebuilds one type's attachments: unbound first, then bound again where the filter says.
    template <typename Attachment, typename Control, size_t count, typename HasParameter, typename GetParameter>
    void rebuildAttachments (std::array<std::unique_ptr<Control>, count>& controls,
                             std::array<std::unique_ptr<Attachment>, count>& attachments,
                             const PluginGuiParameterComponents::AttachmentFilter& filter, HasParameter hasParameter,
                             GetParameter getParameter)
    {
        using Mode = PluginGuiParameterComponents::AttachmentMode;
        for (size_t i = 0; i < count; ++i)
        {
            // Released before any of the checks, so a slot that is skipped below ends up unbound
            // instead of keeping its old binding.
            attachments[i].reset();
            if (controls[i] == nullptr || ! hasParameter ((int) i))
                continue;
            const auto mode = filter ? filter ((int) i) : Mode::attached;
            if (mode == Mode::none)
                continue;
            // The parameter is fetched only after hasParameter has confirmed it. The null argument
            // means that no undo manager is used.
            attachments[i] = std::make_unique<Attachment> (getParameter ((int) i), *controls[i], nullptr);
            // Constructing the attachment is what sets up the control; a slider keeps its range
            // and text conversion after the attachment is gone, so making and dropping it is
            // enough here.
            if (mode == Mode::configureOnly)
                attachments[i].reset();
            else
                attachments[i]->sendInitialUpdate();
        }
    }
}

PluginGuiParameterComponents::PluginGuiParameterComponents (juce::Component* parent)
{
    for (int i = 0; i < boolCount; ++i)
    {
        // The slot index is the parameter index, which the attach methods rely on to pair the two.
        auto& toggle = boolControls[(size_t) i];
        toggle = std::make_unique<juce::ToggleButton>();
        toggle->setButtonText (juce::String::fromUTF8 (getBoolParameterLabel (i)));
        toggle->setTooltip (juce::String::fromUTF8 (getBoolParameterDescription (i)));
        // Needs the button text set above, since the width is computed from it.
        toggle->changeWidthToFitText();
        if (parent != nullptr)
            parent->addAndMakeVisible (*toggle);
    }
}

// Members go in reverse order: the attachments before the controls they bind.
PluginGuiParameterComponents::~PluginGuiParameterComponents() = default;

std::unique_ptr<juce::ComboBox> PluginGuiParameterComponents::createChoiceComboBox()
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setScrollWheelEnabled (true);
    box->setEditableText (false);
    box->setJustificationType (juce::Justification::centredLeft);
    // A fallback text; createControls overrides it where the definitions supply a placeholder.
    box->setTextWhenNothingSelected (TRANS ("default"));
    box->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    return box;
}

void PluginGuiParameterComponents::createControls (const PluginAudioParameterState& parameterState, juce::Component* parent)
{
    for (int j = 0; j < intCount; ++j)
    {
        auto box = createChoiceComboBox();
        auto info = getChoiceNames (j);
        // Without named choices the integers of the host range stand in; if the parameter is
        // missing too, the box stays empty.
        if (info.choices.isEmpty() && parameterState.hasIntParameter (j))
        {
            // A range of 1 to 4 gives the choices "1" to "4". The upper bound is never taken below
            // the start, so at least one choice results.
            const auto range = parameterState.getIntParameter (j).getRange();
            for (int v = range.getStart(); v <= std::max (range.getStart(), range.getEnd()); ++v)
                info.choices.add (juce::String (v));
        }
        // Item ids below are the position plus one, because JUCE reserves id 0 for no selection:
        // choices "A", "" and "C" produce ids 1 and 3.
        if (info.placeholder.isNotEmpty())
            box->setTextWhenNothingSelected (info.placeholder);
        // An empty choice keeps its id, so ids stay the values' positions.
        for (int k = 0; k < info.choices.size(); ++k)
            if (info.choices[k].isNotEmpty())
                box->addItem (info.choices[k], k + 1);
        if (! info.choices.isEmpty())
            box->addSeparator();
        // The property is left absent, not set to false, for other boxes, so code reading it needs
        // a default.
        if (info.highlight)
            box->getProperties().set ("highlight", true);
        box->setTooltip (juce::String::fromUTF8 (getIntParameterDescription (j)));

        // The attachment refers to the old box, which the next assignment destroys, so it has to
        // go first.
        intAttachments[(size_t) j].reset();
        intControls[(size_t) j] = std::move (box);
        // The parent only refers to the box; the slot keeps ownership.
        if (parent != nullptr)
            parent->addAndMakeVisible (*intControls[(size_t) j]);
    }
}

void PluginGuiParameterComponents::attachFloatControls (Slots<juce::Slider, floatCount>& controls,
                                                        Slots<juce::SliderParameterAttachment, floatCount>& attachments,
                                                        const AttachmentFilter& filter,
                                                        const PluginAudioParameterState& parameterState)
{
    // The explicit reference return type matters: a plain lambda would return the parameter by
    // value and try to copy it. It also gives all three parameter types the common base that the
    // attachments take.
    rebuildAttachments (controls, attachments, filter, [&] (int i) { return parameterState.hasFloatParameter (i); },
                        [&] (int i) -> juce::RangedAudioParameter& { return parameterState.getFloatParameter (i); });
}

void PluginGuiParameterComponents::attachIntControls (Slots<juce::ComboBox, intCount>& controls,
                                                      Slots<juce::ComboBoxParameterAttachment, intCount>& attachments,
                                                      const AttachmentFilter& filter,
                                                      const PluginAudioParameterState& parameterState)
{
    // The boxes should already hold their items, since the initial update shows the value by
    // selecting one of them.
    rebuildAttachments (controls, attachments, filter, [&] (int i) { return parameterState.hasIntParameter (i); },
                        [&] (int i) -> juce::RangedAudioParameter& { return parameterState.getIntParameter (i); });
}

// Works on the arrays passed in, which need not be this object's members; the caller must then
// keep those controls alive longer than their attachments.
void PluginGuiParameterComponents::attachBoolControls (Slots<juce::ToggleButton, boolCount>& controls,
                                                       Slots<juce::ButtonParameterAttachment, boolCount>& attachments,
                                                       const AttachmentFilter& filter,
                                                       const PluginAudioParameterState& parameterState)
{
    rebuildAttachments (controls, attachments, filter, [&] (int i) { return parameterState.hasBoolParameter (i); },
                        [&] (int i) -> juce::RangedAudioParameter& { return parameterState.getBoolParameter (i); });
}

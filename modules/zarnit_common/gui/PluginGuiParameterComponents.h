#pragma once

#include "zarnit_common/params/PluginParameterState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class PluginAudioParameterState;

// One generic control per parameter (a slider per float, a choice box per int, a toggle per
// bool, by index) and the attachments that bind them to the host parameters, so that an edit
// takes the host road (gesture, automation, listeners). The toggles and choice boxes are made
// here from the parameter texts; the product's pages make the sliders, place everything and
// decide per index which controls are bound.
//
// Message thread only. Attachments always go before the controls they bind.
class PluginGuiParameterComponents
{
public:
    enum class AttachmentMode
    {
        none,          // left unbound
        configureOnly, // range and text conversion taken from the parameter, then unbound again
        attached       // bound and showing the parameter's value
    };
    // Answers per index; an empty filter binds every control.
    using AttachmentFilter = std::function<AttachmentMode (int index)>;

    static constexpr int floatCount = PluginParameterState::floatCount;
    static constexpr int intCount = PluginParameterState::intCount;
    static constexpr int boolCount = PluginParameterState::boolCount;

    template <typename Control, size_t count>
    using Slots = std::array<std::unique_ptr<Control>, count>;

    // Makes the 87 toggles (label as text, description as tooltip, width fitted to the text),
    // visible children of the parent when one is given.
    explicit PluginGuiParameterComponents (juce::Component* parent);
    virtual ~PluginGuiParameterComponents();

    // An empty, read-only choice box scrolled by the wheel ("default" while nothing is selected).
    static std::unique_ptr<juce::ComboBox> createChoiceComboBox();
    // Replaces the 75 choice boxes: the choice names (or the host range's integers when there are
    // none), the placeholder, a trailing separator and "highlight" from the definitions.
    void createControls (const PluginAudioParameterState& parameterState, juce::Component* parent);

    // Rebuild every attachment of one type; binding twice replaces, never doubles.
    void attachFloatControls (Slots<juce::Slider, floatCount>& controls,
                              Slots<juce::SliderParameterAttachment, floatCount>& attachments,
                              const AttachmentFilter& filter, const PluginAudioParameterState& parameterState);
    void attachIntControls (Slots<juce::ComboBox, intCount>& controls,
                            Slots<juce::ComboBoxParameterAttachment, intCount>& attachments,
                            const AttachmentFilter& filter, const PluginAudioParameterState& parameterState);
    void attachBoolControls (Slots<juce::ToggleButton, boolCount>& controls,
                             Slots<juce::ButtonParameterAttachment, boolCount>& attachments,
                             const AttachmentFilter& filter, const PluginAudioParameterState& parameterState);

    // Control slots first, then attachment slots: destroyed in reverse, attachments first.
    Slots<juce::Slider, floatCount> floatControls;
    Slots<juce::ComboBox, intCount> intControls;
    Slots<juce::ToggleButton, boolCount> boolControls;
    Slots<juce::SliderParameterAttachment, floatCount> floatAttachments;
    Slots<juce::ComboBoxParameterAttachment, intCount> intAttachments;
    Slots<juce::ButtonParameterAttachment, boolCount> boolAttachments;

    JUCE_DECLARE_NON_COPYABLE (PluginGuiParameterComponents)
};

/*
 * Creates a control for each parameter index, styles it and binds it to the host parameters. The
 * constructor makes the sliders from the style table and then the other controls;
 * updateParameterAttachments later fills in values, styles and attachments for a given engine.
 * Separately, the object listens to the current engine's parameter store, moving its registration
 * whenever the interfaces change. Store callbacks may come from any thread, so a bulk change
 * passes the look-ahead value through an atomic to the message thread, and single changes only act
 * in capture mode.
 */
#include "zarnit_loudness/pages/LoudnessGuiComponents.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/platform/PluginCommandLine.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessDragSnapSlider.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

namespace
{
    using Style = juce::Slider::SliderStyle;
    using Box = juce::Slider::TextEntryBoxPosition;

    // How the sliders of a run of float indices look; the first row that holds an index wins.
    struct SliderStyleRow
    {
        // Both ends are inclusive; a single index has first equal to last.
        int first, last;
        Style style;
        Box textBox;
        int width, height;
        const char* property; // a boolean property the look and feel reads, or null
        // When true, only width is used from the row's look: createTextBoxSlider fixes the style,
        // the box position and the height of 22 itself.
        bool textBoxOnly;
    };

    constexpr Style rotary = juce::Slider::RotaryHorizontalVerticalDrag;
    constexpr Style horizontal = juce::Slider::LinearHorizontal;
    constexpr Style vertical = juce::Slider::LinearVertical;

    // No two ranges overlap, so the order of the rows has no effect at present; it would decide
    // the look if a new range overlapped another. An index between rows takes the default: 152
    // lies between 151 and 153 and becomes a horizontal slider with a 90 px box on the left.
    constexpr SliderStyleRow sliderStyles[] = {
        { 17, 28, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // attack ... release look-ahead
        { 37, 37, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // knee
        { 40, 49, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // rates and holds
        { 77, 79, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // true gain
        { 87, 88, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // ratios
        { 100, 100, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false }, // distribution skew
        { 109, 110, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false }, // distribution loudness, range
        { 139, 142, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false }, // gate times
        { 163, 190, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false }, // equalizer
        { 75, 75, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // output gain
        { 84, 84, rotary, juce::Slider::TextBoxBelow, 90, 20, nullptr, false },   // dry/wet
        { 148, 150, rotary, juce::Slider::TextBoxBelow, 110, 20, nullptr, false }, // target loudness, tolerance
        { 199, 200, rotary, juce::Slider::TextBoxBelow, 110, 20, nullptr, false }, // secondary target
        { 205, 205, rotary, juce::Slider::TextBoxBelow, 110, 20, nullptr, false }, // sync offset
        { 38, 39, horizontal, juce::Slider::TextBoxBelow, 90, 22, nullptr, false }, // look-ahead
        { 73, 73, vertical, juce::Slider::TextBoxBelow, 90, 22, nullptr, false },   // input gain
        { 191, 191, vertical, juce::Slider::TextBoxBelow, 90, 22, nullptr, false }, // look-ahead percent
        { 85, 86, vertical, juce::Slider::TextBoxBelow, 90, 22, "minRelative", false },   // thresholds
        { 151, 151, vertical, juce::Slider::TextBoxBelow, 90, 22, "minRelative", false }, // low-level threshold
        { 153, 153, vertical, juce::Slider::TextBoxBelow, 90, 22, "minRelative", false }, // sidechain threshold
        { 98, 99, vertical, juce::Slider::TextBoxAbove, 90, 22, nullptr, false },   // source percentiles
        { 107, 108, vertical, juce::Slider::TextBoxAbove, 90, 22, nullptr, false }, // distribution range
        { 29, 36, horizontal, juce::Slider::TextBoxLeft, 100, 22, nullptr, true },  // curve ranges
        { 62, 65, horizontal, juce::Slider::TextBoxLeft, 100, 22, nullptr, true },  // visual ranges
        { 197, 197, horizontal, juce::Slider::TextBoxLeft, 88, 22, nullptr, true }, // compensation delta
        { 206, 206, horizontal, juce::Slider::TextBoxRight, 90, 22, nullptr, false }, // sync alignment
        { 97, 97, horizontal, juce::Slider::TextBoxLeft, 90, 22, "minRelative", false }, // adaptive threshold
    };
    constexpr SliderStyleRow defaultSliderStyle { 0, PLUGIN_PARAM_FLOAT_COUNT - 1, horizontal, juce::Slider::TextBoxLeft,
                                                  90, 22, nullptr, false };

    const SliderStyleRow& findSliderStyle (int index)
    {
        for (const auto& row : sliderStyles)
            if (index >= row.first && index <= row.last)
                return row;
        // The default row is returned without testing its range, so an index that no row holds
        // still gets a look.
        return defaultSliderStyle;
    }

    constexpr int comboStyle = 3, buttonStyle = 1, sliderStyle = 0, captureStyle = 1;

    template <typename Widget>
    void applyStyle (PluginLookAndFeelManager& manager, int style, Widget& widget)
    {
        applyLookAndFeelStyle (manager, style, &widget);
    }
}

juce::Rectangle<float> getSliderCaptureArea (juce::Slider& slider, juce::Slider::LookAndFeelMethods& lookAndFeel)
{
    const auto layout = lookAndFeel.getSliderLayout (slider);
    auto area = layout.sliderBounds.isEmpty() ? layout.textBoxBounds : layout.sliderBounds;
    // The layout is relative to the slider, so its position is added: a track at (5, 0) in a
    // slider at (100, 40) lands at (105, 40) in the parent.
    return area.translated (slider.getX(), slider.getY()).toFloat();
}

LoudnessGuiComponents::LoudnessGuiComponents (LoudnessAudioProcessor& processor, juce::Component& controlSurface)
    : LoudnessInterfaceObserver ("LoudnessGuiComponents"), PluginGuiParameterComponents (&controlSurface),
      surface (controlSurface)
{
    createFloatSliders (controlSurface);
    createControls (processor, &controlSurface);
}

LoudnessGuiComponents::~LoudnessGuiComponents()
{
    cancelPendingUpdate();
    // The store must not keep a pointer to this listener after it is destroyed.
    leaveEngine();
}

void LoudnessGuiComponents::createFloatSliders (juce::Component&)
{
    auto& settings = LoudnessGlobalSettings::getInstance();
    // The lock spans the whole loop because createFloatSlider reads the velocity setting without
    // locking. Any other caller of it, or of createTextBoxSlider, has to hold the mutex as well.
    const std::scoped_lock lock (settings.mutex);
    for (int index = 0; index < floatCount; ++index)
    {
        const auto& row = findSliderStyle (index);
        if (row.textBoxOnly)
            createTextBoxSlider (index, row.width);
        else
            createFloatSlider (index, row.style, row.width, row.height, row.textBox);
        // The property goes on after creation, since slider() dereferences the control stored by
        // the calls above.
        if (row.property != nullptr)
            slider (index).getProperties().set (row.property, true);
    }
}

// Called with the settings mutex held (createFloatSliders).
void LoudnessGuiComponents::createFloatSlider (int index, juce::Slider::SliderStyle style, int textBoxWidth,
                                               int textBoxHeight, juce::Slider::TextEntryBoxPosition textBoxPosition)
{
    auto created = std::make_unique<LoudnessDragSnapSlider>();
    created->setSliderStyle (style);
    created->setTextBoxStyle (textBoxPosition, false, textBoxWidth, textBoxHeight);
    // Only the rotary sliders follow the velocity setting, which is read once here; a later change
    // of the setting does not reach existing sliders.
    if (style == juce::Slider::RotaryHorizontalVerticalDrag)
        created->setVelocityBasedMode (LoudnessGlobalSettings::getInstance().values.velocitySensitiveKnobs);
    created->setTooltip (juce::String::fromUTF8 (getFloatParameterDescription (index)));

    // An attachment is tied to its control, so it is dropped before the slider it serves is
    // replaced.
    floatAttachments[(size_t) index].reset();
    floatControls[(size_t) index] = std::move (created);
    surface.addAndMakeVisible (*floatControls[(size_t) index]);
}

void LoudnessGuiComponents::createTextBoxSlider (int index, int textBoxWidth)
{
    createFloatSlider (index, juce::Slider::LinearHorizontal, textBoxWidth, 22, juce::Slider::TextBoxLeft);
    slider (index).getProperties().set ("textboxOnly", true);
}

// Values come first, then styles, then attachments. The sliders and choice boxes therefore show
// the engine's values even where a parameter is deferred and gets no binding below.
void LoudnessGuiComponents::updateParameterAttachments (LoudnessAudioProcessor& processor, Loudness& engine)
{
    auto& manager = processor.getLookAndFeelManager();
    for (int index = 0; index < floatCount; ++index)
    {
        auto& control = slider (index);
        control.setValue (engine.getFloat (index), juce::sendNotificationAsync);
        control.setWantsKeyboardFocus (true);
        // The range test relies on these parameter indices being contiguous, from the first to the
        // last one named.
        if (index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B)
            control.getProperties().set ("condensed", true);
    }
    for (int index = 0; index < intCount; ++index)
    {
        auto& box = comboBox (index);
        applyStyle (manager, comboStyle, box);
        box.setWantsKeyboardFocus (true);
        // The engine's value is an item position, while a ComboBox selects by ID, and ID 0 means
        // no selection. Value 0 thus picks the first item through its ID; a position past the end
        // yields ID 0 and clears the choice.
        box.setSelectedId (box.getItemId (engine.getInt (index)), juce::sendNotificationAsync);
    }
    for (int index = 0; index < boolCount; ++index)
        applyStyle (manager, buttonStyle, button (index));
    // By this second pass the sliders carry their properties, such as "condensed" and
    // "minRelative", so a style that reads them on being applied finds them set.
    for (int index = 0; index < floatCount; ++index)
        applyStyle (manager, sliderStyle, slider (index));

    // Deferred latency settings wait for the settings page's Apply: their sliders only take the
    // host range and text, their choice boxes and toggles stay unbound.
    const auto deferred = [&engine] (int kind, int index) { return engine.isLatencyDeferredParameter (kind, index); };
    // A deferred float uses configureOnly so that its slider still gets the parameter's range and
    // text. Deferred ints and bools use none, because their widgets take nothing from the host
    // parameter here.
    attachFloatControls (floatControls, floatAttachments, [&] (int index)
    {
        return deferred (PLUGIN_PARAM_KIND_FLOAT, index) ? AttachmentMode::configureOnly : AttachmentMode::attached;
    }, processor);
    attachIntControls (intControls, intAttachments, [&] (int index)
    {
        return deferred (PLUGIN_PARAM_KIND_INT, index) ? AttachmentMode::none : AttachmentMode::attached;
    }, processor);
    attachBoolControls (boolControls, boolAttachments, [&] (int index)
    {
        return deferred (PLUGIN_PARAM_KIND_BOOL, index) ? AttachmentMode::none : AttachmentMode::attached;
    }, processor);
}

// Calling this twice does nothing more, as the pointer is cleared after the first removal. That
// lets the change callbacks, the detach and the destructor each call it without checking.
void LoudnessGuiComponents::leaveEngine()
{
    if (listenedStore != nullptr)
        listenedStore->removeListener (this);
    listenedStore = nullptr;
}

void LoudnessGuiComponents::interfacesChanging() { leaveEngine(); }

void LoudnessGuiComponents::interfacesChanged()
{
    // Leaving first keeps the registration to one store, even when this is called twice in a row
    // for the same engine.
    leaveEngine();
    if (auto* engine = getEngine())
    {
        // The pointer is set before addListener because bulkParametersChanged dereferences it, and
        // a notification from another thread can arrive as soon as the listener is added.
        listenedStore = engine;
        listenedStore->addListener (this);
    }
}

void LoudnessGuiComponents::managerDetached (LoudnessInterfaceManager&) { leaveEngine(); }

// In capture mode the capture renderer changes parameters on the message thread; the areas
// tell its views where the changed control sits.
void LoudnessGuiComponents::registerCaptureArea (const char* id, juce::Component& widget, bool sliderTrack)
{
    auto* editor = getEditor();
    auto* manager = getLookAndFeelManager();
    if (editor == nullptr || manager == nullptr)
        return;
    // Bounds are relative to the parent, the same space getSliderCaptureArea returns, so both
    // kinds of area can be registered alike.
    auto area = widget.getBounds().toFloat();
    if (sliderTrack)
        area = getSliderCaptureArea (static_cast<juce::Slider&> (widget), manager->getLookAndFeel (captureStyle));
    editor->registerCaptureArea (juce::String::fromUTF8 (id), area);
}

void LoudnessGuiComponents::floatParameterChanged (int index, float, float, uint8_t)
{
    // The capture test comes first, so outside capture mode a change on another thread touches no
    // widget. The index and null tests guard slider(), which checks neither.
    if (isCaptureMode() && index >= 0 && index < floatCount && floatControls[(size_t) index] != nullptr)
        registerCaptureArea (getFloatParameterId (index), slider (index), true);
}

void LoudnessGuiComponents::intParameterChanged (int index, int32_t, int32_t, uint8_t)
{
    if (isCaptureMode() && index >= 0 && index < intCount && intControls[(size_t) index] != nullptr)
        registerCaptureArea (getIntParameterId (index), comboBox (index), false);
}

void LoudnessGuiComponents::boolParameterChanged (int index, bool, bool, uint8_t)
{
    // A toggle has no track, so its whole bounds are the area, as for a choice box.
    if (isCaptureMode() && index >= 0 && index < boolCount && boolControls[(size_t) index] != nullptr)
        registerCaptureArea (getBoolParameterId (index), button (index), false);
}

// A bulk change names no index, so the look-ahead value is read again each time. It is stored
// before either path below runs, so handleAsyncUpdate sees the new one. Several bulk changes from
// other threads may merge into one update, which then uses the last value stored.
void LoudnessGuiComponents::bulkParametersChanged()
{
    // The store only notifies while we are its listener, so it is set here.
    lookaheadReturnValue.store (listenedStore->getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS));
    // The slider is the message thread's; other threads leave the value for it.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void LoudnessGuiComponents::handleAsyncUpdate()
{
    // Double-clicking the slider returns it to this value, so the reset target follows the last
    // bulk change rather than single edits made since.
    slider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS).setDoubleClickReturnValue (true, lookaheadReturnValue.load());
}

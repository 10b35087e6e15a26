#pragma once

#include "zarnit_common/gui/PluginGuiParameterComponents.h"
#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_loudness/metering/LoudnessInterfaces.h"

#include <atomic>

class LoudnessAudioProcessor;
class PluginParams;
class Loudness;

// The pages' widget of every parameter, by index: a snapping slider per float (styled by the
// table in LoudnessGuiComponents.cpp), a choice box per int and a toggle per bool, all children
// of the control surface. updateParameterAttachments binds them to the processor's host
// parameters, so that an edit takes the host road with its gestures; the deferred latency
// settings are never bound (their floats only take range and text from the host parameter),
// and a parameter the deliverable does not publish keeps its unbound widget.
//
// Message thread, except the store notifications: they run on the thread that changed a value
// and only hand values over (capture areas in capture mode, the look-ahead slider's reset value).
class LoudnessGuiComponents : public LoudnessInterfaceObserver,
                              public LoudnessInterfaces<1, 1, 1, 0>,
                              public PluginGuiParameterComponents,
                              public PluginParamsListener,
                              private juce::AsyncUpdater
{
public:
    // Makes every widget as a visible child of the surface; choices come from the processor's
    // host parameters.
    LoudnessGuiComponents (LoudnessAudioProcessor& processor, juce::Component& controlSurface);
    ~LoudnessGuiComponents() override;

    // Makes the 207 sliders (reading the velocity setting once, under the settings mutex).
    void createFloatSliders (juce::Component& controlSurface);
    void createFloatSlider (int index, juce::Slider::SliderStyle style, int textBoxWidth, int textBoxHeight,
                            juce::Slider::TextEntryBoxPosition textBoxPosition);
    void createTextBoxSlider (int index, int textBoxWidth);

    // Styles every widget, shows the engine's values and rebuilds every attachment.
    void updateParameterAttachments (LoudnessAudioProcessor& processor, Loudness& engine);

    juce::Slider& slider (int index) const { return *floatControls[(size_t) index]; }
    juce::ComboBox& comboBox (int index) const { return *intControls[(size_t) index]; }
    juce::ToggleButton& button (int index) const { return *boolControls[(size_t) index]; }

    // LoudnessInterfaceHolder / LoudnessInterfaceObserver: the store listener follows the engine.
    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager& manager) override;

    // PluginParamsListener (any thread).
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;
    void bulkParametersChanged() override;

private:
    void handleAsyncUpdate() override;
    void registerCaptureArea (const char* id, juce::Component& widget, bool sliderTrack);
    void leaveEngine();

    juce::Component& surface;
    PluginParams* listenedStore = nullptr;
    // The look-ahead slider's reset value, handed from a bulk change on any thread to the
    // message thread.
    std::atomic<float> lookaheadReturnValue { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiComponents)
};

// The slider layout's track, or its text box when the track is empty, in the slider's parent.
juce::Rectangle<float> getSliderCaptureArea (juce::Slider& slider, juce::Slider::LookAndFeelMethods& lookAndFeel);

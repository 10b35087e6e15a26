#pragma once

#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_loudness/engine/LoudnessListener.h"
#include "zarnit_loudness/pages/LoudnessGuiComponents.h"
#include "zarnit_loudness/pages/LoudnessGuiRanges.h"
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include <bitset>
#include <mutex>

class LoudnessAudioProcessor;
class LoudnessVisualizationComponent;

// The control surface: the one component that holds every control of the pages, their widget
// set and range sliders, and the visualisation behind them. It is built in two stages: the
// constructor makes what needs no engine (the widgets), managerAttached (when the editor's hub
// attaches the surface) wires the rest to the engine and the host parameters.
//
// Widgets follow the engine through three dirty bitsets that store notifications fill on any
// thread; the refresh pass on the message thread empties them.
//
// Message thread, except the store notifications.
class LoudnessGuiStandard : public LoudnessGuiTab,
                            public LoudnessListener,
                            public PluginParamsListener
{
public:
    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    void managerAttached (LoudnessInterfaceManager& manager) override;
    void managerDetached (LoudnessInterfaceManager& manager) override;
    void interfacesChanging() override;
    void interfacesChanged() override;

    LoudnessGuiComponents& getWidgets() noexcept { return widgets; }
    LoudnessGuiRanges& getRanges() noexcept { return ranges; }
    bool isGuiReady() const noexcept { return guiReady; }
    bool isZoomed() const noexcept { return zoomed; }

    // The editor's visualisation, shown behind every control at the surface's full size.
    void setVisualization (LoudnessVisualizationComponent* visualization);

    // 0 refresh, 1 relayout; other ids are ignored.
    void handleCommandMessage (int commandId) override;
    void updateLayout();
    void refreshFromEngine();
    void resized() override { updateLayout(); }

    // One widget from the engine, with its enable rules.
    void updateFloatWidget (int index, float value);
    void updateIntWidget (int index, int value);
    void updateBoolWidget (int index, bool value);

    // LoudnessListener
    void optimizationStateChanged (int oldState, int newState) override;

    // PluginParamsListener (any thread): marks the widget for the next refresh.
    void floatParameterChanged (int index, float oldValue, float newValue, uint8_t flags) override;
    void intParameterChanged (int index, int32_t oldValue, int32_t newValue, uint8_t flags) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, uint8_t flags) override;

private:
    void leaveEngine();
    void setEnabled (std::initializer_list<int> floats, std::initializer_list<int> ints, bool enabled);

    LoudnessAudioProcessor& processor;
    LoudnessGuiComponents widgets;
    LoudnessGuiRanges ranges;
    LoudnessVisualizationComponent* visualization = nullptr;
    Loudness* listenedEngine = nullptr;

    bool guiReady = false;
    bool zoomed = false;

    std::mutex dirtyMutex;
    std::bitset<PluginParameterState::floatCount> dirtyFloats;
    std::bitset<PluginParameterState::intCount> dirtyInts;
    std::bitset<PluginParameterState::boolCount> dirtyBools;

    JUCE_DECLARE_NON_COPYABLE (LoudnessGuiStandard)
};

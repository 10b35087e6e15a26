#include "zarnit_loudness/pages/LoudnessGuiStandard.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

namespace
{
    constexpr float collapsedRange = 0.01f;

    bool isTrueGain (int index)
    {
        return index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V1 || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2
            || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN;
    }

    bool isThemeColour (int index) { return index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B; }

    // Bools whose change only needs the visualisation told (a state-change notification).
    bool notifiesStateOnly (int index)
    {
        switch (index)
        {
            case PLUGIN_PARAM_BOOL_DELAY_COMPENSATION:
            case PLUGIN_PARAM_BOOL_MINI_MODE:
            case PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS:
            case PLUGIN_PARAM_BOOL_SHOW_STATS:
            case PLUGIN_PARAM_BOOL_SHOW_AXIS:
            case PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS:
            case PLUGIN_PARAM_BOOL_SHOW_PEAK_METER:
            case PLUGIN_PARAM_BOOL_APPLY_GAIN:
            case PLUGIN_PARAM_BOOL_THRESHOLD_LINK:
            case PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL:
            case PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK:
            case PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK:
            case PLUGIN_PARAM_BOOL_SHOW_COMPANION:
                return true;
            default:
                return (index >= PLUGIN_PARAM_BOOL_LEARN_SOURCE && index <= PLUGIN_PARAM_BOOL_HOST_BPM)
                    || (index >= PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY && index <= PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED);
        }
    }

    // The controls of each equalizer band toggle (bools 74..81: band 1..8).
    constexpr int eqBandCount = 8;
}

LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& processorToUse)
    : processor (processorToUse), widgets (processorToUse, *this), ranges (*this)
{
    setSize (800, 420);
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    leaveEngine();
    if (visualization != nullptr)
        removeChildComponent (visualization);
}

void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager& manager)
{
    manager.attachObserver (widgets);
    manager.attachObserver (ranges);

    ranges.setRangesFromParameters (processor);

    guiReady = true;

    auto* engine = getEngine();
    if (engine != nullptr)
    {
        for (int index = 0; index < PluginParameterState::floatCount; ++index)
            updateFloatWidget (index, engine->getFloat (index));
        for (int index = 0; index < PluginParameterState::intCount; ++index)
            updateIntWidget (index, engine->getInt (index));
        for (int index = 0; index < PluginParameterState::boolCount; ++index)
            updateBoolWidget (index, engine->getBool (index));
    }

    ranges.applyStyles();
    if (engine != nullptr)
        widgets.updateParameterAttachments (processor, *engine);

    updateLayout();
}

void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager& manager)
{
    manager.detachObserver (widgets);
    manager.detachObserver (ranges);
    leaveEngine();
}

void LoudnessGuiStandard::leaveEngine()
{
    if (listenedEngine == nullptr)
        return;
    listenedEngine->removeListener (static_cast<LoudnessListener*> (this));
    listenedEngine->PluginParams::removeListener (this);
    listenedEngine = nullptr;
}

void LoudnessGuiStandard::interfacesChanging() { leaveEngine(); }

void LoudnessGuiStandard::interfacesChanged()
{
    leaveEngine();
    listenedEngine = getEngine();
    if (listenedEngine == nullptr)
        return;
    listenedEngine->PluginParams::addListener (this);
    listenedEngine->addListener (static_cast<LoudnessListener*> (this));
}

void LoudnessGuiStandard::setVisualization (LoudnessVisualizationComponent* newVisualization)
{
    if (visualization != nullptr)
        removeChildComponent (visualization);
    visualization = newVisualization;
    if (visualization == nullptr)
        return;
    addAndMakeVisible (visualization);
    visualization->setBounds (getLocalBounds());
    visualization->setVisualizationBounds (getLocalBounds().toFloat());
    visualization->toBack();
}

void LoudnessGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId == LoudnessEditorCommands::refreshFromParameters)
        refreshFromEngine();
    else if (commandId == LoudnessEditorCommands::reloadFromEngine)
        updateLayout();
}

void LoudnessGuiStandard::updateLayout()
{
    if (! guiReady)
        return;
    refreshFromEngine();
    if (visualization != nullptr)
    {
        visualization->setBounds (getLocalBounds());
        visualization->setVisualizationBounds (getLocalBounds().toFloat());
    }
}

void LoudnessGuiStandard::refreshFromEngine()
{
    auto* engine = getEngine();
    if (! guiReady || engine == nullptr)
        return;
    engine->applyThresholdLink();

    // The audio thread marks parameters under this mutex for every value it writes: take the
    // marks out and update the widgets after releasing it.
    std::bitset<PluginParameterState::floatCount> floats;
    std::bitset<PluginParameterState::intCount> ints;
    std::bitset<PluginParameterState::boolCount> bools;
    {
        const std::scoped_lock lock (dirtyMutex);
        std::swap (floats, dirtyFloats);
        std::swap (ints, dirtyInts);
        std::swap (bools, dirtyBools);
    }
    for (size_t index = 0; index < floats.size(); ++index)
        if (floats[index])
            updateFloatWidget ((int) index, engine->getFloat ((int) index));
    for (size_t index = 0; index < ints.size(); ++index)
        if (ints[index])
            updateIntWidget ((int) index, engine->getInt ((int) index));
    for (size_t index = 0; index < bools.size(); ++index)
        if (bools[index])
            updateBoolWidget ((int) index, engine->getBool ((int) index));
}

void LoudnessGuiStandard::updateFloatWidget (int index, float value)
{
    if (index < 0 || index >= PluginParameterState::floatCount)
        return;
    if (processor.hasFloatParameter (index) && ! isTrueGain (index))
    {
        auto& slider = widgets.slider (index);
        const auto& range = processor.getFloatRange (index);
        if (std::abs (range.end - range.start) < collapsedRange)
        {
            // A range that collapsed to one value still needs a valid slider range.
            slider.setRange (range.start, std::max (range.start + range.interval, range.start), range.interval);
            slider.setValue (value, juce::dontSendNotification);
            slider.setEnabled (false);
        }
        else
        {
            slider.setRange (range.start, std::max (range.end, range.start), range.interval);
            slider.setValue (value, juce::dontSendNotification);
        }
    }
    ranges.updateFromFloat (index, value);

    if (isThemeColour (index))
    {
        if (auto* manager = getLookAndFeelManager())
            for (int style = 0; style < PluginLookAndFeelManager::styleCount; ++style)
                manager->getLookAndFeel (style).updateColourScheme();
        if (auto* editor = getEditor())
        {
            LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::reloadFromEngine);
            LoudnessEditorCommands::post (*editor, LoudnessEditorCommands::refreshFromParameters);
        }
    }
}

void LoudnessGuiStandard::setEnabled (std::initializer_list<int> floats, std::initializer_list<int> ints, bool enabled)
{
    for (int index : floats)
        widgets.slider (index).setEnabled (enabled);
    for (int index : ints)
        widgets.comboBox (index).setEnabled (enabled);
}

void LoudnessGuiStandard::updateIntWidget (int index, int value)
{
    ranges.updateFromInt (index, value);
    if (index < 0 || index >= PluginParameterState::intCount)
        return;
    auto& box = widgets.comboBox (index);
    box.setSelectedId (box.getItemId (value), juce::dontSendNotification);

    if (index == PLUGIN_PARAM_INT_RATE_MODE)
    {
        // Rate mode 2 drives the ballistics by rates alone, 0 by times alone.
        setEnabled ({ PLUGIN_PARAM_FLOAT_ATTACK, PLUGIN_PARAM_FLOAT_ATTACK_MS, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM,
                      PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT,
                      PLUGIN_PARAM_FLOAT_RELEASE, PLUGIN_PARAM_FLOAT_RELEASE_MS, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM,
                      PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT,
                      PLUGIN_PARAM_FLOAT_ATTACK_HOLD, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS,
                      PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, PLUGIN_PARAM_FLOAT_RELEASE_HOLD,
                      PLUGIN_PARAM_FLOAT_RELEASE_HOLD_MS, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT },
                    { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_INT_RELEASE_UNITS }, value != 2);
        setEnabled ({ PLUGIN_PARAM_FLOAT_ATTACK_RATE, PLUGIN_PARAM_FLOAT_RELEASE_RATE }, {}, value != 0);
    }
    if (auto* engine = getEngine())
        engine->notifyStateChanged();
}

void LoudnessGuiStandard::updateBoolWidget (int index, bool value)
{
    if (index == PLUGIN_PARAM_BOOL_RANGE_AUTO)
        for (int slot : { LoudnessGuiRanges::visualLoudness, LoudnessGuiRanges::visualDelta, LoudnessGuiRanges::visualSample })
            if (auto* slider = ranges.getSlider (slot))
                slider->setEnabled (! value);
    if (index < 0 || index >= PluginParameterState::boolCount)
        return;
    widgets.button (index).setToggleState (value, juce::dontSendNotification);

    bool notify = true;
    switch (index)
    {
        case PLUGIN_PARAM_BOOL_RANGE_AUTO:
            setEnabled ({ PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, PLUGIN_PARAM_FLOAT_DELTA_MIN,
                          PLUGIN_PARAM_FLOAT_DELTA_MAX, PLUGIN_PARAM_FLOAT_SAMPLE_MIN, PLUGIN_PARAM_FLOAT_SAMPLE_MAX },
                        {}, ! value);
            break;
        case PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ }, { PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE }, value);
            notify = false;
            break;
        case PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_FREQ, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_GAIN,
                          PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MID_BAND_Q },
                        { PLUGIN_PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE }, value);
            notify = false;
            break;
        case PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_DETECTOR_EQ_HIGH_PASS_FREQ }, { PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE }, value);
            notify = false;
            break;
        case PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_Q }, { PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE }, value);
            break;
        case PLUGIN_PARAM_BOOL_EQ_UTIL_HP_ENABLED:
            setEnabled ({ PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_FREQ, PLUGIN_PARAM_FLOAT_EQ_UTIL_HP_Q }, { PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE }, value);
            break;
        case PLUGIN_PARAM_BOOL_COMPENSATION_LEARN:
            widgets.slider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB).setEnabled (! value);
            break;
        default:
            if (index >= PLUGIN_PARAM_BOOL_EQ_BAND_1_ENABLED && index < PLUGIN_PARAM_BOOL_EQ_BAND_1_ENABLED + eqBandCount)
            {
                const int band = index - PLUGIN_PARAM_BOOL_EQ_BAND_1_ENABLED;
                setEnabled ({ PLUGIN_PARAM_FLOAT_EQ_BAND_1_FREQ + band, PLUGIN_PARAM_FLOAT_EQ_BAND_1_GAIN + band,
                              PLUGIN_PARAM_FLOAT_EQ_BAND_1_Q + band },
                            { PLUGIN_PARAM_INT_EQ_BAND_1_TYPE + band }, value);
            }
            else
            {
                notify = notifiesStateOnly (index);
            }
    }
    if (notify)
        if (auto* engine = getEngine())
            engine->notifyStateChanged();
}

void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    if (auto* engine = getEngine())
        engine->notifyParametersChanged();
}

void LoudnessGuiStandard::floatParameterChanged (int index, float, float, uint8_t)
{
    if (index < 0 || index >= PluginParameterState::floatCount)
        return;
    {
        const std::scoped_lock lock (dirtyMutex);
        dirtyFloats.set ((size_t) index);
    }
    // The meter-rate floats change with every block; their widgets catch up with other changes.
    if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && index != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE && listenedEngine != nullptr)
        listenedEngine->notifyParametersChanged();
}

void LoudnessGuiStandard::intParameterChanged (int index, int32_t, int32_t, uint8_t)
{
    if (index < 0 || index >= PluginParameterState::intCount)
        return;
    {
        const std::scoped_lock lock (dirtyMutex);
        dirtyInts.set ((size_t) index);
    }
    if (listenedEngine != nullptr)
        listenedEngine->notifyParametersChanged();
}

void LoudnessGuiStandard::boolParameterChanged (int index, bool, bool, uint8_t)
{
    if (index < 0 || index >= PluginParameterState::boolCount)
        return;
    {
        const std::scoped_lock lock (dirtyMutex);
        dirtyBools.set ((size_t) index);
    }
    if (listenedEngine != nullptr)
        listenedEngine->notifyParametersChanged();
}

/*
 * Builds the tab's pop-up menus and settings pop-ups and shows them asynchronously, so no call
 * here waits for the user. Plain menus are made fresh for each showing, with ticks read from the
 * engine and callbacks that write parameters straight back to it. Slider pop-ups instead borrow
 * live widgets from the page, and a callback on closing returns them to the surface and asks for a
 * new layout. Snapshot import and export go through a file chooser whose result reaches the engine
 * only if the tab still exists.
 */
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginBuildKind.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

using LoudnessGuiRowItems::setSuffix;
using LoudnessGuiRowItems::takeHostRange;

namespace
{
    // Label and slider items share one size, so a pop-up reads as a column of equal rows.
    constexpr int menuStyle = 1, customWidth = 300, customHeight = 26;

    // One choice per value, ticked where the parameter holds it.
    juce::PopupMenu choiceMenu (Loudness& engine, int intIndex, std::initializer_list<const char*> names)
    {
        juce::PopupMenu menu;
        // A name's position in the list is the value it writes, starting at 0. The names must
        // therefore follow the parameter's values in order and without holes; inserting one in the
        // middle shifts the meaning of those after it.
        int value = 0;
        for (const auto* name : names)
        {
            // The tick is fixed when the menu is built. The callback copies the index and the
            // value, because both locals are gone by the time the user picks, but it refers to the
            // engine, which must outlive the open menu.
            menu.addItem (name, true, engine.getInt (intIndex) == value, [&engine, intIndex, value] { engine.setInt (intIndex, value); });
            ++value;
        }
        return menu;
    }

    void addToggle (juce::PopupMenu& menu, Loudness& engine, const char* text, int boolIndex)
    {
        // The callback reads the parameter again at the click, so it flips the value held then,
        // even if it changed while the menu was open.
        menu.addItem (text, true, engine.getBool (boolIndex), [&engine, boolIndex] { engine.setBool (boolIndex, ! engine.getBool (boolIndex)); });
    }

    // Ties one measurement to its three switches and its menu texts, so that makeSnapshotsMenu can
    // build the sub-menus in one loop.
    struct SnapshotType
    {
        const char* title;
        // The number the engine's snapshot calls take. It is not the position in snapshotTypes:
        // the values are 0, 2 and 3.
        int measurementType;
        int enable, fill, show;
        const char* copyText; // how the other sub-menus name this type as a copy destination
    };
    // handleSnapshotChoice picks entries by position: type 0 is entry 0, type 2 is entry 1,
    // anything else is entry 2. Reordering the table means changing that mapping as well.
    constexpr SnapshotType snapshotTypes[] = {
        { "Snapshot: Source", 0, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_SRC, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_SRC, "Copy snapshot to source" },
        { "Snapshot: Target", 2, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_TRG, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_TRG, "Copy snapshot to target" },
        { "Snapshot: Output", 3, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_FILL_OUT, PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT, "Copy snapshot to output" },
    };
}

// With a parent component JUCE draws the menu inside that component instead of in a desktop window
// of its own. The parent is the target's nearest LoudnessGuiComponentManager ancestor, else the
// target's direct parent, else this tab. Without a target the menu opens at the mouse position.
juce::PopupMenu::Options LoudnessGuiTab::makePopupMenuOptions (juce::Component* target)
{
    auto options = juce::PopupMenu::Options();
    if (target != nullptr)
        options = options.withTargetComponent (target);
    juce::Component* parent = nullptr;
    if (target != nullptr)
    {
        // The second loop condition ends the climb at the first match, so the innermost manager
        // wins.
        for (auto* ancestor = target->getParentComponent(); ancestor != nullptr && parent == nullptr; ancestor = ancestor->getParentComponent())
            if (dynamic_cast<LoudnessGuiComponentManager*> (ancestor) != nullptr)
                parent = ancestor;
        if (parent == nullptr)
            parent = target->getParentComponent();
    }
    return options.withParentComponent (parent != nullptr ? parent : this);
}

// Returns before the user has chosen. JUCE's menu window keeps its own copies of the items, so
// callers can pass a local menu.
void LoudnessGuiTab::showPopupMenu (juce::PopupMenu& menu, juce::Component* target)
{
    if (auto* manager = getLookAndFeelManager())
        menu.setLookAndFeel (&manager->getLookAndFeel (menuStyle));
    menu.showMenuAsync (makePopupMenuOptions (target));
}

// The borrowed list must name each component added to the menu as a custom item; one left out
// would not be returned to the page after closing.
void LoudnessGuiTab::showMenuWithBorrowedItems (juce::PopupMenu& menu, juce::Component* target, std::vector<juce::Component*> borrowed)
{
    if (auto* manager = getLookAndFeelManager())
        menu.setLookAndFeel (&manager->getLookAndFeel (menuStyle));
    // A custom item takes its component into the menu's window and lets go of it when the menu
    // closes: the surface takes it back, so that its page can place it again.
    std::vector<juce::Component::SafePointer<juce::Component>> items (borrowed.begin(), borrowed.end());
    // The menu can outlive both the surface and the borrowed widgets, so the callback holds safe
    // pointers, which turn null when their component is deleted.
    juce::Component::SafePointer<LoudnessGuiStandard> owner (&surface);
    menu.showMenuAsync (makePopupMenuOptions (target), [owner, items] (int)
    {
        // Posted to the message queue so that the widgets change parents after the menu's callback
        // has returned, not in the middle of it.
        juce::MessageManager::callAsync ([owner, items]
        {
            if (owner == nullptr)
                return;
            // Skips widgets that were deleted and those already back on the surface, for example
            // because a page took them in the meantime.
            for (const auto& item : items)
                if (item != nullptr && item->getParentComponent() != owner.getComponent())
                    owner->addAndMakeVisible (item.getComponent());
            // addAndMakeVisible shows a widget without giving it a place on the page; the layout
            // requested here lets the page do that.
            owner->requestLayout();
        });
    });
}

void LoudnessGuiTab::showSliderPopup (juce::Slider& slider, juce::Label& label, const juce::String& suffix, juce::Component* target)
{
    slider.sendLookAndFeelChange();
    setSuffix (slider, suffix);
    juce::PopupMenu menu;
    // The ids start at 1 because JUCE reports 0 for a dismissed menu. The final false keeps a
    // click on the item from choosing it and closing the menu, so the slider can be dragged.
    menu.addCustomItem (1, label, customWidth, customHeight, false);
    menu.addCustomItem (2, slider, customWidth, customHeight, false);
    showMenuWithBorrowedItems (menu, target, { &label, &slider });
}

// Suits only parameters measured in loudness units, since the suffix comes from the engine's
// loudness type whatever index is passed.
void LoudnessGuiTab::showParameterSliderPopup (int floatIndex, juce::Component* target)
{
    auto& slider = surface.getWidgets().slider (floatIndex);
    // The label text is UTF-8, and the plain juce::String constructor for char pointers expects
    // ASCII.
    auto& label = *getLabel (juce::String::fromUTF8 (getFloatParameterLabel (floatIndex)), {});
    takeHostRange (slider, surface.getAudioProcessor(), floatIndex);
    showSliderPopup (slider, label, getLoudnessUnitSuffix (getEngine()->getLoudnessType()), target);
}

// The Leveling page's settings pop-ups.

void LoudnessGuiTabLevelerFeature::showGuardSettings (juce::Component* anchor)
{
    auto& tab = getTab();
    auto* engine = tab.getEngine();
    auto& widgets = tab.surface.getWidgets();
    const int mode = engine->getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    // Mode 1 shows the tail settings, mode 2 the transient one and mode 3 both. In any other mode
    // only the guard window remains.
    const bool tail = mode == 1 || mode == 3, transient = mode == 2 || mode == 3;

    struct Entry
    {
        bool shown;
        const char* label;
        int index;
        const char* suffix;
    };
    // The order here is the order in the pop-up, and each shown entry becomes a label with its
    // slider below it.
    const Entry entries[] = {
        { tail, "Tail Percentile", PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, " %" },
        { transient, "Transient Percentile", PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, " %" },
        { tail, "Tail Suppression", PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB, " dB" },
        { true, "Guard Window", PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, " ms" },
    };
    juce::PopupMenu menu;
    std::vector<juce::Component*> borrowed;
    // Counts shown items only, so the ids have no holes: mode 2 shows two entries and uses 1 to 4,
    // mode 3 shows all four and uses 1 to 8.
    int id = 1;
    for (const auto& entry : entries)
    {
        if (! entry.shown)
            continue;
        auto& slider = widgets.slider (entry.index);
        auto& label = *tab.getLabel (entry.label, {});
        takeHostRange (slider, tab.surface.getAudioProcessor(), entry.index);
        slider.sendLookAndFeelChange();
        setSuffix (slider, entry.suffix);
        menu.addCustomItem (id++, label, customWidth, customHeight, false);
        menu.addCustomItem (id++, slider, customWidth, customHeight, false);
        // Label and slider both go on the list, as both were taken into the menu and have to come
        // back.
        borrowed.push_back (&label);
        borrowed.push_back (&slider);
    }
    tab.showMenuWithBorrowedItems (menu, anchor, borrowed);
}

// Puts the cut and boost limits in one pop-up, cut first. Both sliders get the unit of the
// loudness type in force at opening, so a change of type shows the next time it opens.
void LoudnessGuiTabLevelerFeature::showMaxCorrectionRange (juce::Component* anchor)
{
    auto& tab = getTab();
    auto* engine = tab.getEngine();
    auto& widgets = tab.surface.getWidgets();
    auto& cut = widgets.slider (PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE);
    auto& boost = widgets.slider (PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE);
    const auto suffix = juce::String (getLoudnessUnitSuffix (engine->getLoudnessType()));
    for (auto* slider : { &cut, &boost })
    {
        slider->sendLookAndFeelChange();
        setSuffix (*slider, suffix);
    }
    auto& cutLabel = *tab.getLabel ("Max Cut", "levelerRange");
    auto& boostLabel = *tab.getLabel ("Max Boost", "levelerRange");
    juce::PopupMenu menu;
    menu.addCustomItem (1, cutLabel, customWidth, customHeight, false);
    menu.addCustomItem (2, cut, customWidth, customHeight, false);
    menu.addCustomItem (3, boostLabel, customWidth, customHeight, false);
    menu.addCustomItem (4, boost, customWidth, customHeight, false);
    tab.showMenuWithBorrowedItems (menu, anchor, { &cutLabel, &cut, &boostLabel, &boost });
}

// Ignores the component it is given and passes no target, so the menu opens at the mouse.
void LoudnessGuiTab::triggerVisualizerPopupMenu (juce::Component*)
{
    auto menu = makeVisualizerMenu();
    showPopupMenu (menu, nullptr);
}

juce::PopupMenu LoudnessGuiTab::makeVisualizerMenu()
{
    auto& engine = *getEngine();
    const int raster = engine.getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
    // Values 3 to 6 are the history and combined entries of the "Raster type" list below. With 2,
    // "Histogram: delta", the history items are left out of the menu.
    const bool history = raster >= 3 && raster <= 6;
    juce::PopupMenu menu;
    menu.addSubMenu ("Source panel", choiceMenu (engine, PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE,
                                                  { "None", "Auto", "Source only", "Source over Target", "Source over Output" }));
    menu.addSubMenu ("Target panel", choiceMenu (engine, PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE,
                                                  { "None", "Auto", "Target only", "Target over Source", "Target over Output" }));
    menu.addSubMenu ("Output panel", choiceMenu (engine, PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE,
                                                  { "None", "Auto", "Output only", "Output over Source", "Output over Target" }));
    menu.addSubMenu ("Raster type", choiceMenu (engine, PLUGIN_PARAM_INT_RASTER_TYPE,
                                                 { "None", "Histogram: loudness", "Histogram: delta", "History: loudness",
                                                   "History: delta", "Combined: loudness", "Combined: delta" }));
    addToggle (menu, engine, "Show thresholds", PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS);
    // The ARA build has no detector EQ.
    if (getPluginBuildKind() != PLUGIN_BUILD_ARA)
        addToggle (menu, engine, "Show detector EQ", PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ);
    addToggle (menu, engine, "Show peak meter", PLUGIN_PARAM_BOOL_SHOW_PEAK_METER);
    addToggle (menu, engine, "Show axis labels", PLUGIN_PARAM_BOOL_SHOW_AXIS);
    addToggle (menu, engine, "Show axis lines", PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES);
    if (history)
    {
        // The peak lines start afresh whenever they are switched or reset.
        const auto resetPeaks = [this]
        {
            // Looked up at the click and not when the menu is built, and skipped when there is no
            // visualization.
            if (auto* visualization = surface.getVisualization())
                visualization->resetHistoryPeaks();
        };
        menu.addItem ("Show history peak", true, engine.getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK), [&engine, resetPeaks]
        {
            engine.setBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK, ! engine.getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK));
            resetPeaks();
        });
        // An action and not a switch, so it carries no tick; it can be chosen only while the
        // history peak is shown.
        menu.addItem ("Reset history peak", engine.getBool (PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK), false, resetPeaks);
        // The companion switch is offered for history rasters only, and not in the standalone
        // build.
        if (getPluginBuildKind() != PLUGIN_BUILD_STANDALONE)
            addToggle (menu, engine, "Show companion", PLUGIN_PARAM_BOOL_SHOW_COMPANION);
    }
    addToggle (menu, engine, "Show param context", PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT);
    return menu;
}

void LoudnessGuiTab::triggerSnapshotsPopupMenu (juce::Component*)
{
    auto menu = makeSnapshotsMenu();
    showPopupMenu (menu, nullptr);
}

juce::PopupMenu LoudnessGuiTab::makeSnapshotsMenu()
{
    auto& engine = *getEngine();
    juce::PopupMenu menu;
    for (const auto& type : snapshotTypes)
    {
        juce::PopupMenu sub;
        // Read once, when the menu is built. The callbacks write the opposite of these values, so
        // an item does what its text said: "Clear snapshot" switches the snapshot off even if it
        // changed while the menu was open.
        const bool enabled = engine.getBool (type.enable), fill = engine.getBool (type.fill), show = engine.getBool (type.show);
        const int enableIndex = type.enable, fillIndex = type.fill, showIndex = type.show;
        sub.addItem (enabled ? "Clear snapshot" : "Save snapshot", true, false, [&engine, enableIndex, enabled] { engine.setBool (enableIndex, ! enabled); });
        sub.addItem ("Fill snapshot", true, fill, [&engine, fillIndex, fill] { engine.setBool (fillIndex, ! fill); });
        sub.addItem ("Show snapshot", true, show, [&engine, showIndex, show] { engine.setBool (showIndex, ! show); });
        // Offers the other two types as destinations: the source sub-menu copies 0 to 2 and 0 to
        // 3.
        for (const auto& other : snapshotTypes)
            if (other.measurementType != type.measurementType)
                sub.addItem (other.copyText, [&engine, from = type.measurementType, to = other.measurementType] { engine.copySnapshot (from, to); });
        sub.addSeparator();
        const int measurement = type.measurementType;
        // The second argument of chooseSnapshotFile is the save flag: false imports, true exports.
        sub.addItem ("Import snapshot ...", [this, measurement] { chooseSnapshotFile (measurement, false); });
        sub.addItem ("Export snapshot ...", [this, measurement] { chooseSnapshotFile (measurement, true); });
        menu.addSubMenu (type.title, sub);
    }
    return menu;
}

void LoudnessGuiTab::chooseSnapshotFile (int measurementType, bool save)
{
    const int flags = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                 | juce::FileBrowserComponent::warnAboutOverwriting
                           : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    // launch returns while the dialog is still open, so the chooser has to live in a member; a
    // local one would be destroyed at once. Opening another dialog replaces the previous chooser.
    snapshotChooser = std::make_unique<AsyncFileChooser>();
    // The tab can close before the user picks a file; the safe pointer then makes the callback do
    // nothing.
    juce::Component::SafePointer<LoudnessGuiTab> self (this);
    snapshotChooser->launch (save ? "Export snapshot..." : "Import snapshot...", {}, "*.xml", flags,
                             [self, measurementType, save] (const juce::FileChooser& chooser)
    {
        if (self != nullptr)
            self->handleSnapshotChoice (measurementType, save, chooser.getURLResult());
    });
}

// Ends the path that chooseSnapshotFile starts. A cancelled dialog arrives as an empty URL and
// returns without a message, as does a missing engine.
void LoudnessGuiTab::handleSnapshotChoice (int measurementType, bool save, const juce::URL& choice)
{
    auto* engine = getEngine();
    // Only files on this machine: an address a chooser might hand back is not read.
    if (engine == nullptr || choice.isEmpty() || ! choice.isLocalFile())
        return;
    const auto file = choice.getLocalFile();
    // The engine switches the snapshot on before it reads the file; a file it refuses changes
    // nothing, so the switch goes back.
    const int enableIndex = snapshotTypes[measurementType == 0 ? 0 : measurementType == 2 ? 1 : 2].enable;
    // Must be read before the import below, which switches the snapshot on; read afterwards, it
    // would no longer hold the state to go back to.
    const bool wasEnabled = engine->getBool (enableIndex);
    const auto result = save ? engine->exportSnapshotToFile (measurementType, file) : engine->importSnapshotFromFile (measurementType, file);
    // Applies to imports only: a failed export leaves the switch as it is.
    if (result.failed() && ! save)
        engine->setBool (enableIndex, wasEnabled);
    // Failed imports and exports are both reported with the engine's own message; without a
    // look-and-feel manager there is nothing to show it with.
    if (result.failed())
        if (auto* manager = getLookAndFeelManager())
            manager->showMessageBoxAsync (save ? "Export snapshot..." : "Import snapshot...", result.getErrorMessage(), "OK", {}, this, {});
}

// Passes its component on, unlike the visualizer and snapshot triggers, so this menu opens at the
// control that called it.
void LoudnessGuiTab::triggerDynamicsPopupMenu (juce::Component* component)
{
    auto menu = makeDynamicsMenu();
    showPopupMenu (menu, component);
}

juce::PopupMenu LoudnessGuiTab::makeDynamicsMenu()
{
    auto& engine = *getEngine();
    juce::PopupMenu menu;
    menu.addSubMenu ("Ballistics type", choiceMenu (engine, PLUGIN_PARAM_INT_BALLISTICS_TYPE,
                                                     { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" }));
    // Writes the same parameter as the mode box on the Limiter page. The order gives 0 for
    // disabled, 1 for true peak and 2 for peak, which the rows of that page rely on when they hide
    // sliders at 0 and choose dBFS at 2.
    menu.addSubMenu ("Limiter mode", choiceMenu (engine, PLUGIN_PARAM_INT_LIMITER_MODE,
                                                  { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" }));
    return menu;
}

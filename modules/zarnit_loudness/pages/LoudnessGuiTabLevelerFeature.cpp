/*
 * Builds the leveling page as a tree of pooled flex boxes and lays it out in two stages.
 * updatePageLeveler first places the groups and then fits contents into them, since the second
 * stage needs the bounds set by the first. The row and group methods do more than return a box: on
 * the way they bring suffixes, text functions, callbacks or enabled states in line with the
 * current parameters. The groups in the left column and the footer follow from the page case, and
 * for two sub-tabs also from the sidechain mode or low-level type, so a change of these shows
 * after a new layout.
 */
#include "zarnit_loudness/pages/LoudnessGuiTabLevelerFeature.h"

#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/LoudnessGuiRowItems.h"
#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

using LoudnessGuiRowItems::rowHeight;
using LoudnessGuiRowItems::setSuffix;

namespace
{
    // Minimum heights of a left-column group and of a footer group. The ballistics blocks also use
    // groupMinimum, but as their preferred height.
    constexpr float groupMinimum = 117.0f, footerMinimum = 52.0f;

    // The left column and footer of each leveler sub-tab.
    struct LevelerPageCase
    {
        const char* footerTitle;
        const char* footerKey;
        int footerComboBox;       // int parameter
        const char* settingsKey;  // null: no settings button
        const char* settingsTooltip;
    };
    // The page case is used directly as the index, so the entries must keep the order of the
    // leveler constants in LoudnessGuiStandard. Swapping two would put one sub-tab's footer box
    // under another sub-tab's groups.
    constexpr LevelerPageCase levelerPageCases[] = {
        { "Tolerance mode", "levelerTargetFooter", PLUGIN_PARAM_INT_TOLERANCE_MODE, "levelerDyn", "Dynamics settings" },
        { "Response mode", "levelerBallisticsFooter", PLUGIN_PARAM_INT_RESPONSE_MODE, "levelerRange", "Max correction range" },
        { "Look-ahead mode", "levelerLookaheadFooter", PLUGIN_PARAM_INT_LOOKAHEAD_MODE, nullptr, nullptr },
        { "Sidechain mode", "levelerSidechainFooter", PLUGIN_PARAM_INT_SIDECHAIN_MODE, "levelerSidechainKnee", "Sidechain knee" },
        { "Low-Level type", "levelerLowLevelFooter", PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, "levelerLowLevelKnee", "Low-Level knee" },
    };

    // A group of the left column: title and key (the secondary target shares the titles).
    struct GroupKey
    {
        const char* title;
        const char* key;
    };
    // The target groups are looked up with the same titles and an empty key, so the key is what
    // tells the secondary groups apart.
    constexpr GroupKey secondaryLoudness { "Loudness", "levelerSecondaryLoudness" };
    constexpr GroupKey secondaryTolerance { "Tolerance", "levelerSecondaryTolerance" };

    bool isOneOf (int value, std::initializer_list<int> values) { return std::find (values.begin(), values.end(), value) != values.end(); }

    // A typed tolerance or delta: only digits, the point and the minus sign count.
    double parseLenient (const juce::String& text) { return text.retainCharacters ("0123456789.-").getDoubleValue(); }

    juce::FlexItem plainItem (juce::Component& component) { return juce::FlexItem (component); }
    // An empty item that keeps a fixed distance between two controls of a row.
    juce::FlexItem gapRow (float width) { return juce::FlexItem().withWidth (width).withHeight (rowHeight); }
}

LoudnessGuiTab& LoudnessGuiTabLevelerFeature::getTab()
{
    // The feature stores no pointer to its tab; ownerOf finds the tab from the address of the
    // feature itself.
    return PluginOptionalFeature<LoudnessGuiTab, LoudnessGuiTabLevelerFeature>::ownerOf (*this);
}

const LoudnessGuiTab& LoudnessGuiTabLevelerFeature::getTab() const
{
    return PluginOptionalFeature<LoudnessGuiTab, LoudnessGuiTabLevelerFeature>::ownerOf (*this);
}

// Translates the index held by the surface into an index for levelerPageCases. Callers take a
// negative result as no sub-tab and must check for it before they touch the table.
int LoudnessGuiTabLevelerFeature::getLevelerPageCase() const
{
    auto& tab = getTab();
    return LoudnessGuiStandard::levelerTabForIndex (tab.surface.levelerTabIndex);
}

void LoudnessGuiTabLevelerFeature::updatePageLeveler()
{
    auto& tab = getTab();
    auto& widgets = tab.surface.getWidgets();
    tab.currentPageId = LoudnessGuiTab::pageLeveling;
    tab.syncOutputTypeButtons (tab.readInt (PLUGIN_PARAM_INT_OUTPUT_TYPE));

    auto& header = tab.beginPageColumn (true);
    // The tree reads: a holds the leveler bar and b; b holds the left column and c; c holds the
    // visualization above d; d is the row of four small groups along the bottom.
    auto& a = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    auto& b = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    auto& c = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    auto& d = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    a.items.add (plainItem (*tab.surface.levelerTabBar).withWidth (32.0f));
    // FlexItem keeps a pointer to the box it is given, so b, c and d can be filled after they are
    // added to their parents. The boxes must stay at their addresses until performLayout has run.
    a.items.add (juce::FlexItem (b).withFlex (1.0f));
    b.items.add (juce::FlexItem (getColumnLevelerGroups()).withWidth (209.0f));
    b.items.add (juce::FlexItem (c).withFlex (1.0f));
    c.items.add (juce::FlexItem (tab.surface.getGroupRow ("Visualization")).withFlex (1.0f));
    c.items.add (juce::FlexItem (d).withMinHeight (footerMinimum));
    // The gaps and the two 124 px groups take 271 px of this row, and the rest is split 1.3 to 1.
    // In a row of 731 px, 460 px remain: 260 for Compensation and 200 for Guard Mode.
    d.items.add (juce::FlexItem (tab.surface.getGroupRow ("Compensation")).withFlex (1.3f).withMinHeight (footerMinimum));
    d.items.add (juce::FlexItem().withWidth (5.0f));
    d.items.add (juce::FlexItem (tab.surface.getGroupRow ("Guard Mode")).withFlex (1.0f).withMinHeight (footerMinimum));
    d.items.add (juce::FlexItem().withWidth (5.0f));
    d.items.add (juce::FlexItem (tab.surface.getGroupRow ("Contour")).withWidth (124.0f).withMinHeight (footerMinimum));
    d.items.add (juce::FlexItem().withWidth (5.0f));
    d.items.add (juce::FlexItem (tab.surface.getGroupRow ("Limiter")).withWidth (124.0f).withMinHeight (footerMinimum));
    d.items.add (juce::FlexItem().withWidth (8.0f));
    header.items.add (juce::FlexItem (a).withFlex (1.0f));
#if ZARNIT_ARA_BUILD
    // Bound to an ARA document: the commit row below everything (no row otherwise).
    if (tab.getARAControls() != nullptr)
    {
        // Added before performLayout, so the gap and the commit row take their height from the
        // space that a would otherwise fill.
        auto& commitRow = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
        appendLevelerARACommitItems (commitRow);
        header.items.add (juce::FlexItem().withHeight (8.0f));
        header.items.add (juce::FlexItem (commitRow).withMinHeight (26.0f).withMargin (tab.rowMargin));
    }
#endif
    // This gives the groups their bounds. The contents below are fitted into those bounds, so none
    // of them may be laid out earlier.
    header.performLayout (tab.getLocalBounds());

    // Group contents, each laid into its group.
    const auto oneRow = [&tab] (juce::FlexBox& row) -> juce::FlexBox&
    {
        // The wrapping column holds the row at rowHeight at the top of the group; laid in
        // directly, the row would get the full height of the content area.
        auto& column = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
        column.items.add (juce::FlexItem (row).withHeight (rowHeight).withMargin (tab.rowMargin));
        return column;
    };
    tab.surface.layoutInGroup (tab.getColumnPresets(), "Presets", 0);
    tab.surface.layoutInGroup (tab.getColumnOutputType(), "Output type", 0);
    tab.surface.layoutInGroup (oneRow (tab.getRowTiming()), "Timing", 0);
    tab.surface.layoutInGroup (oneRow (getRowCompensation()), "Compensation", 0);
    tab.surface.layoutInGroup (oneRow (getRowGuardMode()), "Guard Mode", 0);
    tab.surface.layoutInGroup (tab.getColumnContourMode(), "Contour", 0);
    tab.surface.layoutInGroup (tab.getColumnLimiterMode(), "Limiter", 0);
    // The sub-tab contents from here on are prepared whichever sub-tab is selected, while
    // getColumnLevelerGroups gives a place only to the groups of the current one. The suffixes and
    // enabled states of the other sub-tabs' sliders are therefore brought up to date too.
    tab.surface.layoutInGroup (getGroupBallistics(), "Ballistics", 0);
    tab.surface.layoutInGroup (getGroupLowLevelThreshold(), "Low-Level threshold", 1);
    tab.surface.layoutInGroup (getGroupLookahead(), "Look-ahead", 1);
    tab.surface.layoutInGroup (getGroupSidechainThreshold(), "Sidechain threshold", 1);
    tab.surface.layoutInGroup (getGroupLevelerLoudness (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS), "Loudness", 1);
    tab.surface.layoutInGroup (getGroupLevelerTargetTolerance (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE), "Tolerance", 1);
    // layoutInGroup is given a title alone, and the secondary groups share theirs with the target
    // groups. They are therefore found by title and key, and the box is laid into their content
    // area directly.
    getGroupLevelerLoudness (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS)
        .performLayout (tab.surface.getGroupContentArea (*tab.getGroup (secondaryLoudness.title, secondaryLoudness.key), 1));
    getGroupLevelerTargetTolerance (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE)
        .performLayout (tab.surface.getGroupContentArea (*tab.getGroup (secondaryTolerance.title, secondaryTolerance.key), 1));

    // The COMP / GATE bar sits centred on the ballistics group's top edge.
    auto* ballistics = tab.getGroup ("Ballistics", {});
    // The bar takes the place of the title on the group's edge, so the visible text is cleared.
    // The lookup below still goes by the name "Ballistics".
    ballistics->setText ({});
    auto& bar = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    // Equal growing spacers on both sides centre the bar: in a width of 200 px, 120 px remain
    // beside the 80 px bar, 60 on each side.
    bar.items.add (juce::FlexItem().withFlex (1.0f).withHeight (24.0f));
    bar.items.add (plainItem (*tab.surface.ballisticsTabBar).withWidth (80.0f).withHeight (24.0f));
    bar.items.add (juce::FlexItem().withFlex (1.0f).withHeight (24.0f));
    // The bar overlaps the group's top edge. Sending the group behind its siblings keeps it from
    // covering the bar.
    ballistics->toBack();
    tab.surface.layoutInGroupBelow (bar, "Ballistics", -6);

    // Footer of the sub-tab.
    const int pageCase = getLevelerPageCase();
    // Without a sub-tab there is no table entry to read, and the left column has no footer group
    // either.
    if (pageCase >= 0)
    {
        const auto& footer = levelerPageCases[pageCase];
        auto& box = widgets.comboBox (footer.footerComboBox);
        // The look-ahead entry has no settings key, so it takes the branch that asks for no
        // button.
        if (pageCase == LoudnessGuiStandard::levelerLookahead)
        {
            layoutFooterLookahead();
        }
        else
        {
            // Tooltip, callback and, for two of the sub-tabs, the enabled state are set again in
            // every layout, so they match the entry and the modes read now.
            auto& settings = *tab.getButton ("<settings>", footer.settingsKey);
            settings.setTooltip (footer.settingsTooltip);
            switch (pageCase)
            {
                case LoudnessGuiStandard::levelerTarget:
                    // The callback is stored in the button it refers to, so that reference holds
                    // whenever it runs. The tab is captured by reference as well and has to
                    // outlive the button.
                    settings.onClick = [&tab, &settings] { tab.triggerDynamicsPopupMenu (&settings); };
                    break;
                case LoudnessGuiStandard::levelerAttackRelease:
                    settings.onClick = [this, &settings] { showMaxCorrectionRange (&settings); };
                    break;
                case LoudnessGuiStandard::levelerSidechain:
                    // The same modes enable the threshold slider in getGroupSidechainThreshold;
                    // the two lists have to change together.
                    settings.setEnabled (isOneOf (tab.readInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), { 1, 2, 4, 5 }));
                    settings.onClick = [&tab, &settings] { tab.showParameterSliderPopup (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, &settings); };
                    break;
                // The low-level sub-tab, the one case not named above. A page case added later
                // would also end up here unless it gets its own label.
                default:
                    // Narrower than the rule for the threshold slider in
                    // getGroupLowLevelThreshold: type 1 enables the threshold but not the knee.
                    settings.setEnabled (isOneOf (tab.readInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE), { 2, 3, 4 }));
                    settings.onClick = [&tab, &settings] { tab.showParameterSliderPopup (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, &settings); };
                    break;
            }
            layoutFooterWithSettings (footer.footerTitle, footer.footerKey, box, settings);
        }
    }

    juce::Rectangle<float> area;
    tab.layoutVisualizationArea (area);
}

// Builds the left column: the groups of the current sub-tab share the growing upper part, and its
// footer group stays at the bottom. Without a sub-tab the box comes back empty, but the caller
// still reserves the column's width for it.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getColumnLevelerGroups()
{
    auto& tab = getTab();
    auto& outer = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    const int pageCase = getLevelerPageCase();
    if (pageCase < 0)
        return outer;
    // A box of its own lets the groups divide the height among themselves, so the footer below
    // keeps its place whether there are one, two or three of them.
    auto& inner = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    const auto add = [&] (const char* title, const char* key)
    {
        inner.items.add (juce::FlexItem (getRow (tab.flexBoxPool, *tab.getGroup (title, key))).withFlex (1.0f)
                             .withMinHeight (groupMinimum).withMargin (tab.rowMargin));
    };
    // Adds the two groups of the secondary target below the threshold group. Their sliders are
    // filled in by updatePageLeveler, which has to look the groups up with the same titles and
    // keys.
    const auto addSecondary = [&]
    {
        add (secondaryLoudness.title, secondaryLoudness.key);
        add (secondaryTolerance.title, secondaryTolerance.key);
    };
    switch (pageCase)
    {
        case LoudnessGuiStandard::levelerTarget:
            add ("Loudness", "");
            add ("Tolerance", "");
            break;
        case LoudnessGuiStandard::levelerAttackRelease: add ("Ballistics", ""); break;
        case LoudnessGuiStandard::levelerLookahead: add ("Look-ahead", ""); break;
        case LoudnessGuiStandard::levelerSidechain:
            add ("Sidechain threshold", "");
            // Modes 4 and 5 bring in the secondary target: mode 4 gives three groups with a third
            // of the height each, while in mode 2 the threshold group has it all.
            if (isOneOf (tab.readInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), { 4, 5 }))
                addSecondary();
            break;
        default:
            add ("Low-Level threshold", "");
            // Type 4 alone adds the secondary target here; with type 3, for example, the threshold
            // group fills the height.
            if (tab.readInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE) == 4)
                addSecondary();
            break;
    }
    outer.items.add (juce::FlexItem (inner).withFlex (1.0f));
    const auto& footer = levelerPageCases[pageCase];
    // The group is found by the title and key of the table entry. The footer methods use the same
    // pair to reach it again once it has bounds.
    outer.items.add (juce::FlexItem (getRow (tab.flexBoxPool, *tab.getGroup (footer.footerTitle, footer.footerKey)))
                         .withMinHeight (footerMinimum).withMargin (tab.rowMargin));
    return outer;
}

namespace
{
    // [4 px gap; slider, growing; 22 px gap], every item with the default margin.
    juce::FlexBox& thresholdColumn (LoudnessGuiTab& tab, juce::Slider& slider)
    {
        // Shared by the three single-slider groups. Callers set the slider's suffix and enabled
        // state first; only its position is decided here.
        auto& column = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
        column.items.add (juce::FlexItem().withHeight (4.0f).withMargin (tab.rowMargin));
        column.items.add (juce::FlexItem (slider).withFlex (1.0f).withMargin (tab.rowMargin));
        column.items.add (juce::FlexItem().withHeight (rowHeight).withMargin (tab.rowMargin));
        return column;
    }
}

juce::FlexBox& LoudnessGuiTabLevelerFeature::getGroupLookahead()
{
    auto& tab = getTab();
    auto& slider = tab.surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT);
    setSuffix (slider, "%");
    // Any look-ahead mode other than 0 uses the percentage.
    slider.setEnabled (tab.readInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE) != 0);
    return thresholdColumn (tab, slider);
}

juce::FlexBox& LoudnessGuiTabLevelerFeature::getGroupLowLevelThreshold()
{
    auto& tab = getTab();
    auto& slider = tab.surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD);
    // The unit depends on the loudness type, which can change between layouts, so the suffix is
    // set anew here.
    setSuffix (slider, getLoudnessUnitSuffix (tab.readLoudnessType()));
    const int type = tab.readInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);
    // Types 1 to 4 use the threshold; with type 0 or a value above 4 the slider stays visible but
    // disabled.
    slider.setEnabled (type >= 1 && type <= 4);
    return thresholdColumn (tab, slider);
}

juce::FlexBox& LoudnessGuiTabLevelerFeature::getGroupSidechainThreshold()
{
    auto& tab = getTab();
    auto& slider = tab.surface.getWidgets().slider (PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD);
    setSuffix (slider, getLoudnessUnitSuffix (tab.readLoudnessType()));
    // Mode 3 is left out on purpose of the list: it disables the threshold just as mode 0 does.
    slider.setEnabled (isOneOf (tab.readInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE), { 1, 2, 4, 5 }));
    return thresholdColumn (tab, slider);
}

// Serves both the target and the secondary loudness; floatIndex picks the slider. Each call takes
// its own box from the pool, so the two results can be used in the same layout.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getGroupLevelerLoudness (int floatIndex)
{
    auto& tab = getTab();
    auto& slider = tab.surface.getWidgets().slider (floatIndex);
    setSuffix (slider, getLoudnessUnitSuffix (tab.readLoudnessType()));
    slider.updateText();
    auto& column = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (slider).withFlex (1.0f));
    column.items.add (juce::FlexItem().withHeight (rowHeight));
    return column;
}

// Serves the target and the secondary tolerance in the same way as getGroupLevelerLoudness, but
// with the unit for differences and with its own text conversion in both directions.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getGroupLevelerTargetTolerance (int floatIndex)
{
    auto& tab = getTab();
    auto& slider = tab.surface.getWidgets().slider (floatIndex);
    setSuffix (slider, getLoudnessDeltaUnitSuffix (tab.readLoudnessType()));
    // "±1.50" and the suffix; a typed text keeps only its number.
    slider.textFromValueFunction = [] (double value) { return juce::String::fromUTF8 ("\xc2\xb1") + juce::String (value, 2); };
    // The shown text comes back through here after an edit: "±1.50" is reduced to "1.50" and read
    // as 1.5. JUCE's default conversion reads number characters from the start of the text, so the
    // leading sign would make it 0.
    slider.valueFromTextFunction = [] (const juce::String& text) { return parseLenient (text); };
    // Assigning the functions does not refresh the text box, so the new format has to be applied
    // to the current value by hand.
    slider.updateText();
    auto& column = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (slider).withFlex (1.0f));
    column.items.add (juce::FlexItem().withHeight (rowHeight));
    return column;
}

// Builds the row of mode box, gain slider and Learn button. The slider has two sources for its
// text, the stored value and the live learned one, and the learn parameter decides between them.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getRowCompensation()
{
    auto& tab = getTab();
    // The text function below keeps this pointer and uses it whenever the slider formats a value,
    // the first time in updateText at the end of the setup. It must not be null and has to outlive
    // the slider's use of the function.
    auto* engine = tab.getEngine();
    auto& widgets = tab.surface.getWidgets();
    auto& slider = widgets.slider (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
    auto& learn = *tab.getButton ("Learn", "levelerCompensationAction");
    slider.textFromValueFunction = [engine, &slider] (double value)
    {
        // While learning the slider shows the live learned value, not its stored one.
        juce::ignoreUnused (slider);
        if (engine->getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN))
            value = engine->getEffectiveCompensationGainDeltaDb();
        // Values closer to zero than 0.01 are shown as "0.00 dB"; without this step -0.004 would
        // read "-0.00 dB".
        if (std::abs (value) < 0.01)
            value = 0.0;
        return juce::String (value, 2) + " dB";
    };
    // The unit written by the text function is dropped again: "-1.25 dB" becomes -1.25. A text
    // without digits gives 0.
    slider.valueFromTextFunction = [] (const juce::String& text) { return parseLenient (text); };
    // The button's state is synchronised on every change of the value, and once below for the
    // value present at layout time.
    slider.onValueChange = [&tab, &learn] { tab.syncCompensationActionButton (learn); };
    slider.setTooltip ("Compensation gain correction. Applies an additive gain delta on top of the Leveler's normal rolling "
                       "gain result. Learn uses the selected compensation mode output meter.");
    // While learning, the text shows the engine's value rather than the slider's own, so the
    // slider takes no input.
    slider.setEnabled (! tab.readBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN));
    slider.updateText();
    tab.syncCompensationActionButton (learn);

    auto& row = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (plainItem (widgets.comboBox (PLUGIN_PARAM_INT_COMPENSATION_MODE)).withFlex (1.0f).withHeight (rowHeight));
    row.items.add (gapRow (5.0f));
    // The slider gets just the width of its text box and the mode box takes what is left. With a
    // text box of 70 px, a row of 300 px leaves 300 - 70 - 5 - 5 - 60 = 160 px.
    row.items.add (plainItem (slider).withWidth ((float) slider.getTextBoxWidth()).withHeight (rowHeight));
    row.items.add (gapRow (5.0f));
    row.items.add (plainItem (learn).withWidth (60.0f).withHeight (rowHeight));
    return row;
}

// Builds the row of mode box and tune button, and fits the button's state and tooltip to the guard
// mode read at layout time.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getRowGuardMode()
{
    auto& tab = getTab();
    auto& widgets = tab.surface.getWidgets();
    auto& tune = *tab.getButton ("<tune>", "guardMode");
    const int mode = tab.readInt (PLUGIN_PARAM_INT_GUARD_MODE);
    // Mode 0 leaves the button disabled, though its tooltip still describes the parameters.
    tune.setEnabled (mode != 0);
    tune.onClick = [this, &tune] { showGuardSettings (&tune); };
    static const std::vector<int> allFloats = { PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE,
                                                PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB };
    static const std::vector<int> tailFloats = { PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS,
                                                 PLUGIN_PARAM_FLOAT_TAIL_SUPPRESSION_DB };
    static const std::vector<int> transientFloats = { PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS };
    // The tooltip lists the parameters that belong to the mode: mode 1 gives the three tail lines,
    // mode 2 the transient percentile and the window, and any other value, 0 included, all four.
    const auto& described = mode == 1 ? tailFloats : mode == 2 ? transientFloats : allFloats;
    juce::StringArray lines;
    for (int index : described)
        lines.add (juce::String::fromUTF8 (getFloatParameterDescription (index)));
    tune.setTooltip (lines.joinIntoString ("\n"));

    auto& row = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (plainItem (widgets.comboBox (PLUGIN_PARAM_INT_GUARD_MODE)).withFlex (1.0f).withHeight (rowHeight));
    row.items.add (gapRow (5.0f));
    row.items.add (plainItem (tune).withWidth (60.0f).withHeight (rowHeight));
    return row;
}

// Stacks the attack block, the release block and, on the COMP side, the rates block, with the
// toggle below them. With a rowHeight of 22 the preferred heights add up to 401 px for COMP and
// 280 px for GATE.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getGroupBallistics()
{
    auto& tab = getTab();
    // Index 1 is the GATE tab; any other value counts as COMP.
    const bool gate = tab.surface.ballisticsTabIndex == 1;
    auto& column = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem().withHeight (8.0f));
    column.items.add (juce::FlexItem (getColumnBallistics (true, gate)).withHeight (groupMinimum));
    column.items.add (juce::FlexItem().withHeight (4.0f));
    column.items.add (juce::FlexItem (getColumnBallistics (false, gate)).withHeight (groupMinimum));
    column.items.add (juce::FlexItem().withHeight (4.0f));
    if (! gate)
    {
        // The rate mode can be chosen only in response mode 1, the one in which
        // getColumnBallistics lets the rate mode decide about the time controls.
        tab.surface.getWidgets().comboBox (PLUGIN_PARAM_INT_RATE_MODE).setEnabled (tab.readInt (PLUGIN_PARAM_INT_RESPONSE_MODE) == 1);
        column.items.add (juce::FlexItem (tab.getColumnRates()).withHeight (groupMinimum));
        column.items.add (juce::FlexItem().withHeight (4.0f));
    }
    auto& vibe = tab.surface.getWidgets().button (PLUGIN_PARAM_BOOL_VIBE_CHECK);
    auto& row = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    // Growing spacers on both sides centre the toggle at the width of its own text.
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));
    row.items.add (plainItem (vibe).withWidth ((float) getButtonTextWidth (vibe)).withHeight (rowHeight));
    row.items.add (juce::FlexItem().withFlex (1.0f).withHeight (rowHeight));
    column.items.add (juce::FlexItem (row).withHeight (rowHeight));
    // The content area reaches 8 px below the group: the column ends inside it, so that when the
    // blocks have to shrink (a shorter page, the ARA commit row below) the toggle stays clear of
    // the footer's title.
    column.items.add (juce::FlexItem().withHeight (8.0f).withFlex (0.0f, 0.0f));
    return column;
}

// Sets the enabled states for one side, attack or release, of the COMP or GATE controls and wraps
// the block that the tab builds for them. Controls of the page half not shown are left as they are
// until its own layout.
juce::FlexBox& LoudnessGuiTabLevelerFeature::getColumnBallistics (bool isAttack, bool isGate)
{
    auto& tab = getTab();
    auto& widgets = tab.surface.getWidgets();
    // Both are read whatever the response mode: the refresh enables the time sliders by the rate
    // mode alone, and only a new layout puts the response mode's rule back.
    const int responseMode = tab.readInt (PLUGIN_PARAM_INT_RESPONSE_MODE), rateMode = tab.readInt (PLUGIN_PARAM_INT_RATE_MODE);
    // Response mode 1 with rate mode 0 enables the controls; rate mode 2 disables them, and so
    // does any other response mode.
    const bool manual = responseMode == 1 && rateMode != 2;
    // Added to an attack index to reach its release counterpart. This needs each such pair to be
    // adjacent in the parameter list, attack first.
    const int side = isAttack ? 0 : 1;
    if (isGate)
    {
        widgets.comboBox (PLUGIN_PARAM_INT_GATE_ATTACK_MODE + side).setEnabled (manual);
    }
    else
    {
        widgets.comboBox (PLUGIN_PARAM_INT_ATTACK_UNITS + side).setEnabled (manual);
        const int first = isAttack ? PLUGIN_PARAM_FLOAT_ATTACK : PLUGIN_PARAM_FLOAT_RELEASE;
        // The four time sliders of a side have consecutive indices, as do its two hold sliders
        // below. A parameter inserted between them would make this enable the wrong sliders.
        for (int index = first; index < first + 4; ++index)
            widgets.slider (index).setEnabled (manual);
        widgets.slider (isAttack ? PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT : PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT).setEnabled (manual);
        const int hold = isAttack ? PLUGIN_PARAM_FLOAT_ATTACK_HOLD : PLUGIN_PARAM_FLOAT_RELEASE_HOLD;
        widgets.slider (hold).setEnabled (manual);
        widgets.slider (hold + 1).setEnabled (manual);
        widgets.slider (isAttack ? PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT : PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT)
            .setEnabled (manual);
    }
    // For the gate this has to come before the part below, which replaces the enabled states set
    // while the block is built.
    auto& block = tab.getBlockBallistics (isAttack, isGate);
    if (isGate)
    {
        // The block enables the gate sliders by the gate mode; manual response is needed too.
        const int mode = tab.readInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE + side);
        // Gate modes 1 and 2 use the times. Mode 1 with response mode 1 and rate mode 0 enables
        // both sliders; mode 0 disables them whatever the response.
        const bool timed = manual && (mode == 1 || mode == 2);
        widgets.slider (PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS + side).setEnabled (timed);
        widgets.slider (PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS + side).setEnabled (timed);
    }
    auto& column = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::column);
    column.items.add (juce::FlexItem (block).withHeight (groupMinimum).withMargin (tab.rowMargin));
    return column;
}

void LoudnessGuiTabLevelerFeature::layoutFooterLookahead()
{
    auto& tab = getTab();
    // Title and key repeat the look-ahead entry of levelerPageCases. If they differ, the box is
    // laid into another group than the one placed in the left column.
    auto* group = tab.getGroup ("Look-ahead mode", "levelerLookaheadFooter");
    auto& row = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (plainItem (tab.surface.getWidgets().comboBox (PLUGIN_PARAM_INT_LOOKAHEAD_MODE)).withFlex (1.0f).withHeight (rowHeight).withMargin (tab.rowMargin));
    row.performLayout (tab.surface.getGroupContentArea (*group, 0));
}

// Lays the mode box and a 60 px settings button into the footer group, the box taking the
// remaining width. The group must already have its bounds, because the row is laid out at once
// against its content area.
void LoudnessGuiTabLevelerFeature::layoutFooterWithSettings (const juce::String& title, const juce::String& key, juce::ComboBox& box,
                                               juce::Button& button)
{
    auto& tab = getTab();
    auto* group = tab.getGroup (title, key);
    auto& row = nextFlexBox (tab.flexBoxPool, juce::FlexBox::Direction::row);
    row.items.add (plainItem (box).withFlex (1.0f).withHeight (rowHeight).withMargin (tab.rowMargin));
    row.items.add (gapRow (5.0f));
    row.items.add (plainItem (button).withWidth (60.0f).withHeight (rowHeight).withMargin (tab.rowMargin));
    row.performLayout (tab.surface.getGroupContentArea (*group, 0));
}

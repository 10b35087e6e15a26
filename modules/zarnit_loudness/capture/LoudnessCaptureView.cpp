/*
 * Translates a view name into page and tab positions by fixed tables, then applies the result to
 * the control surface. find tries whole names first, then the preset browser, then the two dotted
 * prefixes, and returns a plain value that can be checked with describeError before showOn touches
 * the surface. Sub-tabs are looked up in two steps, name to kind and kind to position, because a
 * kind's position depends on the tab bar.
 */
#include "zarnit_loudness/capture/LoudnessCaptureView.h"

#include "zarnit_loudness/pages/LoudnessGuiStandard.h"
#include "zarnit_loudness/pages/presets/LoudnessPresetBrowser.h"

#include <algorithm>
#include <iterator>

namespace
{
    struct NamedIndex
    {
        const char* name;
        int index;
    };

    // Matched as whole names. The two "limiting." entries must stand here in full, since find
    // splits only names that begin with "leveling." or "limiter.".
    constexpr NamedIndex mainTabViews[] = {
        { "dynamics", 0 }, { "meters", 0 }, { "compression", 0 }, { "optimization", 0 }, { "leveling", 0 },
        { "limiting", 0 }, { "sync", 0 }, { "spectrum", 0 }, { "contour", 0 }, { "truegain", 0 },
        { "equalizer", 0 }, { "lfosynth", 0 }, { "limiting.ballistics", 0 }, { "limiting.compensation", 0 },
        { "loudness", 1 }, { "limiter", 2 }, { "visualization", 3 }, { "theme", 4 }, { "settings", 5 },
        { "update", 6 },
    };

    // Leveler tab kinds: 0 target, 1 ballistics, 2 look-ahead, 3 sidechain, 4 low level.
    constexpr NamedIndex levelerKinds[] = {
        { "target", 0 },   { "ballistics", 1 }, { "lookahead", 2 }, { "look-ahead", 2 },
        { "sidechain", 3 }, { "lowlevel", 4 },  { "low-level", 4 },
    };
    constexpr int pluginLevelerTabs[] = { 0, 1, 2, 3, 4 };
    // The index is the tab's position and the entry its kind: without kind 3, kind 4 moves from
    // position 4 to 3.
    constexpr int standaloneLevelerTabs[] = { 0, 1, 2, 4 };

    // Loudness types: 0 momentary, 1 short term, 2 RMS, 3 true peak, 4 peak, 5 integrated.
    constexpr NamedIndex limiterTypes[] = {
        { "momentary", 0 }, { "shortterm", 1 }, { "short-term", 1 }, { "rms", 2 }, { "truepeak", 3 },
        { "true-peak", 3 }, { "peak", 4 },      { "integrated", 5 },
    };
    // The limiter's tab bar: integrated, short term, momentary, RMS, peak, true peak.
    constexpr int limiterTabs[] = { 5, 1, 0, 2, 4, 3 };

    // An exact comparison, so the tables hold lower case to match the lowered name. -1 can mean
    // "not found" because no table has a negative index.
    template <size_t N>
    int lookUp (const NamedIndex (&table)[N], const juce::String& name)
    {
        for (const auto& entry : table)
            if (name == entry.name)
                return entry.index;
        return -1;
    }

    // The reverse of indexing the tab bar: type 3 in limiterTabs is at position 5. -1 when the bar
    // lacks the kind.
    template <size_t N>
    int positionOf (const int (&tabs)[N], int kind)
    {
        const auto* found = std::find (std::begin (tabs), std::end (tabs), kind);
        return found == std::end (tabs) ? -1 : (int) std::distance (std::begin (tabs), found);
    }

    LoudnessCaptureView make (LoudnessCaptureView::Kind kind, int mainTab = -1, int subTab = -1)
    {
        LoudnessCaptureView view;
        view.kind = kind;
        view.mainTab = mainTab;
        view.subTab = subTab;
        return view;
    }
}

LoudnessCaptureView LoudnessCaptureView::find (const juce::String& given, bool standalone)
{
    const auto name = given.trim().toLowerCase();
    if (const int tab = lookUp (mainTabViews, name); tab >= 0)
        return make (pageView, tab);
    if (name == "presets")
        return make (presetsView);

    // Only the first dot splits: "limiter.true-peak" leaves "true-peak", while "limiter.peak.x"
    // leaves "peak.x", which matches nothing.
    const auto part = name.fromFirstOccurrenceOf (".", false, false);
    if (name.startsWith ("leveling."))
    {
        const int kind = lookUp (levelerKinds, part);
        if (kind < 0)
            return make (unknownView);
        // "leveling.low-level" is kind 4: position 4 in the plug-in, 3 in the standalone.
        // "leveling.sidechain" has no position in the standalone and becomes unavailable rather
        // than unknown.
        const int position = standalone ? positionOf (standaloneLevelerTabs, kind) : positionOf (pluginLevelerTabs, kind);
        return position < 0 ? make (unavailableView) : make (levelerView, 0, position);
    }
    if (name.startsWith ("limiter."))
    {
        const int type = lookUp (limiterTypes, part);
        // The position needs no check, as limiterTabs holds all six types.
        return type < 0 ? make (unknownView) : make (limiterView, 2, positionOf (limiterTabs, type));
    }
    return make (unknownView);
}

juce::String LoudnessCaptureView::describeError (const juce::String& name) const
{
    if (kind == unavailableView)
        return "Capture view is unavailable: " + name;
    if (kind == unknownView)
        return "Unknown capture view: " + name;
    return {};
}

void LoudnessCaptureView::showOn (LoudnessGuiStandard& surface) const
{
    if (kind == presetsView)
    {
        // Without a browser the call changes nothing; with one, it is laid out before it is shown.
        if (surface.presetBrowser != nullptr)
        {
            surface.layoutPresetBrowser();
            surface.presetBrowser->showBrowser();
        }
        return;
    }
    // Views that cannot be selected carry -1 as tab, which must not reach the surface.
    if (! isSelectable())
        return;
    surface.mainTabIndex = mainTab;
    surface.updateLayout();
    if (kind == pageView)
        return;
    (kind == levelerView ? surface.levelerTabIndex : surface.limiterTabIndex) = subTab;
    surface.updateLayout();
}

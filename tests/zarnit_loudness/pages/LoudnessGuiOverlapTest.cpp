#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "PageOverlaps.h"
#include "PagesFixture.h"

// No visible control overlaps another or a group's title, on any page and sub-tab at 100 %, 75 %
// and 200 % scale with the default settings, and with everything a page can show at once: both
// meters beside the visualisation, the delta view with its range row and toggles, the limiter's
// and the adaptive window's rows, the secondary target groups of the sidechain and low-level
// tabs. (The scale leaves the layout in the editor's own coordinates as it is; the titles are
// found in pictures at the scale the screen shows.)
TEST_F (PagesFixture, NoControlOverlapsAnotherOrAGroupTitleOnAnyPageAtAnyScale)
{
    openPages();
    const auto output = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("pages");
    PageOverlaps::expectNoOverlapOnAnyPage (*editor, "defaults", output);

    auto& e = engine();
    e.setBool (PLUGIN_PARAM_BOOL_SHOW_PEAK_METER, true);
    e.setInt (PLUGIN_PARAM_INT_GUARD_MODE, 3);
    e.setInt (PLUGIN_PARAM_INT_RASTER_TYPE, 6);
    e.setBool (PLUGIN_PARAM_BOOL_RANGE_AUTO, false);
    e.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1);
    e.setInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 1);
    e.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 5);
    e.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 4);
    PageOverlaps::expectNoOverlapOnAnyPage (*editor, "everything shown", output, { 1.0f });
}

#include "../ara/ARAClipPlaybackFixture.h"
#include "../pages/PageOverlaps.h"
#include "ARAEditorFixture.h"

namespace
{
    using BoundEditorFixture = ARAEditorFixture<ARAClipPlayback>;
}

// A processor the host bound to its document shows the ARA commit row below the Leveling page:
// no page and sub-tab at any scale has a control over another or over a group's title.
TEST_F (BoundEditorFixture, NoControlOverlapsAnotherOrAGroupTitleOnAnyPageOfABoundInstance)
{
    bind (processor, allRoles, {});
    open();
    ASSERT_NE (surface().getARAControls(), nullptr);
    PageOverlaps::expectNoOverlapOnAnyPage (*editor, "bound to ARA", juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("arapages"));
}

/*
 * Exercises a page object that builds widgets on request and files them under a text key, so that
 * asking again yields the same pointer. The tests lean on this: they fetch a widget by key to
 * measure, place or hide it rather than holding on to it. Others cover a hook told about new
 * widgets, flex items sized for labels, a pool of reusable flex boxes, a right-aligned row and
 * divider marks between group boxes. Those marks follow bounds and visibility only when they are
 * recomputed by an explicit call.
 */
#include "zarnit_common/gui/GuiComponentManager.h"
#include "zarnit_common/gui/PluginIconGlyphs.h"
#include "zarnit_common/gui/PluginLookAndFeel.h"

#include "support/GuiTestEnvironment.h"

namespace
{
TEST (GuiComponentManager, BuildersReturnTheWidgetOfTheirKey)
{
    GuiComponentManager page;
    auto* level = page.getLabel ("Level", "a");
    EXPECT_EQ (page.getLabel ("Level", "a"), level);
    level->setText ("Changed", juce::dontSendNotification);
    EXPECT_EQ (page.getLabel ("Level", "a"), level) << "the key is the text it was made with";
    // Both splits give the key "Levela", so two callers whose text and name join to the same
    // string share one label.
    EXPECT_EQ (page.getLabel ("Leve", "la"), level) << "text and name are concatenated";
    EXPECT_EQ (page.getNumChildComponents(), 1);
    EXPECT_TRUE (level->isVisible());
    EXPECT_TRUE (hasStyleKey (*level, "themed"));
    EXPECT_EQ (level->getJustificationType(), juce::Justification::left);

    auto* settings = page.getButton ("<settings>", "");
    EXPECT_EQ (settings->getButtonText(), iconGlyphTable ("<settings>"));
    EXPECT_NE (settings->getButtonText(), "<settings>");
    EXPECT_TRUE (hasStyleKey (*settings, "symbolic"));
    EXPECT_TRUE (hasStyleKey (*settings, "themed"));
    // The caption becomes the glyph, while the tooltip keeps the text that was asked for.
    EXPECT_EQ (settings->getTooltip(), "<settings>");
    EXPECT_FALSE (hasStyleKey (*page.getButton ("Apply", ""), "symbolic"));

    // Icon buttons share the buttons map and are not made toggling.
    auto* moveUp = page.getToggleButton ("moveUp", "<expand_more>", "");
    // The key comes from the first argument, not from the icon text, so a plain button request for
    // "moveUp" finds this one.
    EXPECT_EQ (page.getButton ("moveUp", ""), moveUp);
    EXPECT_EQ (moveUp->getButtonText(), iconGlyphTable ("<expand_more>"));
    EXPECT_FALSE (moveUp->getClickingTogglesState());

    EXPECT_EQ (page.getGroup ("LEVELER", "g"), page.getGroup ("LEVELER", "g"));
    EXPECT_EQ (page.getListBox ("presets", nullptr), page.getListBox ("presets", nullptr));
    // The address is not part of the key: the second call returns the link made by the first.
    EXPECT_EQ (page.getHyperlinkButton ("Manual", "https://example.invalid/manual"),
               page.getHyperlinkButton ("Manual", "https://example.invalid/other"));
    // One label, three buttons, one group, one list and one link; a repeated request adds no
    // child.
    EXPECT_EQ (page.getNumChildComponents(), 7);
}

// Records which widgets the builders hand to the styling hook.
struct HookedPage : GuiComponentManager
{
    std::vector<std::pair<juce::Component*, int>> added;
    void componentAdded (juce::Component& component, int kind) override { added.emplace_back (&component, kind); }
};

TEST (GuiComponentManager, NewGroupsLinksAndListsGoThroughTheHookOnce)
{
    HookedPage page;
    auto* group = page.getGroup ("LIMITER", "");
    auto* link = page.getHyperlinkButton ("Manual", "https://example.invalid");
    auto* list = page.getListBox ("presets", nullptr);
    // A repeated group request must not reach the hook again, and the label and button below must
    // not reach it at all.
    page.getGroup ("LIMITER", "");
    page.getLabel ("Level", "");
    page.getButton ("Apply", "");
    const std::vector<std::pair<juce::Component*, int>> expected { { group, 0 }, { link, 2 }, { list, 3 } };
    EXPECT_EQ (page.added, expected);
}

TEST (GuiComponentManager, LabelItems)
{
    GuiComponentManager page;
    auto item = page.getLabelItem ("Target", 80.7f, "");
    // Component widths are whole pixels, so 80.7 is cut to 80 here while the flex item keeps the
    // fraction.
    EXPECT_EQ (page.getLabel ("Target", "")->getWidth(), 80);
    EXPECT_FLOAT_EQ (item.width, 80.7f);
    EXPECT_EQ (item.associatedComponent, page.getLabel ("Target", ""));
    EXPECT_EQ (item.flexGrow, 0.0f);
    EXPECT_EQ (item.flexShrink, 1.0f);
    EXPECT_EQ (item.height, (float) juce::FlexItem::notAssigned);

    // A width of 0 asks for the width to be measured: the text in the page's font, trailing
    // whitespace included, plus 4 pixels.
    item = page.getLabelItem ("Gain", 0.0f, "");
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (page.getFont(), "Gain", 0.0f, 0.0f);
    const float expected = glyphs.getBoundingBox (0, -1, true).getWidth() + 4.0f;
    EXPECT_FLOAT_EQ (item.width, expected);
    EXPECT_EQ (page.getLabel ("Gain", "")->getWidth(), (int) expected);
}

TEST (GuiComponentManager, PoolHandsOutItsLastBoxWhenExhausted)
{
    juce::Component a, b;
    FlexBoxPool pool (2);
    auto& first = getRow (pool, a);
    auto& second = getRow (pool, b);
    EXPECT_NE (&first, &second);
    EXPECT_EQ (second.items.size(), 1);
    EXPECT_EQ (second.items.getReference (0).flexGrow, 1.0f);
    // With both boxes taken, the request gets the second box as it stands: neither emptied nor
    // switched to column, so its earlier content survives.
    auto& third = nextFlexBox (pool, juce::FlexBox::Direction::column);
    EXPECT_EQ (&third, &second);
    EXPECT_EQ (third.items.size(), 1) << "unchanged";
    EXPECT_EQ (third.flexDirection, juce::FlexBox::Direction::row);

    // Resetting the counter frees no box. A box is emptied and given its new direction when it is
    // handed out again.
    pool.used = 0; // the next pass
    auto& reused = nextFlexBox (pool, juce::FlexBox::Direction::column);
    EXPECT_EQ (&reused, &first);
    EXPECT_TRUE (reused.items.isEmpty());
    EXPECT_EQ (reused.flexDirection, juce::FlexBox::Direction::column);
}

TEST (GuiComponentManager, RightAlignedHeaderRow)
{
    juce::Component container, left, right;
    container.setSize (200, 40);
    left.setSize (30, 20);
    right.setSize (40, 22);
    // Placement runs from the right edge with 4 pixels after each component: 200 - 4 - 40 = 156,
    // then 156 - 4 - 30 = 122. Both tops are at 5 whatever the height.
    layoutRightAligned (container, { &left, &right });
    EXPECT_EQ (left.getBounds(), juce::Rectangle<int> (122, 5, 30, 20));
    EXPECT_EQ (right.getBounds(), juce::Rectangle<int> (156, 5, 40, 22));
    // A null entry is a spacer: it has no width but still takes one 4 pixel gap, moving the left
    // component from 122 to 118.
    layoutRightAligned (container, { &left, nullptr, &right });
    EXPECT_EQ (left.getX(), 118);
    EXPECT_EQ (right.getX(), 156);
}

TEST (GuiComponentManager, DividersMarkTheRightOfTwoNeighbouringGroups)
{
    struct Case
    {
        int gap;
        bool divider;
    };
    // The left group ends at x = 110, so the gap is the distance between the two edges. Gaps from
    // 0 to 12 count as neighbouring; 13 is too far and -1 overlaps.
    for (const auto& c : { Case { 12, true }, Case { 0, true }, Case { 13, false }, Case { -1, false } })
    {
        GuiComponentManager page;
        auto* left = page.getGroup ("LEVELER", "");
        auto* right = page.getGroup ("LIMITER", "");
        left->setBounds (10, 10, 100, 80);
        right->setBounds (110 + c.gap, 10, 100, 80);
        page.updateGroupDividers();
        EXPECT_EQ (hasStyleKey (*right, "groupDivider"), c.divider) << c.gap;
        EXPECT_FALSE (hasStyleKey (*left, "groupDivider"));
        // Hiding the left group must clear a mark set by the previous pass, not just prevent a new
        // one.
        left->setVisible (false);
        page.updateGroupDividers();
        EXPECT_FALSE (hasStyleKey (*right, "groupDivider")) << "hidden neighbour " << c.gap;
    }

    // Less than half of the smaller height side by side is no neighbour; an untitled one neither.
    GuiComponentManager page;
    // All gaps are 5 pixels, so distance rules nothing out. A and B share only y 41 to 80, which
    // is 39 of the 40 needed. The untitled group lines up fully with B and D, yet gets no mark and
    // gives none to D.
    page.getGroup ("A", "")->setBounds (0, 0, 100, 80);
    page.getGroup ("B", "")->setBounds (105, 41, 100, 80);
    page.getGroup ("", "c")->setBounds (210, 41, 100, 80);
    page.getGroup ("D", "")->setBounds (315, 41, 100, 80);
    page.updateGroupDividers();
    EXPECT_FALSE (hasStyleKey (*page.getGroup ("B", ""), "groupDivider"));
    EXPECT_FALSE (hasStyleKey (*page.getGroup ("", "c"), "groupDivider"));
    EXPECT_FALSE (hasStyleKey (*page.getGroup ("D", ""), "groupDivider"));
}
}

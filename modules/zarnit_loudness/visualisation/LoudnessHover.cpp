/*
 * Decides whether the mouse hits a drawn element and what to highlight, then sizes a text box and
 * finds a place for it. The functions share no state: a caller can pass the measured size on to
 * the placement, which scores several positions by how much they cover the avoided rectangle and
 * how near they are to it.
 */
#include "zarnit_loudness/visualisation/LoudnessHover.h"

#include <cmath>

std::optional<LoudnessHoverHit> testHover (juce::Point<float> m, juce::Rectangle<float> e, juce::Rectangle<float> panel,
                                           int mode)
{
    if (! std::isfinite (m.x) || ! std::isfinite (m.y) || ! panel.contains (m))
        return std::nullopt;
    LoudnessHoverHit hit;
    // The lower and right edges are excluded, so of two elements that share an edge only one is
    // hit. For rows from 10 to 20, y = 20 is outside.
    const bool inRows = m.y >= e.getY() && m.y < e.getBottom();
    const bool inColumns = m.x >= e.getX() && m.x < e.getRight();
    switch (mode)
    {
        case 0:
            if (! (inRows && inColumns))
                return std::nullopt;
            hit.frame = { panel.getX(), e.getY(), panel.getWidth(), e.getHeight() };
            break;
        case 1:
            if (! (inRows && inColumns))
                return std::nullopt;
            hit.frame = { e.getX(), panel.getY(), e.getWidth(), panel.getHeight() };
            break;
        // Only one crosshair is set here and in the next mode; the other coordinate stays
        // infinite.
        case 2:
            if (! inRows)
                return std::nullopt;
            hit.frame = panel;
            hit.crossX = e.getRight();
            break;
        case 3:
            if (! inColumns)
                return std::nullopt;
            hit.frame = panel;
            hit.crossY = e.getY();
            break;
        default:
            return std::nullopt;
    }
    return hit;
}

juce::Point<float> measureTextBox (const juce::StringArray& lines, const juce::Font& font)
{
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = std::max (widest, font.getStringWidthFloat (line));
    const auto n = (float) lines.size();
    // Three lines of height 14 give 42 + 4 + 9 = 55. The inner maximum keeps an empty list from
    // subtracting a line gap.
    return { widest + 6.0f + 4.0f, n * font.getHeight() + 2.0f * std::max (0.0f, n - 1.0f) + 6.0f + 3.0f };
}

juce::Rectangle<float> placeReadOut (juce::Point<float> anchor, juce::Point<float> size, juce::Rectangle<float> avoid,
                                     juce::Rectangle<float> area)
{
    constexpr float gap = 12.0f;
    const juce::Rectangle<float> candidates[] = {
        { anchor.x - size.x / 2.0f, anchor.y - 10.0f - size.y, size.x, size.y },
        { avoid.getRight() + gap, avoid.getCentreY() - size.y / 2.0f, size.x, size.y },
        { avoid.getX() - gap - size.x, avoid.getCentreY() - size.y / 2.0f, size.x, size.y },
        { avoid.getCentreX() - size.x / 2.0f, avoid.getBottom() + gap, size.x, size.y },
        { avoid.getCentreX() - size.x / 2.0f, avoid.getY() - gap - size.y, size.x, size.y },
    };
    // With nothing to avoid, only the position above the anchor is considered.
    const int count = avoid.isEmpty() ? 1 : 5;
    juce::Rectangle<float> best;
    float bestOverlap = std::numeric_limits<float>::infinity(), bestDistance = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i)
    {
        // Moving a box into the area can push it back over the avoided rectangle, so overlap and
        // distance are measured after the move.
        const auto c = area.isEmpty() ? candidates[i] : candidates[i].constrainedWithin (area);
        const auto common = c.getIntersection (avoid);
        const float overlap = common.getWidth() * common.getHeight();
        const float distance = c.getCentre().getDistanceFrom (avoid.getCentre());
        // Clear candidates all have overlap 0, so distance decides, and on a tie the earlier one
        // stays. Avoiding a 20 x 20 square at (100, 100) with a 40 x 20 box and the anchor at
        // (110, 100), the box above the anchor is 30 away, those below and above the square 32 and
        // those beside it 42, so the first wins if the area moves none of them.
        if (overlap < bestOverlap || (overlap == bestOverlap && distance < bestDistance))
        {
            best = c;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best;
}

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <limits>
#include <optional>

// The hover test of the visualisation's layers and the placement of its read-out box.

struct LoudnessHoverHit
{
    juce::Rectangle<float> frame;                                 // drawn around the hovered element
    float crossX = std::numeric_limits<float>::infinity();        // crosshair through the element (inf: none)
    float crossY = std::numeric_limits<float>::infinity();
};

// Whether the mouse is over an element; all in frame-buffer pixels with y down. The mouse must
// be finite and inside the panel. Modes: 0 inside the element, framed as a band across the
// panel; 1 inside, framed as a column; 2 within the element's rows, crosshair at its right
// edge; 3 within its columns, crosshair at its top edge.
std::optional<LoudnessHoverHit> testHover (juce::Point<float> mouse, juce::Rectangle<float> element,
                                           juce::Rectangle<float> panel, int mode);

// The size of a text box: lines of the font, 5 pixels inside, with the background's margin.
juce::Point<float> measureTextBox (const juce::StringArray& lines, const juce::Font& font);

// Where a read-out box of the given size goes: above the anchor, or beside, below or above the
// rectangle to avoid (12 pixels apart), each moved inside the text area. The first candidate
// clear of the rectangle whose centre is nearest to it wins; when all overlap, the least overlap.
juce::Rectangle<float> placeReadOut (juce::Point<float> anchor, juce::Point<float> size, juce::Rectangle<float> avoid,
                                     juce::Rectangle<float> textArea);

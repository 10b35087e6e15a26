#pragma once

#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LoudnessGuiTab;

// One level of the ARA target stack as its chip shows it.
struct ARAStackChip
{
    int kind = ARA_TARGET_MODE_REGION_SEQUENCE;
    juce::String label;
    bool selected = false;  // the processor edits this kind
    bool available = false; // the processor has a selection of this kind

    bool operator== (const ARAStackChip& other) const
    {
        return label == other.label && selected == other.selected && available == other.available;
    }
};

// The strip of three chips at the left of the ARA commit row: source, clip and track, left to
// right. A chip says whether its level has a selected target, whether that target plays a
// frozen render, and which level the editor edits; pressing an available chip edits that level.
// Its tooltip says what the level plays and which level the listener hears. The strip changes
// the processor only through a press.
//
// Message thread only.
class LoudnessARAStackChipComponent : public juce::Component,
                                      public juce::TooltipClient
{
public:
    static constexpr float labelFontHeight = 12.0f;

    explicit LoudnessARAStackChipComponent (LoudnessGuiTab& owner);
    ~LoudnessARAStackChipComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override;

    // Rebuilds the chips from the processor; repaints only when a chip changed.
    void updateChips();
    // Wide enough for the frozen labels, so that freezing never changes the row's layout.
    float getPreferredWidth() const;
    // The sentence the Freeze tooltip appends about the levels above the edited one.
    juce::String describeLevelsAbove (bool frozen) const;
    juce::String describeChip (int kind) const;

    const std::vector<ARAStackChip>& getChips() const noexcept { return chips; }

    // "Track", "Clip" or "Source"; any other value names the track.
    static juce::String getKindName (int kind);
    static juce::String getChipLabel (int kind, bool frozen);
    // The slot of n equal slots across area that holds point; -1 outside.
    static int getChipIndexAt (juce::Rectangle<float> area, int count, juce::Point<float> point);
    static void paintChips (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<ARAStackChip>& chips,
                            juce::Colour base, juce::Colour accent, const juce::Font& font);

private:
    std::vector<ARAStackChip> buildChips() const;
    juce::Font getLabelFont() const;

    LoudnessGuiTab& owner;
    std::vector<ARAStackChip> chips;

    JUCE_DECLARE_NON_COPYABLE (LoudnessARAStackChipComponent)
};

#endif

/*
 * Draws the ARA target levels as a row of chips and turns a press on one into a change of the
 * edited level. buildChips() reads the state from the owner's controls and updateChips() caches
 * it; painting, hit testing and tooltips all work from that cache, which stays empty until
 * updateChips() first runs. The sentences for tooltips are instead composed from the controls at
 * the time of the call. Every path copes with absent controls, which give no chips and no text
 * about levels above.
 */
#if ZARNIT_ARA_BUILD

#include "zarnit_loudness/pages/LoudnessARAStackChipComponent.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#include "zarnit_loudness/pages/LoudnessGuiTab.h"

#include <cmath>

namespace
{
    // Left to right: the level the others build on first.
    constexpr int chipOrder[] = { ARA_TARGET_MODE_AUDIO_SOURCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_REGION_SEQUENCE };
    constexpr float cornerSize = 6.0f;
    constexpr float unavailableDimming = 0.38f;

    juce::String lowerName (int kind) { return LoudnessARAStackChipComponent::getKindName (kind).toLowerCase(); }

    // The level the listener hears, when the selections describe one clip: else none.
    int findHeardLevel (const LoudnessARATargetControls& controls)
    {
        // The cast gives null both when no clip is selected and when the selection is of another
        // type; either way no level counts as heard.
        auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (controls.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION));
        // ARA_TARGET_MODE_COUNT stands for "none" here, so callers must test for it before passing
        // the result to lowerName(), which would call it a track.
        if (clip == nullptr || ! controls.selectionsMatchClip())
            return ARA_TARGET_MODE_COUNT;
        return clip->getPlayingARATargetMode();
    }
}

LoudnessARAStackChipComponent::LoudnessARAStackChipComponent (LoudnessGuiTab& ownerToUse) : owner (ownerToUse)
{
    setName ("ARA stack chips");
}

LoudnessARAStackChipComponent::~LoudnessARAStackChipComponent() = default;

juce::String LoudnessARAStackChipComponent::getKindName (int kind)
{
    switch (kind)
    {
        case ARA_TARGET_MODE_PLAYBACK_REGION: return "Clip";
        case ARA_TARGET_MODE_AUDIO_SOURCE: return "Source";
        default: return "Track";
    }
}

juce::String LoudnessARAStackChipComponent::getChipLabel (int kind, bool frozen)
{
    auto label = getKindName (kind);
    if (frozen)
        label << " " << juce::String::charToString ((juce::juce_wchar) 0x00b7) << " Frozen";
    return label;
}

std::vector<ARAStackChip> LoudnessARAStackChipComponent::buildChips() const
{
    std::vector<ARAStackChip> built;
    auto* controls = owner.getARAControls();
    if (controls == nullptr)
        return built;
    const int mode = controls->getARATargetMode();
    for (const int kind : chipOrder)
    {
        // The target may be null: its chip is still built, unavailable and never frozen, so the
        // row keeps its slots whatever is selected.
        auto* target = controls->getARATargetSelection ((ARATargetMode) kind);
        const bool frozen = target != nullptr && target->isShownFrozen();
        built.push_back ({ kind, getChipLabel (kind, frozen), kind == mode, target != nullptr });
    }
    return built;
}

void LoudnessARAStackChipComponent::updateChips()
{
    auto fresh = buildChips();
    // The chips' equality leaves out kind. That is enough here because chipOrder is fixed and each
    // kind has its own label, so a given position always holds the same kind.
    if (fresh == chips)
        return;
    chips = std::move (fresh);
    repaint();
}

juce::Font LoudnessARAStackChipComponent::getLabelFont() const
{
    if (auto* manager = owner.getLookAndFeelManager())
        return manager->getFont (labelFontHeight);
    return juce::Font (labelFontHeight);
}

float LoudnessARAStackChipComponent::getPreferredWidth() const
{
    const auto font = getLabelFont();
    float widest = 0.0f;
    // Measures the frozen form of each label whatever the current state, since it is the longer
    // one.
    for (const int kind : chipOrder)
        widest = std::max (widest, font.getStringWidthFloat (getChipLabel (kind, true)));
    // Each slot gets 16 pixels beyond the widest label, and all slots are equal: a widest label of
    // 70 gives (70 + 16) * 3 = 258. The 3 has to match the length of chipOrder.
    return (widest + 16.0f) * 3.0f;
}

int LoudnessARAStackChipComponent::getChipIndexAt (juce::Rectangle<float> area, int count, juce::Point<float> point)
{
    // A count of 0 gives a zero slot, which avoids the division and is turned away below. The
    // negated comparison there also rejects a NaN width.
    const float slot = count > 0 ? area.getWidth() / (float) count : 0.0f;
    if (point.x < area.getX() || point.x >= area.getRight() || point.y < area.getY() || point.y >= area.getBottom()
        || count <= 0 || ! (slot > 0.0f))
        return -1;
    // With area from x = 10, width 300 and 3 chips, a slot is 100 wide and x = 215 gives floor
    // (2.05) = 2. The clamp keeps a quotient rounded up at the right edge from yielding count.
    return juce::jlimit (0, count - 1, (int) std::floor ((point.x - area.getX()) / slot));
}

void LoudnessARAStackChipComponent::paintChips (juce::Graphics& g, juce::Rectangle<float> area,
                                                const std::vector<ARAStackChip>& chips, juce::Colour base,
                                                juce::Colour accent, const juce::Font& font)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || chips.empty())
        return;
    const float slot = area.getWidth() / (float) chips.size();
    const auto contrast = base.contrasting (1.0f);
    const auto body = base.interpolatedWith (contrast, 0.10f);
    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto& chip = chips[i];
        // Insetting by 1 pixel on each side leaves a 2 pixel gap between neighbours: a slot of 100
        // holds a chip 98 wide. Hit testing uses the whole slot, so the gaps respond to presses
        // too.
        const juce::Rectangle<float> r (area.getX() + (float) i * slot + 1.0f, area.getY() + 1.0f,
                                        std::max (slot - 2.0f, 0.0f), std::max (area.getHeight() - 2.0f, 0.0f));
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            continue;
        // k scales the opacity or contrast of every layer below, so an unavailable chip fades as a
        // whole, its label included.
        const float k = chip.available ? 1.0f : unavailableDimming;
        const auto fill = chip.selected ? body.interpolatedWith (accent, 0.18f) : body;

        // Layers go from back to front: shadow, gradient body, light veil, outline, accent ring,
        // label. The shadow sits 1 pixel lower, so only its bottom edge shows clearly beneath the
        // body.
        g.setColour (juce::Colours::black.withAlpha (0.18f * k));
        g.fillRoundedRectangle (r.translated (0.0f, 1.0f), cornerSize);

        g.setGradientFill (juce::ColourGradient::vertical (fill.interpolatedWith (contrast, 0.05f).withAlpha (0.98f * k), r.getY(),
                                                           fill.interpolatedWith (juce::Colours::black, 0.07f).withAlpha (0.98f * k),
                                                           r.getBottom()));
        g.fillRoundedRectangle (r, cornerSize);

        g.setColour (contrast.withAlpha (0.06f * k));
        g.fillRoundedRectangle (r, cornerSize);

        g.setColour (base.contrasting (chip.selected ? 0.34f * k : 0.22f * k));
        g.drawRoundedRectangle (r, cornerSize, 1.0f);

        if (chip.selected)
        {
            // The ring is pulled in by 0.6, half its 1.2 stroke, so its outer edge meets the
            // chip's bounds; the corner radius shrinks by the same amount, from 6.0 to 5.4.
            const juce::Rectangle<float> inner (r.getX() + 0.6f, r.getY() + 0.6f, std::max (r.getWidth() - 1.2f, 0.0f),
                                                std::max (r.getHeight() - 1.2f, 0.0f));
            g.setColour (accent.withAlpha (0.62f * k));
            g.drawRoundedRectangle (inner, 5.4f, 1.2f);
        }

        g.setColour (fill.contrasting (chip.selected ? 0.9f * k : 0.66f * k));
        g.setFont (font);
        g.drawText (chip.label, r.toNearestInt(), juce::Justification::centred, false);
    }
}

void LoudnessARAStackChipComponent::paint (juce::Graphics& g)
{
    auto* manager = owner.getLookAndFeelManager();
    const auto base = manager != nullptr ? manager->getEffectiveColour (1) : juce::Colours::darkgrey;
    const auto accent = manager != nullptr ? manager->getEffectiveColour (3) : juce::Colours::orange;
    paintChips (g, getLocalBounds().toFloat(), chips, base, accent, getLabelFont());
}

void LoudnessARAStackChipComponent::mouseDown (const juce::MouseEvent& event)
{
    auto* controls = owner.getARAControls();
    const int index = getChipIndexAt (getLocalBounds().toFloat(), (int) chips.size(), event.position);
    // The index test must come before the lookup: -1 covers both a point outside the strip and an
    // empty cache.
    if (controls == nullptr || index < 0 || ! chips[(size_t) index].available)
        return;
    // The mode is set before attaching, so that the attach call finds the new level selected. The
    // chips are rebuilt after both, which moves the highlight, and the owner's commit items are
    // updated last.
    controls->setARATargetMode ((ARATargetMode) chips[(size_t) index].kind);
    controls->attachSelectedARATarget (owner.getEditor());
    updateChips();
    owner.updateLevelerARACommitItems();
}

juce::String LoudnessARAStackChipComponent::getTooltip()
{
    const auto position = getMouseXYRelative().toFloat();
    const int index = getChipIndexAt (getLocalBounds().toFloat(), (int) chips.size(), position);
    return index < 0 ? juce::String() : describeChip (chips[(size_t) index].kind);
}

juce::String LoudnessARAStackChipComponent::describeChip (int kind) const
{
    auto* controls = owner.getARAControls();
    // A target can only come from non-null controls, so once the null target has returned below,
    // controls may be dereferenced.
    auto* target = controls != nullptr ? controls->getARATargetSelection ((ARATargetMode) kind) : nullptr;
    const auto name = lowerName (kind);
    if (target == nullptr)
        return "There is no " + name + " to edit";

    const bool active = target->isARATargetActive();
    // Frozen counts only for an active target; an inactive one is described as passing its input
    // through even if it is shown frozen.
    const bool frozen = active && target->isShownFrozen();
    const char* plays = frozen ? "plays its frozen render" : active ? "plays its settings live" : "passes its input through";
    auto text = "Edit the " + name + " level, which " + plays;

    const int heard = findHeardLevel (*controls);
    // An inactive level, or selections that do not describe one clip, leave nothing to say about
    // what is heard.
    if (! active || heard == ARA_TARGET_MODE_COUNT)
        return text;
    if (heard == kind)
        return text + ". You hear this level.";
    // From here another level is the one heard, and the ending depends on this one: frozen now,
    // live with an earlier committed state, or live and never committed.
    text << ". You hear the " << lowerName (heard) << " level above, which ";
    if (frozen)
        return text + "builds on this level's render.";
    if (target->hasCommittedARAState())
        return text + "builds on this level's last frozen render until you freeze it again.";
    return text + "hears this level only once you freeze it.";
}

juce::String LoudnessARAStackChipComponent::describeLevelsAbove (bool frozen) const
{
    auto* controls = owner.getARAControls();
    if (controls == nullptr || ! controls->selectionsMatchClip())
        return {};
    const int mode = controls->getARATargetMode();
    juce::StringArray names;
    bool above = false;
    for (const int kind : chipOrder)
    {
        if (above)
            if (auto* target = controls->getARATargetSelection ((ARATargetMode) kind); target != nullptr && target->isARATargetActive())
                names.add (lowerName (kind));
        // Updated after the check, so the edited level itself is not listed. With the source
        // edited and the clip and track active, the names are "clip" and "track"; with the track
        // edited, the last in chipOrder, the list is empty.
        above = above || kind == mode;
    }
    if (names.isEmpty())
        return {};
    // At most two levels can follow the edited one, so joining with "and" and a two-way choice of
    // noun and verb cover every case.
    const bool two = names.size() == 2;
    juce::String text = "The " + names.joinIntoString (" and ") + (two ? " levels above " : " level above ");
    if (frozen)
        return text + (two ? "keep" : "keeps") + " building on its frozen render until you freeze this level again.";
    return text + (two ? "rebuild" : "rebuilds") + " from the new render.";
}

#endif

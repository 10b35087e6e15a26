#pragma once

#include "zarnit_loudness/pages/manager/LoudnessPresetManager.h"

#include <juce_core/juce_core.h>

class Loudness;
class LoudnessAudioProcessor;

// The preset-load sequence of a user's choice: the reset the "resetOnPresetLoad" switch asks
// for, the preset's "themeNameHint" theme while "loadPresetVisuals" is on, then the preset's own
// values with the switches honoured. A void preset changes nothing.
void loadPresetWithThemeHint (Loudness& engine, const juce::var& preset);

// Selectors for a manager opened where the control surface has none: an entry is looked up by
// its id (list index + 1) among the entries that have a name, as the surface's selectors hold
// them, and loaded into the processor's engine; the host hears of a preset change as of a
// program change. Message thread.
class LoudnessEnginePresetSelectors : public LoudnessPresetSelectors
{
public:
    explicit LoudnessEnginePresetSelectors (LoudnessAudioProcessor& processor);

    bool loadListEntry (int kind, int listIndex) override;
    // Without selectors nothing is held to reload or refill.
    void reloadSelected (int) override {}
    void refillSelector (int) override {}

private:
    LoudnessAudioProcessor& processor;
};

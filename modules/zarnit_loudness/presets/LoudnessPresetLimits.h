#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// How much of the user's own the preset and theme lists take in, kept in the global settings
// file that every instance reads when it starts: records per import, user records per list, and
// the list's size as stored text. A list within them reads back in well under a second and
// stays far below what the settings reader accepts; beyond them an import or a save is refused
// with the reason, and nothing changes. Lists stored before are read as they are, larger or not.
namespace LoudnessPresetLimits
{
constexpr int maxImportRecords = 1000;
constexpr int maxUserRecords = 1000;
constexpr int64_t maxListBytes = 6 << 20;
// Files to import are read up to this size: larger ones could not fit into a list.
constexpr int64_t maxImportFileBytes = 2 * maxListBytes;

// Why records read from one file cannot be imported at once; empty text when they can.
juce::String checkImport (int records);

// Why a list (as it would be stored after an edit that adds records) cannot be kept, kind 0
// presets, 1 themes; empty text when it can. Allocates: the list is measured as stored text.
juce::String checkList (const juce::Array<juce::var>& list, int kind);
} // namespace LoudnessPresetLimits

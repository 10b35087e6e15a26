/*
 * Compares imports and edited lists with the limits of the header and words the refusal. Both
 * checks only report; acting on a non-empty text is up to the caller.
 */
#include "zarnit_loudness/presets/LoudnessPresetLimits.h"

#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"

namespace LoudnessPresetLimits
{
juce::String checkImport (int records)
{
    if (records <= maxImportRecords)
        return {};
    return "The file holds " + juce::String (records) + " entries; at most " + juce::String (maxImportRecords)
           + " can be imported at once.";
}

juce::String checkList (const juce::Array<juce::var>& list, int kind)
{
    const juce::String what = kind == 0 ? "presets" : "themes";
    int userRecords = 0;
    for (const auto& entry : list)
        if (static_cast<bool> (entry.getProperty ("user", false)))
            ++userRecords;
    // Factory entries do not count here, but they do add to the size measured below.
    if (userRecords > maxUserRecords)
        return "The list would hold " + juce::String (userRecords) + " " + what + " of your own; it holds at most "
               + juce::String (maxUserRecords) + ". Delete some first.";

    // A scratch set filled by the settings' own writer, so that indentation and number format
    // count too.
    juce::PropertySet stored;
    LoudnessPresetLibrary::writeJsonSetting (stored, what, juce::var (list));
    const auto bytes = (int64_t) stored.getValue (what).getNumBytesAsUTF8();
    // Exactly 6291456 bytes still pass; 6815744 bytes are reported as 6.5 MB.
    if (bytes > maxListBytes)
        return "The " + what + " would take " + juce::String ((double) bytes / (1 << 20), 1) + " MB in the settings file; at most "
               + juce::String (maxListBytes >> 20) + " MB fit. Delete some first.";
    return {};
}
} // namespace LoudnessPresetLimits

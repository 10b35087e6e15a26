#include "zarnit_loudness/presets/LoudnessPresetLimits.h"

#include <gtest/gtest.h>

namespace
{
juce::var record (const juce::String& name, bool user, const juce::String& note = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", name);
    if (user)
        object->setProperty ("user", true);
    if (note.isNotEmpty())
        object->setProperty ("description", note);
    return juce::var (object);
}
} // namespace

// One import takes at most the records the cap allows; a list keeps at most that many records
// of the user's own (entries without the mark, which the next read drops, do not count) and
// stays within its size as stored text. Every refusal says why.
TEST (LoudnessPresetLimits, ImportsAndListsStayWithinTheirCaps)
{
    using namespace LoudnessPresetLimits;
    EXPECT_TRUE (checkImport (maxImportRecords).isEmpty());
    EXPECT_TRUE (checkImport (maxImportRecords + 1).contains (juce::String (maxImportRecords + 1)));

    juce::Array<juce::var> list;
    for (int i = 0; i < 40; ++i)
        list.add (record ("Factory " + juce::String (i), false));
    for (int i = 0; i < maxUserRecords; ++i)
        list.add (record ("Mine " + juce::String (i), true));
    EXPECT_TRUE (checkList (list, 0).isEmpty());
    list.add (record ("One more", true));
    EXPECT_TRUE (checkList (list, 0).contains ("presets of your own")) << checkList (list, 0);
    EXPECT_TRUE (checkList (list, 1).contains ("themes of your own"));

    // Few records, but too large to store.
    juce::Array<juce::var> large { record ("Long", true, juce::String::repeatedString ("x", (int) maxListBytes / 2)),
                                   record ("Longer", true, juce::String::repeatedString ("y", (int) maxListBytes / 2)) };
    EXPECT_TRUE (checkList (large, 0).contains ("MB in the settings file")) << checkList (large, 0);
    large.remove (1);
    EXPECT_TRUE (checkList (large, 0).isEmpty());
}

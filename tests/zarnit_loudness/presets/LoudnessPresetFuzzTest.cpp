// Damaged and hostile preset files and settings files: a seeded table of mutations of real ones.
// Reading never crashes or hangs; a refused file changes nothing; what is accepted and applied
// leaves every parameter a real number.

#include "PresetTestEngine.h"

#include "zarnit_loudness/presets/LoudnessPresetFile.h"
#include "zarnit_loudness/settings/LoudnessGlobals.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <unistd.h>

namespace
{
// One kind of damage. The callback gets its own copy of the text and draws from the caller's
// generator, so the pristine text stays whole for the next round. The text must not be empty,
// because the mutations take remainders by its size.
struct TextMutation
{
    const char* what;
    std::function<std::string (std::string, std::mt19937&)> apply;
};

// Callers ask for up to about 60000 pieces, enough to turn a short tag into a very deep or very
// wide document.
std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The same kinds of damage for any text document; `open` and `close` nest it.
std::vector<TextMutation> mutationsNesting (const std::string& open, const std::string& close)
{
    // The lambdas that nest capture the two strings by value, since the returned list outlives the
    // references passed in.
    return {
        { "truncation", [] (std::string t, std::mt19937& r) { t.resize (r() % t.size()); return t; } },
        { "bit flips", [] (std::string t, std::mt19937& r) { for (int i = 0; i < 8; ++i) t[r() % t.size()] ^= (char) (1 << (r() % 8)); return t; } },
        { "byte run", [] (std::string t, std::mt19937& r) {
              // One to 64 bytes give way to one to 64 copies of a single byte, so the text can
              // shrink, grow or keep its length, and the result need not be valid UTF-8.
              const size_t at = r() % t.size();
              t.replace (at, std::min<size_t> (1 + r() % 64, t.size() - at), 1 + r() % 64, (char) (r() % 256));
              return t; } },
        { "duplicated section", [] (std::string t, std::mt19937& r) {
              const size_t at = r() % t.size();
              const auto section = t.substr (at, 1 + r() % 300);
              t.insert (r() % t.size(), section);
              return t; } },
        { "deep nesting", [open, close] (std::string t, std::mt19937& r) {
              // The depth runs from 10 to 60009, far past what a reader that recurses once per
              // level could be expected to survive.
              const int depth = 10 + (int) (r() % 60000);
              t.insert (r() % t.size(), repeated (open, depth) + repeated (close, depth));
              return t; } },
        { "unclosed nesting", [open] (std::string t, std::mt19937& r) { t.insert (r() % t.size(), repeated (open, 1 + (int) (r() % 60000))); return t; } },
        { "wide", [] (std::string t, std::mt19937& r) { t.insert (r() % t.size(), repeated ("0,", 1 + (int) (r() % 60000))); return t; } },
        { "number tokens", [] (std::string t, std::mt19937& r) {
              // Each token takes the place of one digit, so 12 can become 1NaN as well as a huge
              // or malformed number. The size is read again in each pass because the text grows.
              const char* tokens[] = { "1e99999999999", "-1e999", "99999999999999999999999999999", "1e-999", "NaN", "-", "0x10" };
              for (int i = 0; i < 6; ++i)
                  if (const auto digit = t.find_first_of ("0123456789", r() % t.size()); digit != std::string::npos)
                      t.replace (digit, 1, tokens[r() % std::size (tokens)]);
              return t; } },
    };
}

bool allFinite (const PluginParams& store)
{
    for (int i = 0; i < PluginParameterState::floatCount; ++i)
        if (! std::isfinite (store.getFloat (i)))
            return false;
    return true;
}
} // namespace

TEST (PresetFuzzTest, DamagedPresetFilesNeverCrashAndApplyOnlyRealNumbers)
{
    TemporaryHome home;
    // The array is copied out within this statement, while the temporary library and the parsed
    // document it points into still exist.
    const auto factory = *juce::JSON::parse (LoudnessPresetLibrary().factoryPresetsJson)["presets"].getArray();
    const auto pristine = LoudnessPresetFile::toText (factory).toStdString();
    // A fixed seed and plain remainders give the same sequence on every platform. All rounds share
    // the generator, so a new mutation or an extra draw changes every round after it.
    std::mt19937 random (4242);
    PresetTestEngine engine;

    for (const auto& mutation : mutationsNesting ("[", "]"))
        for (int round = 0; round < 10; ++round)
        {
            const auto text = mutation.apply (pristine, random);
            // The marker record shows whether a refused parse added to the caller's list or
            // emptied it.
            juce::Array<juce::var> records { juce::var ("kept") };
            const auto result = LoudnessPresetFile::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), records);
            if (result.failed())
            {
                ASSERT_EQ (records.size(), 1) << mutation.what << " round " << round;
                continue;
            }
            // The engine is kept between rounds, so each accepted file is applied on top of
            // whatever the earlier ones left behind.
            for (const auto& record : records)
                engine.Presets::applyPresetParameters (record, true);
            ASSERT_TRUE (allFinite (engine)) << mutation.what << " round " << round;
        }
}

TEST (PresetFuzzTest, DamagedSettingsFilesNeverCrashTheStore)
{
    TemporaryHome home;
    const auto settingsFile = PluginGlobals::getSettingsFile (PluginGlobals::settingsDisplayName);
    static int counter = 0;
    // The process id and a running number give every store its own lock name, apart from earlier
    // stores here and from other test processes.
    const auto lockName = [] { return "Zarnit-settings-fuzz-" + juce::String (getpid()) + "-" + juce::String (++counter); };
    {
        PluginGlobals::Storage store (settingsFile, lockName());
        LoudnessGlobals globals (store);
        globals.synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
        globals.changeSettings ([] (LoudnessSettingsValues& v) { v.exportPattern = "%filename%-fuzz"; });
    }
    const auto pristine = settingsFile.loadFileAsString().toStdString();
    // An empty text would make the mutations divide by zero, so the test stops here instead.
    ASSERT_FALSE (pristine.empty());
    std::mt19937 random (777);

    for (const auto& mutation : mutationsNesting ("<VALUE>", "</VALUE>"))
        for (int round = 0; round < 3; ++round)
        {
            const auto text = mutation.apply (pristine, random);
            // The bytes are written as they are, without a text conversion that might repair the
            // damage.
            ASSERT_TRUE (settingsFile.replaceWithData (text.data(), text.size()));
            PluginGlobals::Storage store (settingsFile, lockName());
            LoudnessGlobals globals (store);
            globals.synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY_ANY);
            const auto values = LoudnessGlobalSettings::getInstance().get();
            // Whatever the damaged text says, the value must end as one of the three allowed
            // depths. A miss is recorded and the remaining rounds still run.
            EXPECT_TRUE (values.renderBPP == 8 || values.renderBPP == 16 || values.renderBPP == 32) << mutation.what;
            // Files set aside under this pattern are removed after each round, so 24 rounds do not
            // pile them up.
            for (const auto& aside : settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*"))
                aside.deleteFile();
        }
}

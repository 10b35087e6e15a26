/*
 * Exercises the preset and theme manager pages with a real processor and editor and a settings
 * file in a temporary home. The fixture opens pages through their slots, kind 0 for presets and
 * kind 1 for themes, and gives them selectors that count or record what the page asks for. A test
 * selects rows, calls the page's action, answers the dialog by turning the message loop, and then
 * compares the shared library list, and often the settings file, with what it expects. Rows and
 * list indices differ for presets, which matters in nearly every index below.
 */
#include "zarnit_loudness/pages/manager/LoudnessPresetManagerHolder.h"

#include "zarnit_common/gui/AsyncFileChooser.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_common/settings/PluginGlobals.h"
#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/pages/manager/LoudnessEnginePresetSelectors.h"
#include "zarnit_loudness/pages/manager/LoudnessPresetListEdits.h"
#include "zarnit_loudness/presets/LoudnessPresetFile.h"
#include "zarnit_loudness/presets/LoudnessPresetLibrary.h"
#include "zarnit_loudness/presets/LoudnessPresetLimits.h"
#include "zarnit_loudness/presets/LoudnessPresetRecord.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/CapturedLog.h"
#include "support/GuiTestEnvironment.h"
#include "support/HeldSettingsLock.h"
#include "support/SettingsReadBack.h"
#include "support/TemporaryHome.h"
#include "support/WaitScale.h"
#include "support/display/TestScreenGrab.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
juce::Array<juce::var> libraryList (int kind)
{
    return LoudnessPresetListEdits::copyLibraryList (kind);
}

// Gives one name per entry in the list's order, so an index into the names is also an index into
// the list.
juce::StringArray namesOf (const juce::Array<juce::var>& entries)
{
    juce::StringArray names;
    for (const auto& entry : entries)
        names.add (LoudnessPresetRecord::getName (entry));
    return names;
}

// The engine's selectors, counting what the page asks of them.
struct CountingSelectors : LoudnessEnginePresetSelectors
{
    using LoudnessEnginePresetSelectors::LoudnessEnginePresetSelectors;

    // Records a name only when the base class found the entry, so the size of `loaded` tells a
    // real load from a request that led nowhere. listIndex counts library entries, not rows of the
    // page.
    bool loadListEntry (int kind, int listIndex) override
    {
        const bool found = LoudnessEnginePresetSelectors::loadListEntry (kind, listIndex);
        if (found)
            loaded.push_back (LoudnessPresetRecord::getName (libraryList (kind)[listIndex]));
        return found;
    }

    // Both overrides count without calling the base class, so a page's request to reload or refill
    // shows up here and goes no further.
    void reloadSelected (int kind) override { ++reloads[kind]; }
    void refillSelector (int kind) override { ++refills[kind]; }

    std::vector<juce::String> loaded;
    // Indexed by kind: 0 for presets, 1 for themes.
    int reloads[2] {}, refills[2] {};
};

// Looks the id up by a linear search. An unknown id fails the test but still returns 0, so the
// caller carries on with the first parameter; read such a failure before any later one.
int floatIndex (const char* id)
{
    for (int index = 0; index < PluginParameterState::floatCount; ++index)
        if (juce::String (getFloatParameterId (index)) == id)
            return index;
    ADD_FAILURE() << id;
    return 0;
}

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createEditor() hands over ownership. An editor of another type would leave the pointer
        // null and stop the test at the assertion.
        editor.reset (dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
        // Every test starts from the factory lists.
        engine().synchronise (PluginGlobals::SYNC_MERGE_AND_APPLY);
    }

    void TearDown() override
    {
        // The responder is static and the tests' lambdas capture their locals by reference, so it
        // must not stay set once the test body has ended.
        AsyncFileChooser::testFileResponder = nullptr;
        // The windows are closed and the loop is turned while the processor, editor and selectors
        // they were opened with still exist.
        slots.close (0);
        slots.close (1);
        settle();
    }

    Loudness& engine() { return processor.getLoudness(); }

    // The page lives in the slot's window, so the reference is good only until that slot is closed
    // or opened again.
    LoudnessPresetManager& open (int kind) { return slots.open (processor, *editor, kind, &selectors).getPage(); }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    // Runs the message loop until `done` holds: a dialog's answer, for one, arrives on a later
    // turn of the loop. The bound is generous because the sanitizer builds take many times longer
    // than a plain one to get there; false when it never held.
    template <typename Condition>
    static bool settleUntil (Condition&& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) scaledWaitMs (30000);
        // The condition is tried before the loop turns, so one that already holds returns at once
        // without any message being dispatched.
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    // Answers the open dialog: the name field (when given) and the button result; returns once
    // the dialog has gone.
    static void answer (LoudnessPresetManager& page, int result, const juce::String& name = {})
    {
        // A failed assertion leaves only this helper, not the calling test, which goes on with its
        // next statement.
        ASSERT_TRUE (settleUntil ([&page] { return page.getOpenDialog() != nullptr; })) << "no dialog is open";
        auto* dialog = page.getOpenDialog();
        // Without a name the field keeps the text the page put there. An empty name can therefore
        // not be entered through this parameter; a test that needs one sets the text editor
        // itself.
        if (name.isNotEmpty())
            dialog->getTextEditor ("text")->setText (name);
        dialog->exitModalState (result);
        // Waits for this dialog to go, not for there to be none: a refused name makes the page ask
        // again with a new dialog, and waiting for null would then run into the time limit.
        ASSERT_TRUE (settleUntil ([&page, dialog] { return page.getOpenDialog() != dialog; })) << "the dialog stays open";
        settle();
    }

    static void select (LoudnessPresetManager& page, std::initializer_list<int> rows)
    {
        page.getList().deselectAllRows();
        // The last argument leaves the rows already selected alone, so the calls add up: { 4, 5 }
        // ends with both rows selected. That is why the list is cleared first.
        for (const int row : rows)
            page.getList().selectRow (row, true, false);
    }

    // Translates rows to list entries through firstListedIndex. The preset page leaves out "Full
    // Reset" at list index 0, so its row 0 is entry 1, while on the theme page row and index are
    // the same.
    static juce::StringArray rowNames (LoudnessPresetManager& page)
    {
        juce::StringArray names;
        const auto entries = libraryList (page.kind);
        for (int row = 0; row < page.getNumRows(); ++row)
            names.add (LoudnessPresetRecord::getName (entries[row + page.firstListedIndex]));
        return names;
    }

    static std::vector<int> selectedRows (LoudnessPresetManager& page)
    {
        std::vector<int> rows;
        for (int i = 0; i < page.getList().getSelectedRows().size(); ++i)
            rows.push_back (page.getList().getSelectedRows()[i]);
        return rows;
    }

    // Saves the current settings under a new name with nothing selected.
    void saveAs (LoudnessPresetManager& page, const juce::String& name)
    {
        page.getList().deselectAllRows();
        // This only opens the name dialog; the entry is stored when the dialog is answered with 1.
        page.saveCurrentSettings();
        answer (page, 1, name);
    }

    // Reads the names from the settings file instead of the library, to prove that an edit was
    // written. The stored pair and the array inside its JSON share the name "presets" or "themes".
    // A missing or unreadable value gives an empty list, not a failure.
    juce::StringArray storedNames (int kind)
    {
        const auto pairs = readBack (PluginGlobals::getStorage().getSettingsFile());
        const auto document = juce::JSON::parse (pairs[kind == 0 ? "presets" : "themes"]);
        juce::StringArray names;
        if (const auto* entries = document.getProperty (kind == 0 ? "presets" : "themes", {}).getArray())
            names = namesOf (*entries);
        return names;
    }

    // Members are built in this order and destroyed in reverse. The temporary home is there before
    // the processor is made and outlasts it, and the slots go before the selectors and the editor
    // that their windows were given.
    TemporaryHome home;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    CountingSelectors selectors { processor };
    LoudnessPresetManagerSlots slots;
};
} // namespace

TEST_F (PresetManagerTest, WindowsListTheirKindAndCloseThroughTheirSlot)
{
    auto& presets = open (0);
    const auto presetList = namesOf (libraryList (0));
    ASSERT_GT (presetList.size(), 2);
    EXPECT_EQ (presetList[0], "Full Reset");
    // Skips the first name and compares the rest: a list of N presets has to show N - 1 rows.
    EXPECT_EQ (rowNames (presets), juce::StringArray (presetList.begin() + 1, presetList.size() - 1)) << "no Full Reset row";

    auto& themes = open (1);
    EXPECT_EQ (rowNames (themes), namesOf (libraryList (1))) << "every theme";

    auto* window = slots.get (0);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Preset Manager");
    EXPECT_EQ (slots.get (1)->getName(), "Theme Manager");
    EXPECT_EQ (presets.getWidth(), LoudnessPresetManagerHolder::contentWidth);
    EXPECT_EQ (presets.getHeight(), LoudnessPresetManagerHolder::contentHeight);
    EXPECT_TRUE (window->isAlwaysOnTop());
    // The minimum width equals the width it opens with, so the window cannot be made narrower than
    // its content.
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), window->getWidth());

    // Normal mode shows every button but Cancel and Commit; moveUp shows its chevron glyph.
    auto* moveUp = presets.getButton ("<expand_more>", "moveUp");
    EXPECT_EQ (moveUp->getButtonText(), juce::String::charToString ((juce::juce_wchar) 0xE5CE));
    EXPECT_EQ (moveUp->getTooltip(), "Move currently selected preset(s) up");
    EXPECT_TRUE (presets.getButton ("Factory Reset", "")->isVisible());
    EXPECT_FALSE (presets.getButton ("Commit", "")->isVisible());
    EXPECT_EQ (presets.getButton ("Factory Reset", "")->getRight(), presets.getList().getRight());

    window->closeButtonPressed();
    // The slot is still filled when the call returns and empties only after the loop has turned.
    // Code that closes a window must not expect the slot to be free at once.
    EXPECT_NE (slots.get (0), nullptr) << "deleted from inside its own callback";
    settle();
    EXPECT_EQ (slots.get (0), nullptr);
}

TEST_F (PresetManagerTest, ListEditsAsOneTable)
{
    auto& page = open (0);
    const auto factory = namesOf (libraryList (0));

    // Save with a new name and no selection appends, stays last and is selected.
    saveAs (page, "Mine A");
    saveAs (page, "Mine B");
    saveAs (page, "Mine C");
    auto rows = rowNames (page);
    EXPECT_EQ (rows[rows.size() - 1], "Mine C");
    EXPECT_EQ (selectedRows (page), std::vector<int> { rows.size() - 1 });

    // Save with an existing user name replaces in place.
    const int floatGain = floatIndex ("outputGainV2");
    // Gives the engine a value the first save of "Mine A" did not have, so the check below can
    // tell a replaced entry from an untouched one.
    engine().setFloat (floatGain, 3.0f, 0);
    // The last three rows are Mine A, Mine B and Mine C, so size - 3 is Mine A.
    select (page, { rows.size() - 3 });
    page.saveCurrentSettings();
    answer (page, 1, "Mine A");
    rows = rowNames (page);
    EXPECT_EQ (juce::StringArray (rows.begin() + rows.size() - 3, 3), juce::StringArray ("Mine A", "Mine B", "Mine C"));
    const auto mineA = libraryList (0)[LoudnessPresetListEdits::findByName (libraryList (0), "Mine A", 1)];
    EXPECT_EQ ((double) mineA["parametersFloat"]["outputGainV2"], 3.0);
    // These two are parameters of the engine as well, but a saved entry must not carry them.
    EXPECT_FALSE (mineA["parametersFloat"].hasProperty ("gainReduction"));
    EXPECT_FALSE (mineA["parametersFloat"].hasProperty ("gainChangeWrite"));

    // moveUp of the lower two of three rows moves both and keeps them selected.
    const int last = rows.size() - 1;
    // Before the move, rows last - 2 to last hold A, B, C. Moving B and C up one place puts A
    // behind them, giving B, C, A, and the selection follows to last - 2 and last - 1.
    select (page, { last - 1, last });
    page.moveSelectedUp();
    rows = rowNames (page);
    EXPECT_EQ (juce::StringArray (rows.begin() + last - 2, 3), juce::StringArray ("Mine B", "Mine C", "Mine A"));
    EXPECT_EQ (selectedRows (page), (std::vector<int> { last - 2, last - 1 }));

    // Row 0 never moves.
    select (page, { 0 });
    page.moveSelectedUp();
    // `factory` still has "Full Reset" at index 0, so row 0 is compared with factory[1], and row 2
    // further down with factory[3].
    EXPECT_EQ (rowNames (page)[0], factory[1]);
    EXPECT_EQ (selectedRows (page), std::vector<int> { 0 });

    // A deleted factory preset returns to its place at once.
    select (page, { 2 });
    {
        // The deletion's write is read back below.
        const HeldSettingsLock othersWait;
        page.deleteSelected();
    }
    EXPECT_EQ (rowNames (page)[2], factory[3]);
    EXPECT_TRUE (selectedRows (page).empty());

    // The user entries reached the settings file.
    const auto stored = storedNames (0);
    EXPECT_TRUE (stored.contains ("Mine A") && stored.contains ("Mine B") && stored.contains ("Mine C")) << stored.joinIntoString (",");
    EXPECT_GT (selectors.refills[0], 0);
}

TEST_F (PresetManagerTest, NamesTheMergeWouldDropAreRefused)
{
    auto& page = open (0);
    const auto before = namesOf (libraryList (0));
    // List index 2, which the page shows as row 1 because "Full Reset" has no row.
    const auto factoryName = before[2];

    for (const auto& refused : { factoryName, juce::String() })
    {
        page.getList().deselectAllRows();
        page.saveCurrentSettings();
        auto* dialog = page.getOpenDialog();
        ASSERT_NE (dialog, nullptr);
        // Typed here because answer() takes an empty name to mean that the field should stay as it
        // is.
        dialog->getTextEditor ("text")->setText (refused);
        answer (page, 1);
        EXPECT_EQ (namesOf (libraryList (0)), before) << "nothing changes until renamed: '" << refused << "'";
        ASSERT_NE (page.getOpenDialog(), nullptr) << "asked again";
        // Dismisses the repeated question, so the next round starts with no dialog open.
        answer (page, 0);
    }

    // Renamed, the entry is saved and survives the read-back.
    select (page, { 1 });
    // Row 1 is the factory preset called factoryName. Accepting the dialog with its text unchanged
    // has to be refused, just like typing that name.
    page.saveCurrentSettings();
    answer (page, 1);
    ASSERT_NE (page.getOpenDialog(), nullptr);
    {
        const HeldSettingsLock othersWait;
        answer (page, 1, factoryName + " mine");
    }
    EXPECT_TRUE (namesOf (libraryList (0)).contains (factoryName + " mine"));
    EXPECT_TRUE (storedNames (0).contains (factoryName + " mine"));
}

TEST_F (PresetManagerTest, ImportsSurviveTheReadBackAndFailuresAreReported)
{
    auto& page = open (0);
    const auto folder = home.getHome().getChildFile ("imports");
    folder.createDirectory();
    const auto factoryName = namesOf (libraryList (0))[1];

    juce::File chosen;
    int chooserCalls = 0;
    // Captures `chosen` by reference: each assignment below decides which file the next chooser
    // call returns, without installing a new responder.
    AsyncFileChooser::testFileResponder = [&] (const juce::String&, int) { ++chooserCalls; return chosen; };

    // A file of one record object instead of a list: logged and reported, nothing changes.
    const auto before = namesOf (libraryList (0));
    chosen = folder.getChildFile ("one.preset");
    chosen.replaceWithText (R"({"name":"Loose","parametersFloat":{}})");
    {
        CapturedLog log;
        page.importEntries();
        EXPECT_TRUE (log.contains ("Failed to parse JSON data"));
    }
    EXPECT_EQ (namesOf (libraryList (0)), before);
    // Closes the report of the failed import, so the dialog checked after the next import can only
    // come from that one.
    answer (page, 0);

    // A list without "user" marks, one entry with a factory name.
    chosen = folder.getChildFile ("two.preset");
    // The second record takes the name of a factory preset. It has to be kept as "<name>
    // (imported)", since an entry under the factory name itself would not survive the merge.
    chosen.replaceWithText ("[{\"name\":\"Imported One\",\"parametersFloat\":{\"outputGainV2\":2.0}},"
                            "{\"name\":\"" + factoryName + "\",\"parametersFloat\":{}}]");
    {
        const HeldSettingsLock othersWait;
        CapturedLog log;
        page.importEntries();
        ASSERT_NE (page.getOpenDialog(), nullptr) << "the renaming is reported";
        EXPECT_TRUE (log.contains (factoryName + " (imported)"));
    }
    answer (page, 0);

    // The same names are expected in memory and in the settings file: an entry lost in the merge
    // would be missing from the first, one never written from the second.
    for (const auto& names : { namesOf (libraryList (0)), storedNames (0) })
    {
        EXPECT_TRUE (names.contains ("Imported One"));
        EXPECT_TRUE (names.contains (factoryName + " (imported)"));
    }

    // A file that cannot be read is reported too.
    chosen = folder.getChildFile ("missing.preset");
    page.importEntries();
    EXPECT_NE (page.getOpenDialog(), nullptr);
    answer (page, 0);
    // One call each for one.preset, two.preset and missing.preset. The export with nothing
    // selected must leave the count at three.
    EXPECT_EQ (chooserCalls, 3);

    // Export writes the selected entries; none selected opens no chooser.
    page.getList().deselectAllRows();
    page.exportSelected();
    EXPECT_EQ (chooserCalls, 3);

    const auto rows = rowNames (page);
    select (page, { rows.indexOf ("Imported One") });
    chosen = folder.getChildFile ("out.preset");
    page.exportSelected();
    juce::Array<juce::var> exported;
    ASSERT_TRUE (LoudnessPresetFile::read (chosen, exported).wasOk());
    EXPECT_EQ (namesOf (exported), juce::StringArray ("Imported One"));

    // An export that cannot be written is reported and leaves the chosen path alone.
    chosen = folder.getChildFile ("no such folder").getChildFile ("out.preset");
    // The parent folder does not exist, so the file cannot be created there.
    page.exportSelected();
    EXPECT_NE (page.getOpenDialog(), nullptr);
    answer (page, 0);
    EXPECT_FALSE (chosen.exists());
}

TEST_F (PresetManagerTest, EditingRecordsChangesUnderTheirIdsAndCancelDropsThem)
{
    auto& page = open (0);
    saveAs (page, "Edited");
    const int row = rowNames (page).indexOf ("Edited");
    select (page, { row });
    page.startEdit();
    ASSERT_TRUE (page.isEditing());
    EXPECT_FALSE (page.getList().isEnabled());
    EXPECT_TRUE (page.getButton ("Commit", "")->isVisible());
    EXPECT_FALSE (page.getButton ("Load", "")->isVisible());

    // The message thread's change at once; another thread's through the timer; the audio
    // thread's meter never.
    const int gain = floatIndex ("outputGainV2");
    const int tolerance = floatIndex ("targetTolerance");
    const int meter = floatIndex ("gainReduction");
    engine().setFloat (gain, 4.5f, 0);
    // Read without turning the loop: a change made on the message thread has to be in the edited
    // copy by the time setFloat() returns.
    EXPECT_EQ ((double) page.getEditedEntry()["parametersFloat"]["outputGainV2"], 4.5);
    std::thread other ([&] {
        engine().setFloat (tolerance, 2.5f, 0);
        // 200 meter values from 0 down to -1.99 arrive along with the real change, and none of
        // them may end up in the edited copy.
        for (int block = 0; block < 200; ++block)
            engine().setFloat (meter, -0.01f * (float) block, 0);
    });
    // Joined before the wait, so the engine's values no longer change while the condition compares
    // them.
    other.join();
    EXPECT_TRUE (settleUntil ([&] {
        // Compared with what the engine holds rather than with 2.5, so the check does not depend
        // on how the engine stores the number.
        return (double) page.getEditedEntry()["parametersFloat"]["targetTolerance"] == (double) engine().getFloat (tolerance);
    })) << "the other thread's change reaches the edited copy";
    EXPECT_FALSE (page.getEditedEntry()["parametersFloat"].hasProperty ("gainReduction"));
    // The list has "Full Reset" in front, so the entry of this row is one further on.
    const auto stored = libraryList (0)[row + 1];
    EXPECT_NE ((double) stored["parametersFloat"]["outputGainV2"], 4.5) << "the library is untouched while editing";

    page.cancelEdit();
    EXPECT_FALSE (page.isEditing());
    EXPECT_TRUE (page.getList().isEnabled());
    EXPECT_EQ (selectors.loaded.back(), "Edited") << "Cancel loads the entry again";

    // Commit writes the copy into the list.
    page.startEdit();
    engine().setFloat (gain, 5.5f, 0);
    page.commitEdit();
    EXPECT_FALSE (page.isEditing());
    const auto committed = libraryList (0)[LoudnessPresetListEdits::findByName (libraryList (0), "Edited", 1)];
    EXPECT_EQ ((double) committed["parametersFloat"]["outputGainV2"], 5.5);
}

TEST_F (PresetManagerTest, FactoryResetOfThemesAlsoRemovesThePresetDefault)
{
    auto& presets = open (0);
    presets.confirmSaveAsDefault();
    answer (presets, 1);
    {
        // The block limits the lock: a std::mutex must not be locked again by the thread that
        // holds it, and the page is driven again right after.
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        ASSERT_TRUE (library.defaultPreset.isObject());
        EXPECT_EQ (LoudnessPresetRecord::getName (library.defaultPreset), "default");
        EXPECT_FALSE (library.defaultPreset["parametersFloat"].hasProperty ("gainReduction"));
    }
    EXPECT_EQ (selectors.reloads[0], 1);

    auto& themes = open (1);
    saveAs (themes, "My Theme");
    themes.confirmFactoryReset();
    EXPECT_TRUE (namesOf (libraryList (1)).contains ("My Theme")) << "nothing happens before the answer";
    answer (themes, 1);
    {
        auto& library = LoudnessPresetLibrary::getInstance();
        const std::lock_guard<std::mutex> lock (library.mutex);
        // The library has a single defaultPreset for both kinds. The preset page filled it above,
        // the reset of the themes clears it, and the theme page fills the same field further down.
        EXPECT_FALSE (library.defaultPreset.isObject());
    }
    EXPECT_FALSE (namesOf (libraryList (1)).contains ("My Theme"));
    EXPECT_EQ (selectors.reloads[1], 1);

    // A theme default holds only the twelve colours.
    themes.confirmSaveAsDefault();
    answer (themes, 1);
    auto& library = LoudnessPresetLibrary::getInstance();
    // Held to the end of the test body, so no page or library call that needs this mutex may be
    // added below.
    const std::lock_guard<std::mutex> lock (library.mutex);
    EXPECT_EQ (library.defaultPreset["parametersFloat"].getDynamicObject()->getProperties().size(), 12);
    EXPECT_EQ (library.defaultPreset["parametersInt"].getDynamicObject()->getProperties().size(), 0);
}

TEST_F (PresetManagerTest, EntriesLoadByTheirIdsPastAnUnnamedOne)
{
    auto themes = libraryList (1);
    juce::var unnamed (new juce::DynamicObject());
    unnamed.getDynamicObject()->setProperty ("parametersFloat", juce::var (new juce::DynamicObject()));
    // Inserted in front, it pushes each theme one row down. Code that numbers only the named
    // entries would then load the neighbour of the selected row.
    themes.insert (0, unnamed);
    LoudnessPresetListEdits::replaceLibraryList (1, themes);

    auto& page = open (1);
    // Theme rows are list indices, and themes.size() already counts the inserted entry, so the
    // last value is the bottom row.
    for (const int row : { 3, 1, themes.size() - 1 })
    {
        select (page, { row });
        ASSERT_EQ (selectedRows (page), std::vector<int> { row });
        const auto loads = selectors.loaded.size();
        page.loadSelected();
        ASSERT_EQ (selectors.loaded.size(), loads + 1) << row;
        // The expected number counts the unnamed entry as well: row 3 gives 4, although only two
        // named themes stand before it.
        EXPECT_EQ (engine().LoudnessPresets<LOUDNESS_PRESET_LIST_THEMES>::findMatchingTheme(), row + 1)
            << "row " << row << " is " << rowNames (page)[row];
        EXPECT_EQ (selectors.loaded.back(), rowNames (page)[row]);
    }
    const auto loads = selectors.loaded.size();
    // Row 0 is the unnamed entry.
    select (page, { 0 });
    page.loadSelected();
    EXPECT_EQ (selectors.loaded.size(), loads) << "an entry no selector lists loads nothing";
}

TEST_F (PresetManagerTest, ADarkThemeLoadedThroughTheThemeManagerRepaintsInItsColours)
{
    // In the light look the theme's own colours are drawn.
    engine().setPreferDark (false);
    // The test compares grabs of the screen, so the editor has to be shown on the desktop.
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& page = open (1);

    // A dark theme of the user's: dark normal colour, light output colour.
    const std::pair<const char*, float> dark[] = {
        { "normalR", 28 }, { "normalG", 30 }, { "normalB", 34 }, { "outputR", 220 }, { "outputG", 224 }, { "outputB", 230 },
    };
    // Saving takes the engine's current values, so the colours are set there first and then stored
    // as the theme "Night".
    for (const auto& [id, value] : dark)
        engine().setFloat (floatIndex (id), value, 0);
    saveAs (page, "Night");
    const int nightRow = rowNames (page).indexOf ("Night");
    ASSERT_GE (nightRow, 0);

    // Taken once and used for both grabs, so the window must stay where it is in between.
    const auto window = slots.get (1)->getScreenBounds();
    // Averages the brightness, 0 to 1, of every fourth pixel in both directions within the window.
    // The maximum with 1 keeps an empty window from dividing by zero.
    const auto meanBrightness = [&window] (const juce::Image& screen)
    {
        double sum = 0;
        int count = 0;
        for (int y = window.getY(); y < window.getBottom(); y += 4)
            for (int x = window.getX(); x < window.getRight(); x += 4, ++count)
                sum += screen.getPixelAt (x, y).getBrightness();
        return sum / std::max (count, 1);
    };
    const juce::File output (ZARNIT_TEST_OUTPUT_DIR);
    output.createDirectory();

    // The engine still has Night's colours from the setup above. Loading the first theme replaces
    // them, so that the first grab shows something else.
    select (page, { 0 });
    page.loadSelected();
    for (int i = 0; i < 10; ++i)
        settle();
    const auto before = grabScreen();
    EXPECT_TRUE (writePng (before, output.getChildFile ("theme-manager-before.png")));

    select (page, { nightRow });
    page.loadSelected();
    auto* manager = editor->getLookAndFeelManager();
    ASSERT_NE (manager, nullptr);
    EXPECT_TRUE (settleUntil ([manager] { return manager->getThemeColour (THEME_COLOUR_NORMAL) == juce::Colour (28, 30, 34); }));
    // The repaint reaches the screen some frames later: grab again until it has.
    juce::Image after;
    // The result is not checked here: on a timeout the last grab is still written to disk, and the
    // assertion after it reports the failure. A window of mean brightness 0.8 has to fall below
    // 0.6.
    settleUntil ([&] {
        after = grabScreen();
        return meanBrightness (after) + 0.2 < meanBrightness (before);
    });
    EXPECT_TRUE (writePng (after, output.getChildFile ("theme-manager-after.png")));
    EXPECT_LT (meanBrightness (after) + 0.2, meanBrightness (before)) << "the window follows the dark theme";
}

// An import that is no regular file (a FIFO, a link to /dev/zero), that brings more records than
// one import may, or that would take the list past the number of the user's own records it may
// hold is refused with a message that says why, and changes neither the list nor the file.
TEST_F (PresetManagerTest, ImportsBeyondTheCapsOrOfNoFileAreRefusedAndChangeNothing)
{
    auto& page = open (0);
    const auto folder = home.getHome().getChildFile ("imports");
    folder.createDirectory();
    // Writes `count` records named "<name> 0", "<name> 1" and so on, without a "user" mark, as a
    // file from elsewhere may have them.
    const auto writeRecords = [&] (const juce::String& name, int count) {
        juce::Array<juce::var> records;
        for (int i = 0; i < count; ++i)
        {
            juce::var entry (new juce::DynamicObject());
            entry.getDynamicObject()->setProperty ("name", name + " " + juce::String (i));
            records.add (entry);
        }
        const auto file = folder.getChildFile (name + ".preset");
        EXPECT_TRUE (LoudnessPresetFile::write (file, records).wasOk());
        return file;
    };

    // Close to the cap on the user's own presets already.
    auto entries = libraryList (0);
    // One record short of the cap leaves room for exactly one more: the import of two has to fail
    // and the single one at the end has to fit.
    for (int i = 0; i < LoudnessPresetLimits::maxUserRecords - 1; ++i)
    {
        juce::var entry (new juce::DynamicObject());
        entry.getDynamicObject()->setProperty ("name", "Mine " + juce::String (i));
        entry.getDynamicObject()->setProperty ("user", true);
        entries.add (entry);
    }
    LoudnessPresetListEdits::replaceLibraryList (0, entries);
    {
        const HeldSettingsLock othersWait;
        engine().synchronise (PluginGlobals::SYNC_MERGE);
    }

    const auto fifo = folder.getChildFile ("fifo.preset");
    // Opening a FIFO for reading normally blocks until something writes to it, and /dev/zero never
    // ends, so the import has to refuse both before it reads them.
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.preset");
    ASSERT_EQ (symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    // `reason` is a piece of the expected message. It shows that each file is refused by its own
    // check and not by another one.
    const struct
    {
        juce::File file;
        const char* reason;
    } cases[] = {
        { fifo, "not a regular file" },
        { zero, "not a regular file" },
        { writeRecords ("many", LoudnessPresetLimits::maxImportRecords + 1), "can be imported at once" },
        { writeRecords ("two", 2), "presets of your own" },
    };
    // Read after the merge above, so later differences can only come from the imports.
    const auto settingsBefore = PluginGlobals::getStorage().getSettingsFile().loadFileAsString();
    const auto listBefore = namesOf (libraryList (0));
    juce::File chosen;
    AsyncFileChooser::testFileResponder = [&] (const juce::String&, int) { return chosen; };
    for (const auto& c : cases)
    {
        chosen = c.file;
        {
            // The message's text is kept in the log too.
            CapturedLog log;
            page.importEntries();
            ASSERT_TRUE (settleUntil ([&page] { return page.getOpenDialog() != nullptr; })) << c.file.getFileName();
            EXPECT_TRUE (log.contains ("Import failed: ") && log.contains (c.reason)) << c.file.getFileName();
        }
        // Closes the refusal, since the next round waits for a dialog and would otherwise find
        // this one.
        answer (page, 0);
        EXPECT_EQ (namesOf (libraryList (0)), listBefore) << c.file.getFileName();
    }
    EXPECT_EQ (PluginGlobals::getStorage().getSettingsFile().loadFileAsString(), settingsBefore);

    // One more of the user's own still fits.
    chosen = writeRecords ("one", 1);
    {
        const HeldSettingsLock othersWait;
        // Fills the last free place. The name is then looked for in the library and in the
        // settings file.
        page.importEntries();
    }
    EXPECT_TRUE (namesOf (libraryList (0)).contains ("one 0"));
    EXPECT_TRUE (storedNames (0).contains ("one 0"));
}

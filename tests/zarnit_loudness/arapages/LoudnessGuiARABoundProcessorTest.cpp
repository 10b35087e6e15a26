/*
 * Drives the ARA tab with mouse clicks and selector changes, then compares what it shows with what
 * the processor has selected and attached. Clips are added to the test host's document, bind()
 * connects the processor to it, and open() creates the editor. The binding has to come before the
 * editor, which otherwise shows only a message and has no chips. Tasks run in their own time, so
 * the first test polls for a complete expected state instead of checking once after each click.
 */
#include "../ara/ARAClipPlaybackFixture.h"
#include "ARAControlTexts.h"
#include "ARAEditorFixture.h"

#include "support/display/TestMouse.h"

#include <array>
#include <string>
#include <tuple>

// The ARA tab of the real editor on a processor the test host bound to its document: the
// controls read the processor's real selections and targets, and the clicks run its real tasks.

namespace
{
    const char* const notStartedFreezeTooltip = "Start leveling the selected ARA target first";
    const char* const freezeTooltip = "Freeze the ARA target to render its leveled audio for playback and lock its "
                                      "processing settings";

    struct ARABoundEditorFixture : ARAEditorFixture<ARAClipPlayback>
    {
        // A clip over a host source (a programme whose level changes) with sample access, on a track
        // of its own.
        LoudnessARAPlaybackRegion* addClipOnTrack (const char* trackName, const char* clipName, const char* sourceName)
        {
            // The tests add clips both before and after the editor opens, so this relies on
            // neither the binding nor the editor.
            auto& audio = makeHostSource (makeProgramme (2, sourceLength), rate);
            // Kept in the order of creation, so hosts.front() is the source of the first clip,
            // whose reads a test can slow down.
            hosts.push_back (&audio);
            auto* source = addSource (audio, sourceName);
            // Access is given before the clip exists, so the new target can read its samples from
            // the start.
            setAccess (source, true);
            // Both pairs run from 0 to the source's length in seconds, so the clip covers the
            // whole source. The clip name is passed twice.
            return addClip (source, addTrack (trackName), { 0.0, sourceLength / rate, 0.0, sourceLength / rate }, clipName, clipName);
        }

        void bindAndOpen()
        {
            // The order matters: an editor opened on an unbound processor has no chips or commit
            // row to test.
            bind (processor, allRoles, {});
            open();
        }

        // The target is the one whose engine the processor and the editor use.
        ::testing::AssertionResult isAttached (LoudnessARATarget* target)
        {
            // Processor and editor are checked separately, because the processor can have switched
            // while the editor still shows the engine of the previous target. The message tells
            // which side is behind. The target must not be null, as its engine is read below.
            if (processor.getARATargetAttached() != target)
                return ::testing::AssertionFailure() << "the processor attached another target";
            if (surface().getEngine() != &target->getLoudness())
                return ::testing::AssertionFailure() << "the editor shows another engine";
            return ::testing::AssertionSuccess();
        }

        // The click goes to the centre of the component's current bounds, so the component has to
        // be laid out first.
        void click (juce::Component& component) { mouse.click (component, component.getLocalBounds().getCentre().toFloat()); }

        std::vector<ARARampSource*> hosts;
        TestMouse mouse;
    };

    // What the chips and the commit row show; texts are wildcard patterns (a task's percentage).
    struct ShownState
    {
        std::array<const char*, 3> chipLabels; // source, clip, track
        std::array<bool, 3> chipsAvailable;
        const char* startText;
        bool startEnabled;
        const char* startTooltip;
        bool startLaidOut;
        const char* freezeText;
        bool freezeEnabled;
        const char* freezeTooltip;
    };

    // Collects every mismatch in a string instead of asserting, so it can be called again and
    // again while a task runs without failing the test. An empty result means that everything
    // matches. It needs a bound editor, because chips() dereferences the chip strip.
    std::string describeDifferences (ARABoundEditorFixture& fixture, const ShownState& expected)
    {
        std::string differences;
        const auto differ = [&differences] (const char* what, const juce::String& shown, const juce::String& pattern)
        {
            // The match is case-sensitive. "Cancel *%" accepts "Cancel 7%" as well as "Cancel
            // 42%", while a text without wildcards has to match in full.
            if (! shown.matchesWildcard (pattern, false))
                differences += std::string (what) + " is \"" + shown.toStdString() + "\", not \"" + pattern.toStdString() + "\"; ";
        };
        // Flags become texts, so they go through the same comparison and message as the labels.
        const auto flag = [] (bool on) { return juce::String (on ? "on" : "off"); };

        const auto& chips = fixture.chips().getChips();
        // The loop below indexes three chips, so another count ends the comparison here.
        if (chips.size() != 3)
            return "chips: " + std::to_string (chips.size());
        for (size_t i = 0; i < 3; ++i)
        {
            // The frozen label holds a middle dot as two UTF-8 bytes, which the plain char
            // constructor of juce::String would not decode.
            differ ("chip label", chips[i].label, juce::String::fromUTF8 (expected.chipLabels[i]));
            differ ("chip available", flag (chips[i].available), flag (expected.chipsAvailable[i]));
        }
        for (auto [name, button, text, enabled, tooltip] :
             { std::tuple (std::string ("start"), &fixture.startButton(), expected.startText, expected.startEnabled, expected.startTooltip),
               std::tuple (std::string ("freeze"), &fixture.freezeButton(), expected.freezeText, expected.freezeEnabled,
                           expected.freezeTooltip) })
        {
            differ ((name + " text").c_str(), button->getButtonText(), text);
            differ ((name + " enabled").c_str(), flag (button->isEnabled()), flag (enabled));
            differ ((name + " tooltip").c_str(), button->getTooltip(), tooltip);
            // While a task runs on the attached target only its Cancel button takes clicks.
            differ ((name + " modal").c_str(), flag (button->isCurrentlyModal (false)), flag (juce::String (text).startsWith ("Cancel")));
        }
        // Freezing moves the start button off-screen, whereas the freeze button is expected in
        // every step because it also serves as Unfreeze.
        differ ("start laid out", flag (isShown (fixture.startButton())), flag (expected.startLaidOut));
        differ ("freeze laid out", flag (isShown (fixture.freezeButton())), flag (true));
        return differences;
    }
}

// A clip's way from the empty document through Start, Freeze, Unfreeze and Stop, each pressed on
// the real buttons and the state read back once the tab's refresh shows it.
TEST_F (ARABoundEditorFixture, TheCommitRowFollowsTheRealTargetThroughItsTasks)
{
    // The document is still empty here, and clip stays null until the second step adds one.
    bindAndOpen();
    LoudnessARAPlaybackRegion* clip = nullptr;

    // Used twice: Stop has to bring back exactly what was shown before Start.
    const ShownState selected { { "Source", "Clip", "Track" }, { true, true, true },
                                "Start leveling", true, "Start leveling the selected ARA target, which passes its audio through until then",
                                true, "Freeze", false, notStartedFreezeTooltip };
    // Shared by the finished start and by Unfreeze, which has to return to the same live state.
    const ShownState live { { "Source", "Clip", "Track" }, { true, true, true },
                            "Stop leveling", true, stopTooltip, true, "Freeze", true, freezeTooltip };
    // Each step continues from the state the previous one reached, so the steps cannot be
    // reordered or run alone.
    const struct
    {
        const char* step;
        std::function<void()> act;
        ShownState shown;
    } steps[] = {
        { "empty document", [] {},
          { { "Source", "Clip", "Track" }, { false, false, false },
            "Start leveling", false, nothingToLevel, true, "Freeze", false, nothingToLevel } },
        { "the host adds a clip: it is selected, not started", [&] { clip = addClipOnTrack ("Track A", "Clip A", "Source A"); },
          selected },
        { "Start pressed while the host reads slowly", [&]
          {
              // Without the delay the start task could end between two polls, and its Cancel state
              // would never be seen. It is set before the click so that the first read is already
              // slow; the next step removes it to let the task finish.
              hosts.front()->host.readDelayMs = 1000;
              click (startButton());
          },
          { { "Source", "Clip", "Track" }, { true, true, true },
            "Cancel *%", true, "Cancel*", true, "Freeze", false, "Wait for the selected ARA target's task to finish, or cancel it" } },
        { "the start task finished", [&] { hosts.front()->host.readDelayMs = 0; }, live },
        { "Freeze pressed", [&] { click (freezeButton()); },
          { { "Source", "Clip \xc2\xb7 Frozen", "Track" }, { true, true, true },
            "Stop leveling", true, stopTooltip, false,
            "Unfreeze", true, "Unfreeze the ARA target to resume live processing and adjust its settings" } },
        { "Unfreeze pressed", [&] { click (freezeButton()); }, live },
        { "Stop pressed", [&] { click (startButton()); }, selected },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.step);
        step.act();
        std::string differences;
        // The result of loopUntil is ignored on purpose: after a timeout the last differences are
        // still in the string, and the check below prints them.
        loopUntil ([&] { return (differences = describeDifferences (*this, step.shown)).empty(); });
        EXPECT_EQ (differences, "");
        // From the second step on, no task may change the selection or the attached target.
        if (clip != nullptr)
        {
            EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), clip);
            EXPECT_TRUE (isAttached (clip));
        }
    }
    ASSERT_NE (clip, nullptr);
    // The stage is read from the target as well, since the button texts alone would not prove that
    // leveling stopped.
    EXPECT_EQ (clip->getARATargetStage(), ARA_TARGET_STAGE_NONE);
}

// The clip selector and the chips choose what the processor attaches; the other levels follow
// the chosen clip.
TEST_F (ARABoundEditorFixture, TheSelectorsAndChipsChooseTheProcessorsAttachedTarget)
{
    auto* clipA = addClipOnTrack ("Track A", "Clip A", "Source A");
    auto* clipB = addClipOnTrack ("Track B", "Clip B", "Source B");
    // Finds the clip's own target at a given level, so the expected source and track need not be
    // stored.
    const auto targetOf = [] (LoudnessARAPlaybackRegion* clip, ARATargetMode mode)
    {
        return LoudnessAudioProcessor::getARATargetForPlaybackRegion (clip, mode);
    };
    bindAndOpen();
    EXPECT_TRUE (isAttached (clipA)) << "an editor opened on a document with clips shows the first clip at once";

    auto& clipSelector = *surface().selectors[ARA_TARGET_MODE_PLAYBACK_REGION];
    ASSERT_TRUE (isShown (clipSelector));
    juce::StringArray entries;
    // Walks the popup menu itself, because the item count and ids of a combo box leave out the
    // section headings.
    for (juce::PopupMenu::MenuItemIterator items (*clipSelector.getRootMenu()); items.next();)
        entries.add (items.getItem().text);
    EXPECT_EQ (entries.joinIntoString ("|"), "Track A|Clip A|Track B|Clip B") << "each track heads its clips";

    // Headings do not count as items, so index 1 is the second clip, not "Clip A" after its
    // heading.
    const int idOfB = clipSelector.getItemId (1);
    // The synchronous notification runs the change handler before the call returns, so the
    // processor can be checked at once.
    clipSelector.setSelectedId (idOfB, juce::sendNotificationSync);
    for (const auto mode : { ARA_TARGET_MODE_REGION_SEQUENCE, ARA_TARGET_MODE_PLAYBACK_REGION, ARA_TARGET_MODE_AUDIO_SOURCE })
        EXPECT_EQ (processor.getARATargetSelection (mode), targetOf (clipB, mode)) << mode;
    EXPECT_TRUE (isAttached (clipB));
    EXPECT_EQ (clipSelector.getTooltip(), "Track B :: Clip B");

    // The track chip edits the track level: the processor attaches the selected track, whose
    // selector takes the clip's place in the row.
    auto& strip = chips();
    // Five sixths of the width is the centre of the third of three equal slots. In a strip of 300
    // px the track slot spans 200 to 300, and the click lands at 250.
    mouse.click (strip, { strip.getWidth() * 5.0f / 6.0f, strip.getHeight() / 2.0f });
    runLoop();
    EXPECT_EQ (processor.getARATargetMode(), ARA_TARGET_MODE_REGION_SEQUENCE);
    EXPECT_TRUE (isAttached (targetOf (clipB, ARA_TARGET_MODE_REGION_SEQUENCE)));

    auto& trackSelector = *surface().selectors[ARA_TARGET_MODE_REGION_SEQUENCE];
    // The row is laid out again some time after the click, so this waits up to 5 seconds for one
    // selector to replace the other.
    ASSERT_TRUE (loopUntil ([&] { return isShown (trackSelector) && ! isShown (clipSelector); }, 5000));
    // Item 0 is Track A, while Track B is selected at this point, so the clip and source below
    // have to move back to the first clip.
    trackSelector.setSelectedId (trackSelector.getItemId (0), juce::sendNotificationSync);
    EXPECT_TRUE (isAttached (targetOf (clipA, ARA_TARGET_MODE_REGION_SEQUENCE)));
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION), clipA) << "the clip follows its track";
    EXPECT_EQ (processor.getARATargetSelection (ARA_TARGET_MODE_AUDIO_SOURCE), targetOf (clipA, ARA_TARGET_MODE_AUDIO_SOURCE));
}

// The processor tells the tab that no host bound it.
TEST_F (ARABoundEditorFixture, AnInstanceTheHostNeverBoundOnlySaysThatItNeedsARA)
{
    open();
    // Lays the page out directly, so the label's position can be checked without waiting for a
    // message.
    surface().updateLayout();
    auto* label = surface().getLabel ("ARANotBound", {});
    EXPECT_EQ (label->getText(), "This plug-in requires ARA 2 support.");
    EXPECT_TRUE (isShown (*label));
    // The strip is never created in this state, so the chips() helper must not be used here.
    EXPECT_EQ (surface().chips, nullptr);
}

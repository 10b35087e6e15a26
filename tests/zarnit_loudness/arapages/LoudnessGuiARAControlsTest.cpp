/*
 * Checks the ARA tab against fake targets: texts, enabled states, layout, prompts and the calls
 * each action makes. A test sets up targets and controls, opens the editor, and either calls
 * refresh() to bring the screen up to date or calls a surface method that reads the state
 * directly. Requests are then compared with the recorded calls. Since the fakes never change state
 * by themselves, each stage, task or frozen flag between two steps is set by the test. Alerts and
 * posted clicks need turns of the message loop before they can be observed.
 */
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"

#include "ARAControlTexts.h"
#include "ARAControlsFixture.h"

namespace
{
    // Built from its code point, because a plain char literal given to juce::String has to be
    // ASCII.
    const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
    const juce::String waitOther = "Wait for the task running on another ARA target to finish";

    // One target per level, each loaded, with audio and not started. Tests change only the flags
    // they are about.
    struct Targets
    {
        FakeARATarget track { "Track A" }, clip { "Clip 1" }, source { "Source 1" };
    };

    // setUp receives controls just reset to their defaults and new targets, so a case lists only
    // its differences. startLaidOut also tells whether the Compensation group is expected on
    // screen.
    struct StateCase
    {
        const char* state;
        std::function<void (FakeARAControls&, Targets&)> setUp;
        std::array<const char*, 3> chipLabels; // source, clip, track
        std::array<bool, 3> chipsAvailable;
        const char* startText;
        bool startEnabled;
        juce::String startTooltip;
        bool startLaidOut;
        const char* freezeText;
        bool freezeEnabled;
        juce::String freezeTooltip;
    };

    // Selects a target on every level and attaches the clip. The mode is left alone, so the clip
    // level is edited unless the test changes it, and changing it later does not move the
    // attachment.
    void selectClip (FakeARAControls& c, Targets& t)
    {
        // The order follows the ARATargetMode index: track, clip, source.
        c.lists = { { { &t.track }, { &t.clip }, { &t.source } } };
        c.selection = { &t.track, &t.clip, &t.source };
        c.attached = &t.clip;
    }
}

// One table for the states a target can be in and what the chips and the commit row then say.
TEST_F (ARAControlsFixture, ChipsAndCommitRowFollowTheTargetState)
{
    // Chip availability follows the selection, not the lists: with all lists filled and nothing
    // selected, every chip stays unavailable and both buttons ask for a selection.
    const StateCase cases[] = {
        { "empty document", [] (FakeARAControls&, Targets&) {},
          { "Source", "Clip", "Track" }, { false, false, false },
          "Start leveling", false, nothingToLevel, true, "Freeze", false, nothingToLevel },
        { "targets, none selected", [] (FakeARAControls& c, Targets& t) { c.lists = { { { &t.track }, { &t.clip }, { &t.source } } }; },
          { "Source", "Clip", "Track" }, { false, false, false },
          "Start leveling", false, "Select an ARA target first", true, "Freeze", false, "Select an ARA target first" },
        { "track without clips", [] (FakeARAControls& c, Targets& t)
          {
              // Only the track level is filled, so only the third chip becomes available.
              c.mode = ARA_TARGET_MODE_REGION_SEQUENCE;
              c.lists[0] = { &t.track };
              c.selection[0] = &t.track;
              // A track without audio disables Start with a text of its own, while Freeze shows
              // the usual hint to start first.
              t.track.audio = false;
          },
          { "Source", "Clip", "Track" }, { false, false, true },
          "Start leveling", false, "This track has no clips to level. ARA processes the clips on a track, not audio routed into it",
          true, "Freeze", false, "Start leveling the selected ARA target first" },
        { "selected, not started", selectClip,
          { "Source", "Clip", "Track" }, { true, true, true },
          "Start leveling", true, "Start leveling the selected ARA target, which passes its audio through until then", true,
          "Freeze", false, "Start leveling the selected ARA target first" },
        { "started live", [] (FakeARAControls& c, Targets& t)
          {
              selectClip (c, t);
              // A requested start already counts as started: the button turns into Stop, and
              // Freeze is enabled because the target is ready.
              t.clip.setStage (ARA_TARGET_STAGE_REQUESTED);
          },
          { "Source", "Clip", "Track" }, { true, true, true },
          "Stop leveling", true, stopTooltip, true,
          "Freeze", true, "Freeze the ARA target to render its leveled audio for playback and lock its processing settings" },
        { "started, still loading", [] (FakeARAControls& c, Targets& t)
          {
              selectClip (c, t);
              t.clip.setStage (ARA_TARGET_STAGE_REQUESTED);
              // Loading blocks only Freeze. Stop stays enabled, so the user can give up on a
              // target that is still loading.
              t.clip.ready = false;
          },
          { "Source", "Clip", "Track" }, { true, true, true },
          "Stop leveling", true, stopTooltip, true, "Freeze", false, "Wait for the selected ARA target to finish loading" },
        { "frozen", [] (FakeARAControls& c, Targets& t)
          {
              selectClip (c, t);
              t.clip.setStage (ARA_TARGET_STAGE_STARTED);
              // With both flags set the target is frozen and its render is loaded, which is what
              // enables Unfreeze.
              t.clip.frozen = t.clip.frozenReady = true;
          },
          { "Source", "Clip \xc2\xb7 Frozen", "Track" }, { true, true, true },
          "Stop leveling", true, stopTooltip, false,
          "Unfreeze", true, "Unfreeze the ARA target to resume live processing and adjust its settings" },
        { "frozen, render still loading", [] (FakeARAControls& c, Targets& t)
          {
              selectClip (c, t);
              t.clip.setStage (ARA_TARGET_STAGE_STARTED);
              // frozenReady stays false: the chip already says Frozen and Start is off-screen, but
              // Unfreeze has to wait for the render.
              t.clip.frozen = true;
          },
          { "Source", "Clip \xc2\xb7 Frozen", "Track" }, { true, true, true },
          "Stop leveling", true, stopTooltip, false, "Unfreeze", false, "Wait for the frozen render to load" },
        { "freeze running", [] (FakeARAControls& c, Targets& t)
          {
              selectClip (c, t);
              // The percentage is rounded: 0.416 gives 42, where cutting off the decimals would
              // give 41. A commit task belongs to the freeze button, which becomes Cancel and
              // shows the status in its tooltip. The stage is still unset, so the other button
              // keeps its Start text but is disabled.
              t.clip.setTask (ARA_TARGET_TASK_COMMIT, 0.416, "Rendering");
          },
          { "Source", "Clip", "Track" }, { true, true, true },
          "Start leveling", false, "Wait for the selected ARA target's task to finish, or cancel it", true,
          "Cancel 42%", true, "Cancel: Rendering" },
        { "task on another target", [] (FakeARAControls& c, Targets& t)
          {
              selectClip (c, t);
              // The task is not on the attached target, so there is nothing to cancel here: both
              // buttons are disabled with the same text and neither becomes modal.
              c.otherTaskRunning = true;
          },
          { "Source", "Clip", "Track" }, { true, true, true },
          "Start leveling", false, waitOther, true, "Freeze", false, waitOther },
    };

    // One editor serves all cases, so anything a case leaves behind on the tab would show up in
    // the next one.
    open();
    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.state);
        // Clears lists, selection, mode and recorded calls, so that no case depends on the one
        // before it.
        controls() = {};
        Targets targets;
        expected.setUp (controls(), targets);
        refresh();

        const auto& chipList = chips().getChips();
        // Stops the test on a wrong count, because the loop below indexes three chips.
        ASSERT_EQ (chipList.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ (chipList[i].label, juce::String::fromUTF8 (expected.chipLabels[i]));
            EXPECT_EQ (chipList[i].available, expected.chipsAvailable[i]);
            // The edited level is marked even when it is unavailable: in the empty document the
            // clip chip is selected although there is no clip.
            EXPECT_EQ (chipList[i].selected, chipList[i].kind == controls().mode);
        }
        EXPECT_EQ (startButton().getButtonText(), expected.startText);
        EXPECT_EQ (startButton().isEnabled(), expected.startEnabled);
        EXPECT_EQ (startButton().getTooltip(), expected.startTooltip);
        EXPECT_EQ (isShown (startButton()), expected.startLaidOut);
        EXPECT_EQ (freezeButton().getButtonText(), expected.freezeText);
        EXPECT_EQ (freezeButton().isEnabled(), expected.freezeEnabled);
        EXPECT_EQ (freezeButton().getTooltip(), expected.freezeTooltip);
        EXPECT_TRUE (isShown (freezeButton()));
        EXPECT_TRUE (isShown (chips()));
        // Only a task on the attached target makes its button the one control that takes clicks.
        EXPECT_EQ (freezeButton().isCurrentlyModal (false), juce::String (expected.freezeText).startsWith ("Cancel"));
        // The frozen form shows the visualisation and the commit row only.
        EXPECT_EQ (isShown (*surface().getGroup ("Compensation", {})), expected.startLaidOut);

        // The case with a running freeze leaves its button modal. It is released here, or it would
        // keep taking all the input in the cases that follow.
        for (auto* button : { &startButton(), &freezeButton() })
            if (button->isCurrentlyModal (false))
                button->exitModalState (0);
        // This round's targets are destroyed at the end of the loop body. Emptying the controls
        // and refreshing first makes the editor let go of them while they still exist.
        controls() = {};
        refresh();
    }
}

// Goes through start, stop, freeze and unfreeze in order. The expected record is one call per
// accepted action, with nothing for the two clicks that the state does not allow.
TEST_F (ARAControlsFixture, ClicksCallTheProcessorForTheTargetState)
{
    open();
    Targets t;
    selectClip (controls(), t);
    refresh();

    // triggerClick only posts the click, so the loop has to turn before its effect can be seen.
    startButton().triggerClick();
    runLoop (20);
    freezeButton().triggerClick(); // disabled: not started
    runLoop (20);
    // The fake started nothing, so the stage is set by hand. From here the handlers are called
    // directly: they read the target's state when called and need no refresh in between.
    t.clip.setStage (ARA_TARGET_STAGE_REQUESTED);
    surface().onARAStartClicked();
    surface().onARAFreezeClicked();
    t.clip.setStage (ARA_TARGET_STAGE_STARTED);
    t.clip.frozen = true;
    surface().onARAFreezeClicked(); // frozen, render not ready: nothing
    t.clip.frozenReady = true;
    surface().onARAFreezeClicked();

    const auto& calls = controls().calls;
    // Start gives "begin", Stop gives "reset", Freeze gives the second "begin" and Unfreeze gives
    // "stale". The disabled click and the one on an unloaded render leave no entry. This has to be
    // an ASSERT, since the entries are indexed below.
    ASSERT_EQ (controls().callNames(), (std::vector<std::string> { "begin", "reset", "begin", "stale" }));
    EXPECT_EQ (calls[0].task, ARA_TARGET_TASK_START);
    EXPECT_EQ (calls[2].task, ARA_TARGET_TASK_COMMIT);
    for (const auto& call : calls)
        EXPECT_EQ (call.target, &t.clip);

    // A running task: either button only asks it to stop.
    controls().calls.clear();
    // The buttons are crossed on purpose: Freeze is clicked during a start task, and Start during
    // a commit task. The second setTask clears the cancel flag, so the second check cannot pass
    // because of the first click.
    t.clip.setTask (ARA_TARGET_TASK_START, 0.5);
    surface().onARAFreezeClicked();
    EXPECT_TRUE (t.clip.isLoaderCancelled());
    t.clip.setTask (ARA_TARGET_TASK_COMMIT, 0.5);
    surface().onARAStartClicked();
    EXPECT_TRUE (t.clip.isLoaderCancelled());
    EXPECT_TRUE (controls().calls.empty());
    t.clip.setTask (ARA_TARGET_TASK_NONE);
}

TEST_F (ARAControlsFixture, ChipPressEditsAnAvailableLevelOnly)
{
    open();
    Targets t;
    controls().lists = { { { &t.track }, { &t.clip }, { &t.source } } };
    // The track is in its list but not selected, which is enough to make its chip unavailable.
    controls().selection = { nullptr, &t.clip, &t.source };
    refresh();
    auto& strip = chips();
    // The press positions below are computed from the width, so a strip that was never laid out
    // would make them meaningless.
    ASSERT_GT (strip.getWidth(), 0);

    // The strip is wide enough for the frozen labels, so freezing never moves the row.
    const auto width = strip.getWidth();
    t.source.frozen = true;
    refresh();
    EXPECT_EQ (strip.getWidth(), width);
    EXPECT_EQ (strip.getChips()[0].label, "Source " + dot + " Frozen");

    const auto press = [&] (int slot)
    {
        // Aims at the middle of a slot. With a strip of 300 px, slot 2 gives 2 * 100 + 50 = 250.
        // The event goes straight to mouseDown, so no real pointer is involved.
        const float third = (float) strip.getWidth() / 3.0f;
        const juce::Point<float> at ((float) slot * third + third / 2.0f, (float) strip.getHeight() / 2.0f);
        strip.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &strip, &strip, juce::Time::getCurrentTime(), at,
                                           juce::Time::getCurrentTime(), 1, false));
    };
    press (2); // the track: nothing selected
    // A press on an unavailable chip neither changes the mode nor attaches anything.
    EXPECT_EQ (controls().mode, ARA_TARGET_MODE_PLAYBACK_REGION);
    EXPECT_TRUE (controls().calls.empty());
    press (0);
    // An accepted press changes the mode, attaches that level's selected target and marks the
    // chip, all before mouseDown returns.
    EXPECT_EQ (controls().mode, ARA_TARGET_MODE_AUDIO_SOURCE);
    EXPECT_EQ (controls().attached, &t.source);
    EXPECT_TRUE (strip.getChips()[0].selected);

    // Hit test: equal slots over the whole width; the 1 px gap belongs to the slot around it.
    const juce::Rectangle<float> area (10.0f, 0.0f, 90.0f, 20.0f);
    // The area starts at 10 and is 90 wide, so the slots are 10 to 40, 40 to 70 and 70 to 100.
    // Left and top edges belong to a slot, right and bottom edges do not: 39.9 is slot 0, 40.0 is
    // slot 1, and 100.0 or a y of 20.0 is outside and gives -1.
    const std::pair<juce::Point<float>, int> hits[] = {
        { { 10.0f, 5.0f }, 0 }, { { 39.9f, 5.0f }, 0 }, { { 40.0f, 5.0f }, 1 }, { { 99.9f, 19.9f }, 2 },
        { { 100.0f, 5.0f }, -1 }, { { 9.9f, 5.0f }, -1 }, { { 50.0f, 20.0f }, -1 },
    };
    for (const auto& [point, slot] : hits)
        EXPECT_EQ (LoudnessARAStackChipComponent::getChipIndexAt (area, 3, point), slot) << point.toString();
    // Without chips even a point inside the area gives -1.
    EXPECT_EQ (LoudnessARAStackChipComponent::getChipIndexAt (area, 0, { 20.0f, 5.0f }), -1);
}

// The describe methods read the controls when they are called, so the state can change between
// checks without a refresh.
TEST_F (ARAControlsFixture, ChipTooltipsAndLevelsAboveNameWhatIsHeard)
{
    open();
    Targets t;
    refresh();
    // With nothing selected the text says that the level is missing instead of offering to edit
    // it.
    EXPECT_EQ (chips().describeChip (ARA_TARGET_MODE_PLAYBACK_REGION), "There is no clip to edit");
    EXPECT_EQ (chips().describeChip (ARA_TARGET_MODE_AUDIO_SOURCE), "There is no source to edit");

    controls().lists = { { { &t.track }, { &t.clip }, { &t.source } } };
    controls().selection = { &t.track, &t.clip, &t.source };
    EXPECT_EQ (chips().describeChip (ARA_TARGET_MODE_REGION_SEQUENCE), "Edit the track level, which passes its input through");
    // The wording follows the target: not started passes its input through, started plays live,
    // and frozen plays the render. The frozen flag outranks the started stage.
    t.clip.setStage (ARA_TARGET_STAGE_REQUESTED);
    EXPECT_EQ (chips().describeChip (ARA_TARGET_MODE_PLAYBACK_REGION), "Edit the clip level, which plays its settings live");
    t.clip.setStage (ARA_TARGET_STAGE_STARTED);
    t.clip.frozen = true;
    EXPECT_EQ (chips().describeChip (ARA_TARGET_MODE_PLAYBACK_REGION), "Edit the clip level, which plays its frozen render");

    // Levels above the edited one, only while the selections describe one clip.
    t.track.setStage (ARA_TARGET_STAGE_REQUESTED);
    // The clip was started above and the track is now too, so both levels over the source are in
    // use when the texts name them.
    controls().mode = ARA_TARGET_MODE_AUDIO_SOURCE;
    EXPECT_EQ (chips().describeLevelsAbove (false), "") << "selections of different clips";
    // From here the selections count as one clip with its track and source, which the texts below
    // depend on.
    controls().matchClip = true;
    // frozen is the argument passed to describeLevelsAbove(), not the flag of a target. False asks
    // for the text about a new render, true for the one about levels that keep using the old
    // render.
    struct Case
    {
        ARATargetMode mode;
        bool frozen;
        const char* text;
    };
    // The source has two levels above it, the clip has one and the track has none, so the track's
    // text is empty.
    const Case levels[] = {
        { ARA_TARGET_MODE_AUDIO_SOURCE, false, "The clip and track levels above rebuild from the new render." },
        { ARA_TARGET_MODE_AUDIO_SOURCE, true, "The clip and track levels above keep building on its frozen render until you "
                                              "freeze this level again." },
        { ARA_TARGET_MODE_PLAYBACK_REGION, false, "The track level above rebuilds from the new render." },
        { ARA_TARGET_MODE_PLAYBACK_REGION, true, "The track level above keeps building on its frozen render until you freeze "
                                                 "this level again." },
        { ARA_TARGET_MODE_REGION_SEQUENCE, false, "" },
    };
    for (const auto& c : levels)
    {
        controls().mode = c.mode;
        EXPECT_EQ (chips().describeLevelsAbove (c.frozen), c.text) << c.mode << " " << c.frozen;
    }

    // The Freeze tooltip appends them.
    controls().mode = ARA_TARGET_MODE_AUDIO_SOURCE;
    // Freeze gets its normal tooltip only on a started target, so the source is started before the
    // commit row is updated.
    t.source.setStage (ARA_TARGET_STAGE_REQUESTED);
    surface().updateLevelerARACommitItems();
    EXPECT_EQ (freezeButton().getTooltip(), "Freeze the ARA target to render its leveled audio for playback and lock its "
                                            "processing settings. The clip and track levels above rebuild from the new render.");
}

TEST_F (ARAControlsFixture, ClipSelectorGroupsClipsUnderTheirTracks)
{
    // The target names differ from the clip names in the segments below, so the checks can tell
    // which of the two the selector shows.
    FakeARATarget trackA ("Track A"), trackB ("Track B"), unnamed (""), clip1 ("c1"), clip2 ("c2"), orphan ("c3");
    trackA.segments = { { &clip1, "Clip 1" } };
    // A segment without a name gets no item, so the third clip is in the list but cannot be
    // chosen.
    trackB.segments = { { &clip2, "Clip 2" }, { &orphan, "" } };
    controls().lists = { { { &trackA, &trackB, &unnamed }, { &clip1, &clip2, &orphan }, {} } };
    open();
    refresh();

    auto& clipSelector = *surface().selectors[ARA_TARGET_MODE_PLAYBACK_REGION];
    ASSERT_TRUE (isShown (clipSelector));
    // Three clips give two items, because the unnamed one is left out and the track headings are
    // not counted.
    EXPECT_EQ (clipSelector.getNumItems(), 2);
    EXPECT_EQ (clipSelector.getItemId (0), 1);
    EXPECT_EQ (clipSelector.getItemId (1), 2);
    EXPECT_EQ (clipSelector.getTooltip(), "Select target for ARA processing");
    EXPECT_EQ (surface().selectors[ARA_TARGET_MODE_REGION_SEQUENCE]->getNumItems(), 2) << "a track without a name gets no item";

    // Id 2 stands for the second clip. The tooltip then joins the track's name and the segment's
    // name, not the target's own name "c2".
    clipSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (controls().selection[ARA_TARGET_MODE_PLAYBACK_REGION], &clip2);
    EXPECT_EQ (controls().attached, &clip2);
    EXPECT_EQ (clipSelector.getTooltip(), "Track B :: Clip 2");

    // Ids outside the list change nothing.
    controls().calls.clear();
    // The item is added by hand so that id 4, beyond the three clips, can be selected at all. Id 0
    // is what a combo box uses for no selection.
    clipSelector.addItem ("stale", 4);
    for (const int id : { 0, 4 })
    {
        clipSelector.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (controls().selection[ARA_TARGET_MODE_PLAYBACK_REGION], &clip2);
    }
    // Besides the selection, the attachment must stay untouched, so not even an "attach" may be
    // recorded.
    EXPECT_TRUE (controls().calls.empty());
}

TEST_F (ARAControlsFixture, AnUnboundInstanceOnlySaysThatItNeedsARA)
{
    // Set before open(), because the editor creates its page according to the binding.
    controls().bound = false;
    open();
    surface().updateLayout();

    auto* label = surface().getLabel ("ARANotBound", {});
    EXPECT_EQ (label->getText(), "This plug-in requires ARA 2 support.");
    EXPECT_TRUE (isShown (*label));
    // With nothing else to show, the message takes the whole surface, centred and at half opacity.
    EXPECT_EQ (label->getBounds(), surface().getLocalBounds());
    EXPECT_NEAR (label->getAlpha(), 0.5f, 0.01f);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (surface().chips, nullptr);
    // No page: every other control stays off-screen.
    for (auto* child : surface().getChildren())
    {
        // The visualisation is left out of this check. A control with empty bounds counts as
        // hidden, even if its position is on the surface.
        if (child != label && child->getName() != "LoudnessVisualizationComponent")
        {
            EXPECT_FALSE (isShown (*child) && ! child->getBounds().isEmpty()) << child->getName();
        }
    }
}

// Follows one preset choice through Cancel, confirmation, a second question and the setting that
// skips the question. The timing mode shows each time whether the preset was applied.
TEST_F (ARAControlsFixture, AnalysisChangingPresetAsksFirstAndCancelChangesNothing)
{
    // Set explicitly, since with this setting on the preset would load without asking.
    setResetOnPresetLoad (false);
    Targets t;
    selectClip (controls(), t);
    open();
    refresh();
    auto& engine = *surface().getEngine();
    engine.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 0);
    // Known starting values: "Deep" sets timing mode 3 and "Tight" sets 0, so the first choice is
    // sure to change the analysis.
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 0);
    // State 3 counts as an existing analysis. Without one there would be nothing to lose, and no
    // question.
    engine.setOptimizationState (3);
    runLoop();
    auto& presets = *surface().presetCombo;
    const auto idOf = [&] (const juce::String& name)
    {
        for (int i = 0; i < presets.getNumItems(); ++i)
            if (presets.getItemText (i) == name)
                return presets.getItemId (i);
        // 0 is never a valid item id, so the ASSERT_GT checks below catch a preset that is missing
        // from the list.
        return 0;
    };
    const int deep = idOf ("Leveling - Deep (look-ahead)"), tight = idOf ("Leveling - Tight (look-ahead)");
    ASSERT_GT (deep, 0);
    ASSERT_GT (tight, 0);
    const int before = surface().lastPresetId;

    // The notification is synchronous, but the box opens later, so the loop turns before the alert
    // is looked up.
    presets.setSelectedId (deep, juce::sendNotificationSync);
    runLoop();
    auto* alert = findAlert ("Load preset?");
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (hasButton (*alert, "Load Preset"));
    EXPECT_TRUE (hasButton (*alert, "Cancel"));
    EXPECT_EQ (presets.getSelectedId(), before) << "the earlier preset stays selected while the box asks";
    answer (*alert, 0);
    // Cancel leaves no trace: timing mode, selected preset and recorded calls are as they were
    // before the choice.
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 0);
    EXPECT_EQ (presets.getSelectedId(), before);
    EXPECT_TRUE (controls().calls.empty());

    // Confirming applies it through the next pending pass, without a second prompt.
    controls().calls.clear();
    presets.setSelectedId (deep, juce::sendNotificationSync);
    runLoop();
    alert = findAlert ("Load preset?");
    ASSERT_NE (alert, nullptr);
    answer (*alert, 1);
    EXPECT_EQ (findAlert ("Load preset?"), nullptr);
    // The preset is applied inside runTrackingARAReset(), so exactly one "trackingReset" is
    // recorded, along with the new timing mode.
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);
    EXPECT_EQ (presets.getSelectedId(), deep);
    EXPECT_EQ (controls().callNames(), std::vector<std::string> { "trackingReset" });

    // The confirmation was used up: the next analysis-changing choice asks again.
    engine.setOptimizationState (3);
    // The state is set to 3 again so that there is an analysis to lose, whatever the load left
    // behind. The mode is now 3 and "Tight" would set 0, so the question is due again.
    presets.setSelectedId (tight, juce::sendNotificationSync);
    runLoop();
    alert = findAlert ("Load preset?");
    ASSERT_NE (alert, nullptr);
    answer (*alert, 0);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 3);

    // With "Reset on preset load" on it loads at once.
    setResetOnPresetLoad (true);
    presets.setSelectedId (tight, juce::sendNotificationSync);
    runLoop();
    EXPECT_EQ (findAlert ("Load preset?"), nullptr);
    // Going from 3 to 0 without an alert proves that the preset was applied, not just left
    // unanswered.
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE), 0);
}

TEST_F (ARAControlsFixture, PromptTextsNameTheEditedLevel)
{
    Targets t;
    open();
    // With no target attached the prompt speaks of the processor's own file.
    EXPECT_EQ (surface().getPresetAnalysisPrompt(), "This preset changes how the current audio file is analyzed. Loading it will "
                                                    "close the file and discard its analysis and optimization.");
    // An empty text means that the settings can be applied without a prompt. This holds with no
    // target as well as with one that was never started.
    EXPECT_EQ (surface().describeARAResetTarget(), "");
    selectClip (controls(), t);
    EXPECT_EQ (surface().getPresetAnalysisPrompt(), "This preset changes how this clip is analyzed. Loading it returns the clip to "
                                                    "passing its audio through unprocessed and discards its analysis and any frozen render.");
    EXPECT_EQ (surface().describeARAResetTarget(), "") << "never started";
    // The clip stays attached and only the mode changes. The noun "track" therefore comes from the
    // mode, while the started state comes from the attached target.
    controls().mode = ARA_TARGET_MODE_REGION_SEQUENCE;
    t.clip.setStage (ARA_TARGET_STAGE_STARTED);
    EXPECT_EQ (surface().describeARAResetTarget(), "Applying these settings discards its leveling and any frozen render. This track "
                                                   "will pass audio through unprocessed. Press OK to apply, or Cancel to leave it unchanged.");
}

TEST_F (ARAControlsFixture, SettingsOnAStartedTargetAskBeforeTheReset)
{
    Targets t;
    selectClip (controls(), t);
    open();
    refresh();
    // Opening and refreshing may already have recorded calls, and the comparisons below need an
    // empty list.
    controls().calls.clear();

    // Never started: no prompt, and the target is reset all the same.
    surface().requestApplySettingsChanges();
    runLoop();
    EXPECT_EQ (findAlert ("Apply settings changes"), nullptr);
    EXPECT_EQ (controls().callNames(), std::vector<std::string> { "reset" });

    controls().calls.clear();
    // From the requested stage on there is leveling to lose, so the same request now opens a box
    // and resets nothing until it is answered.
    t.clip.setStage (ARA_TARGET_STAGE_REQUESTED);
    surface().requestApplySettingsChanges();
    runLoop();
    auto* alert = findAlert ("Apply settings changes");
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (hasButton (*alert, "OK") && hasButton (*alert, "Cancel"));
    answer (*alert, 0);
    EXPECT_TRUE (controls().calls.empty()) << "Cancel changes nothing";

    surface().requestApplySettingsChanges();
    runLoop();
    alert = findAlert ("Apply settings changes");
    ASSERT_NE (alert, nullptr);
    answer (*alert, 1);
    // An ASSERT, because the first entry is read on the next line.
    ASSERT_EQ (controls().callNames(), std::vector<std::string> { "reset" });
    EXPECT_EQ (controls().calls[0].target, &t.clip);

    // The attached target changed while the box was open: the confirmation is ignored.
    controls().calls.clear();
    surface().requestApplySettingsChanges();
    runLoop();
    alert = findAlert ("Apply settings changes");
    ASSERT_NE (alert, nullptr);
    // The user confirmed the reset of the clip, so applying it to the source would discard work
    // nobody asked about.
    controls().attached = &t.source;
    answer (*alert, 1);
    EXPECT_TRUE (controls().calls.empty());

    // Nothing attached: the processor's own file closes instead.
    controls().attached = nullptr;
    // Called directly, without the request that may prompt. With no target there is neither a
    // reset nor a stale mark.
    surface().applySettingsChanges();
    EXPECT_EQ (controls().callNames(), std::vector<std::string> { "closeAudio" });
}

// The optimization state is passed as an argument, so one engine serves all cases and only its
// parameters have to be fixed.
TEST_F (ARAControlsFixture, OnlyPresetsThatChangeTheAnalysisAsk)
{
    open();
    auto& engine = *surface().getEngine();
    engine.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 0);
    // The reference for the table is timing mode 3 and contour 0: a preset with timing mode 0
    // differs from it, one with 3 does not.
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, 3);
    const auto record = [] (const char* json) { return juce::JSON::parse (juce::String (json)); };
    struct Case
    {
        const char* what;
        int optimizationState;
        juce::var preset;
        bool changes;
    };
    // A preset counts as a change only if it holds an analysis parameter with a value other than
    // the engine's, and only once something was analysed: state 2 never asks, 3 and 5 can. The two
    // switches are expected as the negated current value, because a preset that turns on what is
    // already on changes nothing. "Full Reset" is exempt by its name, although its timing mode
    // differs.
    const Case cases[] = {
        { "nothing analysed yet", 2, record (R"({"name":"a","parametersInt":{"timingModeV3":0}})"), false },
        { "another timing mode", 3, record (R"({"name":"a","parametersInt":{"timingModeV3":0}})"), true },
        { "the same timing mode", 5, record (R"({"name":"a","parametersInt":{"timingModeV3":3,"IIRContourTypeV2":0}})"), false },
        { "another contour", 3, record (R"({"name":"a","parametersInt":{"IIRContourTypeV2":1}})"), true },
        { "channel link switched", 3, record (R"({"name":"a","parametersBool":{"channelLink":true}})"),
          ! engine.getBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK) },
        { "analyse-all switched", 3, record (R"({"name":"a","parametersBool":{"analyzeAll":true}})"),
          ! engine.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL) },
        { "floats are not compared", 3, record (R"({"name":"a","parametersFloat":{"targetLoudness":-30}})"), false },
        { "Full Reset", 3, record (R"({"name":"Full Reset","parametersInt":{"timingModeV3":0}})"), false },
        { "no record", 3, juce::var(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine.changesAnalysis (c.preset, c.optimizationState), c.changes) << c.what;
}

TEST_F (ARAControlsFixture, UnavailableChipsAreDimmedAndTheEditedOneCarriesTheAccent)
{
    // The two flags are selected, then available: the first chip is edited, the second is only
    // available and the third is neither.
    const std::vector<ARAStackChip> strip = { { ARA_TARGET_MODE_AUDIO_SOURCE, "Source", true, true },
                                              { ARA_TARGET_MODE_PLAYBACK_REGION, "Clip", false, true },
                                              { ARA_TARGET_MODE_REGION_SEQUENCE, "Track", false, false } };
    // The image starts out transparent, so the alpha values read below come from the chips alone.
    // At 300 px each slot is 100 px wide.
    juce::Image image (juce::Image::ARGB, 300, 22, true);
    {
        // The inner scope ends the drawing before the pixels are read and the file is written.
        juce::Graphics g (image);
        LoudnessARAStackChipComponent::paintChips (g, image.getBounds().toFloat(), strip, juce::Colour (0xff303030),
                                                   juce::Colour (0xffff8000), juce::Font (12.0f));
    }
    juce::PNGImageFormat png;
    juce::File (ZARNIT_TEST_OUTPUT_DIR).createDirectory();
    // The picture is only for looking at: if the file cannot be opened, the test goes on with its
    // pixel checks.
    if (auto out = juce::File (ZARNIT_TEST_OUTPUT_DIR).getChildFile ("ara-stack-chips.png").createOutputStream())
        png.writeImageToStream (image, *out);

    // Body pixels between label and edge of each chip: 100 px slots.
    const auto body = [&] (int chip) { return image.getPixelAt (chip * 100 + 8, 11); };
    // The samples lie at x = 8, 108 and 208, halfway down the strip, clear of the centred labels.
    EXPECT_GT (body (0).getAlpha(), 240);
    EXPECT_GT (body (1).getAlpha(), 240);
    // 0.38 of 255 is about 97, well under the limit of 130, while a chip at full opacity has to
    // exceed 240.
    EXPECT_LT (body (2).getAlpha(), 130) << "an unavailable chip is drawn at 0.38 of the opacity";
    // The accent tints the edited chip's body and outlines it.
    EXPECT_GT (body (0).getRed(), body (1).getRed());
    // Samples the top edge in the middle of the first two chips. The accent has a red of 255
    // against 48 in the base colour, so the outline has to stand out by more than 40.
    EXPECT_GT (image.getPixelAt (50, 1).getRed(), image.getPixelAt (150, 1).getRed() + 40);
    // The 1 px gap between slots stays clear of the bodies.
    EXPECT_LT (image.getPixelAt (100, 11).getAlpha(), body (1).getAlpha());
}

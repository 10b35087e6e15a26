/*
 * Replaces the ARA side of the processor with in-memory fakes so tests can put the editor into a
 * chosen state and read back what it asked for. A test fills the lists, selections and mode in
 * FakeARAControls and sets flags on FakeARATarget objects. The editor reads both through the
 * processor's getARATargetControls(), and its requests come back as entries in calls. No request
 * changes a target's stage or starts a task, so the test sets the follow-up state itself and calls
 * refresh() before it reads the controls on screen.
 */
#pragma once

#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/ara/LoudnessARATargetControls.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/settings/LoudnessGlobalSettings.h"

#include "ARAEditorFixture.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A target whose state the test sets: stage, readiness, frozen form and a loader task, without
// audio or threads behind them.
struct FakeARATarget : LoudnessARATarget
{
    explicit FakeARATarget (const std::string& targetName) { setName (targetName); }
    ~FakeARATarget() override;

    // The defaults describe a loaded target with audio that is not frozen, so a test sets only
    // what differs.
    bool ready = true, audio = true, frozen = false, frozenReady = false;
    std::vector<LoudnessARATargetSegment> segments;

    bool isReady() const override { return ready; }
    bool hasAudioToProcess() const override { return audio; }
    bool isShownFrozen() const override { return frozen; }
    bool isFrozenResultReady() const override { return frozenReady; }
    std::vector<LoudnessARATargetSegment> getTargetSegments() const override { return segments; }

    // The stage and the loader fields have separate mutexes, so each setter takes the lock of the
    // members it writes.
    void setStage (ARATargetStage newStage)
    {
        const std::scoped_lock lock (targetMutex);
        stage = newStage;
    }

    // Progress is a fraction: 0.416 shows as 42%. Each call also clears the cancel flag, so a
    // cancelled state seen afterwards comes from a click made after this call.
    void setTask (ARATargetTask task, double progress = 0.0, const juce::String& status = {})
    {
        const std::scoped_lock lock (loaderMutex);
        loaderTask = task;
        loaderProgress = progress;
        loaderStatus = status;
        loaderCancel = false;
    }
};

// The processor side of the ARA controls: lists, selections and mode as the test sets them, and
// a record of every operation the editor asked for.
struct FakeARAControls : LoudnessARATargetControls
{
    // Construction registers this object as the one that dying targets notify. Destruction clears
    // the pointer, so a target that goes later finds null and tells nobody.
    FakeARAControls() { current() = this; }
    ~FakeARAControls() override { current() = nullptr; }

    // The controls of the test's processor: a target that goes tells them, as targets tell the
    // processor.
    static FakeARAControls*& current()
    {
        static FakeARAControls* controls = nullptr;
        return controls;
    }

    // As the processor does when a target is destroyed: no list, selection or attachment keeps it.
    void forget (const LoudnessARATarget* target)
    {
        // The editor stays open until TearDown, when the targets local to a test body are already
        // gone. Without this its next refresh would read dangling pointers.
        for (auto& list : lists)
            list.erase (std::remove (list.begin(), list.end(), target), list.end());
        for (auto& selected : selection)
            if (selected == target)
                selected = nullptr;
        if (attached == target)
            attached = nullptr;
    }

    bool bound = true, otherTaskRunning = false, matchClip = false;
    // Indexed by ARATargetMode: 0 holds the tracks, 1 the clips and 2 the sources. The chips show
    // the levels in the opposite order.
    std::array<std::vector<LoudnessARATarget*>, ARA_TARGET_MODE_COUNT> lists;
    std::array<LoudnessARATarget*, ARA_TARGET_MODE_COUNT> selection {};
    ARATargetMode mode = ARA_TARGET_MODE_PLAYBACK_REGION;
    LoudnessARATarget* attached = nullptr;

    // The target pointer is kept as recorded, and forget() does not clear it, so compare it while
    // the test's target still exists. The task is 0 for calls that carry none.
    struct Call
    {
        std::string what;
        LoudnessARATarget* target;
        int task;
    };
    std::vector<Call> calls;

    std::vector<std::string> callNames() const
    {
        std::vector<std::string> names;
        for (const auto& call : calls)
            names.push_back (call.what);
        return names;
    }

    bool isBoundToARADocument() const override { return bound; }
    // There is no ARA document behind the fake, so document and view are null even while bound is
    // true.
    LoudnessARADocument* getARADocument() const override { return nullptr; }
    PluginARAEditorView* getARAEditorView() const override { return nullptr; }
    std::vector<LoudnessARATarget*> getARATargets (ARATargetMode m) const override { return lists[(size_t) m]; }
    LoudnessARATarget* getARATargetSelection (ARATargetMode m) const override { return selection[(size_t) m]; }
    void setARATargetSelection (ARATargetMode m, LoudnessARATarget* target) override { selection[(size_t) m] = target; }
    ARATargetMode getARATargetMode() const override { return mode; }
    void setARATargetMode (ARATargetMode m) override { mode = m; }
    // Takes the selection of the current mode, which may be null, so selection and mode have to be
    // set before this call.
    void attachSelectedARATarget (LoudnessAudioProcessorEditor*) override
    {
        attached = selection[(size_t) mode];
        calls.push_back ({ "attach", attached, 0 });
    }
    // Selections of different levels are not kept in step here: choosing a clip leaves track and
    // source as the test set them.
    void syncARATargetSelections (ARATargetMode, LoudnessAudioProcessorEditor*) override {}
    void refreshARATargetSelections (LoudnessAudioProcessorEditor*) override {}
    bool selectFromARAViewSelection (const std::vector<PluginARAPlaybackRegion*>&, LoudnessAudioProcessorEditor*) override { return false; }
    bool selectionsMatchClip() const override { return matchClip; }
    LoudnessARATarget* getARATargetAttached() const override { return attached; }
    void forgetAttachedARATarget() override { attached = nullptr; }
    // Reports success without starting anything. The target keeps its stage and has no loader task
    // until the test sets them.
    bool beginARATargetTask (LoudnessARATarget* target, ARATargetTask task) override
    {
        calls.push_back ({ "begin", target, task });
        return true;
    }
    // The callback runs before this returns, so whatever the editor does after a reset has
    // happened by then.
    void resetARATarget (LoudnessARATarget* target, std::function<void()> callback) override
    {
        calls.push_back ({ "reset", target, 0 });
        if (callback)
            callback();
    }
    void markARATargetStale (LoudnessARATarget* target) override { calls.push_back ({ "stale", target, 0 }); }
    bool isARATargetTaskRunning() const override { return otherTaskRunning; }
    void closeAttachedAudio() override { calls.push_back ({ "closeAudio", nullptr, 0 }); }
    // The entry is recorded before the change runs, and the change must not be empty, since it is
    // called unchecked.
    void runTrackingARAReset (const std::function<void()>& change) override
    {
        calls.push_back ({ "trackingReset", nullptr, 0 });
        change();
    }
};

// Defined here because forget() needs the complete FakeARAControls. The task is cleared first, so
// the base destructor that follows finds no loader task.
inline FakeARATarget::~FakeARATarget()
{
    setTask (ARA_TARGET_TASK_NONE);
    if (auto* controls = FakeARAControls::current())
        controls->forget (this);
}

struct FakeARAProcessor : LoudnessAudioProcessor
{
    FakeARAControls controls;
    LoudnessARATargetControls* getARATargetControls() override { return &controls; }
};

struct FakeARAProcessorFixture : ::testing::Test
{
    // Declared before the processor, so the temporary home exists from before its construction
    // until after its destruction.
    TemporaryHome home;
    FakeARAProcessor processor;
};

// An editor of the fake processor on the test display, with its control surface.
struct ARAControlsFixture : ARAEditorFixture<FakeARAProcessorFixture>
{
    FakeARAControls& controls() { return processor.controls; }

    // What the tab's timer and the editor's relayout messages would do, at once.
    void refresh()
    {
        // The loop turn delivers what the first timer pass posted; layout and timer then run again
        // on the result.
        surface().onARATargetsChanged();
        surface().timerCallback();
        runLoop (20);
        surface().updateLayout();
        surface().timerCallback();
    }

    // The old value is not restored, so a test that depends on this setting has to set it itself.
    static void setResetOnPresetLoad (bool on)
    {
        auto& settings = LoudnessGlobalSettings::getInstance();
        const std::scoped_lock lock (settings.mutex);
        settings.values.resetOnPresetLoad = on;
    }

    // The open alert of that title, or null.
    static juce::AlertWindow* findAlert (const juce::String& title)
    {
        // An answered box can still be among the top-level windows, so the title alone is not
        // enough: the alert must also be modal.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == title && alert->isCurrentlyModal())
                    return alert;
        return nullptr;
    }

    static bool hasButton (juce::Component& parent, const juce::String& text)
    {
        // Searches depth first, since the buttons may sit inside nested components. The text has
        // to match exactly.
        for (auto* child : parent.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); (button != nullptr && button->getButtonText() == text)
                                                                   || hasButton (*child, text))
                return true;
        return false;
    }

    // Closes the alert as its confirm (1) or cancel (0) button would.
    void answer (juce::AlertWindow& alert, int result)
    {
        // The modal result is delivered through the message loop, so the loop has to turn before
        // its effects can be checked. The alert may be deleted by then and must not be used
        // afterwards.
        alert.exitModalState (result);
        runLoop (50);
    }
};

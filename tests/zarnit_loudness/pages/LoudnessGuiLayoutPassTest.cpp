#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include "support/ParameterValues.h"

#include "PageCases.h"
#include "PagesFixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    // Counts the layout passes of a surface and the passes that came in the same turn of the
    // message loop as the one before. Every pass parks the main tab bar off-screen before the
    // page puts it back, so each arrival in the parked area is one pass. A pass posts a mark
    // behind everything that waits in the queue; a further pass before the mark is delivered
    // ran in the same turn.
    class LayoutCounter : private juce::ComponentListener
    {
    public:
        explicit LayoutCounter (juce::Component& placedByEveryPage) : watched (placedByEveryPage) { watched.addComponentListener (this); }
        ~LayoutCounter() override { watched.removeComponentListener (this); }

        int passes = 0, passesInTheSameTurn = 0;

    private:
        // Shared with the mark, which may arrive after the counter is gone.
        struct Turn
        {
            bool open = false;
        };

        void componentMovedOrResized (juce::Component& component, bool moved, bool) override
        {
            const bool parkedNow = component.getX() < LoudnessGuiStandard::parkedOffset / 2;
            if (moved && parkedNow && ! parked)
                countPass();
            parked = parkedNow;
        }

        void countPass()
        {
            ++passes;
            if (turn->open)
            {
                ++passesInTheSameTurn;
                return;
            }
            turn->open = true;
            juce::MessageManager::callAsync ([t = turn] { t->open = false; });
        }

        juce::Component& watched;
        std::shared_ptr<Turn> turn = std::make_shared<Turn>();
        bool parked = false;
    };

    // Host automation of one int parameter at block rate, as a host's audio thread sends it:
    // every block first sets the parameter (cycling through three values), then is processed.
    // The blocks come in real time while the test turns the message loop.
    void automateAtBlockRate (PagesFixture& fixture, juce::AudioParameterInt& parameter, double seconds)
    {
        auto& processor = fixture.processor;
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        const int blocks = (int) (seconds * rate) / blockSize;
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            auto next = std::chrono::steady_clock::now();
            for (int block = 0; block < blocks; ++block)
            {
                parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) (block % 3)));
                buffer.clear();
                processor.processBlock (buffer, midi);
                next += std::chrono::microseconds ((int) (blockSize * 1.0e6 / rate));
                std::this_thread::sleep_until (next);
            }
            done = true;
        });
        while (! done)
            fixture.runLoop (10);
        audio.join();
        fixture.runLoop (100);
    }

    // Old versions of a parameter forward to their successors, so one pass may move another back.
    void restore (Loudness& engine, const ParameterValues& values)
    {
        for (int pass = 0; pass < 3 && ! (valuesOf (engine) == values); ++pass)
        {
            for (int index = 0; index < PluginParameterState::floatCount; ++index)
                engine.setFloat (index, values.floats[(size_t) index]);
            for (int index = 0; index < PluginParameterState::intCount; ++index)
                engine.setInt (index, values.ints[(size_t) index]);
            for (int index = 0; index < PluginParameterState::boolCount; ++index)
                engine.setBool (index, values.bools[(size_t) index]);
        }
    }

    // What a layout pass decides about a control it shows (values are the refresh pass's).
    struct Placement
    {
        juce::Rectangle<int> bounds;
        bool enabled;
        juce::String text, suffix, tooltip;

        bool operator== (const Placement&) const = default;
    };

    std::map<juce::Component*, Placement> placements (LoudnessGuiStandard& s)
    {
        std::map<juce::Component*, Placement> shown;
        const auto add = [&shown] (juce::Component& component)
        {
            // The tooltip window comes and goes with the pointer, not with a layout.
            if (! isShown (component) || component.getBounds().isEmpty() || dynamic_cast<juce::TooltipWindow*> (&component) != nullptr)
                return;
            Placement placement { component.getBounds(), component.isEnabled(), {}, {}, {} };
            if (auto* button = dynamic_cast<juce::Button*> (&component))
                placement.text = button->getButtonText();
            if (auto* group = dynamic_cast<juce::GroupComponent*> (&component))
                placement.text = group->getText();
            if (auto* slider = dynamic_cast<juce::Slider*> (&component))
                placement.suffix = slider->getTextValueSuffix();
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&component))
                placement.tooltip = client->getTooltip();
            shown[&component] = placement;
        };
        for (auto* child : s.getChildren())
            add (*child);
        if (auto* visualization = s.getVisualization())
        {
            add (visualization->getPeakMeter());
            add (visualization->getGuardMeter());
        }
        return shown;
    }

    juce::String describeDifference (const std::map<juce::Component*, Placement>& kept, const std::map<juce::Component*, Placement>& laidOut)
    {
        juce::StringArray lines;
        for (const auto& [component, placement] : laidOut)
            if (auto found = kept.find (component); found == kept.end() || ! (found->second == placement))
                lines.add (component->getName() + " " + placement.bounds.toString() + " \"" + placement.text + "\""
                           + (found == kept.end() ? " (shown only by the new layout)" : ""));
        for (const auto& [component, placement] : kept)
            if (laidOut.find (component) == laidOut.end())
                lines.add (component->getName() + " " + placement.bounds.toString() + " " + typeid (*component).name() + " (shown only before the new layout)");
        return lines.joinIntoString ("; ");
    }
}

// Ten seconds of the limiter mode automated at block rate with the editor open: the Leveling
// page, which shows the mode, follows it with at most one layout pass per turn of the message
// loop. The Settings page does not show it and lays out not once while it changes.
TEST_F (PagesFixture, AnIntAutomatedAtBlockRateLaysThePageOutOncePerTurnAndOnlyWhereThePageReadsIt)
{
    processor.prepareToPlay (48000.0, 512);
    openPages();
    ASSERT_TRUE (waitForFrames (*editor));
    auto& s = surface();
    ASSERT_EQ (s.mainTabIndex, LoudnessGuiStandard::tabLeveling);
    auto& limiterMode = processor.getIntParameter (PLUGIN_PARAM_INT_LIMITER_MODE);
    auto& modeButton = *s.getButton ("OFF", "limiterMode");
    {
        LayoutCounter layouts (*s.mainTabBar);
        automateAtBlockRate (*this, limiterMode, 10.0);
        // How many turns the loop makes in 10 s depends on the machine (a sanitizer tree on a busy
        // one makes few), so only that the page followed at all is counted here.
        EXPECT_GT (layouts.passes, 0) << "the shown limiter mode follows the automation";
        EXPECT_EQ (layouts.passesInTheSameTurn, 0) << "of " << layouts.passes << " passes";
        EXPECT_EQ (modeButton.getButtonText(), engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE) == 2 ? "Peak" : engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE) == 1 ? "True Peak" : "OFF");
    }

    s.mainTabBar->setCurrentTabIndex (LoudnessGuiStandard::tabSettings);
    runLoop (100);
    ASSERT_EQ (s.currentPageId, LoudnessGuiTab::pageSettings);
    {
        LayoutCounter layouts (*s.mainTabBar);
        automateAtBlockRate (*this, limiterMode, 2.0);
        EXPECT_EQ (layouts.passes, 0);
    }
    EXPECT_EQ (widgets().comboBox (PLUGIN_PARAM_INT_LIMITER_MODE).getSelectedItemIndex(), engine().getInt (PLUGIN_PARAM_INT_LIMITER_MODE))
        << "the widget follows without a layout";
}

// The page keeps its layout through every change it did not read: on each page and sub-tab a
// batch of new values for every int and bool parameter the last layout pass did not read lays
// nothing out, and a full layout pass afterwards places, shows, enables and labels every control
// as it already was.
TEST_F (PagesFixture, ChangesThePageDidNotReadLeaveItAsAFullLayoutWouldLayItOut)
{
    openPages();
    // The first frames ask for a layout once their resources exist.
    ASSERT_TRUE (waitForFrames (*editor));
    auto& s = surface();
    auto& e = engine();
    for (const auto& c : everyPageAndSubTab)
    {
        showPage (s, c);
        s.updateLayout();
        runLoop();

        // The batch: every int and bool the pass did not read whose write moves nothing the page
        // shows: not another parameter (an old version forwards to its successor), not the
        // theme (dark mode, a state change that lays every page out anew), not the visual
        // range (automatic range) whose entry the visualisation's title row shows.
        const auto before = valuesOf (e);
        const auto nextValue = [&e] (int index)
        {
            int32_t low = 0, high = 0;
            e.getIntRange (index, low, high);
            return e.getInt (index) < high ? e.getInt (index) + 1 : low;
        };
        const auto movesOnlyItself = [&] (const std::function<void()>& write, int kind, int index)
        {
            write();
            auto after = valuesOf (e);
            if (kind == PLUGIN_PARAM_KIND_INT)
                after.ints[(size_t) index] = before.ints[(size_t) index];
            else
                after.bools[(size_t) index] = before.bools[(size_t) index];
            restore (e, before);
            return after == before;
        };
        std::vector<int> ints, bools;
        for (int index = 0; index < PluginParameterState::intCount; ++index)
            if (int32_t low = 0, high = 0; ! s.layoutReads.readsInt (index) && e.getIntRange (index, low, high) && high > low
                                            && movesOnlyItself ([&] { e.setInt (index, nextValue (index)); }, PLUGIN_PARAM_KIND_INT, index))
                ints.push_back (index);
        for (int index = 0; index < PluginParameterState::boolCount; ++index)
            if (! s.layoutReads.readsBool (index) && index != PLUGIN_PARAM_BOOL_PREFER_DARK && index != PLUGIN_PARAM_BOOL_RANGE_AUTO
                && movesOnlyItself ([&] { e.setBool (index, ! e.getBool (index)); }, PLUGIN_PARAM_KIND_BOOL, index))
                bools.push_back (index);
        ASSERT_GT (ints.size() + bools.size(), 50u) << c.what;
        runLoop (200);

        LayoutCounter layouts (*s.mainTabBar);
        for (int index : ints)
            e.setInt (index, nextValue (index));
        for (int index : bools)
            e.setBool (index, ! e.getBool (index));
        runLoop (200);
        EXPECT_EQ (layouts.passes, 0) << c.what;
        const auto kept = placements (s);
        s.updateLayout();
        const auto laidOut = placements (s);
        EXPECT_TRUE (kept == laidOut) << c.what << ": " << describeDifference (kept, laidOut);

        restore (e, before);
        runLoop();
    }
}

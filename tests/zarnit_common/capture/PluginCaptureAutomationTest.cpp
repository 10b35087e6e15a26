#include "zarnit_common/capture/PluginCaptureAutomation.h"
#include "zarnit_common/capture/PluginCaptureOptions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

using namespace PluginCaptureAutomation;

namespace
{
    // One float (index 0, "gain"), one int (index 0, "mode") and one bool (index 0, "flag"),
    // held in a plain map, with the setter rounding as the capture's does.
    struct Store
    {
        std::map<std::pair<int, int>, float> values { { { RANGE_FLOAT, 0 }, 0.0f }, { { RANGE_INT, 0 }, 0.0f }, { { RANGE_BOOL, 0 }, 0.0f } };
        std::vector<std::pair<int, float>> commands; // (number, time) of every command run
        int stopAt = -1;                             // a command number whose handler returns false

        float get (int type) { return values[{ type, 0 }]; }
        void set (int type, float value) { values[{ type, 0 }] = value; }

        PluginCaptureParameters parse (const juce::StringArray& arguments, juce::StringArray* unknown = nullptr)
        {
            PluginCaptureParameters p;
            p.addParameters (
                arguments, [] (int type, int index) { return type <= RANGE_BOOL && index == 0; },
                [] (int type, int) -> juce::String { return type == RANGE_FLOAT ? "gain" : type == RANGE_INT ? "mode" : "flag"; },
                [] (int type) { return type <= RANGE_BOOL ? 3 : 0; },
                [unknown] (const juce::String& a) { if (unknown != nullptr) unknown->add (a); return false; },
                [] (int type, int, float& minimum, float& maximum) {
                    minimum = type == RANGE_FLOAT ? -10.0f : 0.0f;
                    maximum = type == RANGE_FLOAT ? 10.0f : type == RANGE_INT ? 3.0f : 1.0f;
                    return true;
                });
            return p;
        }

        bool pass (PluginCaptureParameters& p, float time, bool runCommands = true)
        {
            return p.processAutomation (
                time, runCommands, [this] (int type, int index) { return values[{ type, index }]; },
                [this] (int type, int index, float value) {
                    values[{ type, index }] = type == RANGE_FLOAT ? value : (float) std::lround (value);
                },
                [this] (Range& r, float t) {
                    commands.emplace_back (r.index, t);
                    r.type = RANGE_DONE;
                    return r.index != stopAt;
                });
        }
    };
}

// Times are seconds or h:m:s, and nothing else: a time that does not parse would never fire.
TEST (PluginCaptureAutomationTest, TimesReadAsSecondsOrHoursMinutesSeconds)
{
    const struct
    {
        const char* text;
        std::optional<float> seconds;
    } cases[] = {
        { "1:00:00", 3600.0f }, { "0:01:30.5", 90.5f }, { "12.25", 12.25f }, { "0", 0.0f }, { "2e1", 20.0f },
        { "1:30", std::nullopt }, { "soon", std::nullopt }, { "", std::nullopt }, { "-1", std::nullopt },
        { "0:60:00", std::nullopt }, { "0:00:60", std::nullopt }, { "1.5:00:00", std::nullopt }, { "1e99", std::nullopt },
        { "inf", std::nullopt }, { "nan", std::nullopt }, { " 5", std::nullopt }, { "5s", std::nullopt }, { "0x10", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseCaptureTime (c.text), c.seconds) << c.text;
}

// Every value and time is parsed whole: what does not parse, or lies outside the parameter's
// range, adds nothing and says why; what parses adds its range.
TEST (PluginCaptureAutomationTest, ValuesAreParsedStrictly)
{
    const struct
    {
        const char* argument;
        const char* error; // empty: accepted
    } cases[] = {
        { "--gain=-10", "" },
        { "--gain=10,0:00:01,2", "" },
        { "--mode=3", "" },
        { "--flag=1,1", "" },
        { "--textBubble='a, b',1,2", "" },
        { "--gain=10.5", "outside the parameter's range (-10 to 10)" },
        { "--mode=4", "outside the parameter's range (0 to 3)" },
        { "--flag=-1", "outside the parameter's range (0 to 1)" },
        { "--gain=inf", "is not a finite decimal number" },
        { "--gain=1e308", "is not a finite decimal number" },
        { "--gain=abc", "is not a finite decimal number" },
        { "--gain=", "is not a finite decimal number" },
        { "--gain=1.5.5", "is not a finite decimal number" },
        { "--gain=,,,", "too many parts" },
        { "--gain=1,2,3,4", "too many parts" },
        { "--gain=1,later", "is not a time" },
        { "--gain=1,-2", "is not a time" },
        { "--gain=1,3,2", "the end time lies before the start time" },
        { "--export=x", "is not a finite decimal number" },
        { "--special:4=0,1e40", "is not a time" },
    };
    for (const auto& c : cases)
    {
        Store store;
        auto p = store.parse ({ c.argument });
        if (*c.error == 0)
        {
            EXPECT_TRUE (p.getErrors().isEmpty()) << c.argument << ": " << p.getErrors().joinIntoString ("|");
            EXPECT_EQ (p.getRanges().size(), 1u) << c.argument;
        }
        else
        {
            ASSERT_EQ (p.getErrors().size(), 1) << c.argument;
            EXPECT_TRUE (p.getErrors()[0].startsWith (c.argument)) << p.getErrors()[0];
            EXPECT_TRUE (p.getErrors()[0].contains (c.error)) << p.getErrors()[0];
            EXPECT_TRUE (p.getRanges().empty()) << c.argument;
        }
    }

    // A huge number of digits is refused as quickly as a short one.
    Store store;
    auto p = store.parse ({ "--gain=" + juce::String::repeatedString ("9", 100000) });
    EXPECT_EQ (p.getErrors().size(), 1);
}

// Ramps follow a smoothstep from the value at their start; ints round, bools switch at 0.5; a
// value-only range applies once and is gone after the first pass past 0.
TEST (PluginCaptureAutomationTest, RampsRoundAndExpire)
{
    Store store;
    auto p = store.parse ({ "--gain=1,0,4", "--mode=3,0,4", "--flag=1,0,4" });
    const struct
    {
        float time, gain, mode, flag;
    } passes[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f },
        { 1.0f, 0.15625f, 0.0f, 0.0f }, // s = 0.25: weight 0.15625; 3 x 0.15625 rounds to 0
        { 2.0f, 0.5f, 2.0f, 1.0f },     // s = 0.5: midway; 1.5 rounds away from zero; 0.5 switches the bool
        { 4.0f, 1.0f, 3.0f, 1.0f },
    };
    for (const auto& step : passes)
    {
        ASSERT_TRUE (store.pass (p, step.time));
        EXPECT_FLOAT_EQ (store.get (RANGE_FLOAT), step.gain) << step.time;
        EXPECT_EQ (store.get (RANGE_INT), step.mode) << step.time;
        EXPECT_EQ (store.get (RANGE_BOOL), step.flag) << step.time;
    }
    EXPECT_EQ (p.getRanges().size(), 3u) << "still there at their end time";
    store.pass (p, 4.01f);
    EXPECT_TRUE (p.getRanges().empty());

    // Ranges with a single time: (pass time, value, ranges left) in order.
    const struct
    {
        const char* argument;
        std::vector<std::tuple<float, float, size_t>> passes;
    } single[] = {
        { "--gain=5", { { 0.0f, 5.0f, 1 }, { 0.01f, 5.0f, 0 } } }, // applies at 0, gone after the first pass past it
        { "--gain=5,1:00:00", { { 3599.0f, 0.0f, 1 }, { 3600.0f, 5.0f, 1 } } }, // starts and ends at 3600 s
    };
    for (const auto& c : single)
    {
        Store one;
        auto q = one.parse ({ c.argument });
        for (const auto& [time, value, left] : c.passes)
        {
            one.pass (q, time);
            EXPECT_EQ (one.get (RANGE_FLOAT), value) << c.argument << " at " << time;
            EXPECT_EQ (q.getRanges().size(), left) << c.argument << " at " << time;
        }
    }
}

// Commands by name and by number, with text arguments, run only with the run flag; a stop ends
// the pass before later ranges; unknown arguments reach the callback.
TEST (PluginCaptureAutomationTest, CommandsAndUnknownArguments)
{
    Store store;
    juce::StringArray unknown;
    auto p = store.parse ({ "--special:11='leveling.target',3", "--textBubble='Hello, world',2,5", "--terminate=0,1",
                            "--gain=7,1", "--inputPath=x.wav", "--unknown=1", "--gain" },
                          &unknown);
    ASSERT_EQ (p.getRanges().size(), 4u);
    EXPECT_EQ (p.getRanges()[0].type, RANGE_COMMAND);
    EXPECT_EQ (p.getRanges()[0].index, COMMAND_CAPTURE_VIEW);
    EXPECT_EQ (p.getRanges()[0].text, "leveling.target");
    EXPECT_EQ (p.getRanges()[0].start, 3.0f);
    EXPECT_EQ (p.getRanges()[1].text, "Hello, world");
    EXPECT_EQ (p.getRanges()[1].end, 5.0f);
    EXPECT_EQ (unknown, juce::StringArray ("--inputPath=x.wav", "--unknown=1", "--gain"))
        << "everything that is no parameter and no command, flags too: the callback decides";

    ASSERT_TRUE (store.pass (p, 1.0f, false));
    EXPECT_TRUE (store.commands.empty()) << "no commands without the run flag";
    EXPECT_EQ (store.get (RANGE_FLOAT), 7.0f);

    store.set (RANGE_FLOAT, 0.0f);
    store.stopAt = COMMAND_TERMINATE;
    EXPECT_FALSE (store.pass (p, 1.0f));
    EXPECT_EQ (store.get (RANGE_FLOAT), 0.0f) << "ranges after the stop are not applied";
    EXPECT_EQ (store.commands, (std::vector<std::pair<int, float>> { { COMMAND_TERMINATE, 1.0f } }));
}

TEST (PluginCaptureOptionsTest, FlagsAndCounts)
{
    const struct
    {
        juce::StringArray arguments;
        int frames;
        bool render, write, screenshot;
    } cases[] = {
        { { "--capture" }, 0, true, true, false },
        { { "--backgroundFrameCount=12", "--novideo" }, 12, false, true, false },
        { { "--novideo-write", "--screenshot" }, 0, true, false, true },
    };
    for (const auto& c : cases)
    {
        PluginCaptureOptions options;
        options.parse (juce::ArgumentList ("", c.arguments));
        EXPECT_TRUE (options.errors.isEmpty()) << options.errors.joinIntoString ("|");
        EXPECT_EQ (options.backgroundFrameCount, c.frames) << c.arguments.joinIntoString (" ");
        EXPECT_EQ (options.renderFrames, c.render);
        EXPECT_EQ (options.writeVideo, c.write);
        EXPECT_EQ (options.screenshot, c.screenshot);
    }
    for (const char* count : { "--backgroundFrameCount=12x", "--backgroundFrameCount=abc", "--backgroundFrameCount=-1" })
    {
        PluginCaptureOptions options;
        options.parse (juce::ArgumentList ("", juce::StringArray (count)));
        EXPECT_EQ (options.errors.size(), 1) << count;
        EXPECT_EQ (options.backgroundFrameCount, 0) << count;
    }

    PluginCaptureOptions paths;
    paths.parse (juce::ArgumentList ("", juce::StringArray ("--inputPath=a b.wav", "--outputPath=out.wav")));
    EXPECT_EQ (paths.inputPath, "a b.wav");
    EXPECT_EQ (paths.outputPath, "out.wav");
    EXPECT_TRUE (paths.exportPath.empty());
}

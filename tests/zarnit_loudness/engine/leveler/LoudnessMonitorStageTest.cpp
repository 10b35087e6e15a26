#include "zarnit_loudness/engine/leveler/LoudnessMonitorStage.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
struct FakeSettings
{
    float mix = 1.0f;
};

// Detector EQ stand-in: the pre-EQ signal is the input, the post-EQ signal twice the input.
struct FakeEq
{
    std::vector<float> dry = std::vector<float> (4096), wet = std::vector<float> (4096);
    int settingsApplied = 0;

    void setSettings (const FakeSettings&) { ++settingsApplied; }
    std::pair<const float*, const float*> processChannel (int, const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            dry[static_cast<size_t> (i)] = x[i];
            wet[static_cast<size_t> (i)] = 2.0f * x[i];
        }
        return { dry.data(), wet.data() };
    }
};

struct Rig
{
    LoudnessMonitorStage stage;
    FakeEq eq;
    FakeSettings settings;
    std::vector<float> normal, key, out;

    explicit Rig (int frames) : normal (static_cast<size_t> (frames), 0.25f), key (static_cast<size_t> (frames), 1.0f),
                                out (static_cast<size_t> (frames), -9.0f)
    {
        stage.prepare (48000.0, frames);
    }

    const std::vector<float>& render (int mode, int frames)
    {
        float* outputs[] = { out.data() };
        const float* normals[] = { normal.data() };
        const float* keys[] = { key.data() };
        stage.renderMonitor (eq, outputs, normals, keys, 1, frames, mode, settings);
        return out;
    }
};

TEST (LoudnessMonitorStage, RampLengthIsFiveMillisecondsWithinLimits)
{
    struct Case { double rate; int expected; };
    for (const Case c : { Case { 48000.0, 240 }, Case { 44100.0, 220 }, Case { 2000.0, 16 }, Case { 1000000.0, 2048 } })
        EXPECT_EQ (LoudnessMonitorStage::getRampLength (c.rate), c.expected) << c.rate;
}

TEST (LoudnessMonitorStage, FadesInAndOutOverTheRampLength)
{
    Rig rig (480);
    const auto& in = rig.render (3, 480); // Post-EQ: 2.0
    for (size_t i = 0; i < 480; ++i)
    {
        const float m = i < 239 ? static_cast<float> (i + 1) / 240.0f : 1.0f;
        EXPECT_NEAR (in[i], (1.0f - m) * 0.25f + m * 2.0f, 1e-5f) << i;
    }
    EXPECT_EQ (rig.stage.mixLevel, 1.0f);

    // Off: the levelled output returns over 240 samples and stays exact afterwards.
    for (int block = 0; block < 3; ++block)
    {
        const auto& out = rig.render (0, 480);
        if (block == 0)
        {
            EXPECT_NEAR (out[0], (239.0f / 240.0f) * 2.0f + (1.0f / 240.0f) * 0.25f, 1e-5f);
            EXPECT_EQ (out[300], 0.25f);
        }
        else
            EXPECT_EQ (out, rig.normal);
    }
    EXPECT_EQ (rig.stage.currentMode, 0);
    EXPECT_EQ (rig.stage.mixLevel, 0.0f);
    EXPECT_EQ (rig.stage.mixSteps, 0);
}

TEST (LoudnessMonitorStage, ModeValues)
{
    struct Case { int mode; float mix; float expected; };
    const Case cases[] = {
        { 2, 1.0f, 1.0f }, { 3, 1.0f, 2.0f }, { 4, 1.0f, 1.0f },
        { 1, 1.0f, 2.0f }, { 1, 0.0f, 1.0f }, { 1, 0.25f, 1.25f },
    };
    for (const auto& c : cases)
    {
        Rig rig (512);
        rig.settings.mix = c.mix;
        EXPECT_NEAR (rig.render (c.mode, 512)[511], c.expected, 1e-6f) << "mode " << c.mode << " mix " << c.mix;
        EXPECT_GT (rig.eq.settingsApplied, 0);
    }
}

TEST (LoudnessMonitorStage, CrossfadesBetweenModes)
{
    Rig rig (480);
    rig.render (2, 480); // Pre-EQ (1.0) fully faded in
    // Switching to Post-EQ crossfades from 1.0 to 2.0 over 240 samples, across block edges
    // while the same mode keeps being requested.
    const auto& first = rig.render (3, 100);
    EXPECT_NEAR (first[0], 1.0f + 1.0f / 240.0f, 1e-5f);
    EXPECT_NEAR (first[99], 1.0f + 100.0f / 240.0f, 1e-5f);
    const auto& second = rig.render (3, 200);
    EXPECT_NEAR (second[0], 1.0f + 101.0f / 240.0f, 1e-5f);
    EXPECT_EQ (second[139], 2.0f);
    EXPECT_EQ (rig.stage.currentMode, 3);
    EXPECT_FALSE (rig.stage.crossfading);

    // A new mode during a crossfade starts from the mode being faded to.
    rig.render (4, 10);  // towards Delta (1.0) from Post-EQ (2.0)
    EXPECT_EQ (rig.stage.previousMode, 3);
    const auto& redirected = rig.render (2, 10); // now towards Pre-EQ (1.0), starting at Delta
    EXPECT_EQ (rig.stage.previousMode, 4);
    EXPECT_EQ (rig.stage.nextMode, 2);
    EXPECT_NEAR (redirected[0], 1.0f, 1e-6f);
}

TEST (LoudnessMonitorStage, SilentInputsAndEmptyBlocks)
{
    LoudnessMonitorStage stage;
    stage.prepare (48000.0, 64);
    FakeEq eq;
    std::vector<float> out (64, 3.0f);
    float* outputs[] = { out.data() };
    // Inactive and no levelled channel: the output is cleared once and marked clear.
    stage.renderMonitor<float> (eq, outputs, nullptr, nullptr, 1, 64, 0, FakeSettings {});
    EXPECT_EQ (out, std::vector<float> (64, 0.0f));
    EXPECT_TRUE (stage.outputClear);
    out.assign (64, 3.0f);
    stage.renderMonitor<float> (eq, outputs, nullptr, nullptr, 1, 64, 0, FakeSettings {});
    EXPECT_EQ (out[0], 3.0f);

    // Monitoring with no detector input renders silence faded in; no frames leave it alone.
    stage.renderMonitor<float> (eq, outputs, nullptr, nullptr, 1, 64, 3, FakeSettings {});
    EXPECT_EQ (out, std::vector<float> (64, 0.0f));
    EXPECT_FALSE (stage.outputClear);
    stage.renderMonitor<float> (eq, outputs, nullptr, nullptr, 1, 0, 3, FakeSettings {});
    EXPECT_TRUE (stage.outputClear);

    // Double samples render the same values.
    Rig rig (300);
    const auto& floats = rig.render (3, 300);
    LoudnessMonitorStage doubleStage;
    doubleStage.prepare (48000.0, 300);
    std::vector<double> normal (300, 0.25), key (300, 1.0), result (300, 0.0);
    double* douts[] = { result.data() };
    const double* dnormal[] = { normal.data() };
    const double* dkey[] = { key.data() };
    FakeEq eq2;
    doubleStage.renderMonitor (eq2, douts, dnormal, dkey, 1, 300, 3, FakeSettings {});
    for (size_t i = 0; i < 300; ++i)
        EXPECT_NEAR (result[i], floats[i], 1e-6) << i;
}
}

#pragma once

// A processor prepared like a device at 48 kHz with a progress sink that records what the file
// jobs report, and a folder of generated files.

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/GuiTestEnvironment.h"
#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

struct RecordingSink
{
    RecordingSink() = default;
    RecordingSink (const RecordingSink&) = delete;

    juce::StringArray statuses;
    std::vector<double> fractions;
    // Asked before every reported fraction; true cancels the job.
    std::function<bool (const RecordingSink&)> cancel = [] (const RecordingSink&) { return false; };

    PluginProgressSink sink {
        [this] { return cancel (*this); },
        [this] (double fraction) { fractions.push_back (fraction); },
        [this] (const juce::String& text) { statuses.add (text); },
    };
};

// A cancel once the latest status is the given one and the latest fraction reached the given value.
inline std::function<bool (const RecordingSink&)> cancelWhile (const char* status, double fraction)
{
    return [status, fraction] (const RecordingSink& s) {
        return ! s.statuses.isEmpty() && s.statuses[s.statuses.size() - 1] == status && ! s.fractions.empty()
               && s.fractions.back() >= fraction;
    };
}

class FileTestFixture : public ::testing::Test
{
protected:
    static constexpr double deviceRate = 48000.0;
    static constexpr int deviceBlock = 512;

    void SetUp() override
    {
        folder = home.getHome().getChildFile ("audio");
        folder.createDirectory();
        processor = std::make_unique<LoudnessAudioProcessor>();
        prepareLikeADevice (*processor, deviceRate, deviceBlock);
        file().setProgressSink (&progress.sink);
    }

    // What a host or device does: announce the rate and block size, then prepare.
    static void prepareLikeADevice (LoudnessAudioProcessor& p, double rate, int block)
    {
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    void TearDown() override { processor.reset(); }

    Loudness& engine() { return processor->getLoudness(); }
    LoudnessAudioFile& file() { return processor->getAudioFileObject(); }
    LoudnessAudioFilePlaybackState& playback() { return processor->getPlaybackState(); }

    juce::File writeFile (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate = 48000.0,
                          TestAudioFormat format = TestAudioFormat::wav, int bits = 16)
    {
        const auto path = folder.getChildFile (name);
        EXPECT_TRUE (writeTestAudioFile (path, buffer, rate, format, bits)) << name;
        return path;
    }

    bool load (const juce::File& path) { return processor->loadAudioFiles ({ path.getFullPathName() }); }

    TemporaryHome home;
    juce::File folder;
    RecordingSink progress;
    std::unique_ptr<LoudnessAudioProcessor> processor;
};

/*
 * Runs PluginCaptureAudioFile through its whole sequence of readInputs, openOutput, process and
 * writeOutput, and checks the file that comes out. A processor with no effect of its own is paired
 * with a Delay callback that shifts the audio by a known latency, so a correct result equals the
 * input sample for sample. A second test stops at readInputs and checks the messages for inputs it
 * refuses.
 */
#include "zarnit_common/capture/PluginCaptureAudioFile.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

namespace
{
    // A stereo processor that does nothing itself: the tests' block callback does the work.
    class PlainProcessor : public juce::AudioProcessor
    {
    public:
        PlainProcessor()
            : juce::AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                                     .withOutput ("Output", juce::AudioChannelSet::stereo()))
        {
        }
        const juce::String getName() const override { return "plain"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    // Delays every channel by a fixed number of samples, like a processor with that latency.
    struct Delay
    {
        int samples;
        // One queue per channel, holding exactly samples values between calls: the part of the
        // signal that went in and has not come out yet.
        std::vector<std::vector<float>> lines;
        // The position passed with each block, kept so that the test can check how the render was
        // divided.
        std::vector<int> starts;

        void operator() (juce::AudioBuffer<float>& block, juce::MidiBuffer&, int position)
        {
            starts.push_back (position);
            // Only missing lines are created, filled with zeros. On later blocks the size is
            // unchanged and the lines keep their content, which carries the delay across block
            // borders.
            lines.resize ((size_t) block.getNumChannels(), std::vector<float> ((size_t) samples, 0.0f));
            for (int c = 0; c < block.getNumChannels(); ++c)
            {
                auto& line = lines[(size_t) c];
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    // Appending before taking the front gives a delay of exactly samples: with 64,
                    // the first 64 outputs are the initial zeros and input 0 comes out at position
                    // 64. A delay of 0 works too, as the value just added is then the front.
                    line.push_back (block.getSample (c, i));
                    block.setSample (c, i, line.front());
                    line.erase (line.begin());
                }
            }
        }
    };
}

// The render runs on by the delay and whole blocks; the written file is the input, aligned and
// of the input's length; the loop count repeats it; an existing output is replaced only by a
// finished write.
TEST (PluginCaptureAudioFileTest, AlignsRepeatsAndReplacesOnlyWhenDone)
{
    TemporaryHome home;
    const auto input = home.getHome().getChildFile ("in.wav");
    const auto source = makeProgrammeBuffer (2, 1000, 48000.0, 43, -6.0);
    ASSERT_TRUE (writeTestAudioFile (input, source, 48000.0, TestAudioFormat::wav, 16));
    const auto output = home.getHome().getChildFile ("out.wav");
    output.replaceWithText ("earlier output");

    for (const int loops : { 1, 3 })
    {
        PluginCaptureOptions options;
        options.inputPath = input.getFullPathName().toStdString();
        PluginCaptureAudioFile file;
        ASSERT_TRUE (file.readInputs (options, loops).wasOk());
        // In the first round this is the placeholder text, in the second the file written by the
        // first, so replacing is tested over both kinds of content.
        const auto before = output.loadFileAsString();
        ASSERT_TRUE (file.openOutput (output.getFullPathName()).wasOk());
        PlainProcessor processor;
        // The 64 here must match the latency given to process and writeOutput, or the written file
        // would be shifted against the source. A new Delay each round starts with silent lines.
        Delay delay { 64, {}, {} };
        // std::ref makes the calls reach this very object; with a copy, delay.starts would stay
        // empty here.
        ASSERT_TRUE (file.process (processor, 64, 512, std::ref (delay), nullptr, nullptr).wasOk());
        if (loops == 1)
        {
            // 1000 input samples plus 64 of delay need three blocks of 512, since two cover only
            // 1024.
            EXPECT_EQ (delay.starts, (std::vector<int> { 0, 512, 1024 })) << "1064 samples in three blocks";
        }
        EXPECT_EQ (output.loadFileAsString(), before) << "nothing replaced before the write";
        ASSERT_TRUE (file.writeOutput (64).wasOk());

        bool floating = false;
        int bits = 0;
        const auto written = readTestAudioFile (output, nullptr, &bits, &floating);
        ASSERT_EQ (written.getNumSamples(), 1000 * loops);
        EXPECT_TRUE (floating);
        EXPECT_EQ (bits, 32);
        // The modulo expects each repeat to follow directly: sample 1000 must be source sample 0
        // again, with no gap from the delay. The comparison is exact and uses the generated
        // buffer, so it relies on samples that a 16-bit file holds without loss.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < written.getNumSamples(); ++i)
                ASSERT_EQ (written.getSample (c, i), source.getSample (c, i % 1000)) << loops << " loops, at " << i;
    }
    // The two are the input and the output. The search does not go into subfolders.
    EXPECT_EQ (home.getHome().findChildFiles (juce::File::findFiles, false).size(), 2) << "no temporary file left";
}

TEST (PluginCaptureAudioFileTest, RefusesInputsItCannotUse)
{
    TemporaryHome home;
    const auto main = home.getHome().getChildFile ("main.wav");
    const auto side = home.getHome().getChildFile ("side.wav");
    ASSERT_TRUE (writeTestAudioFile (main, makeProgrammeBuffer (2, 4800, 48000.0, 1, -6.0), 48000.0, TestAudioFormat::wav, 16));
    // Both files last a tenth of a second, 4410 / 44100 and 4800 / 48000, so the sample rate is
    // what sets them apart.
    ASSERT_TRUE (writeTestAudioFile (side, makeProgrammeBuffer (2, 4410, 44100.0, 2, -6.0), 44100.0, TestAudioFormat::wav, 16));
    // The last case repeats 4800 samples 2^20 times, which makes 5033164800 and exceeds a 32-bit
    // int, so the length has to be refused and not wrap around.
    const struct
    {
        std::string input, sidechain;
        int loops;
        const char* error;
    } cases[] = {
        { "missing.wav", "", 1, "Cannot read the audio file" },
        { main.getFullPathName().toStdString(), side.getFullPathName().toStdString(), 1,
          "Capture main and sidechain files must have the same sample rate." },
        { main.getFullPathName().toStdString(), "", 1 << 20, "The input is too long" },
    };
    for (const auto& c : cases)
    {
        PluginCaptureOptions options;
        options.inputPath = c.input;
        options.sidechainPath = c.sidechain;
        PluginCaptureAudioFile file;
        const auto result = file.readInputs (options, c.loops);
        // This also catches an input that is wrongly accepted, because a successful juce::Result
        // has an empty message.
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.error)) << result.getErrorMessage();
    }
}

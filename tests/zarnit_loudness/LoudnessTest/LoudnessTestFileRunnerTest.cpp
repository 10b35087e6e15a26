/*
 * Runs short generated WAV files through the loudness fixture's file reader and checks the buffer
 * sizes, the reader left behind and the unchanged verdict. It also checks the helper that writes
 * those files, and the block lengths handed out by the timing drivers. The reading cases write
 * seeded noise or silence into a scratch folder, pass the path to the fixture and then inspect its
 * state. The timing case collects the drivers' rows in maps and feeds the beat rows to the
 * fixture's own conversion.
 */
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

#include "zarnit_common/params/PluginParameterIndices.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace
{
// A folder of its own per test process, deleted at the end.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    // Locals go in reverse order of declaration, so a fixture or reader declared after the folder
    // is gone before its files are deleted.
    ~ScratchFolder() { folder.deleteRecursively(); }

    // Initialised before the constructor body, so createDirectory already sees the final path. The
    // random suffix keeps test processes apart, and getNonexistentChildFile picks another name if
    // that one is taken.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("zarnit-file-runner-" + juce::String (juce::Random().nextInt64()), {});
};

juce::AudioBuffer<float> noiseBuffer (int channels, int length, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // The fixed seed gives the same noise on each run. One generator fills channel 0 and then
    // channel 1, so the channels differ. For amplitude 0.25 the samples run from -0.25 to just
    // under 0.25.
    juce::Random random (7);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}
}

TEST (LoudnessTestFileRunnerTest, FastAnalysisOfThreeLoopsFillsWholeBlocks)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("short.wav");
    ASSERT_TRUE (writeFileCheckFixture (file, noiseBuffer (2, 2000, 0.25f), 44100.0, false));

    LoudnessTest fixture (0);
    LoudnessTest::ReadFileArgs args;
    // args.path takes a bare character pointer, so the string needs a name that lives until
    // readFile returns.
    const auto path = file.getFullPathName().toStdString();
    args.path = path.c_str();
    args.fastAnalyze = true;
    args.analysisRun = true;
    args.loopCount = 3;
    // Every check of the run (the block count, each block's input reading) throws when it fails.
    ASSERT_TRUE (fixture.readFile (std::move (args)));

    // Three loops of 2000 samples make 6000, which rounds up to six blocks of 1024, or 6144. The
    // output holds one block more, 7168.
    EXPECT_EQ (fixture.m_inputBuffer.getNumSamples(), 6144);
    EXPECT_EQ (fixture.m_outputBuffer.getNumSamples(), 7168);
    // The loops follow each other; the padding and the extra block are silent.
    EXPECT_EQ (fixture.m_inputBuffer.getSample (1, 4000 + 17), fixture.m_inputBuffer.getSample (1, 17));
    EXPECT_EQ (fixture.m_inputBuffer.getMagnitude (6000, 144), 0.0f);
    EXPECT_EQ (fixture.m_outputBuffer.getMagnitude (6144, 1024), 0.0f);
}

TEST (LoudnessTestFileRunnerTest, MissingFileReturnsFalseAndDropsTheReader)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("present.wav");
    ASSERT_TRUE (writeFileCheckFixture (file, noiseBuffer (1, 4096, 0.1f), 44100.0, false));

    LoudnessTest fixture (0);
    const auto present = file.getFullPathName().toStdString();
    // A successful read comes first, so the null reader at the end shows that the failed read
    // dropped it, not that none was ever opened.
    ASSERT_TRUE (fixture.readFile (present.c_str(), false, 1, 0.0f, 0, true, 0.0f, false, true, false));
    ASSERT_NE (fixture.m_reader, nullptr);

    const auto missing = scratch.folder.getChildFile ("missing.wav").getFullPathName().toStdString();
    EXPECT_FALSE (fixture.readFile (missing.c_str(), false, 1, 0.0f, 0, true, 0.0f, false, true, false));
    EXPECT_EQ (fixture.m_reader, nullptr);
}

TEST (LoudnessTestFileRunnerTest, SilentFileIsUnchanged)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("silence.wav");
    juce::AudioBuffer<float> silence (2, 44100);
    // A new AudioBuffer holds uninitialised samples, so silence has to be written explicitly.
    silence.clear();
    ASSERT_TRUE (writeFileCheckFixture (file, silence, 44100.0, false));

    LoudnessTest fixture (0);
    const auto path = file.getFullPathName().toStdString();
    ASSERT_TRUE (fixture.readFile (path.c_str(), false, 1, 0.0f, 0, true, 0.0f, false, true, true));
    EXPECT_TRUE (fixture.unchanged());
}

TEST (LoudnessTestFileRunnerTest, FixtureFileReplacesWhatWasThere)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("fixture.wav");
    // This leaves 1,400,000 bytes in place, while the new audio needs only 1000 frames x 2
    // channels x 3 bytes = 6000. A writer that did not truncate would leave a long tail.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("older content ", 100000)));

    const auto buffer = noiseBuffer (2, 1000, 0.5f);
    ASSERT_TRUE (writeFileCheckFixture (file, buffer, 48000.0, false));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    // Nothing of the older content stays behind the new file.
    const auto fresh = scratch.folder.getChildFile ("fresh.wav");
    // The same audio written to a path with no earlier file gives the bytes to compare against.
    ASSERT_TRUE (writeFileCheckFixture (fresh, buffer, 48000.0, false));
    EXPECT_TRUE (file.hasIdenticalContentTo (fresh));

    juce::AudioBuffer<float> back (2, 1000);
    reader->read (&back, 0, 1000, 0, true, true);
    // One 24-bit step is 2^-23, so this tolerance allows two steps of rounding.
    EXPECT_NEAR (back.getSample (1, 500), buffer.getSample (1, 500), 1.0 / (1 << 22));
}

TEST (LoudnessTestFileRunnerTest, TimingDriversGiveTheExpectedLengths)
{
    std::map<std::tuple<float, float>, int> ms;
    LoudnessTest::forEachMsCase ([&] (float rate, float milliseconds, int expected) { ms[{ rate, milliseconds }] = expected; });
    // The size is checked before the lookups because operator[] inserts a zero for a missing key,
    // which would change the count.
    EXPECT_EQ (ms.size(), 6u);
    // Lengths round up to whole samples: 44100 x 5 / 1000 = 220.5 gives 221, and 110.25 in the
    // next row gives 111, which rounding to nearest would not. An exact 2205 stays as it is.
    EXPECT_EQ ((ms[{ 44100.0f, 5.0f }]), 221);
    EXPECT_EQ ((ms[{ 22050.0f, 5.0f }]), 111);
    EXPECT_EQ ((ms[{ 22050.0f, 10.0f }]), 221);
    EXPECT_EQ ((ms[{ 22050.0f, 100.0f }]), 2205);

    std::map<std::tuple<float, float, float, float>, int> beats;
    // Calls are counted apart from the map, which would merge rows that share a key.
    int calls = 0, belowOne = 0;
    LoudnessTest::forEachBeatsCase ([&] (float rate, float bpm, float numerator, float denominator, int expected)
    {
        ++calls;
        belowOne += expected < 1 ? 1 : 0;
        beats[{ rate, bpm, numerator, denominator }] = expected;
    });
    EXPECT_EQ (calls, 54);
    EXPECT_EQ (belowOne, 0);
    // The engine's own conversion groups samples per millisecond first: 330750, not 330751.
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 1.0f, 1.0f }]), 20672);
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 16.0f, 1.0f }]), 330750);
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 1.0f, 16.0f }]), 1292);
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 1.0f, 2.5f }]), 8269);
    EXPECT_EQ ((beats[{ 44100.0f, 128.0f, 2.5f, 2.5f }]), 20672);
    // 44100 x 60 / 128.5 = 20591.4, so this row tells rounding up from rounding to nearest.
    EXPECT_EQ ((beats[{ 44100.0f, 128.5f, 2.5f, 2.5f }]), 20592);
    EXPECT_EQ ((beats[{ 44100.0f, 256.0f, 1.0f, 16.0f }]), 646);
    EXPECT_EQ ((beats[{ 22050.0f, 128.0f, 1.0f, 1.0f }]), 10336);
    EXPECT_EQ ((beats[{ 22050.0f, 256.0f, 1.0f, 16.0f }]), 323);

    // The same rows through the engine's own beats conversion.
    TemporaryHome home;
    LoudnessTest fixture (21);
    for (const auto& [key, expected] : beats)
    {
        const auto [rate, bpm, numerator, denominator] = key;
        // One fixture serves all rows, so each row sets the rate, the tempo and both parts of the
        // beat fraction before asking for the block size.
        fixture.setSampleRate (rate);
        fixture.setAppliedBpm (bpm);
        fixture.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2);
        fixture.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, numerator);
        fixture.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, denominator);
        // The fixture's block size has a floor of 32 samples that the driver's expected value does
        // not include.
        EXPECT_EQ (fixture.getBlocksize(), std::max (32, expected)) << rate << " " << bpm << " " << numerator << "/" << denominator;
    }
}

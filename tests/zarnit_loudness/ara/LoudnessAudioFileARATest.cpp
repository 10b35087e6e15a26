/*
 * Follows host audio through the audio file: loadARA() copies a range of a reader into the source
 * buffer and analyses it, renderARA() or a load with the render flag makes the frozen audio, and
 * readARARender() or a playback state delivers it. The fixture's sink records statuses and
 * fractions and answers the cancel question, so tests can stop a load at a chosen point. Source
 * buffer and render have separate lifetimes: the source can be dropped while the render goes on
 * being read, copied or played.
 */
#include "ARATargetTestSupport.h"
#include "support/JuceMessageThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

// The audio file's ARA pipeline: host audio read into memory, analysed and frozen.

namespace
{
struct ARAAudioFile : ARATargetFixture
{
    // The constructor body runs after the members are built, so the target and the sink declared
    // below already exist.
    ARAAudioFile() { file().setProgressSink (&sink); }

    LoudnessAudioFile& file() { return target.getAudioFile(); }
    Loudness& engine() { return target.getLoudness(); }
    LoudnessAudioFilePlaybackState& state() { return target.getPlaybackState (&processor, nullptr); }
    int blockSize() { return engine().getBlocksize(); }

    // Without render the audio is only read and analysed, and a test can call renderARA() later as
    // a step of its own.
    bool load (BufferReader& reader, juce::Range<int64_t> range, bool render)
    {
        return file().loadARA (state(), &reader, range, render);
    }

    juce::StringArray statuses;
    std::vector<double> fractions;
    // The sink looks this up at each question, so a test can replace it between or before loads.
    std::function<bool()> cancel = [] { return false; };
    PluginProgressSink sink { [this] { return cancel(); }, [this] (double f) { fractions.push_back (f); },
                              [this] (const juce::String& s) { statuses.add (s); } };
    // Declared after the sink and so destroyed before it: the file never holds a pointer to a sink
    // that is gone.
    LoudnessARATarget target;
};
} // namespace

TEST_F (ARAAudioFile, RangesAreClippedToTheReader)
{
    struct Case
    {
        const char* label;
        int64_t start, end;
        bool ok;
        int length;        // of the loaded file
        int firstSample;   // reader sample at file position 0
    };
    // The range is half open and is cut to the reader's 4800 samples: 2000 to 9000 becomes 2000 to
    // 4800, a length of 2800. Samples before 0 are dropped and not padded, so -10 to 3000 has
    // length 3000.
    const Case cases[] = {
        { "start before 0", -10, 3000, true, 3000, 0 },
        { "end past the reader", 2000, 9000, true, 2800, 2000 },
        { "one sample", 17, 18, true, 1, 17 },
        { "nothing left", 4800, 6000, false, 0, 0 },
        { "empty", 100, 100, false, 0, 0 },
    };
    // The cases load into the same file one after another, so the refused ranges also show that a
    // failed load empties a file that was ready.
    BufferReader reader (makeRamp (2, 4800), rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (load (reader, { c.start, c.end }, false), c.ok);
        if (! c.ok)
        {
            EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_EMPTY);
            continue;
        }
        EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_READY);
        EXPECT_EQ (file().lengthInSamples, c.length);
        // The source buffer holds whole engine blocks; what lies past the range is silent.
        const int padded = (c.length + blockSize() - 1) / blockSize() * blockSize();
        // The length is rounded up to whole blocks: with blocks of 512, 2800 samples would need 6
        // blocks or 3072 samples. The loop below reads up to this size, so a wrong one has to end
        // the test here.
        ASSERT_EQ (file().samples.getNumSamples(), padded);
        // One channel is checked at the start of the range and the other at its end, which catches
        // both a shifted start and a short copy.
        EXPECT_EQ (file().samples.getSample (1, 0), reader.buffer.getSample (1, c.firstSample));
        EXPECT_EQ (file().samples.getSample (0, c.length - 1), reader.buffer.getSample (0, c.firstSample + c.length - 1));
        for (int i = c.length; i < padded; ++i)
            ASSERT_EQ (file().samples.getSample (0, i), 0.0f) << i;
    }
    EXPECT_FALSE (file().loadARA (state(), nullptr, { 0, 10 }, false));
}

TEST_F (ARAAudioFile, ACancelOrAFailedReadWhileReadingLeavesTheFileLoadingAndTheEngineIdle)
{
    BufferReader reader (makeProgramme (2, 48000), rate);
    // Cancels once reading is more than a tenth done, and so before the analysis begins. The test
    // for empty has to come before back(), which is undefined on an empty vector.
    cancel = [this] { return statuses.contains ("reading audio samples ...") && ! fractions.empty() && fractions.back() > 0.1; };
    EXPECT_FALSE (load (reader, { 0, 48000 }, true));
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_LOADING);
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_IDLE);
    EXPECT_FALSE (file().hasRenderedBuffer());

    // Needed before the second load: the statuses and fractions of the first are still there, so
    // the old function would cancel at once.
    cancel = [] { return false; };
    // Halfway through the range, so the failure comes after part of the audio has been read.
    reader.failFrom = 24000;
    EXPECT_FALSE (load (reader, { 0, 48000 }, true));
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_LOADING);
    EXPECT_EQ (engine().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_IDLE);
}

TEST_F (ARAAudioFile, ALoadReportsItsStepsInOrder)
{
    BufferReader reader (makeProgramme (2, 24000), rate);
    ASSERT_TRUE (load (reader, { 0, 24000 }, true));
    // A load with render analyses and renders in one step, with a status of its own. A separate
    // renderARA() reports "rendering frozen audio ..." instead.
    EXPECT_EQ (statuses, juce::StringArray ({ "reading audio samples ...", "analyzing and rendering frozen audio ..." }));
    // The fractions run on across both steps and never fall back. Equal neighbours are allowed.
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_EQ (fractions.back(), 1.0);
    EXPECT_TRUE (file().hasRenderedBuffer());
}

TEST_F (ARAAudioFile, TheRenderProgressRunsOnceOrOncePerCompensationPass)
{
    const int length = 24000;
    BufferReader reader (makeProgramme (2, length), rate);
    // Loaded without a render, so that the fractions counted below come from renderARA() alone.
    ASSERT_TRUE (load (reader, { 0, length }, false));
    const int blocks = (length + blockSize() - 1) / blockSize();
    for (const bool compensation : { false, true })
    {
        SCOPED_TRACE (compensation ? "compensation" : "no compensation");
        engine().setBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, compensation);
        // The sink only appends, so the reports of the load or of the previous round have to go
        // before they are counted.
        fractions.clear();
        statuses.clear();
        ASSERT_TRUE (file().renderARA (state()));
        EXPECT_EQ (statuses, juce::StringArray ({ "rendering frozen audio ..." }));
        // With blocks of 512, 24000 samples make 47 blocks: 48 reports for one pass and 95 for
        // two. The second pass then starts at index 47, which is the entry checked for 0.5.
        const int passes = compensation ? 2 : 1;
        // One report per block and pass, and the final 1.
        ASSERT_EQ ((int) fractions.size(), blocks * passes + 1);
        EXPECT_EQ (fractions.front(), 0.0);
        EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
        if (compensation)
        {
            EXPECT_EQ (fractions[(size_t) blocks], 0.5) << "the final pass starts at half";
        }
        EXPECT_EQ (fractions.back(), 1.0);
    }
}

TEST_F (ARAAudioFile, SourceSamplesFillTheBufferAndAMonoFileBothFirstChannels)
{
    BufferReader reader (makeRamp (1, 1000), rate);
    ASSERT_TRUE (load (reader, { 0, 1000 }, false));
    juce::AudioBuffer<float> buffer (3, 10);
    // The third channel has no source, and clearing it first gives its later check for zero a
    // defined start.
    buffer.clear();
    ASSERT_TRUE (file().readARASourceSamples (buffer, 990, 10));
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), reader.buffer.getSample (0, 990 + i));
        EXPECT_EQ (buffer.getSample (1, i), reader.buffer.getSample (0, 990 + i));
        EXPECT_EQ (buffer.getSample (2, i), 0.0f);
    }
    struct Case
    {
        int64_t start;
        int count;
    };
    // In turn: one sample past the end of the 1000, a start before 0, an empty request, and more
    // samples than the buffer's 10.
    for (const auto& c : { Case { 991, 10 }, Case { -1, 5 }, Case { 0, 0 }, Case { 0, 11 } })
        EXPECT_FALSE (file().readARASourceSamples (buffer, c.start, c.count)) << c.start << " + " << c.count;
    juce::AudioBuffer<float> none (0, 10);
    EXPECT_TRUE (file().readARASourceSamples (none, 0, 10)) << "nothing to copy";
}

TEST_F (ARAAudioFile, RenderReadsStayInsideTheRender)
{
    const int length = 6000;
    BufferReader reader (makeProgramme (2, length), rate);
    ASSERT_TRUE (load (reader, { 0, length }, true));
    ASSERT_EQ (file().getRenderedLength(), length);

    std::vector<float> left (100, 9.0f), right (100, 9.0f);
    float* destinations[] = { left.data(), right.data() };
    // 5901 + 100 is 6001, one more than the render holds. The whole read is refused and not
    // shortened.
    EXPECT_FALSE (file().readARARender (destinations, 2, 0, length - 99, 100)) << "one sample past the end";
    EXPECT_FALSE (file().readARARender (destinations, 2, 0, -1, 10));
    EXPECT_EQ (left, std::vector<float> (100, 9.0f)) << "a refused read copies nothing";

    float* onlyRight[] = { nullptr, right.data() };
    // Writes 90 samples from offset 10, so right[10] to right[99] are filled and right[9] keeps
    // its 9. The null left channel is skipped.
    ASSERT_TRUE (file().readARARender (onlyRight, 2, 10, length - 90, 90));
    EXPECT_EQ (right[9], 9.0f);
    EXPECT_NE (right[10], 9.0f);
}

TEST_F (ARAAudioFile, AFrozenRenderPlaysWhileAnotherThreadReadsIt)
{
    // A track rebuilding in the background reads the frozen render of a clip that plays at the
    // same time: the playback must not lose a block to that reader.
    const int length = 96000;
    BufferReader reader (makeProgramme (2, length), rate);
    ASSERT_TRUE (load (reader, { 0, length }, true));
    // Copied before the second thread starts, so the playback is compared with a read that had no
    // competition.
    juce::AudioBuffer<float> expected (2, length);
    ASSERT_TRUE (file().readARARender (expected.getArrayOfWritePointers(), 2, 0, 0, length));

    std::atomic<bool> playing { true };
    std::atomic<int> reads { 0 };
    // The thread uses locals by reference and must be joined before they go. An ASSERT between
    // here and the join would return early with the thread still joinable, which ends the program.
    std::thread rebuild ([&]
    {
        juce::AudioBuffer<float> copy (2, length);
        while (playing.load())
            if (file().readARARender (copy.getArrayOfWritePointers(), 2, 0, 0, length))
                ++reads;
    });
    // Playback waits for one complete read, so the other thread is known to be running by then.
    while (reads.load() == 0)
        std::this_thread::yield();

    state().setARAPlayMode (true, false);
    state().setNextReadPosition (0);
    juce::AudioBuffer<float> block (2, hostBlock);
    int lostBlocks = 0;
    // Plays only whole host blocks. A remainder at the end of the render is left out.
    for (int start = 0; start + hostBlock <= length; start += hostBlock)
    {
        state().getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, hostBlock));
        for (int c = 0; c < 2; ++c)
            if (! std::equal (block.getReadPointer (c), block.getReadPointer (c) + hostBlock, expected.getReadPointer (c, start)))
            {
                // The break keeps a block that differs on both channels from counting twice.
                ++lostBlocks;
                break;
            }
    }
    // The flag has to fall before the join, or the thread would read for ever.
    playing = false;
    rebuild.join();
    EXPECT_EQ (lostBlocks, 0) << "of " << length / hostBlock << " blocks, while the render was read " << reads.load() << " times";
}

TEST_F (ARAAudioFile, TheFrozenRenderIsTheExportOfTheSameAudioAndLeavesTheHistogramsAlone)
{
    // Two seconds of programme: the frozen render of a target against the levelled file that an
    // ordinary processor exports from the same audio.
    const int length = 96000;
    const auto programme = makeProgramme (2, length);
    BufferReader reader (programme, rate);
    ASSERT_TRUE (load (reader, { 0, length }, false));
    // Taken between the analysis and the render, so any difference afterwards comes from the
    // render.
    const auto analysed = histogramCounts (engine());
    ASSERT_TRUE (file().renderARA (state()));
    EXPECT_EQ (differingHistograms (histogramCounts (engine()), analysed), "");

    const auto folder = home.getHome().getChildFile ("audio");
    ASSERT_TRUE (folder.createDirectory());
    const auto input = folder.getChildFile ("programme.wav"), output = folder.getChildFile ("levelled.wav");
    {
        // The scope closes the writer before the processor loads the file. 32-bit WAV keeps the
        // floats exactly, so both paths start from the same samples.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (input.createOutputStream().release(), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (programme, 0, length));
    }
    // Set up with the fixture's rate and block size, so the two paths differ only in how the audio
    // gets in and out.
    LoudnessAudioProcessor plain;
    plain.setRateAndBufferSizeDetails (rate, hostBlock);
    plain.prepareToPlay (rate, hostBlock);
    PluginProgressSink quiet { [] { return false; }, [] (double) {}, [] (const juce::String&) {} };
    plain.getAudioFileObject().setProgressSink (&quiet);
    ASSERT_TRUE (plain.loadAudioFiles ({ input.getFullPathName() }));
    ASSERT_TRUE (plain.getAudioFileObject().exportFile (plain.getPlaybackState(), output.getFullPathName(), false));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> exported (formats.createReaderFor (output));
    ASSERT_NE (exported, nullptr);
    ASSERT_EQ (exported->lengthInSamples, length);
    juce::AudioBuffer<float> expected (2, length);
    ASSERT_TRUE (exported->read (&expected, 0, length, 0, true, true));

    juce::AudioBuffer<float> frozen (2, length);
    ASSERT_TRUE (file().readARARender (frozen.getArrayOfWritePointers(), 2, 0, 0, length));
    // Counts samples that are not exactly equal, with no tolerance, and so reports how far two
    // results are apart and not just the first mismatch.
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            differing += frozen.getSample (c, i) != expected.getSample (c, i);
    EXPECT_EQ (differing, 0);
}

TEST_F (ARAAudioFile, OnlyTheInputAudioCountsAndClearingKeepsTheRender)
{
    const int length = 5000;
    BufferReader reader (makeProgramme (2, length), rate);
    ASSERT_TRUE (load (reader, { 0, length }, false));
    // Two channels of 4-byte floats over the padded buffer. The render is not part of this size.
    EXPECT_EQ (file().getMemorySize(), (int64_t) 2 * file().samples.getNumSamples() * 4);
    // Despite its name the call drops the input samples and keeps the render. Without a render it
    // does nothing, as the input would then be the only audio.
    file().clearARARender();
    EXPECT_GT (file().getMemorySize(), 0) << "nothing to clear without a render";

    ASSERT_TRUE (file().renderARA (state()));
    file().clearARARender();
    EXPECT_EQ (file().getMemorySize(), 0);
    EXPECT_EQ (file().getRenderedLength(), length);

    // Another file takes the frozen render as its only audio.
    LoudnessARATarget other;
    other.getAudioFile().setProgressSink (&sink);
    auto& otherState = other.getPlaybackState (&processor, nullptr);
    // The input of the first file is already gone, so the copy has to manage with the render
    // alone.
    ASSERT_TRUE (other.getAudioFile().copyARARenderFrom (otherState, file()));
    EXPECT_EQ (other.getAudioFile().getState(), AUDIO_FILE_STATE_READY);
    EXPECT_EQ (other.getAudioFile().getRenderedLength(), length);
    EXPECT_EQ (other.getAudioFile().getMemorySize(), 0);

    // Closing drops the render too, unlike clearARARender(), and a later copy from this file is
    // refused.
    file().closeARAAudio();
    EXPECT_EQ (file().getState(), AUDIO_FILE_STATE_EMPTY);
    EXPECT_FALSE (file().hasRenderedBuffer());
    EXPECT_FALSE (other.getAudioFile().copyARARenderFrom (otherState, file())) << "nothing left to copy";
}

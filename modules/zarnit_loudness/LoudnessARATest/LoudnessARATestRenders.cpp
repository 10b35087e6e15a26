/*
 * Renders ARA targets, clips and files into buffers and measures how far two renders differ. The
 * render functions that play through time share renderInBlocks, which moves a playing position
 * forward block by block and gathers the output, while the callback decides what is rendered.
 * copyCommittedARARender instead reads a frozen result straight from its target. The comparison
 * helpers take such buffers, reduce them to a peak and an RMS difference, and report through test
 * expectations.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <cmath>
#include <limits>
#include <sstream>

// The callback is handed a full block each time, even at the end, and only the samples that fit
// are kept. For 2500 samples in blocks of 1024 it runs at offsets 0, 1024 and 2048, and the last
// call contributes 452 samples. startSample shifts only the position the callback sees; the output
// still begins at index 0. blockSize must be above zero or the loop would not advance.
juce::AudioBuffer<float> LoudnessARATest::renderInBlocks (int channels, int totalSamples, int blockSize,
                                                          const BlockRenderFunction& renderFunction, int64_t startSample)
{
    juce::AudioBuffer<float> out (channels, totalSamples);
    out.clear();
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);

    for (int offset = 0; offset < totalSamples; offset += blockSize)
    {
        // One block buffer is reused, so it has to be silent again before the callback, which may
        // add to it or leave it untouched. Otherwise the previous block's samples would show up in
        // the result.
        if (! block.hasBeenCleared())
            block.clear();
        position.setTimeInSamples (startSample + offset);
        renderFunction (block, position);

        const int count = juce::jmin (totalSamples - offset, blockSize);
        for (int channel = 0; channel < channels; ++channel)
        {
            // A block still flagged as cleared was never written, so copying it can be skipped. If
            // no block was written, the result keeps its own cleared flag, and a caller can
            // recognise silence without scanning samples.
            if (! block.hasBeenCleared())
                out.copyFrom (channel, offset, block, channel, 0, count);
            else if (! out.hasBeenCleared())
                out.clear (channel, offset, count);
        }
    }
    return out;
}

juce::AudioBuffer<float> LoudnessARATest::renderARAClipTarget (ARAClipDocument& clip, LoudnessARATarget* target)
{
    return renderInBlocks (clip.channelCount, clip.renderSampleCount, clip.blockSize,
                           [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                           { clip.processTargetBlock (target, clip.processor, block, position); });
}

juce::AudioBuffer<float> LoudnessARATest::renderARAClipOffline (ARAClipRenderer& renderer)
{
    auto& clip = renderer.clip;
    // Passing false here renders the blocks as offline ones, whereas renderARAClipsSideBySide
    // passes true for the same argument.
    return renderInBlocks (clip.channelCount, clip.renderSampleCount, clip.blockSize,
                           [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                           { renderer.renderer.processBlock (block, false, position); });
}

juce::AudioBuffer<float> LoudnessARATest::renderARAAudioFileDirect (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& playbackState,
                                                                    int channels)
{
    constexpr int blockSize = 1024;
    // Playback is started on the message thread, and the wait ensures that it has begun before the
    // first block is rendered on the calling thread.
    runOnMessageThreadAndWait ([&] { file.startPlayback (playbackState, 0); });
    // Rounds the file length up to whole blocks, so the tail of the file is included: 2500 samples
    // become 3072. The extra samples come from the renderer, not from padding added here.
    const int total = (file.lengthInSamples + blockSize - 1) / blockSize * blockSize;
    return renderInBlocks (channels, total, blockSize, [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo&)
                           { file.renderARABlock (playbackState, block); });
}

// Mixes the source's clips into one block. Each clip renders into a scratch buffer of its own, so
// the result is the sum even if a render overwrites its buffer. Earlier content of the buffer is
// discarded.
void LoudnessARATest::renderARAAudioSourceBlock (LoudnessARAAudioSource* source, LoudnessAudioProcessor* processor,
                                                 juce::AudioBuffer<float>& buffer, const juce::AudioPlayHead::PositionInfo& position)
{
    if (! buffer.hasBeenCleared())
        buffer.clear();
    juce::AudioBuffer<float> scratch (buffer.getNumChannels(), buffer.getNumSamples());
    for (auto* modification : source->getAudioModifications())
        for (auto* region : modification->getPlaybackRegions())
            if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
            {
                scratch.clear();
                source->renderBlock (processor, scratch, position, *clip);
                // A clip that wrote nothing leaves the cleared flag set, so there is nothing to
                // add.
                if (scratch.hasBeenCleared())
                    continue;
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.addFrom (channel, 0, scratch, channel, 0, buffer.getNumSamples());
            }
}

juce::AudioBuffer<float> LoudnessARATest::copyCommittedARARender (LoudnessARATarget* target, int channelCount,
                                                                  int64_t sourceStart, int sampleCount)
{
    // A clip that shares its modification's commit holds no frozen render of its own.
    if (auto* region = dynamic_cast<LoudnessARAPlaybackRegion*> (target); region != nullptr
        && region->getAudioFile().getRenderedLength() <= 0)
        if (auto* modification = region->getLoudnessAudioModification())
            target = modification;

    // Clearing first keeps the returned samples defined wherever the read fails or writes nothing.
    juce::AudioBuffer<float> render (channelCount, sampleCount);
    render.clear();
    LOUDNESS_ARA_TEST_EXPECT (target->readCommittedRender (render.getArrayOfWritePointers(), channelCount, sourceStart, sampleCount),
                              "target->readCommittedRender(render.getArrayOfWritePointers(), channelCount, sourceStart, sampleCount)");
    return render;
}

// The channel count comes from b, so a needs at least as many channels, and aStart + numSamples
// must lie within it. The RMS covers all compared channels together: with two channels of four
// samples and a single difference of 0.02, the peak is 0.02 and the RMS is sqrt(0.0004 / 8), about
// 0.0071.
LoudnessARATest::RenderDelta LoudnessARATest::getRenderDelta (const juce::AudioBuffer<float>& a, int aStart,
                                                              const juce::AudioBuffer<float>& b, int numSamples)
{
    RenderDelta delta;
    double sum = 0.0;
    const int channels = b.getNumChannels();
    for (int channel = 0; channel < channels; ++channel)
    {
        const float* left = a.getReadPointer (channel, aStart);
        const float* right = b.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            const float difference = std::abs (left[i] - right[i]);
            delta.peak = std::max (delta.peak, difference);
            sum += (double) difference * (double) difference;
        }
    }
    const double count = (double) channels * (double) numSamples;
    // With nothing to compare, the RMS is 0 instead of a division by zero.
    delta.rms = count > 0.0 ? std::sqrt (sum / count) : 0.0;
    return delta;
}

void LoudnessARATest::expectRenderMatches (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                                           int numSamples, const std::string& label)
{
    constexpr float peakLimit = 0.01f;
    constexpr float rmsLimit = 0.0025f;
    const auto delta = getRenderDelta (a, aStart, b, numSamples);
    std::ostringstream text;
    text << label << ": peakDelta=" << delta.peak << "/" << peakLimit << ", rmsDelta=" << delta.rms << "/" << rmsLimit;
    // The two limits catch different errors. A single click of 0.02 fails on the peak although it
    // hardly moves the RMS of a long render, while a steady difference of 0.005 passes the peak
    // limit and fails on the RMS. A NaN sample does not raise the peak, but it makes the RMS NaN,
    // and that comparison is false.
    LOUDNESS_ARA_TEST_EXPECT (delta.peak <= peakLimit && delta.rms <= (double) rmsLimit, text.str());
}

void LoudnessARATest::expectRenderDiffers (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                                           int numSamples, const std::string& label, float minimumRms)
{
    const auto delta = getRenderDelta (a, aStart, b, numSamples);
    std::ostringstream text;
    text << label << ": rmsDelta=" << delta.rms << " (minimum " << minimumRms << ")";
    LOUDNESS_ARA_TEST_EXPECT (delta.rms >= (double) minimumRms, text.str());
}

// Looks for a delay of one 1024-sample block in either direction. A shift of 1024 compares a[i]
// with b[i + 1024], so it wins when b runs one block late. Samples shifted in from outside count
// as silence. b needs at least the channels and length of a.
LoudnessARATest::RenderOffset LoudnessARATest::findBestRenderOffset (const juce::AudioBuffer<float>& a,
                                                                     const juce::AudioBuffer<float>& b)
{
    RenderOffset best { 0, std::numeric_limits<float>::max() };
    const int length = a.getNumSamples();
    for (const int shift : { -1024, 0, 1024 })
    {
        float peak = 0.0f;
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < length; ++i)
            {
                const int j = i + shift;
                const float shifted = j >= 0 && j < length ? b.getSample (channel, j) : 0.0f;
                peak = std::max (peak, std::abs (a.getSample (channel, i) - shifted));
            }
        // The strict comparison leaves a tie with the shift tried first, in the order -1024, 0,
        // 1024.
        if (peak < best.peak)
            best = { shift, peak };
    }
    return best;
}

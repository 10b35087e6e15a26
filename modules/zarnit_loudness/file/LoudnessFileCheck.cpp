/*
 * Measures one file in a single streamed pass and publishes numbers only when the whole pass has
 * succeeded. measure moves a CheckedInputStream into the input gate and keeps a raw pointer to it,
 * so that after each decoded block it can ask whether the decoder ran short of bytes. Each block
 * feeds the RMS and peak sums and the loudness meter alike. The result's values stay not-a-number
 * until the last cancel and file-change checks have passed, so an early return carries no figures.
 * describe turns the outcome into text.
 */
#include "zarnit_loudness/file/LoudnessFileCheck.h"

#include "zarnit_common/audiofile/PluginAudioInputGate.h"
#include "zarnit_loudness/file/PluginAudioFileData.h"
#include "zarnit_loudness/metering/LoudnessMeter.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr int blockFrames = 4096;
    constexpr int truePeakFlushFrames = 64;

    juce::String formatValue (double value, const char* unit)
    {
        // Infinities print as "-" just like not-a-number, so the minus infinity stored for a
        // silent file does not show as a figure.
        return std::isfinite (value) ? juce::String (value, 1) + " " + unit : juce::String ("-");
    }

    int64_t modificationTimeMs (const juce::File& file)
    {
        return file.getLastModificationTime().toMilliseconds();
    }
}

LoudnessFileCheck::Measurement::Measurement()
{
    values.fill (std::numeric_limits<double>::quiet_NaN());
}

// isWav follows the file name's extension, ignoring case, and not the content.
LoudnessFileCheck::CheckedInputStream::CheckedInputStream (const juce::File& file)
    : juce::FileInputStream (file), isWav (file.getFileExtension().equalsIgnoreCase (".wav"))
{
}

int LoudnessFileCheck::CheckedInputStream::read (void* destination, int bytes)
{
    const int delivered = juce::FileInputStream::read (destination, bytes);
    // The byte count goes back to the decoder unchanged, so the flag is the lasting trace of a
    // short read. A compressed stream may well get less than it asked for near its end, hence the
    // stricter rule for WAV alone.
    if (armed && bytes > 0 && (delivered <= 0 || (isWav && delivered < bytes)))
        failed = true;
    return delivered;
}

bool LoudnessFileCheck::CheckedInputStream::isExhausted()
{
    // Once armed this is no harmless query: a call with the position at the end, say 1000 of 1000
    // bytes, marks the stream as failed.
    const bool exhausted = getPosition() >= getTotalLength();
    if (armed && exhausted)
        failed = true;
    return exhausted;
}

LoudnessFileCheck::Measurement LoudnessFileCheck::measure (const juce::File& file,
                                                         const std::function<bool (double)>& progress)
{
    Measurement result;
    result.file = file.getFullPathName();
    result.measuredAtMs = juce::Time::currentTimeMillis();

    // Returns a copy of result as filled so far: a failure after the header was read still carries
    // length, rate and channel count. It need not reset the values, because none is written before
    // the last call to fail.
    const auto fail = [&result] (const juce::String& error) {
        result.status = failed;
        result.error = error;
        return result;
    };
    const auto ask = [&progress] (double fraction) { return progress == nullptr || progress (fraction); };
    const auto cancel = [&result] {
        result.status = cancelled;
        result.error = "Cancelled";
        result.values.fill (std::numeric_limits<double>::quiet_NaN());
        return result;
    };

    if (! ask (0.0))
        return cancel();
    if (! file.hasFileExtension ("wav;flac"))
        return fail ("Supported files: WAV and FLAC.");

    // The type before the stream opens it: opening a FIFO would wait for a writer.
    if (PluginAudioInputGate::checkRegularFile (file).failed())
        return fail ("Could not read the audio file.");
    auto stream = std::make_unique<CheckedInputStream> (file);
    // Stays usable only while the stream's new owner lives, so it is not touched after open has
    // returned no reader.
    auto* checked = stream.get();
    // Taken before the gate parses the header, so that a change at any point of the decoding shows
    // in the comparison after the loop.
    const int64_t sizeBefore = file.getSize();
    const int64_t modifiedBefore = modificationTimeMs (file);
    if (checked->failedToOpen())
        return fail ("Could not read the audio file.");

    // The gate's strict readers (the rate rules of this check follow below).
    PluginAudioInputGate::Limits limits;
    limits.maxChannels = PluginAudioFileData::maxChannels;
    limits.minSampleRate = 0.0;
    limits.maxSampleRate = std::numeric_limits<double>::max();
    limits.maxFrames = std::numeric_limits<int64_t>::max();
    auto opened = PluginAudioInputGate::open (file, std::move (stream), limits);
    if (opened.reader == nullptr)
    {
        using Problem = PluginAudioInputGate::Problem;
        // Comes before the tests of the problem kind, so that a file declaring no channels gets
        // this message whatever kind the gate reports.
        if (opened.declaredChannels == 0)
            return fail ("The file has no audio channels.");
        if (opened.problem == Problem::truncated)
            return fail ("Audio decoding failed; partial measurements were discarded.");
        if (opened.problem == Problem::format)
            return fail (opened.error + ".");
        return fail ("Could not read the audio file.");
    }
    std::unique_ptr<juce::AudioFormatReader> reader = std::move (opened.reader);

    // Armed only after the header has been parsed, since probing a header may run into the end of
    // the file without any sample being lost.
    checked->armed = true;
    result.lengthInSamples = reader->lengthInSamples;
    result.sampleRate = reader->sampleRate;
    result.numChannels = (int32_t) reader->numChannels;
    if (result.numChannels <= 0)
        return fail ("The file has no audio channels.");
    const double rate = result.sampleRate;
    // The floor test refuses fractional rates such as 44100.5, and also a not-a-number rate, which
    // passes both range comparisons.
    if (result.lengthInSamples <= 0 || rate < 8000.0 || rate > 384000.0 || rate != std::floor (rate))
        return fail ("Empty audio or unsupported sample rate (8-384 kHz).");
    const auto layout = reader->getChannelLayout();
    result.layoutDescription = layout.getDescription();

    LoudnessMeter meter;
    meter.lraEnabled = true;
    meter.prepare (result.numChannels, rate, LOUDNESS_TYPE_INTEGRATED_LINKED, blockFrames, false, layout);
    meter.flags |= 1u << (unsigned) LOUDNESS_TYPE_TRUE_PEAK_LINKED;
    meter.lraDirty = true;

    juce::AudioBuffer<float> block (result.numChannels, blockFrames);
    double sumOfSquares = 0.0, largest = 0.0;
    for (int64_t position = 0; position < result.lengthInSamples;)
    {
        if (! ask ((double) position / (double) result.lengthInSamples))
            return cancel();
        // A file of 10000 frames is read as 4096, 4096 and 1808, with progress 0, 0.4096 and
        // 0.8192 before them and 1 after the loop.
        const int n = (int) std::min<int64_t> (blockFrames, result.lengthInSamples - position);
        // The flag is looked at after the read, because a read can report success although its
        // bytes ran short.
        if (! reader->read (block.getArrayOfWritePointers(), result.numChannels, position, n) || checked->failed)
            return fail ("Audio decoding failed; partial measurements were discarded.");
        for (int c = 0; c < result.numChannels; ++c)
        {
            const float* samples = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const double x = samples[i];
                // A not-a-number would spoil the sum for good, yet std::max would pass over it and
                // leave a plausible peak.
                if (! std::isfinite (x))
                    return fail ("Audio contains a non-finite sample.");
                sumOfSquares += x * x;
                largest = std::max (largest, std::abs (x));
            }
            meter.processChannelBlock (c, samples, n);
        }
        position += n;
    }

    if (! ask (1.0))
        return cancel();
    if (file.getSize() != sizeBefore || modificationTimeMs (file) != modifiedBefore)
        return fail ("The file changed while it was being measured. Recheck the finished file.");

    const double minusInfinity = -std::numeric_limits<double>::infinity();
    // The mean runs over all channels and frames together: samples of constant magnitude 0.5 give
    // a mean square of 0.25, or -6.02 dB.
    result.values[Rms] = sumOfSquares > 0.0
                             ? 10.0 * std::log10 (sumOfSquares / ((double) result.numChannels * (double) result.lengthInSamples))
                             : minusInfinity;
    result.values[SamplePeak] = largest > 0.0 ? 20.0 * std::log10 (largest) : minusInfinity;
    const double integrated = meter.linked.current[LOUDNESS_ALGORITHM_INTEGRATED];
    if (std::isfinite (integrated))
        result.values[Integrated] = integrated;
    meter.computeLRA();
    const double range = meter.getLRA();
    // At 48 kHz the range needs at least 144000 frames; a shorter file keeps not-a-number here and
    // still counts as measured.
    if (std::isfinite (integrated) && (double) result.lengthInSamples >= 3.0 * rate && std::isfinite (range))
        result.values[LoudnessRange] = range;
    // Pushes the last samples through the true-peak filter. It comes after integrated loudness and
    // range were taken, so the extra frames cannot alter them.
    for (int c = 0; c < result.numChannels; ++c)
        meter.processChannelBlock (c, nullptr, truePeakFlushFrames);
    // The true peak is never given below the sample peak. SamplePeak must already be set: as first
    // argument, a not-a-number would win.
    result.values[TruePeak] = std::max (result.values[SamplePeak], (double) meter.linked.max[LOUDNESS_ALGORITHM_TRUE_PEAK]);
    result.status = measured;
    return result;
}

juce::String LoudnessFileCheck::describe (const Measurement& m)
{
    if (m.status != measured)
        return m.file + ": " + m.error;
    return m.file + ": integrated " + formatValue (m.values[Integrated], "LUFS") + ", range "
           + formatValue (m.values[LoudnessRange], "LU") + ", true peak " + formatValue (m.values[TruePeak], "dBTP");
}

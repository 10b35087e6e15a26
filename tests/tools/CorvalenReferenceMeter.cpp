// The reference meter the plug-in's throughput is compared with, and the audio of that comparison.
//
//   corvalen_reference_meter --make-noise out.wav [--rate 48000] [--seconds 120] [--seed 1770]
//   corvalen_reference_meter --input in.wav [--block 512] [--read meter|every]
//
// --make-noise writes stereo pink noise (independent channels, about -20 dBFS RMS) as a 32-bit
// float WAV. --input measures a file with libebur128 (momentary, short-term, integrated, range and
// true peak) in chunks of the block length, as a meter does: "meter" reads the momentary loudness
// after every chunk, "every" also the short-term loudness and the true peak of channel 0 after
// every chunk. Integrated loudness, range and true peak are read once at the end. It prints one
// JSON object with the frames measured, the seconds the measurement took (the file is read into
// memory first; only libebur128's calls are timed, on the wall clock and the thread's processor
// clock) and the readings.

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>

#include <time.h>

namespace
{
juce::String getOption (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const auto index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

juce::File getFileOption (const juce::StringArray& args, const juce::String& name)
{
    const auto path = getOption (args, name);
    return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The processor time this thread has used (it stands still while the thread waits for a core).
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

int fail (const juce::String& message)
{
    juce::DynamicObject::Ptr report (new juce::DynamicObject());
    report->setProperty ("error", message);
    std::cout << juce::JSON::toString (juce::var (report.get()), true) << std::endl;
    return 1;
}

// White noise through a pinking filter (about -3 dB per octave), one generator per channel.
juce::AudioBuffer<float> makePinkNoise (int channels, int frames, uint32_t seed)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        std::mt19937 random (seed + (uint32_t) c);
        std::uniform_real_distribution<double> white (-1.0, 1.0);
        double b[7] {};
        float* out = buffer.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
        {
            const double w = white (random);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            b[6] = w * 0.115926;
            out[i] = (float) (0.02 * pink);
        }
    }
    return buffer;
}

int makeNoise (const juce::StringArray& args)
{
    const auto output = getFileOption (args, "--make-noise");
    const double rate = getOption (args, "--rate", "48000").getDoubleValue();
    const double seconds = getOption (args, "--seconds", "120").getDoubleValue();
    const auto seed = (uint32_t) getOption (args, "--seed", "1770").getLargeIntValue();
    if (rate < 8000.0 || seconds <= 0.0)
        return fail ("the rate must be at least 8000 Hz and the length positive");

    const auto noise = makePinkNoise (2, (int) (rate * seconds), seed);
    output.deleteFile();
    auto stream = output.createOutputStream();
    if (stream == nullptr)
        return fail ("cannot write " + output.getFullPathName());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return fail ("cannot create a WAV writer");
    stream.release();
    if (! writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()))
        return fail ("cannot write " + output.getFullPathName());

    juce::DynamicObject::Ptr report (new juce::DynamicObject());
    report->setProperty ("frames", noise.getNumSamples());
    report->setProperty ("rate", rate);
    std::cout << juce::JSON::toString (juce::var (report.get()), true) << std::endl;
    return 0;
}

int measure (const juce::StringArray& args)
{
    const auto input = getFileOption (args, "--input");
    const int block = juce::jmax (1, getOption (args, "--block", "512").getIntValue());
    const auto read = getOption (args, "--read", "meter");
    if (read != "meter" && read != "every")
        return fail ("--read takes meter or every");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return fail ("cannot read input file " + input.getFullPathName());
    const auto channels = (int) reader->numChannels;
    const auto frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> planar (channels, frames);
    reader->read (&planar, 0, frames, 0, true, true);
    std::vector<float> interleaved ((size_t) channels * (size_t) frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = planar.getSample (c, i);

    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init ((unsigned) channels, (unsigned long) reader->sampleRate, mode), [] (ebur128_state* s) { ebur128_destroy (&s); });
    if (meter == nullptr)
        return fail ("libebur128 refused the file's format");

    const bool every = read == "every";
    double momentary = 0.0, shortTerm = 0.0, peak = 0.0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    for (int position = 0; position < frames; position += block)
    {
        const int length = std::min (block, frames - position);
        ebur128_add_frames_float (meter.get(), interleaved.data() + (size_t) position * (size_t) channels, (size_t) length);
        ebur128_loudness_momentary (meter.get(), &momentary);
        if (every)
        {
            ebur128_loudness_shortterm (meter.get(), &shortTerm);
            ebur128_true_peak (meter.get(), 0, &peak);
        }
    }
    double integrated = 0.0, range = 0.0, truePeak = 0.0;
    ebur128_loudness_global (meter.get(), &integrated);
    ebur128_loudness_range (meter.get(), &range);
    for (int c = 0; c < channels; ++c)
    {
        ebur128_true_peak (meter.get(), (unsigned) c, &peak);
        truePeak = std::max (truePeak, peak);
    }
    const double cpuSeconds = threadCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    juce::DynamicObject::Ptr report (new juce::DynamicObject());
    report->setProperty ("frames", frames);
    report->setProperty ("rate", reader->sampleRate);
    report->setProperty ("seconds", seconds);
    report->setProperty ("cpuSeconds", cpuSeconds);
    report->setProperty ("momentary", momentary);
    report->setProperty ("integrated", integrated);
    report->setProperty ("range", range);
    report->setProperty ("truePeakDb", truePeak > 0.0 ? 20.0 * std::log10 (truePeak) : -1000.0);
    std::cout << juce::JSON::toString (juce::var (report.get()), true) << std::endl;
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.contains ("--make-noise"))
        return makeNoise (args);
    if (args.contains ("--input"))
        return measure (args);
    std::cerr << "usage: corvalen_reference_meter --make-noise out.wav [--rate R] [--seconds S] [--seed N]\n"
                 "       corvalen_reference_meter --input in.wav [--block 512] [--read meter|every]"
              << std::endl;
    return 2;
}

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <mutex>
#include <vector>

struct soxr;

// Plays another positionable source at a different sample rate: one libsoxr converter per
// channel, double precision, very-high quality, linear phase. The converters' delay is not
// seen from outside: output sample n stands for source time n / playback rate. Positions and
// lengths seen from outside are output (playback-rate) samples; the wrapped source works in its
// own. With equal rates the source's blocks pass through untouched.
//
// A seek never clears a converter (libsoxr rebuilds it then, on the heap): it runs on through
// enough silence to forget the old signal, up to a point where its output clock stands on a
// whole output sample, and what it gives for the silence is dropped. The converters are run
// once through more than any block needs when prepared, so that their buffers never grow later.
//
// Every operation takes the object's mutex, and the wrapped source is called with it held, so
// the audio thread's blocks and another thread's seeks exclude each other.
class ResampledPositionableAudioSource : public juce::PositionableAudioSource
{
public:
    // The source is not owned and must outlive this object.
    ResampledPositionableAudioSource (juce::PositionableAudioSource& source, double sourceRate, int numChannels);
    ~ResampledPositionableAudioSource() override;

    // Allocates the converters and buffers for blocks of up to blockSize output samples.
    void prepareToPlay (int blockSize, double playbackRate) override;
    void releaseResources() override;
    // Blocks, seeks and the looping switch are allocation-free once prepared.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition (juce::int64 outputPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    // Seeks by a position in source samples.
    void setSourcePosition (juce::int64 sourcePosition);

    int getMaxInputLength() const;
    bool isResampling() const;

    // llround(value x to / from), or the value itself when a rate is not positive or both are
    // equal.
    static juce::int64 convertPosition (juce::int64 value, double fromRate, double toRate);

private:
    struct Channel
    {
        soxr* converter = nullptr;
        std::vector<double> input;
        std::vector<double> output;
    };

    bool resamplingLocked() const;
    void resetLocked();
    void dropConverters();
    // Runs the converters through silence past everything they were fed and sets the output
    // they give for it aside, so that their next output is the first of a new signal.
    void restartConverters();
    // Feeds count samples of every channel's input to its converter; the first channel's output
    // count.
    size_t convert (int count);
    int drain (const juce::AudioSourceChannelInfo& info, int offset, int wanted);
    int refill (int wanted);

    const double sourceRate;
    const int numChannels;
    mutable std::mutex lock;
    juce::PositionableAudioSource& source;
    std::vector<Channel> channels;
    juce::AudioBuffer<float> inputBuffer;
    double playbackRate = 0.0;
    int maxInputLength = 0;
    int outputRead = 0;      // first undelivered value in every channel's output
    int outputAvailable = 0; // values the converters produced in their last run
    int64_t inputConsumed = 0;  // source samples fed since the last reset
    int64_t outputProduced = 0; // output samples delivered since the last reset
    // The converters' own clock since they were made: samples fed, samples given back, and the
    // samples still to set aside before the next delivered one.
    int64_t converterInput = 0;
    int64_t converterOutput = 0;
    int64_t outputToDrop = 0;
    // Source samples after which the output clock is on a whole sample again, and the output
    // samples of that stretch (0 when the rates have no such short period); the silence that
    // makes a converter forget its old signal.
    int64_t clockPeriod = 0;
    int64_t clockPeriodOutput = 0;
    int flushLength = 0;
    int64_t outputPosition = 0;
    bool looping = false;
    bool prepared = false;
};

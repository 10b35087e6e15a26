#pragma once

#include <cstddef>
#include <memory>

/** Result codes of every R128State operation. */
enum R128Result : int
{
    R128_SUCCESS = 0,
    R128_ERROR_NOMEM = 1,                 // an allocation failed
    R128_ERROR_INVALID_MODE = 2,          // mode missing, or window longer than what is kept
    R128_ERROR_INVALID_CHANNEL_INDEX = 3
};

/** Mode masks; a mode is on when all bits of its mask are set in R128State::mode. */
enum R128Mode : int
{
    R128_MODE_M = 0x01,           // momentary windows (400 ms of audio kept)
    R128_MODE_S = 0x03,           // short-term windows (3 s of audio kept)
    R128_MODE_I = 0x05,           // 400 ms gating blocks are collected
    R128_MODE_LRA = 0x0B,         // 3 s short-term blocks are collected every 100 ms
    R128_MODE_SAMPLE_PEAK = 0x11, // sample peak per call
    R128_MODE_TRUE_PEAK = 0x31,   // true peak per call (implies sample peak)
    R128_MODE_HISTOGRAM = 0x40    // blocks are counted in 0.1 LU histograms instead of lists
};

/** What a state is fed, fixed when it is created. */
enum class R128Feed : int
{
    any,          // weighted or not (bypassWeighting) and any scale per call
    // Plain samples only: always unweighted and at scale 1. The state keeps the samples instead
    // of their energies (half the memory of its stored audio) and reads the same energies from
    // them, so every reading is the one a state of feed `any` gives the same calls.
    plainSamples
};

/** Channel types of the channel map (loudspeaker positions); the weight of each type in every
    energy sum is 1.0 except 1.41 for the side and rear positions and 2.0 for dual mono. */
struct R128ChannelType
{
    enum Code : int
    {
        unused = 0, // not measured (for example LFE)
        Mp030 = 1,  // left
        Mm030,      // right
        Mp000,      // centre
        Mp110,      // left surround
        Mm110,      // right surround
        EBUR128_DUAL_MONO, // a mono channel counted twice
        MpSC, MmSC,
        Mp060, Mm060,
        Mp090, Mm090,
        Mp135, Mm135,
        Mp180,
        Up000,
        Up030, Um030,
        Up045, Um045,
        Up090, Um090,
        Up110, Um110,
        Up135, Um135,
        Up180,
        Tp000,
        Bp000,
        Bp045, Bm045
    };
};

/** Loudness measurement state after BS.1770 / EBU R 128: momentary and short-term windows (any
    length up to the kept audio, in frames), gated loudness, loudness range with a short-term block
    every 100 ms, and the sample and true peaks of the latest call. The weighting is chosen per
    state at run time (or bypassed), every call carries a divisor for its samples, and optional
    running window sums read any window in constant time and can restart from one block.

    A C-style object: create() returns null on failure, operations return an R128Result and write
    their result through an out-parameter (left unchanged on error), destroy() frees it. No lock:
    one thread at a time. Everything is allocated in create(); addFramesFloat() allocates only in
    list mode (without R128_MODE_HISTOGRAM), and a window query whose length differs from the
    momentary or short-term sum's resizes that sum. */
class R128State
{
public:
    /** Mode word in force; callers may switch bits between calls, reset() restores the creation mode. */
    int mode = 0;
    unsigned channels = 0;     // 1 to 64
    unsigned sampleRate = 0;   // Hz, 16 to 2,822,400
    /** Weighting applied before squaring: 0 K, 1 ECMA-418, 2 ITU-R 468, 3 A, 4 C. Values outside
        0..4 fall back to K-weighting. */
    int weighting = 0;
    int tag = 0;               // the caller's value given to create(); no measurement reads it
    int bypassWeighting = 0;   // nonzero: the scaled input is measured unweighted; always 1 for plain samples

    /** Returns null when channels is 0 or above 64, sampleRate is outside 16..2,822,400, the mode
        lacks bit 0x01, or an allocation fails. blockLength != 0 creates the running window sums;
        it is the number of newest samples they keep when restarted. A state for plain samples
        starts (and resets) with bypassWeighting 1. Allocates. */
    static R128State* create (unsigned channels, unsigned sampleRate, int mode, int blockLength, int tag,
                              R128Feed feed = R128Feed::any);

    /** Frees the state and sets *state to null; null pointers are accepted. */
    static void destroy (R128State** state);

    /** Returns the state to its condition right after create(). */
    void reset();

    /** Sets the type of one channel. Returns R128_ERROR_INVALID_CHANNEL_INDEX for an index
        >= channels and for dual mono on anything but channel 0 of a one-channel state (the latter
        also writes a message to the standard error stream). */
    int setChannel (unsigned index, int type);

    /** Feeds interleaved frames; every sample is divided by `scale` first. Returns
        R128_ERROR_NOMEM when a list entry could not be allocated (that block is lost, the state
        stays usable), R128_ERROR_INVALID_MODE without consuming anything when `scale` is 0 or not
        finite or `frames` is null with a nonzero count, and for a state of plain samples when
        `scale` is not 1 or bypassWeighting is 0. */
    int addFramesFloat (const float* frames, size_t frameCount, double scale);

    /** Integrated loudness in LUFS over all kept gating blocks; -inf when none passes the gates.
        R128_ERROR_INVALID_MODE unless R128_MODE_I is on. */
    int gatedLoudness (double* out);

    /** Loudness in LUFS of the newest `frames` frames (-1: 400 ms) from the momentary window sum,
        resized to `frames` when needed. R128_ERROR_INVALID_MODE when `frames` exceeds the kept
        audio or is not positive. */
    int loudnessWindow (double* out, int frames);

    /** Loudness over `frames` frames (-1: 400 ms) of the momentary window sum as it stands, for
        windows that grow again after restartWindowSums(). */
    int loudnessSinceRestart (int frames, double* out);

    /** As loudnessWindow() on the short-term window sum; -1 means 3 s. */
    int shortTermLoudnessWindow (double* out, int frames);

    /** As loudnessSinceRestart() on the short-term window sum; -1 means 3 s. */
    int shortTermLoudnessSinceRestart (int frames, double* out);

    /** Loudness of the newest `frames` frames summed from the stored audio, never from a window sum. */
    int loudnessLastFrames (int frames, double* out);

    /** Loudness range in LU (0 when no short-term block passes the gates). R128_ERROR_INVALID_MODE
        unless R128_MODE_LRA is on; R128_ERROR_NOMEM when the list copy fails. */
    int loudnessRange (double* out);

    /** Largest linear peak of the latest addFramesFloat() call over all channels (true or sample
        peak, whichever is larger). R128_ERROR_INVALID_MODE unless R128_MODE_TRUE_PEAK is on. */
    int maxTruePeak (double* out);

    /** Whether true-peak channel `channel` holds bit for bit the interpolator history of
        `sourceChannel` of `source`, so that the same samples give both the same true peak. False
        when either state has no interpolator. */
    bool truePeakHistoryMatches (unsigned channel, const R128State& source, unsigned sourceChannel) const noexcept;

    /** Takes over the true peak of `sourceChannel` of `source` for `channel`: its interpolator
        history and its true peak of the latest call. For a caller that fed both states the same
        samples and this one without the true-peak bit 0x20; no effect without interpolators. */
    void adoptTruePeak (unsigned channel, const R128State& source, unsigned sourceChannel) noexcept;

    /** Lets this state take the weighted samples of `peer` (null: none) instead of filtering
        again whenever a call gives it exactly what the peer's latest call filtered (one run of
        at most 256 frames, the same samples, scale and weighting) and its filter memory is what
        the peer's was before: the output is then the peer's bit for bit, and the filter memory
        becomes the peer's after. For a state fed the same samples as another, such as a second
        meter on the same signal. Both states must have the same format; the peer must outlive
        the link (the caller renews it for every block). Real-time safe. */
    void followWeightingOf (R128State* peer) noexcept;

    /** Every window sum keeps only its newest blockLength samples per channel and then grows
        again up to its length. No effect without window sums. */
    void restartWindowSums();

    /** Linear sample and true peaks per channel of the latest addFramesFloat() call. */
    const double* prevSamplePeak() const noexcept;
    const double* prevTruePeak() const noexcept;

    /** One R128ChannelType code per channel. Writable; a caller storing types directly keeps the
        dual-mono rule of setChannel() itself. */
    int* channelMap() noexcept;
    const int* channelMap() const noexcept;

    /** Gating blocks that passed the absolute gate since creation or reset(); lets callers cache
        integrated readings. */
    unsigned gatedBlockCount() const noexcept;

    struct Internal;

private:
    R128State();
    ~R128State();

    std::unique_ptr<Internal> d;
};

/*
 * Measures loudness, RMS, peak and loudness range of audio that arrives one channel at a time.
 * Blocks pass through a detector EQ into a one-channel entry, and are gathered frame by frame for
 * the linked entry, which is measured when the last channel's block comes in. An entry pairs a
 * weighted primary state with an unweighted secondary one and keeps window fills, edge flags and
 * statistics. prepare() has to succeed before blocks give readings, and channels should come in
 * rising order with equal block lengths. The loudness range is worked out lazily, when it is asked
 * for.
 */
#include "zarnit_loudness/metering/LoudnessMeter.h"

#include "zarnit_common/dsp/PluginSampleLoops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <emmintrin.h>

namespace
{
constexpr float noValue = -std::numeric_limits<float>::infinity();
constexpr int weightedMode = R128_MODE_S | R128_MODE_TRUE_PEAK | R128_MODE_HISTOGRAM;
constexpr int unweightedMode = R128_MODE_S | R128_MODE_HISTOGRAM;
// The mode values include the bits of the modes they build on. These masks strip the shared bits,
// so that switching integrated or peak measuring off leaves the momentary bit set.
constexpr int integratedOnlyBit = R128_MODE_I & ~R128_MODE_M;         // 0x04
constexpr int truePeakOnlyBit = R128_MODE_TRUE_PEAK & ~R128_MODE_SAMPLE_PEAK; // 0x20
constexpr int samplePeakOnlyBit = R128_MODE_SAMPLE_PEAK & ~R128_MODE_M;     // 0x10

// Samples in a window of the given length. An absurd rate or window saturates well below the int
// range, which leaves room for the window fill to add a block, and NaN gives an empty window: a
// float-to-int cast out of range is undefined.
constexpr double longestWindow = 1 << 30;

int windowSamples (double seconds, double rate) noexcept
{
    const double samples = seconds * rate;
    // The fraction is cut off: 0.4 s at 48000 Hz gives 19200 samples. NaN and negative products
    // fail the comparison and give 0.
    return samples >= 0.0 ? (int) std::min (samples, longestWindow) : 0;
}

using Channel = juce::AudioChannelSet::ChannelType;

// Loudspeaker position code of each layout channel type. Top front and top rear channels sit at
// an offset from a height base that depends on the layout (see heightBase).
struct ChannelCode
{
    Channel type;
    // An offset, not a full code, when fromHeightBase is set: topRearRight holds 7 and becomes 24
    // with base 17 or 26 with base 19.
    int code;
    bool fromHeightBase;
};

constexpr ChannelCode channelCodes[] {
    { juce::AudioChannelSet::left, 1, false },
    { juce::AudioChannelSet::right, 2, false },
    { juce::AudioChannelSet::centre, 3, false },
    { juce::AudioChannelSet::leftSurround, 4, false },
    { juce::AudioChannelSet::rightSurround, 5, false },
    { juce::AudioChannelSet::leftCentre, 7, false },
    { juce::AudioChannelSet::rightCentre, 8, false },
    { juce::AudioChannelSet::centreSurround, 15, false },
    { juce::AudioChannelSet::leftSurroundSide, 11, false },
    { juce::AudioChannelSet::rightSurroundSide, 12, false },
    { juce::AudioChannelSet::leftSurroundRear, 13, false },
    { juce::AudioChannelSet::rightSurroundRear, 14, false },
    { juce::AudioChannelSet::wideLeft, 9, false },
    { juce::AudioChannelSet::wideRight, 10, false },
    { juce::AudioChannelSet::topMiddle, 28, false },
    { juce::AudioChannelSet::topFrontCentre, 16, false },
    { juce::AudioChannelSet::topRearCentre, 27, false },
    { juce::AudioChannelSet::topSideLeft, 21, false },
    { juce::AudioChannelSet::topSideRight, 22, false },
    { juce::AudioChannelSet::topFrontLeft, 0, true },
    { juce::AudioChannelSet::topFrontRight, 1, true },
    { juce::AudioChannelSet::topRearLeft, 6, true },
    { juce::AudioChannelSet::topRearRight, 7, true },
    { juce::AudioChannelSet::bottomFrontLeft, 30, false },
    { juce::AudioChannelSet::bottomFrontCentre, 29, false },
    { juce::AudioChannelSet::bottomFrontRight, 31, false },
};

constexpr int frontChannelCode = 1;

// Heights at +-30 and +-110 degrees (code 17) for layouts with surrounds but without the full set
// of side and rear channels, else at +-45 and +-135 degrees (code 19).
int heightBase (const juce::AudioChannelSet& set)
{
    // The index is negative for a type the set lacks. A 5.1 set with leftSurround and
    // rightSurround but no side pair gives 17, so a topFrontLeft added to it gets code 17 + 0. A
    // set with all four side and rear channels gives 19.
    const bool surrounds = set.getChannelIndexForType (juce::AudioChannelSet::leftSurround) >= 0
                        && set.getChannelIndexForType (juce::AudioChannelSet::rightSurround) >= 0;
    bool allSidesAndRears = true;
    for (auto type : { juce::AudioChannelSet::leftSurroundSide, juce::AudioChannelSet::rightSurroundSide,
                       juce::AudioChannelSet::leftSurroundRear, juce::AudioChannelSet::rightSurroundRear })
        allSidesAndRears = allSidesAndRears && set.getChannelIndexForType (type) >= 0;
    return surrounds && ! allSidesAndRears ? 17 : 19;
}

Channel layoutTypeOf (const juce::AudioChannelSet& set, int channel)
{
    return channel < set.size() ? set.getTypeOfChannel (channel) : juce::AudioChannelSet::unknown;
}

// Code 0 (not measured) for LFE, ambisonic and unknown types. Discrete channels carry no position
// and are measured as front channels, so that layouts without a channel mask read a value.
int channelCodeFor (const juce::AudioChannelSet& set, Channel type)
{
    if (type >= juce::AudioChannelSet::discreteChannel0)
        return frontChannelCode;
    for (const auto& entry : channelCodes)
        if (entry.type == type)
            return entry.fromHeightBase ? heightBase (set) + entry.code : entry.code;
    return 0;
}

// A state's loudness result, or minus infinity when the query failed or gave no number.
float loudnessOrNone (int result, double value) noexcept
{
    return result != R128_SUCCESS || std::isnan (value) || value == -std::numeric_limits<double>::infinity() ? noValue : (float) value;
}

// Mean square per channel in dB of an unweighted query (without the loudness offset).
float rmsValue (int result, double value, int channelCount) noexcept
{
    // Adding 0.691 undoes the fixed offset of the loudness formula, and the channel term turns the
    // sum over channels into a mean. For two channels, -20.691 becomes -20.0 and then about
    // -23.01.
    const float loudness = loudnessOrNone (result, value);
    if (loudness == noValue)
        return noValue;
    double db = value + 0.691;
    if (channelCount > 1)
        db -= 10.0 * std::log10 ((double) channelCount);
    return (float) db;
}

float peakDb (double linear) noexcept
{
    return linear > 0.0 ? (float) (20.0 * std::log10 (linear)) : noValue;
}

unsigned typeBit (int algorithm, bool isLinked) noexcept { return 1u << makeLoudnessType (algorithm, isLinked); }

// Missing readings leave the statistics untouched. Sum and maximum start at minus infinity, so the
// first finite reading replaces them instead of being added: -20 then -24 gives sum -44, maximum
// -20 and count 2, hence a mean of -22.
void addStatistic (LoudnessMeter::ChannelEntry& e, int a) noexcept
{
    const float v = e.current[(size_t) a];
    if (! std::isfinite (v))
        return;
    e.sum[(size_t) a] = std::isinf (e.sum[(size_t) a]) ? v : e.sum[(size_t) a] + v;
    e.max[(size_t) a] = std::isinf (e.max[(size_t) a]) ? v : std::max (e.max[(size_t) a], v);
    e.count[(size_t) a] += 1.0;
}
} // namespace

void LoudnessMeter::ChannelEntry::clearReadings() noexcept
{
    current.fill (noValue);
    sum.fill (-std::numeric_limits<double>::infinity());
    max.fill (noValue);
    count.fill (0.0);
    blockValue.fill (noValue);
    edgeFlag.fill (false);
    invalidateCache();
}

void LoudnessMeter::ChannelEntry::invalidateCache() noexcept
{
    cachedState = nullptr;
    cachedValue = noValue;
    cachedBlockCount = 0;
    cacheValid = false;
}

LoudnessMeter::LoudnessMeter()
    : adaptiveThreshold (noValue), lraValue (noValue)
{
    linked.fillWindows (0);
}

LoudnessMeter::~LoudnessMeter() { releaseStates(); }

// With statesReady false, processChannelBlock() stops after the EQ, so the meter can be called
// without states until prepare() makes new ones. Settings such as flags and window lengths are
// left alone.
void LoudnessMeter::releaseStates()
{
    channels.clear();
    linked = ChannelEntry {};
    linked.fillWindows (0);
    silence.clear();
    interleaved.clear();
    channelPeakFrames.clear();
    linkedPeakHistoryMatches = false;
    lraValue = noValue;
    lraCount = 0.0f;
    lraDirty = true;
    statesReady = false;
    detectorEq.resetState();
}

// Compares with the members of the last prepare(), so it must run before they are overwritten. The
// loudness type is not compared because it sets flags, not states, and prepare() renews those
// either way.
bool LoudnessMeter::sameFormat (int channelCount, double newSampleRate, int newBlockSize, bool newOptionFlag) const noexcept
{
    // The range mode is fixed when a state is created, so switching the range on needs new states.
    return statesReady && channelCount > 0 && channelCount == (int) channels.size() && newSampleRate == sampleRate
        && newBlockSize == blockSize && (uint8_t) newOptionFlag == optionFlag && lraEnabled == preparedWithRange;
}

bool LoudnessMeter::createStates (ChannelEntry& entry, int channelCount)
{
    // Out-of-range rates are refused by the states; keep the conversion itself defined.
    const auto rate = sampleRate < 4294967296.0 ? (unsigned) sampleRate : 0u;
    const int rangeBits = lraEnabled ? R128_MODE_LRA : 0;
    entry.primary.reset (R128State::create ((unsigned) channelCount, rate, weightedMode | rangeBits, blockSize, optionFlag));
    // The unweighted states see only the meter's own float samples at scale 1: they keep those
    // samples instead of their energies, half the memory for the same readings.
    entry.secondary.reset (R128State::create ((unsigned) channelCount, rate, unweightedMode | rangeBits, blockSize, 0,
                                              R128Feed::plainSamples));
    return entry.primary != nullptr && entry.secondary != nullptr;
}

void LoudnessMeter::applyChannelTypes()
{
    const int n = (int) channels.size();
    for (int i = 0; i < n; ++i)
    {
        auto& entry = channels[(size_t) i];
        auto* map = entry.primary->channelMap();
        // In a two-channel meter the one-channel states count as dual mono whatever the layout
        // says; the linked state is still typed from the layout below.
        if (n == 2)
            map[0] = R128ChannelType::EBUR128_DUAL_MONO;
        else if (layout.has_value() && layoutTypeOf (*layout, i) != juce::AudioChannelSet::unknown)
            map[0] = channelCodeFor (*layout, layoutTypeOf (*layout, i));

        // The unweighted states measure plain levels, but a channel the layout leaves out of
        // the loudness (the LFE) stays out of them as well.
        entry.secondary->channelMap()[0] = map[0] == R128ChannelType::unused ? R128ChannelType::unused : R128ChannelType::Mp030;
    }

    if (n == 0)
        return;

    if (layout.has_value())
        for (int i = 0; i < n; ++i)
            if (const auto type = layoutTypeOf (*layout, i); type != juce::AudioChannelSet::unknown)
                linked.primary->setChannel ((unsigned) i, channelCodeFor (*layout, type));

    // Has to follow the loop above, because it copies the unused channels from the linked primary
    // state.
    for (int i = 0; i < n; ++i)
        linked.secondary->channelMap()[i] = linked.primary->channelMap()[i] == R128ChannelType::unused
                                                ? R128ChannelType::unused
                                                : R128ChannelType::Mp030;
}

// Returns false when there are channels but their states could not be made; zero channels count as
// success. Weighting, range source, peak mode and window lengths go back to defaults here, so
// callers apply their own values afterwards.
bool LoudnessMeter::prepare (int channelCount, double newSampleRate, int loudnessType, int newBlockSize, bool newOptionFlag,
                             std::optional<juce::AudioChannelSet> newLayout)
{
    channelCount = std::max (0, channelCount);
    const bool keepStates = sameFormat (channelCount, newSampleRate, newBlockSize, newOptionFlag);

    if (keepStates)
    {
        forEachEntry ([] (ChannelEntry& entry) {
            entry.clearReadings();
            entry.primary->reset();
            entry.secondary->reset();
        });
        lraValue = noValue;
        lraCount = 0.0f;
        lraDirty = true;
        detectorEq.resetState();
    }
    else
    {
        releaseStates();
    }

    weighting = 0;
    // Makes the next block hand weighting 0 to the primary states; kept states may still hold an
    // earlier one.
    weightingChanged = true;
    optionFlag = (uint8_t) newOptionFlag;
    rangeSource = 0;
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 0.0;
    blockSize = newBlockSize;
    rmsWindow = windowSamples (0.3, sampleRate);
    momentaryWindow = windowSamples (0.4, sampleRate);
    // At 48000 Hz this is 144000 samples. It also caps the window fills of the other algorithms,
    // not just the short-term one.
    shortTermWindow = windowSamples (3.0, sampleRate);
    layout = std::move (newLayout);
    channels.resize ((size_t) channelCount);
    channelPeakFrames.assign ((size_t) channelCount, noPeakFeed);
    linkedPeakHistoryMatches = false;

    if (! keepStates && channelCount > 0)
    {
        preparedWithRange = lraEnabled;
        // The chain stops at the first refusal. One missing state makes the whole meter inert,
        // because measureEntry() dereferences both states without a test.
        bool created = createStates (linked, channelCount);
        for (auto& entry : channels)
            created = created && createStates (entry, 1);

        if (! created)
        {
            // An unsupported rate or channel count: stay inert, every reading minus infinity.
            forEachEntry ([] (ChannelEntry& entry) {
                entry.primary.reset();
                entry.secondary.reset();
            });
        }
        statesReady = created;
    }

    if (statesReady)
        applyChannelTypes();

    // Windows count as full after preparation.
    forEachEntry ([this] (ChannelEntry& entry) { entry.fillWindows (shortTermWindow); });

    setLoudnessType (loudnessType, 0);

    if (channelCount != 0 && blockSize > 0)
    {
        interleaved.resize (std::max (interleaved.size(), (size_t) channelCount * (size_t) blockSize));
        silence.resize (std::max (silence.size(), (size_t) blockSize));
    }

    detectorEq.prepare (channelCount, sampleRate, blockSize);
    return channelCount == 0 || statesReady;
}

// Starts the windows afresh without clearing the states or the statistics. With a fill of 0, a
// block shorter than the window restarts the sums. If adaptive edges are on, the set flags make
// the first sounding block count as an edge.
void LoudnessMeter::reset() noexcept
{
    forEachEntry ([] (ChannelEntry& entry) {
        entry.fillWindows (0);
        entry.edgeFlag.fill (true);
    });
}

// The window setters leave the fills as they are. This restores the rule that no fill exceeds the
// short-term window after that window got shorter.
void LoudnessMeter::updateWindowLengths() noexcept
{
    forEachEntry ([this] (ChannelEntry& entry) {
        for (auto& fill : entry.windowFill)
            fill = std::min (fill, shortTermWindow);
    });
}

// Pairs linked with linked and channel i with channel i. A null peer, this meter itself, missing
// states or a different channel count pass null to the states instead.
void LoudnessMeter::followWeightingOf (LoudnessMeter* peer) noexcept
{
    const bool linkable = peer != nullptr && peer != this && statesReady && peer->statesReady
                          && peer->channels.size() == channels.size();
    const auto link = [] (ChannelEntry& entry, ChannelEntry* source) {
        if (entry.primary != nullptr)
            entry.primary->followWeightingOf (source != nullptr ? source->primary.get() : nullptr);
    };
    link (linked, linkable ? &peer->linked : nullptr);
    for (size_t i = 0; i < channels.size(); ++i)
        link (channels[i], linkable ? &peer->channels[i] : nullptr);
}

bool LoudnessMeter::channelIsUsed (int channel) const
{
    const auto& entry = channels.at ((size_t) channel);
    return entry.primary != nullptr && entry.primary->channels > 0 && entry.primary->channelMap()[0] != R128ChannelType::unused;
}

void LoudnessMeter::setLoudnessType (int type, int peakMode)
{
    if (type == LOUDNESS_TYPE_ALL)
    {
        flags = LOUDNESS_FLAGS_ALL;
    }
    else
    {
        // Types outside 0 to 31 ask for nothing, since shifting a 32-bit value that far is
        // undefined. The peak bit added below is linked or per channel like the main type, and
        // LOUDNESS_TYPE_ALL ignores peakMode.
        flags = type >= 0 && type < 32 ? 1u << type : 0u;
        const bool isLinked = isLinkedLoudnessType (type);
        if (peakMode == 1)
            flags |= typeBit (LOUDNESS_ALGORITHM_TRUE_PEAK, isLinked);
        else if (peakMode == 2)
            flags |= typeBit (LOUDNESS_ALGORITHM_PEAK, isLinked);
    }
    lraDirty = true;
}

// Needs the sample rate from prepare(), which also puts the window back to 300 ms. Running fills
// are not clamped here; updateWindowLengths() does that.
void LoudnessMeter::setRmsWindowMs (float ms) noexcept { rmsWindow = windowSamples (ms / 1000.0f, sampleRate); }
void LoudnessMeter::setMomentaryWindowMs (float ms) noexcept { momentaryWindow = windowSamples (ms / 1000.0f, sampleRate); }
void LoudnessMeter::setShortTermWindowMs (float ms) noexcept { shortTermWindow = windowSamples (ms / 1000.0f, sampleRate); }

void LoudnessMeter::setRangeSource (int source) noexcept
{
    if (source == rangeSource)
        return;
    rangeSource = source;
    // Comparing states alone would not catch a change between two sources that query the same
    // primary state, so the cached readings are dropped.
    forEachEntry ([] (ChannelEntry& entry) { entry.invalidateCache(); });
    lraDirty = true;
}

// Nothing writes to this buffer, so its samples stay zero. The pointer holds until a longer
// request makes the buffer grow.
const float* LoudnessMeter::silenceOf (int count)
{
    if ((int) silence.size() < count)
        silence.resize ((size_t) count, 0.0f);
    return silence.data();
}

void LoudnessMeter::processBlock (int channel, const double* samples, int count)
{
    if (count <= 0)
        return;
    if (samples == nullptr)
    {
        processChannelBlock (channel, nullptr, count);
        return;
    }
    if ((int) converted.size() < count)
        converted.resize ((size_t) count);
    std::transform (samples, samples + count, converted.begin(), [] (double x) { return (float) x; });
    processChannelBlock (channel, converted.data(), count);
}

// Feeds the one-channel entry, then stores the samples in the shared interleaved buffer. The call
// for the last channel triggers the linked measurement, which therefore reads whatever the earlier
// channels left there.
void LoudnessMeter::processChannelBlock (int channel, const float* samples, int count)
{
    const int n = (int) channels.size();
    if (count < 1 || channel < 0 || channel >= n)
        return;

    lraDirty = true;
    if (samples == nullptr)
        samples = silenceOf (count);

    // Runs before the readiness test, so the EQ gets its samples even when the states were
    // refused.
    const float* y = detectorEq.processMixed (channel, samples, count);

    auto& entry = channels[(size_t) channel];
    entry.current.fill (noValue);
    if (! statesReady)
        return;

    if (weightingChanged)
    {
        forEachEntry ([this] (ChannelEntry& e) { e.primary->weighting = weighting; });
        weightingChanged = false;
    }

    const unsigned f = flags;
    const bool channelPeak = (f & typeBit (LOUDNESS_ALGORITHM_TRUE_PEAK, false)) != 0;
    if ((f & LOUDNESS_FLAGS_PER_CHANNEL) != 0)
        measureEntry (entry, 1, y, count, false);

    if ((f & LOUDNESS_FLAGS_LINKED) == 0)
    {
        // The channel's true peak history moves on without the linked state, so marking the feed
        // keeps the next linked block from taking its peaks over.
        if (channelPeak)
            notePeakFeed (channel, unusablePeakFeed);
        return;
    }

    // Growing keeps the samples already stored by earlier channels, and their places stay valid:
    // sample k of channel c sits at k * n + c, whatever the block length.
    if (interleaved.size() < (size_t) n * (size_t) count)
        interleaved.resize ((size_t) n * (size_t) count);
    float* slot = interleaved.data() + channel;
    int i = 0;
    if (y != nullptr && n == 2)
    {
        // Two frames at a time. The first channel also fills the second's slots (the second
        // channel's block overwrites them before the linked states read the frames).
        float* frames = interleaved.data();
        for (; i + 2 <= count; i += 2)
        {
            // With samples a0, a1 the first channel writes a0 a0 a1 a1. The second, holding b0,
            // b1, picks the even slots a0 a1 and interleaves them to a0 b0 a1 b1.
            const __m128 own = PluginSampleLoops::loadTwoFloats (y + i);
            const __m128 other = _mm_loadu_ps (frames + 2 * i);
            _mm_storeu_ps (frames + 2 * i, channel == 0 ? _mm_unpacklo_ps (own, own)
                                                        : _mm_unpacklo_ps (_mm_shuffle_ps (other, other, _MM_SHUFFLE (2, 0, 2, 0)), own));
        }
        // Moves past the frames done in pairs. With 5 samples, i is 4 and slot advances by 8
        // floats, leaving the last frame to the plain loop.
        slot += 2 * i;
    }
    if (y != nullptr)
        for (; i < count; ++i, slot += n)
            *slot = y[i];
    else
        for (; i < count; ++i, slot += n)
            *slot = 0.0f;

    // Without samples the channel's state was not fed, but the linked one gets zeros.
    if (channelPeak)
        notePeakFeed (channel, y != nullptr ? count : unusablePeakFeed);

    if (channel == n - 1)
    {
        // linkedPeaksFromChannels() has to judge by the previous round's match, so
        // linkedPeakHistoryMatches is renewed after this call.
        measureEntry (linked, n, interleaved.data(), count, true, linkedPeaksFromChannels (count));

        bool matches = true;
        // If all histories agree after this block, the next one can copy the channels' true peaks
        // instead of computing them twice.
        for (int c = 0; c < n; ++c)
            matches = matches && linked.primary->truePeakHistoryMatches ((unsigned) c, *channels[(size_t) c].primary, 0);
        linkedPeakHistoryMatches = matches;
        std::fill (channelPeakFrames.begin(), channelPeakFrames.end(), noPeakFeed);
    }
}

// A second block for the same channel before the linked round ends makes the feed unusable: two
// blocks of 256 neither add up to 512 nor pass as 256.
void LoudnessMeter::notePeakFeed (int channel, int frames) noexcept
{
    auto& noted = channelPeakFrames[(size_t) channel];
    noted = noted == noPeakFeed ? frames : unusablePeakFeed;
}

bool LoudnessMeter::linkedPeaksFromChannels (int count) const noexcept
{
    if (! linkedPeakHistoryMatches)
        return false;
    for (int frames : channelPeakFrames)
        if (frames != count)
            return false;
    return true;
}

// One block of readings of an entry: per channel (one-channel states) or linked (n channels).
// peaksFromChannels: the linked true peaks are taken over from the per-channel states.
void LoudnessMeter::measureEntry (ChannelEntry& entry, int channelCount, const float* data, int count, bool isLinked,
                                  bool peaksFromChannels)
{
    const unsigned f = flags;
    auto asked = [f, isLinked] (int algorithm) { return (f & typeBit (algorithm, isLinked)) != 0; };
    const bool momentary = asked (LOUDNESS_ALGORITHM_MOMENTARY);
    const bool shortTerm = asked (LOUDNESS_ALGORITHM_SHORT_TERM);
    const bool rms = asked (LOUDNESS_ALGORITHM_RMS);
    const bool truePeak = asked (LOUDNESS_ALGORITHM_TRUE_PEAK);
    const bool peak = asked (LOUDNESS_ALGORITHM_PEAK);
    const bool integrated = asked (LOUDNESS_ALGORITHM_INTEGRATED);
    const bool unweightedIntegrated = rangeSource == 1 && integrated;
    // Per-channel ranges are read only while no linked type is asked for.
    const bool rangeNeedsPrimary = lraEnabled && (isLinked || (f & LOUDNESS_FLAGS_LINKED) == 0);

    auto& primary = *entry.primary;
    auto& secondary = *entry.secondary;

    if (rangeNeedsPrimary || momentary || shortTerm || truePeak || peak || integrated)
    {
        if (integrated)
            primary.mode |= R128_MODE_I;
        else
            primary.mode &= ~integratedOnlyBit;
        // The peak bits are dropped for this one feed to skip unneeded peak work, then restored so
        // that the peak queries further down see the full mode. While peaks are adopted the sample
        // peak bit stays on, as truePeak is set.
        const int kept = primary.mode;
        const bool adoptPeaks = truePeak && peaksFromChannels;
        if (! truePeak || adoptPeaks)
            primary.mode &= ~truePeakOnlyBit;
        if (! truePeak && ! peak)
            primary.mode &= ~samplePeakOnlyBit;
        primary.addFramesFloat (data, (size_t) count, 1.0);
        primary.mode = kept;
        if (adoptPeaks)
            for (int c = 0; c < channelCount; ++c)
                primary.adoptTruePeak ((unsigned) c, *channels[(size_t) c].primary, 0);
    }

    if (rms || unweightedIntegrated)
    {
        if (unweightedIntegrated)
            secondary.mode |= R128_MODE_I;
        else
            secondary.mode &= ~integratedOnlyBit;
        secondary.addFramesFloat (data, (size_t) count, 1.0);
    }

    if (momentary)
        readWindow (entry, LOUDNESS_ALGORITHM_MOMENTARY, momentaryWindow, count);
    if (shortTerm)
        readWindow (entry, LOUDNESS_ALGORITHM_SHORT_TERM, shortTermWindow, count);

    // Shared ending for integrated and RMS, to be run after current is set. The fill saturates:
    // with a cap of 144000, 143800 plus a block of 512 becomes 144000.
    auto advance = [this, &entry, count] (int algorithm) {
        addStatistic (entry, algorithm);
        auto& fill = entry.windowFill[(size_t) algorithm];
        fill = std::min (shortTermWindow, fill + count);
    };

    if (integrated)
    {
        auto& source = rangeSource == 1 ? secondary : primary;
        // Comes before the fill test because an edge found here sets the fill to 0.
        edgeStep (entry, LOUDNESS_ALGORITHM_INTEGRATED, channelCount, count);
        if (entry.windowFill[LOUDNESS_ALGORITHM_INTEGRATED] == 0 && count < shortTermWindow)
            source.restartWindowSums();
        entry.current[LOUDNESS_ALGORITHM_INTEGRATED] = readIntegrated (entry, source, channelCount);
        advance (LOUDNESS_ALGORITHM_INTEGRATED);
    }

    if (rms)
    {
        edgeStep (entry, LOUDNESS_ALGORITHM_RMS, channelCount, count);
        const int fill = entry.windowFill[LOUDNESS_ALGORITHM_RMS];
        if (fill == 0)
            secondary.restartWindowSums();
        // The unweighted state's momentary window sum serves the RMS window, so a block costs
        // the same whatever the window length; without window sums both queries sum the ring.
        double value = 0.0;
        // With a 14400-sample window and blocks of 512 after a restart, the 28th block reaches
        // 14336 frames and still reads since the restart; the 29th reaches 14848 and reads the
        // full window.
        const int frames = fill + count;
        const int result = frames < rmsWindow ? secondary.loudnessSinceRestart (frames, &value)
                                              : secondary.loudnessWindow (&value, rmsWindow);
        entry.current[LOUDNESS_ALGORITHM_RMS] = rmsValue (result, value, channelCount);
        advance (LOUDNESS_ALGORITHM_RMS);
    }

    if (truePeak)
    {
        double value = 0.0;
        entry.current[LOUDNESS_ALGORITHM_TRUE_PEAK] = primary.maxTruePeak (&value) == R128_SUCCESS ? peakDb (value) : noValue;
        addStatistic (entry, LOUDNESS_ALGORITHM_TRUE_PEAK);
    }

    if (peak)
    {
        float reading = noValue;
        if ((primary.mode & R128_MODE_SAMPLE_PEAK) == R128_MODE_SAMPLE_PEAK)
        {
            double largest = 0.0;
            for (unsigned c = 0; c < primary.channels; ++c)
                largest = std::max (largest, primary.prevSamplePeak()[c]);
            reading = peakDb (largest);
        }
        entry.current[LOUDNESS_ALGORITHM_PEAK] = reading;
        addStatistic (entry, LOUDNESS_ALGORITHM_PEAK);
    }
}

// Momentary or short-term reading; a window restarted by an edge grows from this block on.
void LoudnessMeter::readWindow (ChannelEntry& entry, int algorithm, int window, int count)
{
    // The channel count of 1 has no effect here: only unweighted block values use it, and these
    // algorithms take the weighted one.
    edgeStep (entry, algorithm, 1, count);
    auto& primary = *entry.primary;
    auto& fill = entry.windowFill[(size_t) algorithm];
    const int frames = fill + count;
    const bool momentary = algorithm == LOUDNESS_ALGORITHM_MOMENTARY;
    double value = 0.0;
    int result;

    if (frames < window)
    {
        // Until the window is full, the reading covers just the frames since the restart, so audio
        // from before the edge stays out of it.
        if (fill == 0)
            primary.restartWindowSums();
        result = momentary ? primary.loudnessSinceRestart (frames, &value) : primary.shortTermLoudnessSinceRestart (frames, &value);
    }
    else
    {
        result = momentary ? primary.loudnessWindow (&value, window) : primary.shortTermLoudnessWindow (&value, window);
    }

    entry.current[(size_t) algorithm] = loudnessOrNone (result, value);
    addStatistic (entry, algorithm);
    fill = std::min (shortTermWindow, fill + count);
}

// Judges the newest block by its own loudness and sets the fill to 0 at an edge; the caller then
// restarts the sums. Without adaptive edges nothing is stored, so getStoredMeasurement() keeps an
// older value.
void LoudnessMeter::edgeStep (ChannelEntry& entry, int algorithm, int channelCount, int count) noexcept
{
    if (! adaptiveEdges)
        return;

    double value = 0.0;
    auto weighted = [&] {
        const int result = entry.primary->loudnessLastFrames (count, &value);
        return loudnessOrNone (result, value);
    };
    auto unweighted = [&] {
        const int result = entry.secondary->loudnessLastFrames (count, &value);
        return rmsValue (result, value, channelCount);
    };

    float blockValue = noValue;
    if (algorithm == LOUDNESS_ALGORITHM_RMS)
        blockValue = unweighted();
    else if (algorithm != LOUDNESS_ALGORITHM_INTEGRATED || rangeSource == 0)
        blockValue = weighted();
    else if (rangeSource == 1)
        blockValue = unweighted();

    const auto a = (size_t) algorithm;
    entry.blockValue[a] = blockValue;
    auto& edge = entry.edgeFlag[a];
    auto& fill = entry.windowFill[a];

    if (adaptiveType == 0)
    {
        // In silence the fill is zeroed every block. The caller adds that block's frames
        // afterwards, so the first sounding block has to zero it once more; the reading then
        // begins with that block.
        if (std::isinf (blockValue))
            edge = true, fill = 0;
        else if (edge)
            edge = false, fill = 0;
    }
    else if (adaptiveType == 1)
    {
        // A crossing in either direction restarts the window once.
        const bool below = blockValue < adaptiveThreshold;
        // With a threshold of -50 and the flag clear, blocks of -40, -55, -60 and -45 restart the
        // window at -55 and at -45. The initial threshold of minus infinity puts no block below
        // it.
        if (below != edge)
            edge = below, fill = 0;
    }
}

float LoudnessMeter::readIntegrated (ChannelEntry& entry, R128State& state, int channelCount)
{
    // The gated query runs again only when the cache was dropped or the state or its number of
    // gated blocks has changed; otherwise the stored reading is returned, even a missing one.
    const unsigned blocks = state.gatedBlockCount();
    if (entry.cacheValid && entry.cachedState == &state && entry.cachedBlockCount == blocks)
        return entry.cachedValue;

    double value = 0.0;
    const int result = state.gatedLoudness (&value);
    float reading = noValue;
    if (rangeSource == 0)
        reading = loudnessOrNone (result, value);
    else if (rangeSource == 1)
        reading = rmsValue (result, value, channelCount);

    entry.cachedState = &state;
    entry.cachedValue = reading;
    entry.cachedBlockCount = blocks;
    entry.cacheValid = true;
    return reading;
}

float LoudnessMeter::getStoredMeasurement (int type) const
{
    // Gives the block loudness saved by edgeStep(), not the window reading in current. Per-channel
    // types use channel 0, and at() throws when there are no channels.
    const auto& entry = isPerChannelLoudnessType (type) ? channels.at (0) : linked;
    return entry.blockValue[(size_t) getLoudnessAlgorithm (type)];
}

float LoudnessMeter::rangeOf (const ChannelEntry& entry) const
{
    auto* state = rangeSource == 1 ? entry.secondary.get() : entry.primary.get();
    if (state == nullptr)
        return noValue;
    double value = 0.0;
    const int result = state->loudnessRange (&value);
    const float range = loudnessOrNone (result, value);
    return std::isfinite (range) ? range : noValue;
}

// Does its work only after new blocks or a changed setting have set lraDirty. A linked type takes
// the linked state's range; otherwise the finite ranges of the used channels are averaged.
void LoudnessMeter::computeLRA()
{
    if (! lraDirty)
        return;

    const unsigned f = flags;
    const bool anyLinked = (f & LOUDNESS_FLAGS_LINKED) != 0;
    const int n = (int) channels.size();

    for (int i = 0; i < n; ++i)
    {
        // Channels that are not measured (LFE) have no range of their own and would pull the
        // average towards 0.
        if ((f & LOUDNESS_FLAGS_PER_CHANNEL) != 0 && lraEnabled && ! anyLinked && channelIsUsed (i))
        {
            const float v = rangeOf (channels[(size_t) i]);
            if (std::isfinite (v))
            {
                // Clears the previous result before the first channel is added. Ranges of 6 and 8
                // sum to 14, and the last channel divides by 2 to give 7.
                if (lraCount == 0.0f)
                    lraValue = 0.0f;
                lraValue = std::isinf (lraValue) ? v : lraValue + v;
                lraCount += 1.0f;
            }
        }

        // The last channel finishes the result, leaving lraCount at 0 so that the next run starts
        // a new average. With the range switched off, the old value stays.
        if (i == n - 1 && (f & LOUDNESS_FLAGS_ALL) != 0 && lraEnabled)
        {
            if (anyLinked)
            {
                lraValue = rangeOf (linked);
            }
            else if (lraCount != 0.0f)
            {
                lraValue /= lraCount;
                lraCount = 0.0f;
            }
            else
            {
                lraValue = noValue;
                lraCount = 0.0f;
            }
        }
    }

    lraDirty = false;
}

float LoudnessMeter::getLRA()
{
    computeLRA();
    return lraValue;
}

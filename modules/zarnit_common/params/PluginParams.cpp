/*
 * Keeps the parameter values of a processor, limits them to their ranges and reports changes to
 * listeners. The typed setters meet in setSlot, which clamps, compares with the old value, stores
 * and then notifies. Ranges are published through a flag that the clamps and range getters check
 * first, and a slot without a range takes values unclamped. notifyDifferencesFrom reuses the
 * setters with another store as the basis of comparison. The block size is derived on request from
 * several slots, the sample rate and the applied tempo.
 */
#include "zarnit_common/params/PluginParams.h"

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginTimeUnits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The index means nothing without the kind, because the float, int and bool index spaces each
// start at 0.
struct TraitEntry
{
    int kind;
    int index;
};

// Parameters whose change alters the processing latency ("latency" trait).
constexpr TraitEntry latencyParameters[] = {
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_TIMING_MODE_V1 },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_TIMING_MODE },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_PHASE_MODE },
    { PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION },
    { PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY },
};

// Among those, the ones whose changes wait for the settings page's apply ("latencyDeferred").
constexpr TraitEntry latencyDeferredParameters[] = {
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM },
    { PLUGIN_PARAM_KIND_FLOAT, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS },
    { PLUGIN_PARAM_KIND_INT, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS },
    { PLUGIN_PARAM_KIND_BOOL, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION },
};

// The processing block never gets shorter than this.
constexpr int minimumBlockSize = 32;

// Indices are not checked here, so the tables must use the catalogue's constants of the matching
// kind. A kind that is neither float nor int lands in the bool flags.
template <size_t N, typename Flags>
void setTraits (Flags& flags, const TraitEntry (&entries)[N])
{
    for (const auto& entry : entries)
    {
        switch (entry.kind)
        {
            case PLUGIN_PARAM_KIND_FLOAT: flags.floats[entry.index] = true; break;
            case PLUGIN_PARAM_KIND_INT: flags.ints[entry.index] = true; break;
            default: flags.bools[entry.index] = true; break;
        }
    }
}
} // namespace

// Both tempos start at minus infinity, which no real tempo can be, until setBpm or setAppliedBpm
// stores a value.
PluginParams::PluginParams()
    : liveBpm (-std::numeric_limits<float>::infinity()),
      appliedBpm (-std::numeric_limits<float>::infinity())
{
    // Spreads the tables into one flag per slot, so a later trait query is an array read instead
    // of a search.
    setTraits (latency, latencyParameters);
    setTraits (latencyDeferred, latencyDeferredParameters);
}

PluginParams::~PluginParams() = default;

// The bounds are tested before the array is touched, so a wrong index or an unknown kind simply
// has no trait.
bool PluginParams::TraitFlags::get (int kind, int index) const noexcept
{
    switch (kind)
    {
        case PLUGIN_PARAM_KIND_FLOAT: return index >= 0 && index < floatCount && floats[index];
        case PLUGIN_PARAM_KIND_INT: return index >= 0 && index < intCount && ints[index];
        case PLUGIN_PARAM_KIND_BOOL: return index >= 0 && index < boolCount && bools[index];
        default: return false;
    }
}

bool PluginParams::isLatencyParameter (int kind, int index) const noexcept { return latency.get (kind, index); }
bool PluginParams::isLatencyDeferredParameter (int kind, int index) const noexcept { return latencyDeferred.get (kind, index); }

void PluginParams::resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags)
{
    resetParams (resetMain, resetBlockSize, flags, nullptr);
}

//==============================================================================
float PluginParams::getFloat (int index) const noexcept
{
    return index >= 0 && index < floatCount ? floatValues[index].load() : 0.0f;
}

int32_t PluginParams::getInt (int index) const noexcept
{
    return index >= 0 && index < intCount ? intValues[index].load() : 0;
}

bool PluginParams::getBool (int index) const noexcept
{
    return index >= 0 && index < boolCount && boolValues[index].load();
}

// Returns false and leaves the three outputs untouched when the index is invalid or no range has
// been set.
bool PluginParams::getFloatRange (int index, float& minimum, float& maximum, float& interval) const noexcept
{
    // This acquire load pairs with the release store in setFloatRange: a reader that sees the flag
    // also sees the limits written before it.
    if (index < 0 || index >= floatCount || ! floatRanges[index].set.load (std::memory_order_acquire))
        return false;

    minimum = floatRanges[index].minimum.load();
    maximum = floatRanges[index].maximum.load();
    interval = floatRanges[index].interval.load();
    return true;
}

bool PluginParams::getIntRange (int index, int32_t& minimum, int32_t& maximum) const noexcept
{
    if (index < 0 || index >= intCount || ! intRanges[index].set.load (std::memory_order_acquire))
        return false;

    minimum = intRanges[index].minimum.load();
    maximum = intRanges[index].maximum.load();
    return true;
}

bool PluginParams::getBoolRange (int index, bool& low, bool& high) const noexcept
{
    if (index < 0 || index >= boolCount || ! boolRanges[index].set.load (std::memory_order_acquire))
        return false;

    low = boolRanges[index].low.load();
    high = boolRanges[index].high.load();
    return true;
}

// The limits are not checked against each other. clampFloat copes with an inverted or empty range
// by giving the minimum.
void PluginParams::setFloatRange (int index, float minimum, float maximum, float interval) noexcept
{
    if (index < 0 || index >= floatCount)
        return;

    floatRanges[index].minimum.store (minimum);
    floatRanges[index].maximum.store (maximum);
    floatRanges[index].interval.store (interval);
    // The flag must be stored last. Set earlier, it would let another thread clamp with limits
    // that have not been written yet.
    floatRanges[index].set.store (true, std::memory_order_release);
}

void PluginParams::setIntRange (int index, int32_t minimum, int32_t maximum) noexcept
{
    if (index < 0 || index >= intCount)
        return;

    intRanges[index].minimum.store (minimum);
    intRanges[index].maximum.store (maximum);
    intRanges[index].set.store (true, std::memory_order_release);
}

void PluginParams::setBoolRange (int index, bool low, bool high) noexcept
{
    if (index < 0 || index >= boolCount)
        return;

    boolRanges[index].low.store (low);
    boolRanges[index].high.store (high);
    boolRanges[index].set.store (true, std::memory_order_release);
}

//==============================================================================
float PluginParams::clampFloat (int index, float value) const noexcept
{
    // The index is used unchecked, because setSlot has already rejected bad ones.
    const auto& range = floatRanges[index];
    if (! range.set.load (std::memory_order_acquire) || std::isinf (value))
        return value;

    const float minimum = range.minimum.load();
    const float maximum = range.maximum.load();

    // With a range of 0 to 10, -3 becomes 0 and 12 becomes 10, while a range of 5 to 5 turns every
    // finite value into 5. The interval is not applied: 4.3 stays 4.3 even with an interval of 1.
    if (minimum >= maximum || value < minimum)
        return minimum;

    return std::min (value, maximum);
}

int32_t PluginParams::clampInt (int index, int32_t value) const noexcept
{
    const auto& range = intRanges[index];
    if (! range.set.load (std::memory_order_acquire))
        return value;

    const int32_t minimum = range.minimum.load();
    const int32_t maximum = range.maximum.load();

    // A degenerate range, or a value below it, gives the minimum.
    return minimum < maximum && value >= minimum ? std::min (value, maximum) : minimum;
}

bool PluginParams::clampBool (int index, bool value) const noexcept
{
    const auto& range = boolRanges[index];
    if (! range.set.load (std::memory_order_acquire))
        return value;

    const bool low = range.low.load();
    // Equal ends pin the slot to that value. With different ends both values are allowed, so there
    // is nothing to clamp.
    return low == range.high.load() ? low : value;
}

// Callbacks run while the lock is held in shared mode. Adding and removing take it exclusively, so
// the list cannot change during the loop, and a listener must not add or remove listeners from
// inside a callback.
template <typename Call>
void PluginParams::notifyListeners (Call&& call)
{
    const PluginSharedLock::SharedScope scope (listenerLock);

    for (auto* listener : listeners)
        call (*listener);
}

// The member pointers select the value array, the clamp and the listener callback of one kind, so
// the three typed setters share the same order of steps.
template <typename T, size_t count>
void PluginParams::setSlot (Slots<T, count> slots, Clamp<T> clamp, Changed<T> changed,
                            int index, T value, uint8_t flags, const PluginParams* reference)
{
    if (index < 0 || index >= (int) count)
        return;

    // Clamping comes before the comparison, so a request beyond the limit is no change for a slot
    // already at it: with a maximum of 10 and 10 stored, setting 12 notifies nobody.
    value = (this->*clamp) (index, value);
    // With a reference, the old value comes from its slot instead of this store's. If both the new
    // value and this slot are 3 but the reference holds 2, listeners are still told of a change
    // from 2 to 3.
    const T oldValue = ((reference != nullptr ? reference : this)->*slots)[index].load();

    if (oldValue == value)
        return;

    (this->*slots)[index].store (value);
    // The new value is stored before the callbacks run, so a listener that reads the slot finds
    // the value it is told about, unless another thread has changed it again. The flags are handed
    // on unchanged.
    notifyListeners ([&] (PluginParamsListener& l) { (l.*changed) (index, oldValue, value, flags); });
}

void PluginParams::setFloat (int index, float value, uint8_t flags, const PluginParams* reference)
{
    // Infinities are meaningful values (an input gain of -infinity mutes, a reading of -infinity
    // is silence) and are stored as they come, unclamped. A NaN has no meaning in any slot and
    // sizes are computed from several of them, so it never replaces a usable value. Values from
    // outside (state chunks, presets, archives, the host) are checked for finiteness where they
    // enter.
    if (std::isnan (value))
        return;

    setSlot (&PluginParams::floatValues, &PluginParams::clampFloat, &PluginParamsListener::floatParameterChanged,
             index, value, flags, reference);
}

void PluginParams::setInt (int index, int32_t value, uint8_t flags, const PluginParams* reference)
{
    setSlot (&PluginParams::intValues, &PluginParams::clampInt, &PluginParamsListener::intParameterChanged,
             index, value, flags, reference);
}

void PluginParams::setBool (int index, bool value, uint8_t flags, const PluginParams* reference)
{
    setSlot (&PluginParams::boolValues, &PluginParams::clampBool, &PluginParamsListener::boolParameterChanged,
             index, value, flags, reference);
}

//==============================================================================
void PluginParams::notifyDifferencesPass (const PluginParams& reference, uint8_t flags, bool latencyFlagged)
{
    // Each slot is set to the value it already holds, so the store alters it only if the clamp
    // does. The purpose is the comparison with the reference inside setSlot, which reports the
    // slots that differ.
    for (int i = 0; i < floatCount; ++i)
        if (latency.floats[i] == latencyFlagged)
            setFloat (i, floatValues[i].load(), flags, &reference);

    for (int i = 0; i < intCount; ++i)
        if (latency.ints[i] == latencyFlagged)
            setInt (i, intValues[i].load(), flags, &reference);

    for (int i = 0; i < boolCount; ++i)
        if (latency.bools[i] == latencyFlagged)
            setBool (i, boolValues[i].load(), flags, &reference);
}

// Slots with the latency trait are reported before the others, across the kinds: a changed delay
// compensation bool comes ahead of a changed float that has no such trait. Within a pass the order
// is floats, ints, bools, each by rising index.
void PluginParams::notifyDifferencesFrom (const PluginParams& reference, uint8_t flags)
{
    notifyDifferencesPass (reference, flags, true);
    notifyDifferencesPass (reference, flags, false);
}

// Stores nothing and names no slot, so listeners have to read the values they care about
// themselves.
void PluginParams::notifyBulkChange()
{
    notifyListeners ([] (PluginParamsListener& l) { l.bulkParametersChanged(); });
}

// Keeps only the pointer: it must not be null, and the listener must be removed before it is
// destroyed. Duplicates are not filtered, so a listener added twice is called twice per change.
void PluginParams::addListener (PluginParamsListener* listener)
{
    const PluginSharedLock::ExclusiveScope scope (listenerLock);
    listeners.push_back (listener);
}

void PluginParams::removeListener (PluginParamsListener* listener)
{
    const PluginSharedLock::ExclusiveScope scope (listenerLock);
    // Drops every entry equal to the pointer, duplicates included, and does nothing if there is
    // none. Since the exclusive lock waits for running notifications, the listener gets no further
    // calls from this list once the method returns.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

//==============================================================================
PluginTimeValue PluginParams::timeValue (int unitsIndex, int samplesIndex, int msIndex, int beatsNumeratorIndex,
                                         int beatsDenominatorIndex, int lookaheadPercentIndex) const noexcept
{
    // The fields are filled by position, so their order must match PluginTimeValue. They are read
    // one after another, not as one atomic snapshot.
    return { getInt (unitsIndex), getFloat (samplesIndex), getFloat (msIndex),
             getFloat (beatsNumeratorIndex), getFloat (beatsDenominatorIndex), getFloat (lookaheadPercentIndex) };
}

int PluginParams::getBlocksize() const
{
    // There is no percentage parameter of its own: the samples value doubles as it.
    const PluginTimeValue time = timeValue (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, PLUGIN_PARAM_FLOAT_BLOCK_SIZE,
                                            PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM,
                                            PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, PLUGIN_PARAM_FLOAT_BLOCK_SIZE);

    // The look-ahead is needed only for the percent unit; it is virtual and may be costly.
    const float lookaheadMs = time.units == PLUGIN_TIME_UNITS_LOOKAHEAD_PERCENT ? getLookaheadMs() : 0.0f;

    // Fractions round up before the lower limit applies: 100.2 samples give 101, while 10.2 give
    // 11 and then 32. The applied tempo is used, so a call to setBpm alone does not alter the
    // block size.
    return std::max (minimumBlockSize, pluginCeilToInt32 (pluginTimeToSamples (time, getSampleRate(), getAppliedBpm(), lookaheadMs)));
}

bool PluginParams::getPreferDark() const { return getBool (PLUGIN_PARAM_BOOL_PREFER_DARK); }
// Goes through setBool, so listeners hear of it, with no flags set.
void PluginParams::setPreferDark (bool dark) { setBool (PLUGIN_PARAM_BOOL_PREFER_DARK, dark, 0); }

float PluginParams::getSampleRate() const { return sampleRate.load(); }

// Zero, negative rates, infinity and NaN all end up as 1, while 48000 is stored unchanged.
void PluginParams::setSampleRate (float rate)
{
    // std::max would let NaN through; every size is derived from the rate.
    sampleRate.store (rate > 1.0f && std::isfinite (rate) ? rate : 1.0f);
}

float PluginParams::getBpm() const { return liveBpm.load(); }
// Touches only the live tempo. What is computed from the applied one stays as it is until
// setAppliedBpm is called.
void PluginParams::setBpm (float bpm) { liveBpm.store (bpm); }

float PluginParams::getAppliedBpm() const { return appliedBpm.load(); }

// Writes both tempos, so that the live one does not keep an older value than the one now in use.
void PluginParams::setAppliedBpm (float bpm)
{
    liveBpm.store (bpm);
    appliedBpm.store (bpm);
}

float PluginParams::getLookaheadMs() const { return getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS); }

//==============================================================================
void PluginParams::setColours (PluginParams& store, const std::array<uint32_t, 4>& argb)
{
    // Relies on the catalogue giving the colour channels consecutive float indices from this one
    // on: four colours with three channels each fill twelve slots.
    int index = PLUGIN_PARAM_FLOAT_SOURCE_R;

    // The shifts take red, green and blue in that order and leave out the top byte, alpha.
    // 0xff336699 is stored as 51, 102 and 153.
    for (const uint32_t colour : argb)
        for (const int shift : { 16, 8, 0 })
            store.setFloat (index++, (float) ((colour >> shift) & 0xffu), 0);
}

// Sets the millisecond value without selecting milliseconds as the unit, which is left to
// setBlockSizeUnits.
void PluginParams::setBlockSizeMs (float ms) { setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, ms, 0); }
void PluginParams::setBlockSizeUnits (int32_t units) { setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, units, 0); }

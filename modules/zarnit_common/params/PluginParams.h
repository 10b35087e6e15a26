#pragma once

#include "zarnit_common/params/PluginParameterState.h"
#include "zarnit_common/params/PluginParamsListener.h"
#include "zarnit_common/params/PluginSharedLock.h"
#include "zarnit_common/params/PluginTimeUnits.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Kind codes of a (kind, index) pair handed to predicates.
enum PluginParameterKind : int
{
    PLUGIN_PARAM_KIND_INT = 0,
    PLUGIN_PARAM_KIND_FLOAT = 1,
    PLUGIN_PARAM_KIND_BOOL = 2
};

// Returns true for a parameter that a reset must leave alone.
using PluginParamKeepPredicate = bool (*) (int kind, int index);

// The value store of one processor: every parameter's current value, the processing context
// the time conversions need (sample rate, tempo, processed samples) and the listeners that hear
// every change.
//
// Threads: reads are lock-free from any thread. Setters run on any thread (audio, message,
// workers), clamp to the range recorded for the index, ignore unchanged values before taking
// any lock, and notify the listeners on the writer's thread under the shared side of the
// listener lock. Setters never allocate.
class PluginParams : public PluginParameterState
{
public:
    PluginParams();
    virtual ~PluginParams();

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;

    // Writes the defaults (of the main group and/or the block-size group) through the setters
    // with the given flags; a parameter for which keep returns true is skipped.
    void resetParams (bool resetMain, bool resetBlockSize, uint8_t flags, PluginParamKeepPredicate keep);

    virtual void resetParameters (bool resetMain, bool resetBlockSize, uint8_t flags);

    // Announces every parameter whose value differs from the reference's as a change from the
    // reference's value to this store's value; latency-changing parameters first.
    virtual void notifyDifferencesFrom (const PluginParams& reference, uint8_t flags);

    // Tells every listener that a set of parameters was replaced at once.
    virtual void notifyBulkChange();

    // Processing block length in samples, at least 32.
    virtual int getBlocksize() const;

    virtual bool getPreferDark() const;
    virtual void setPreferDark (bool dark);

    // Hz, never below 1.
    virtual float getSampleRate() const;
    virtual void setSampleRate (float rate);

    // Live tempo in BPM, -infinity while none is known.
    virtual float getBpm() const;
    virtual void setBpm (float bpm);

    // Tempo latched at the last reconfiguration (block size in beats uses it).
    virtual float getAppliedBpm() const;
    // Sets the live and the applied tempo.
    virtual void setAppliedBpm (float bpm);

    virtual float getLookaheadMs() const;

    // 0 (or false) for an index outside the kind's slots.
    float getFloat (int index) const noexcept;
    int32_t getInt (int index) const noexcept;
    bool getBool (int index) const noexcept;

    // False, outputs untouched, for an index outside the slots or without a recorded range.
    bool getFloatRange (int index, float& minimum, float& maximum, float& interval) const noexcept;
    bool getIntRange (int index, int32_t& minimum, int32_t& maximum) const noexcept;
    bool getBoolRange (int index, bool& low, bool& high) const noexcept;

    // With a reference store, the comparison and the reported old value use the reference's
    // slot; the value is still written here. Out-of-range indices are ignored. An infinity is
    // stored as it is, without clamping; a NaN never enters a float slot: the current value stays.
    void setFloat (int index, float value, uint8_t flags = 0, const PluginParams* reference = nullptr);
    void setInt (int index, int32_t value, uint8_t flags = 0, const PluginParams* reference = nullptr);
    void setBool (int index, bool value, uint8_t flags = 0, const PluginParams* reference = nullptr);

    // Records the host range of a parameter; from then on its writes are clamped to it.
    void setFloatRange (int index, float minimum, float maximum, float interval) noexcept;
    void setIntRange (int index, int32_t minimum, int32_t maximum) noexcept;
    void setBoolRange (int index, bool low, bool high) noexcept;

    // Whether a change of the parameter alters the processing latency, and whether it waits
    // for the settings page's explicit apply. Constant for the store's lifetime.
    bool isLatencyParameter (int kind, int index) const noexcept;
    bool isLatencyDeferredParameter (int kind, int index) const noexcept;

    // Samples processed so far; the capture mode's clock.
    uint64_t getProcessedSamples() const noexcept { return processedSamples.load (std::memory_order_relaxed); }
    void addProcessedSamples (uint64_t count) noexcept { processedSamples.fetch_add (count, std::memory_order_relaxed); }

    // Not owned; no duplicate check (a listener added twice hears every change twice). Not from
    // inside a notification of this store.
    void addListener (PluginParamsListener* listener);
    // Removes every entry of the listener; once it returns, the listener is not called again.
    void removeListener (PluginParamsListener* listener);

    // Writes four colours (0xAARRGGBB; source, normal, target, output) as red, green and blue
    // parameters 0..255 from the first source colour parameter on; alpha is not stored.
    static void setColours (PluginParams& store, const std::array<uint32_t, 4>& argb);

    void setBlockSizeMs (float ms);
    void setBlockSizeUnits (int32_t units);

protected:
    // A time setting as stored: one units slot and one float slot per unit.
    PluginTimeValue timeValue (int unitsIndex, int samplesIndex, int msIndex, int beatsNumeratorIndex,
                               int beatsDenominatorIndex, int lookaheadPercentIndex) const noexcept;

private:
    struct FloatRange
    {
        PluginRelaxedAtomic<float> minimum, maximum, interval;
        std::atomic<bool> set { false };
    };

    struct IntRange
    {
        PluginRelaxedAtomic<int32_t> minimum, maximum;
        std::atomic<bool> set { false };
    };

    struct BoolRange
    {
        PluginRelaxedAtomic<bool> low, high;
        std::atomic<bool> set { false };
    };

    struct TraitFlags
    {
        bool floats[floatCount] {};
        bool ints[intCount] {};
        bool bools[boolCount] {};

        bool get (int kind, int index) const noexcept;
    };

    float clampFloat (int index, float value) const noexcept;
    int32_t clampInt (int index, int32_t value) const noexcept;
    bool clampBool (int index, bool value) const noexcept;

    template <typename Call>
    void notifyListeners (Call&& call);

    template <typename T, size_t count>
    using Slots = PluginRelaxedAtomic<T> (PluginParameterState::*)[count];
    template <typename T>
    using Clamp = T (PluginParams::*) (int, T) const noexcept;
    template <typename T>
    using Changed = void (PluginParamsListener::*) (int, T, T, uint8_t);

    // The write path the three setters share: clamps, compares with the reference's value (this
    // store's own without one), stores and notifies only on a change.
    template <typename T, size_t count>
    void setSlot (Slots<T, count> slots, Clamp<T> clamp, Changed<T> changed,
                  int index, T value, uint8_t flags, const PluginParams* reference);

    // One pass of notifyDifferencesFrom over the parameters whose latency flag equals the given one.
    void notifyDifferencesPass (const PluginParams& reference, uint8_t flags, bool latencyFlagged);

    PluginRelaxedAtomic<float> sampleRate { 1.0f };
    PluginRelaxedAtomic<float> liveBpm;
    PluginRelaxedAtomic<float> appliedBpm;
    std::atomic<uint64_t> processedSamples { 0 };

    TraitFlags latency;
    TraitFlags latencyDeferred;

    FloatRange floatRanges[floatCount];
    IntRange intRanges[intCount];
    BoolRange boolRanges[boolCount];

    mutable PluginSharedLock listenerLock;
    std::vector<PluginParamsListener*> listeners;
};

#pragma once

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParams.h"
#include "zarnit_common/params/PluginTimeUnits.h"
#include "zarnit_loudness/engine/params/LoudnessParamsAccessors.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// Timing modes (int timingModeV3): each fixes a look-ahead budget and the momentary window.
enum LoudnessTimingMode : int32_t
{
    TIMING_MODE_TIGHT = 0,        // 25 ms
    TIMING_MODE_FOCUS = 1,        // 100 ms
    TIMING_MODE_PRESENT = 2,      // 400 ms
    TIMING_MODE_DEEP = 3,         // 3000 ms
    TIMING_MODE_TRADITIONAL = 4   // 300 ms
};

// Kinds of the parameter-context record (which parameter the user is changing).
enum LoudnessParamContextKind : int32_t
{
    PARAM_CONTEXT_NONE = 0,
    PARAM_CONTEXT_FLOAT = 1,
    PARAM_CONTEXT_INT = 2,
    PARAM_CONTEXT_BOOL = 3
};

// The engine's typed view over its parameter store: named getters and setters, the
// conversions of time parameters into samples, the timing-mode rules for look-ahead and
// windows, and the legacy-mode migrations.
//
// Holds no parameter values of its own: getters read the store lock-free (any thread, audio
// included) and setters go through the store's setters with flags 0, so clamping and listener
// notification happen there. Lengths in samples are rounded up, in single precision.
class LoudnessParams : public PluginParams
{
public:
    LoudnessParams();
    ~LoudnessParams() override;

    // Look-ahead in ms derived from the timing mode (replaces the store's raw parameter).
    float getLookaheadMs() const override;

#define LOUDNESS_PARAMS_DECLARE_BOOL(name, index)                   \
    virtual bool get##name() const { return getBool (index); }      \
    virtual void set##name (bool on) { setBool (index, on, 0); }
    LOUDNESS_PARAMS_BOOL_ACCESSORS (LOUDNESS_PARAMS_DECLARE_BOOL)
#undef LOUDNESS_PARAMS_DECLARE_BOOL

#define LOUDNESS_PARAMS_DECLARE_FLOAT_GETTER(name, index) \
    float get##name() const { return getFloat (index); }
#define LOUDNESS_PARAMS_DECLARE_FLOAT_SETTER(name, index) \
    void set##name (float value) { setFloat (index, value, 0); }
    LOUDNESS_PARAMS_FLOAT_ACCESSORS (LOUDNESS_PARAMS_DECLARE_FLOAT_GETTER)
    LOUDNESS_PARAMS_FLOAT_ACCESSORS (LOUDNESS_PARAMS_DECLARE_FLOAT_SETTER)
    LOUDNESS_PARAMS_FLOAT_SETTERS (LOUDNESS_PARAMS_DECLARE_FLOAT_SETTER)
#undef LOUDNESS_PARAMS_DECLARE_FLOAT_GETTER
#undef LOUDNESS_PARAMS_DECLARE_FLOAT_SETTER

#define LOUDNESS_PARAMS_DECLARE_INT_SETTER(name, index) \
    void set##name (int32_t value) { setInt (index, value, 0); }
    LOUDNESS_PARAMS_INT_SETTERS (LOUDNESS_PARAMS_DECLARE_INT_SETTER)
#undef LOUDNESS_PARAMS_DECLARE_INT_SETTER

    void setChannelLink (bool on) { setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, on, 0); }

    // Sidechain in use: int sidechainModeV2 is one of the sidechain modes 1..5. The setter
    // writes that mode (and the legacy on/off parameter along with it).
    virtual bool isSidechainEnabled() const;
    virtual void setSidechainEnabled (bool on);

    // Snapshot flags by measurement type (source, target, output); other types read false and
    // write nothing.
    virtual bool getSnapshotEnabled (int measurementType) const;
    virtual void setSnapshotEnabled (int measurementType, bool on);
    virtual bool getSnapshotFill (int measurementType) const;
    virtual void setSnapshotFill (int measurementType, bool on);
    virtual bool getSnapshotShow (int measurementType) const;
    virtual void setSnapshotShow (int measurementType, bool on);

    // Per limiter meter type (0..5: momentary, short term, RMS, true peak, peak, integrated;
    // anything else selects momentary).
    virtual bool getChannelLinkForType (int meterType) const;
    virtual void setChannelLinkForType (int meterType, bool on);
    virtual bool getThresholdLinkForType (int meterType) const;
    virtual void setThresholdLinkForType (int meterType, bool on);
    virtual bool getLimiterEnabledForType (int meterType) const;
    virtual void setLimiterEnabledForType (int meterType, bool on);

    // Source/target range ends, in LUFS or (for the peak types) dBFS by the loudness type.
    void setSourceMin (float value, int loudnessType);
    void setSourceMax (float value, int loudnessType);
    void setTargetMin (float value, int loudnessType);
    void setTargetMax (float value, int loudnessType);

    // trueGainV3 within [trueGainMin, trueGainMax] (the lower bound wins when they cross);
    // within 0.01 of 0 it is exactly 0.
    float getTrueGain() const;

    // Lengths in samples; a result below one sample is 0.
    int32_t getAttackSamples() const;
    int32_t getReleaseSamples() const;
    int32_t getAttackHoldSamples() const;
    int32_t getReleaseHoldSamples() const;
    int32_t getHistoryLengthSamples() const;
    int32_t getAttackBudgetSamples() const;

    // The names the self-tests check the conversions by.
    int32_t getAttack() const { return getAttackSamples(); }
    int32_t getRelease() const { return getReleaseSamples(); }
    int32_t getAttackHold() const { return getAttackHoldSamples(); }
    int32_t getReleaseHold() const { return getReleaseHoldSamples(); }

    // Look-ahead room of the timing mode in samples; 0 in low-latency mode.
    uint32_t getLookaheadBudget() const { return getLookaheadBudget (getSampleRate()); }
    // The same at a sample rate the caller read once, for a reader on another thread than the
    // preparation that may change the rate meanwhile.
    uint32_t getLookaheadBudget (float sampleRate) const;
    // The look-ahead in use: lookaheadPercent (0..100) of the budget, in samples.
    int32_t getLookahead() const;
    // Look-ahead that cannot be had as latency (low-latency mode) and is emulated over past
    // blocks instead: the window in whole blocks, or 0 when a real budget exists.
    int32_t getVirtualLookaheadBlocks (float windowMs) const;

    // Measurement window in ms of a loudness type (13: the current type); with shorten the
    // momentary window follows the timing mode.
    float getLoudnessWindowMs (int loudnessType, bool shorten) const;
    // Window of the leveler's fast guard in ms, 0 when the guard is off.
    float getLevelerFastGuardWindowMs() const;
    // a or b, as lookaheadModeV2 asks: 3 the larger, 4 the smaller, otherwise a.
    float selectByLookaheadMode (float a, float b) const;

    // The leveler's loudness type: the timing mode's algorithm, linked by channelLink.
    int32_t getLoudnessType() const;
    // True for the peak types measured in dBFS (13: the current type).
    bool isDbfsLoudnessType (int loudnessType) const;

    static bool isDeltaRasterType (int rasterType);
    // Visual parameters (history lengths, theme colours and ranges, shader and panel values)
    // that preset loading may skip.
    static bool isVisualFloatParam (int index);
    // Range parameters (source/target ranges, distribution, target loudness and tolerance, the
    // secondary target) that preset loading leaves alone unless the preset forces them.
    static bool isRangeFloatParam (int index);

    static int getLimiterCeilingIndex (int meterType);
    static int getLimiterEnableIndex (int meterType);
    static int getChannelLinkIndex (int meterType);
    static int getThresholdLinkIndex (int meterType);

    // Legacy timing and low-level modes to their current meaning.
    static int32_t migrateTimingModeV1ToV3 (int32_t mode);
    static int32_t migrateTimingModeV2ToV3 (int32_t mode);
    static bool migrateTimingModeV1ToLowLatency (int32_t mode);
    static int32_t migrateLowLevelTypeToV3 (int32_t type);

    // Records which parameter the user is changing, for the context label (any thread; the
    // editor's render path reads it). Ignored in the first seconds after construction, while
    // the initial state is applied; index -1 clears.
    void setParamContext (int kind, int index);
    // The float parameter of a current context, -1 for none or an expired one.
    int32_t getFloatParamContextIndex();

    // The context as a reader sees it, without writing anything: an expired one reads as none.
    struct ParamContextView
    {
        int32_t kind = PARAM_CONTEXT_NONE;
        int32_t index = -1;
        double startMs = 0.0, endMs = 0.0, durationMs = 0.0;
    };
    ParamContextView readParamContext() const;

    // Milliseconds of a monotonic clock; in capture mode the processed audio's time instead,
    // so that rendered captures are deterministic.
    double getTimeMs() const;

    static bool equal (float a, float b, float tolerance);
    static bool equal (double a, double b, double tolerance);
    static bool equal (float a, float b);
    static bool equal (double a, double b);
    static bool equalUI (float a, float b);
    // With fast set, each value that is not finite or lies below -70 counts as minus infinity
    // first; the loudness type takes no part.
    static bool equal (float a, float b, int loudnessType, float tolerance, bool fast);

protected:
    // The clock behind getTimeMs and the context's start-up grace (a seam for tests).
    virtual std::chrono::steady_clock::time_point now() const;

private:
    int32_t timingMode() const;
    float lookaheadPercentClamped() const;
    PluginTimeValue holdTime (int unitsIndex, int samplesIndex, int msIndex, int percentIndex) const;

    std::atomic<int32_t> contextKind { PARAM_CONTEXT_NONE };
    std::atomic<int32_t> contextIndex { -1 };
    const std::chrono::steady_clock::time_point createdAt;
    std::atomic<uint32_t> contextExpiryMs { 0 };
    std::atomic<uint32_t> contextStartMs { 0 };
    const int32_t contextDurationMs = 3000;
};

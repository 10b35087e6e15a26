// Named accessors of the engine's typed parameter view, one row per parameter:
// X (accessor name, parameter index). Included by LoudnessParams.h, which defines X.

// Bool parameters with a getter and a setter.
#define LOUDNESS_PARAMS_BOOL_ACCESSORS(X)                                    \
    X (ShowAxis, PLUGIN_PARAM_BOOL_SHOW_AXIS)                                \
    X (ShowAxisLines, PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES)                     \
    X (Bypass, PLUGIN_PARAM_BOOL_BYPASS)                                     \
    X (DelayCompensation, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION)              \
    X (DeltaField, PLUGIN_PARAM_BOOL_DELTA_FIELD)                            \
    X (HistogramHold, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD)                      \
    X (RangeAuto, PLUGIN_PARAM_BOOL_RANGE_AUTO)                              \
    X (RangePerPanel, PLUGIN_PARAM_BOOL_RANGE_PER_PANEL)                     \
    X (MiniMode, PLUGIN_PARAM_BOOL_MINI_MODE)                                \
    X (Breath, PLUGIN_PARAM_BOOL_BREATH)                                     \
    X (DetectorEQLowPassEnabled, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED)   \
    X (DetectorEQMidBandEnabled, PLUGIN_PARAM_BOOL_DETECTOR_EQ_MID_BAND_ENABLED)   \
    X (DetectorEQHighPassEnabled, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED) \
    X (ShowThresholds, PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS)                    \
    X (ShowTransfer, PLUGIN_PARAM_BOOL_SHOW_TRANSFER)                        \
    X (ShowDetectorEQ, PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ)                   \
    X (ShowContour, PLUGIN_PARAM_BOOL_SHOW_CONTOUR)                          \
    X (ShowPeakMeter, PLUGIN_PARAM_BOOL_SHOW_PEAK_METER)                     \
    X (ShowHistoryPeak, PLUGIN_PARAM_BOOL_SHOW_HISTORY_PEAK)                 \
    X (ShowSpectrumPeak, PLUGIN_PARAM_BOOL_SHOW_SPECTRUM_PEAK)               \
    X (ShowCompanion, PLUGIN_PARAM_BOOL_SHOW_COMPANION)                      \
    X (PlaybackLoop, PLUGIN_PARAM_BOOL_PLAYBACK_LOOP)                        \
    X (AnalyzeAll, PLUGIN_PARAM_BOOL_ANALYZE_ALL)                            \
    X (PlayCalibrationSignal, PLUGIN_PARAM_BOOL_PLAY_CALIBRATION_SIGNAL)     \
    X (AdaptiveSPL, PLUGIN_PARAM_BOOL_ADAPTIVE_SPL)                          \
    X (LearnSource, PLUGIN_PARAM_BOOL_LEARN_SOURCE)                          \
    X (LearnTarget, PLUGIN_PARAM_BOOL_LEARN_TARGET)                          \
    X (ShowStats, PLUGIN_PARAM_BOOL_SHOW_STATS)                              \
    X (CompensationLearn, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN)              \
    X (ShowAltAxis, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS)                         \
    X (ShowAltAxisLines, PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES)              \
    X (ShowParamContext, PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT)               \
    X (VibeCheck, PLUGIN_PARAM_BOOL_VIBE_CHECK)                              \
    X (MilkMode, PLUGIN_PARAM_BOOL_MILK_MODE)                                \
    X (BarMode, PLUGIN_PARAM_BOOL_BAR_MODE)                                  \
    X (HostBPM, PLUGIN_PARAM_BOOL_HOST_BPM)                                  \
    X (AdaptiveStartup, PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP)                  \
    X (AdaptiveEdges, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES)                      \
    X (LiveMonitoring, PLUGIN_PARAM_BOOL_LIVE_MONITORING)                    \
    X (ResetOnPlay, PLUGIN_PARAM_BOOL_RESET_ON_PLAY)                         \
    X (ThresholdLink, PLUGIN_PARAM_BOOL_THRESHOLD_LINK)                      \
    X (EnableGainCorrection, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION)       \
    X (EnableMakeupGain, PLUGIN_PARAM_BOOL_ENABLE_MAKEUP_GAIN)               \
    X (ApplyGain, PLUGIN_PARAM_BOOL_APPLY_GAIN)

// Float parameters with a setter only.
#define LOUDNESS_PARAMS_FLOAT_SETTERS(X)                              \
    X (HistoryLengthSecs, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS)     \
    X (Attack, PLUGIN_PARAM_FLOAT_ATTACK)                             \
    X (AttackMs, PLUGIN_PARAM_FLOAT_ATTACK_MS)                        \
    X (Release, PLUGIN_PARAM_FLOAT_RELEASE)                           \
    X (ReleaseMs, PLUGIN_PARAM_FLOAT_RELEASE_MS)                      \
    X (TargetTolerance, PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE)          \
    X (SecondaryLoudness, PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS)      \
    X (SecondaryTolerance, PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE)    \
    X (LowLevelKnee, PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE)               \
    X (SidechainThreshold, PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD)    \
    X (SidechainKnee, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE)              \
    X (LookaheadPercent, PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT)        \
    X (TailPercentile, PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE)            \
    X (TransientPercentile, PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE)  \
    X (GuardWindowMs, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS)

// Float parameters with a getter and a setter.
#define LOUDNESS_PARAMS_FLOAT_ACCESSORS(X)                                  \
    X (TargetLoudness, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS)                  \
    X (CompensationGainDeltaDb, PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB)

// Int parameters with a setter only.
#define LOUDNESS_PARAMS_INT_SETTERS(X)                            \
    X (HistoryLengthUnits, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS) \
    X (AttackUnits, PLUGIN_PARAM_INT_ATTACK_UNITS)                \
    X (ReleaseUnits, PLUGIN_PARAM_INT_RELEASE_UNITS)              \
    X (RateMode, PLUGIN_PARAM_INT_RATE_MODE)                      \
    X (LookaheadMode, PLUGIN_PARAM_INT_LOOKAHEAD_MODE)            \
    X (LoudnessType, PLUGIN_PARAM_INT_LOUDNESS_TYPE)              \
    X (LowLevelType, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE)             \
    X (BallisticsType, PLUGIN_PARAM_INT_BALLISTICS_TYPE)          \
    X (ToleranceMode, PLUGIN_PARAM_INT_TOLERANCE_MODE)            \
    X (SidechainMode, PLUGIN_PARAM_INT_SIDECHAIN_MODE)            \
    X (ResponseMode, PLUGIN_PARAM_INT_RESPONSE_MODE)              \
    X (TimingMode, PLUGIN_PARAM_INT_TIMING_MODE)                  \
    X (GuardMode, PLUGIN_PARAM_INT_GUARD_MODE)                    \
    X (CompensationMode, PLUGIN_PARAM_INT_COMPENSATION_MODE)

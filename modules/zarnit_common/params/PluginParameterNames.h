#pragma once

#include <cstdint>

// The words for mode values and loudness types, shared by the int parameters' choice lists and
// every other display of the same mode. Each returns a static text (never null, may be kept);
// any value the table does not list, negative ones included, gives the table's fallback, which
// for most tables is also the word for 0. Unit suffixes start with a space so that they can be
// appended to a number. Any thread, the audio thread included; no allocation.

const char* getStatisticTypeName (int32_t lookaheadMode);          // 0..8; fallback "OFF"
const char* getGateTimingModeName (int32_t gateMode);              // 0..2; fallback "sync"
const char* getRasterTypeName (int32_t rasterType);                // 0..6; fallback "None"
const char* getLoudnessTypeName (int32_t loudnessType);            // 0..11; fallback "Auto" (also for 12, all types)
const char* getLoudnessUnitSuffix (int32_t loudnessType);          // " dBFS", " dBTP" or " LUFS"
const char* getLoudnessDeltaUnitSuffix (int32_t loudnessType);     // " dB" or " LU"
const char* getDetectorEqMonitorModeName (int32_t monitorMode);    // 0..4; fallback "Monitor Off"
const char* getEngageActionName (int32_t sidechainMode);           // 0..5; fallback "Disabled"
const char* getTimingModeName (int32_t timingMode);                // 0..4; fallback "Tight (25ms)"
const char* getGuardModeName (int32_t guardMode);                  // 0..3; fallback "Disabled"
const char* getLoudnessContourName (int32_t contourType);          // 0..8; fallback "Unknown"
const char* getWeightingFilterName (int32_t weightingFilter);      // 0..4; fallback "K-weighting"

#pragma once

#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/LoudnessTest/LoudnessTest.h"

// Settings several cases start from, so that each case lists only what it adds.

// A tolerance band from -80 to 0 dB around the target, without start-up or edge adaptation,
// attack, release, sidechain or low-level gate: the leveler leaves every level alone.
inline void setLevelerLeavesLevelsAlone (LoudnessTest& engine)
{
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
    engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    engine.setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE, 0);
    engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0);
    engine.setInt (PLUGIN_PARAM_INT_TOLERANCE_MODE, 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -40.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE, 40.0f);
}

// The low-level gate open at 0 dB in its third mode, the second ballistics and the direct response,
// without start-up or edge adaptation.
inline void setOpenGateDirectResponse (LoudnessTest& engine)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD, 0.0f);
    engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 2);
    engine.setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 1);
    engine.setInt (PLUGIN_PARAM_INT_RESPONSE_MODE, 1);
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false);
    engine.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false);
}

#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The stage of an ARA target. The values are stored in document archives.
enum ARATargetStage : int32_t
{
    ARA_TARGET_STAGE_NONE = 0,      // not started; no committed parameters
    ARA_TARGET_STAGE_STARTED = 1,   // committed: committed parameters and, once rendered, a frozen render
    ARA_TARGET_STAGE_REQUESTED = 2  // a start succeeded; leveling runs live, nothing committed
};

// The task a target's loader runs for a processor.
enum ARATargetTask : int32_t
{
    ARA_TARGET_TASK_START = 0,    // load and analyse, then mark the stage requested
    ARA_TARGET_TASK_OPTIMIZE = 1, // optimise the loaded audio
    ARA_TARGET_TASK_COMMIT = 2,   // load with a frozen render, then commit the current parameters
    ARA_TARGET_TASK_RENDER = 3,   // render the frozen result of the loaded audio again
    ARA_TARGET_TASK_NONE = 4      // no task: the loader is idle
};

// The kind of target a processor can select; ARA_TARGET_MODE_COUNT stands for none.
enum ARATargetMode : int32_t
{
    ARA_TARGET_MODE_REGION_SEQUENCE = 0, // track
    ARA_TARGET_MODE_PLAYBACK_REGION = 1, // clip
    ARA_TARGET_MODE_AUDIO_SOURCE = 2,    // source
    ARA_TARGET_MODE_COUNT = 3
};

// One target's record in the document archive: its parameter tree ("LoudnessParameterState"),
// the committed tree (invalid when absent) and the stage.
struct ARATargetState
{
    juce::ValueTree parameters;
    juce::ValueTree committedParameters;
    ARATargetStage stage = ARA_TARGET_STAGE_NONE;
};

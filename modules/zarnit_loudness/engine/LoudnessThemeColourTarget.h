#pragma once

class PluginParams;

// Where the engine sends its theme colours after a rebuild: the look-and-feel manager of an
// editor or of the standalone application. Headless engines (tests, tools, file jobs) have
// none, and the engine then skips the step.
class LoudnessThemeColourTarget
{
public:
    virtual ~LoudnessThemeColourTarget() = default;

    // Recomputes the theme colours from the parameter store. Message thread.
    virtual void setThemeColours (const PluginParams& params) = 0;
};

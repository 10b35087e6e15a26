#pragma once

#include <vector>

class Loudness;
class LoudnessAudioProcessor;

// Writes of a mouse drag on a float parameter: each value clamped to its host parameter's
// range and snapped to its interval, then written through the engine's store; the drag as a
// whole is one change gesture of those host parameters, so that hosts in touch or latch
// automation record it coherently.
class LoudnessParameterDrag
{
public:
    ~LoudnessParameterDrag() { end(); }

    // Opens the gesture of each index that has a host parameter (ends an open one first).
    void begin (LoudnessAudioProcessor* processor, std::vector<int> floatIndices);
    void end();
    bool isActive() const noexcept { return processor != nullptr; }

    // False (nothing written) when the index has no host parameter.
    static bool write (Loudness& engine, LoudnessAudioProcessor* processor, int index, float value);
    // The host parameter's default (snapped), or the store's when there is none.
    static float defaultValue (Loudness& engine, LoudnessAudioProcessor* processor, int index);
    static bool hasHostParameter (LoudnessAudioProcessor* processor, int index);

private:
    LoudnessAudioProcessor* processor = nullptr;
    std::vector<int> indices;
};

#pragma once

#include <atomic>
#include <cstdint>

class PluginAudioParameterState;
class PluginParams;

// Writes the engine's gain movement into the host parameter "gainChangeWrite" so that the host
// can record it as automation: the audio thread hands the latest value over through atomics,
// and a 16 ms timer on the message thread sets the host parameter inside one change gesture
// that stays open while the transport plays.
//
// "gainChangeWriteMode" 1 and 2 both use the timer; 0 (or any other value) writes nothing and
// holds the parameter at 0.
class LoudnessGainChangeWriteFeature
{
public:
    // Smallest movement (dB) that is written again.
    static constexpr float threshold = 0.001f;

    virtual ~LoudnessGainChangeWriteFeature() = default;

    // 0 off, 2 timer.
    int getWriteMode();

    // Audio thread, once per block: the block's latest gain change (dB), the index of its last
    // sample, and whether the host transport plays. Lock-free; allocates nothing.
    void writeGainChange (float gainDb, int sampleOffset, bool active);

    // Sets the host parameter without notifying the host, and the store's value silently.
    void setHostParameterValue (float gainDb);

    // Closes an open gesture and forgets the pending value; with resetValue, a value other than
    // 0 goes back to 0. Message thread.
    void endGesture (bool resetValue);

    // The 16 ms timer's step. Message thread.
    void writePendingGainChange();

    // Clears every field of the hand-over (not the gesture).
    void resetGainChangeWrite() noexcept;

    bool isGestureOpen() const noexcept { return gestureOpen; }

protected:
    // The registry with the host parameter and the store behind it; null while unbound.
    virtual PluginAudioParameterState* getGainChangeRegistry() = 0;
    virtual PluginParams* getGainChangeStore() = 0;

private:
    bool hasHostParameter();
    float snap (float gainDb);
    static bool unchanged (float value, float reference) noexcept;

    std::atomic<float> queuedValue { 0.0f };
    std::atomic<bool> queued { false };
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pendingActive { false };
    float lastWritten = 0.0f;
    bool hasLastWritten = false;
    bool gestureOpen = false;
};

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
// "gainChangeWriteMode" 1 writes on the audio thread, block by block, when the processor runs in
// the VST3 wrapper (anywhere else it falls back to the timer); 2 always uses the timer; 0 (or any
// other value) writes nothing and holds the parameter at 0.
//
// JUCE 7.0.5 has no queue of sample-accurate output parameter changes: its VST3 wrapper reports
// the parameter changes made during a block as one point at offset 0 of that block. Mode 1
// therefore notifies the host from the audio thread and the sample offset is not carried.
class LoudnessGainChangeWriteFeature
{
public:
    // Smallest movement (dB) that is written again.
    static constexpr float threshold = 0.001f;

    virtual ~LoudnessGainChangeWriteFeature() = default;

    // 0 off, 1 block by block on the audio thread, 2 timer.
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

    bool isGestureOpen() const noexcept { return gestureOpen.load(); }

protected:
    // The registry with the host parameter and the store behind it; null while unbound.
    virtual PluginAudioParameterState* getGainChangeRegistry() = 0;
    virtual PluginParams* getGainChangeStore() = 0;
    // Whether the host wrapper takes parameter changes made on the audio thread during a block.
    virtual bool isGainChangeWrittenInBlocks() const { return false; }

private:
    bool hasHostParameter();
    float snap (float gainDb);
    static bool unchanged (float value, float reference) noexcept;
    void queueGainChange (float gainDb, bool active);

    std::atomic<float> queuedValue { 0.0f };
    std::atomic<bool> queued { false };
    std::atomic<float> pendingValue { 0.0f };
    std::atomic<bool> pendingActive { false };
    // The timer's fields; a state load on the host's thread and the audio thread reset them too.
    std::atomic<float> lastWritten { 0.0f };
    std::atomic<bool> hasLastWritten { false };
    std::atomic<bool> gestureOpen { false };
};

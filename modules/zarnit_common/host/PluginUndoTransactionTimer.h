#pragma once

#include <cstdint>
#include <functional>

// Groups recorded changes into undo transactions by time: a change that follows the previous
// one within the grouping interval joins its transaction; a longer pause starts a new one.
// Message thread only.
class PluginUndoTransactionTimer
{
public:
    // Milliseconds on a wrapping 32-bit counter.
    using Clock = std::function<uint32_t()>;

    static constexpr uint32_t groupingIntervalMs = 500;

    // Without a clock, JUCE's millisecond counter.
    explicit PluginUndoTransactionTimer (Clock clockToUse = {});

    // Records a change now; true when it must open a new transaction (nothing recorded yet, or
    // more than the grouping interval since the last change, measured across counter wrap).
    bool recordChange();

    // The next change opens a new transaction.
    void reset() noexcept { lastChangeTime = 0; }

    // 0 when nothing has been recorded since the last reset.
    uint32_t getLastChangeTime() const noexcept { return lastChangeTime; }

    void setClock (Clock clockToUse);

private:
    Clock clock;
    uint32_t lastChangeTime = 0;
};

#pragma once

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"

#include "support/WaitScale.h"

#include <chrono>

// Turns the message loop for the time, then on until a refresh of the editor that was still
// pending at its end has run: the pacer may hold one back for up to an interval, and on a loaded
// machine its timer can fire after a fixed turn. Under a writer that keeps posting, one run is
// enough, since it reads everything written before the turn ended. Null: the plain turn.
inline void runLoopAndPendingRefresh (LoudnessAudioProcessorEditor* editor, int ms)
{
    auto& messages = *juce::MessageManager::getInstance();
    messages.runDispatchLoopUntil (ms);
    if (editor == nullptr || ! editor->isCommandPending())
        return;
    const int runs = editor->getRefreshCount();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (scaledWaitMs (5000));
    while (editor->getRefreshCount() == runs && std::chrono::steady_clock::now() < end)
        messages.runDispatchLoopUntil (5);
}

/*
 * Compares each change's clock reading with the previous one to decide whether a new undo
 * transaction starts.
 */
#include "zarnit_common/host/PluginUndoTransactionTimer.h"

#include <juce_core/juce_core.h>

PluginUndoTransactionTimer::PluginUndoTransactionTimer (Clock clockToUse)
{
    setClock (std::move (clockToUse));
}

void PluginUndoTransactionTimer::setClock (Clock clockToUse)
{
    // Calling an empty std::function throws, so an empty one is replaced by the default here.
    clock = clockToUse ? std::move (clockToUse) : Clock { [] { return juce::Time::getMillisecondCounter(); } };
}

bool PluginUndoTransactionTimer::recordChange()
{
    const uint32_t now = clock();
    // Unsigned subtraction survives the counter's wrap: from 4294967196 to 100 is 200 ms, which
    // joins.
    const bool opensTransaction = lastChangeTime == 0 || now - lastChangeTime > groupingIntervalMs;
    // Moves on every change, so a steady stream stays in one transaction however long it lasts.
    lastChangeTime = now;
    return opensTransaction;
}

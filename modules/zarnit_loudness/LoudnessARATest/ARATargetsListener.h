#pragma once

#include "zarnit_loudness/ara/LoudnessARADocumentListener.h"

#include <functional>

// Stands for an open editor in the self-tests: runs its function whenever the document's target
// lists were rebuilt. Its owner registers it with a document and removes it before destroying it.
struct ARATargetsListener : public LoudnessARADocumentListener
{
    std::function<void()> onTargetsChanged;

    void didChangeARATargets() override
    {
        if (onTargetsChanged)
            onTargetsChanged();
    }
};

#pragma once

class LoudnessARATarget;

// What the product's ARA document tells the processors and editors that show its targets. Calls
// arrive on the host's document thread (normally the message thread) under the shared side of
// the document's listener lock, so a listener must not add or remove listeners from inside one.
class LoudnessARADocumentListener
{
public:
    virtual ~LoudnessARADocumentListener() = default;

    // The target lists were rebuilt.
    virtual void didChangeARATargets() {}
    // A source or clip is about to be destroyed; forget every pointer to it.
    virtual void willDestroyARATarget (LoudnessARATarget*) {}
    // The document is about to be destroyed; its targets go with it.
    virtual void willDestroyARADocument() {}
};

/*
 * Keeps the host's properties of one musical context for others to read. There are no public
 * setters: the document controller, a friend here and in the listener base, writes the fields and
 * sends the notifications.
 */
#pragma once

#include "zarnit_common/ara/PluginARAListeners.h"
#include "zarnit_common/ara/PluginARAModelObject.h"

// A timeline of the host (tempo and signature live there); region sequences refer to it.
class PluginARAMusicalContext : public PluginARAModelObject, public PluginARAListenable<PluginARAMusicalContextListener>
{
public:
    PluginARAMusicalContext (PluginARADocument* document, PluginARAMusicalContextHostRef hostRef);

    PluginARADocument* getDocument() const noexcept { return document; }
    PluginARAMusicalContextHostRef getHostRef() const noexcept { return hostRef; }
    const juce::String& getName() const noexcept { return name; }
    int32_t getOrderIndex() const noexcept { return orderIndex; }
    const std::optional<PluginARAColour>& getColour() const noexcept { return colour; }

private:
    friend class PluginARADocumentController;

    // The document and the host reference are fixed for the object's life; the fields below them
    // can change.
    PluginARADocument* const document;
    const PluginARAMusicalContextHostRef hostRef;
    juce::String name;
    int32_t orderIndex = 0;
    std::optional<PluginARAColour> colour;
};

#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"
#include "zarnit_common/ara/PluginARAListenerList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

class PluginARADocumentController;

// A position on a timeline of the given rate: the nearest sample, halves rounded up. Times that
// are not finite give 0; the result saturates far beyond any real length.
int64_t pluginARASamplePositionAtTime (double seconds, double sampleRate) noexcept;

// Host text as the model keeps it: a copy, empty for none.
inline juce::String pluginARACopyText (const char* text)
{
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}

inline std::optional<PluginARAColour> pluginARACopyColour (const PluginARAColour* colour)
{
    return colour != nullptr ? std::optional<PluginARAColour> (*colour) : std::nullopt;
}

// Base of the model objects that the host creates and destroys (everything but the document).
// The document controller owns them; product subclasses are made by its specialisation.
class PluginARAModelObject
{
public:
    virtual ~PluginARAModelObject() = default;

    PluginARADocumentController& getDocumentController() const noexcept { return documentController; }

    PluginARAModelObject (const PluginARAModelObject&) = delete;
    PluginARAModelObject& operator= (const PluginARAModelObject&) = delete;

protected:
    explicit PluginARAModelObject (PluginARADocumentController& controller) noexcept : documentController (controller) {}

private:
    PluginARADocumentController& documentController;
};

// The listener list of one model object. Notifications come from the document controller only.
template <typename Listener>
class PluginARAListenable
{
public:
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

private:
    friend class PluginARADocumentController;

    template <typename Callback>
    void notifyListeners (Callback&& callback)
    {
        listeners.call (callback);
    }

    PluginARAListenerList<Listener> listeners;
};

/*
 * Describes one audio source of the host: its properties, its sample access state and its
 * modifications. Outside code reads them through getters, while PluginARADocumentController, as a
 * friend, can also change the private members directly.
 */
#pragma once

#include "zarnit_common/ara/PluginARAListeners.h"
#include "zarnit_common/ara/PluginARAModelObject.h"

#include <atomic>
#include <vector>

// A recording or file of the host. Its samples are read through the document controller's host
// audio access while the host has enabled sample access.
class PluginARAAudioSource : public PluginARAModelObject, public PluginARAListenable<PluginARAAudioSourceListener>
{
public:
    PluginARAAudioSource (PluginARADocument* document, PluginARAAudioSourceHostRef hostRef);

    PluginARADocument* getDocument() const noexcept { return document; }
    PluginARAAudioSourceHostRef getHostRef() const noexcept { return hostRef; }
    const juce::String& getName() const noexcept { return name; }
    const juce::String& getPersistentID() const noexcept { return persistentID; }
    int64_t getSampleCount() const noexcept { return sampleCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    int32_t getChannelCount() const noexcept { return channelCount; }
    bool merits64BitSamples() const noexcept { return wants64BitSamples; }

    // Any thread.
    bool isSampleAccessEnabled() const noexcept { return sampleAccessEnabled.load (std::memory_order_acquire); }

    // Refers to the live list, not a copy, so adding or removing modifications can invalidate
    // iterators a caller still holds.
    const std::vector<PluginARAAudioModification*>& getAudioModifications() const noexcept { return audioModifications; }

private:
    friend class PluginARADocumentController;

    PluginARADocument* const document;
    const PluginARAAudioSourceHostRef hostRef;
    juce::String name, persistentID;
    int64_t sampleCount = 0;
    double sampleRate = 0.0;
    int32_t channelCount = 0;
    bool wants64BitSamples = false;
    // Atomic so that it can be read while another thread changes it. The other fields are plain,
    // so reading them during a change needs synchronisation from outside.
    std::atomic<bool> sampleAccessEnabled { false };
    // Raw pointers: destroying this list does not delete the modifications.
    std::vector<PluginARAAudioModification*> audioModifications;
};

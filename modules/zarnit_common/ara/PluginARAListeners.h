#pragma once

#include "zarnit_common/ara/PluginARAInterface.h"

class PluginARADocument;
class PluginARAMusicalContext;
class PluginARARegionSequence;
class PluginARAAudioSource;
class PluginARAAudioModification;
class PluginARAPlaybackRegion;

// One listener interface per kind of model object; every operation has an empty default.
// Notifications run on the thread of the host call that caused them, in this order:
// - creation: the new object is complete (properties set) and joined to its parents, then each
//   parent hears didAdd... (a playback region: its region sequence, then its audio modification);
// - property update: willUpdate... (with the new properties), the change (a playback region that
//   moves to another region sequence: willRemove... on the old one, didAdd... on the new one),
//   then didUpdate...;
// - destruction: the object leaves its parents (willRemove... on each, a playback region first
//   its region sequence, then its audio modification), then willDestroy... on the object itself;
// - sample access: willEnable..., the flag changes, didEnable....
// A listener may remove itself from inside a notification.

class PluginARADocumentListener
{
public:
    virtual ~PluginARADocumentListener() = default;
    virtual void willUpdateDocumentProperties (PluginARADocument*, const PluginARADocumentProperties&) {}
    virtual void didUpdateDocumentProperties (PluginARADocument*) {}
    virtual void didAddMusicalContextToDocument (PluginARADocument*, PluginARAMusicalContext*) {}
    virtual void willRemoveMusicalContextFromDocument (PluginARADocument*, PluginARAMusicalContext*) {}
    virtual void didAddRegionSequenceToDocument (PluginARADocument*, PluginARARegionSequence*) {}
    virtual void willRemoveRegionSequenceFromDocument (PluginARADocument*, PluginARARegionSequence*) {}
    virtual void didAddAudioSourceToDocument (PluginARADocument*, PluginARAAudioSource*) {}
    virtual void willRemoveAudioSourceFromDocument (PluginARADocument*, PluginARAAudioSource*) {}
    virtual void willDestroyDocument (PluginARADocument*) {}
};

class PluginARAMusicalContextListener
{
public:
    virtual ~PluginARAMusicalContextListener() = default;
    virtual void willUpdateMusicalContextProperties (PluginARAMusicalContext*, const PluginARAMusicalContextProperties&) {}
    virtual void didUpdateMusicalContextProperties (PluginARAMusicalContext*) {}
    virtual void willDestroyMusicalContext (PluginARAMusicalContext*) {}
};

class PluginARARegionSequenceListener
{
public:
    virtual ~PluginARARegionSequenceListener() = default;
    virtual void willUpdateRegionSequenceProperties (PluginARARegionSequence*, const PluginARARegionSequenceProperties&) {}
    virtual void didUpdateRegionSequenceProperties (PluginARARegionSequence*) {}
    virtual void didAddPlaybackRegionToRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion*) {}
    virtual void willRemovePlaybackRegionFromRegionSequence (PluginARARegionSequence*, PluginARAPlaybackRegion*) {}
    virtual void willDestroyRegionSequence (PluginARARegionSequence*) {}
};

class PluginARAAudioSourceListener
{
public:
    virtual ~PluginARAAudioSourceListener() = default;
    virtual void willUpdateAudioSourceProperties (PluginARAAudioSource*, const PluginARAAudioSourceProperties&) {}
    virtual void didUpdateAudioSourceProperties (PluginARAAudioSource*) {}
    virtual void didUpdateAudioSourceContent (PluginARAAudioSource*, uint32_t /*PluginARAContentUpdateFlags*/) {}
    virtual void willEnableAudioSourceSamplesAccess (PluginARAAudioSource*, bool /*enable*/) {}
    virtual void didEnableAudioSourceSamplesAccess (PluginARAAudioSource*, bool /*enable*/) {}
    virtual void didAddAudioModificationToAudioSource (PluginARAAudioSource*, PluginARAAudioModification*) {}
    virtual void willRemoveAudioModificationFromAudioSource (PluginARAAudioSource*, PluginARAAudioModification*) {}
    virtual void willDestroyAudioSource (PluginARAAudioSource*) {}
};

class PluginARAAudioModificationListener
{
public:
    virtual ~PluginARAAudioModificationListener() = default;
    virtual void willUpdateAudioModificationProperties (PluginARAAudioModification*,
                                                        const PluginARAAudioModificationProperties&) {}
    virtual void didUpdateAudioModificationProperties (PluginARAAudioModification*) {}
    virtual void didAddPlaybackRegionToAudioModification (PluginARAAudioModification*, PluginARAPlaybackRegion*) {}
    virtual void willRemovePlaybackRegionFromAudioModification (PluginARAAudioModification*, PluginARAPlaybackRegion*) {}
    virtual void willDestroyAudioModification (PluginARAAudioModification*) {}
};

class PluginARAPlaybackRegionListener
{
public:
    virtual ~PluginARAPlaybackRegionListener() = default;
    virtual void willUpdatePlaybackRegionProperties (PluginARAPlaybackRegion*, const PluginARAPlaybackRegionProperties&) {}
    virtual void didUpdatePlaybackRegionProperties (PluginARAPlaybackRegion*) {}
    virtual void willDestroyPlaybackRegion (PluginARAPlaybackRegion*) {}
};

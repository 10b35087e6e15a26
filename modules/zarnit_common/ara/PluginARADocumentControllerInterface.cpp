/*
 * Forwards the host's C function pointer calls to member functions of PluginARADocumentController.
 * A call enters through a static function listed in the table, passes through one of the two run
 * helpers, which turn the controller reference into an object, and ends in a controller method,
 * usually a private one opened to this struct by friendship. References returned by the create
 * entries come back from the host as arguments of later update and destroy calls, and are resolved
 * again then. The code here holds no state besides the constant table; editing depth, ownership
 * and queued notices live in the controller.
 */
#include "zarnit_common/ara/PluginARAAudioModification.h"
#include "zarnit_common/ara/PluginARADocumentController.h"

// The C function table behind every document controller reference. Each entry finds the live
// controller (a reference to none is ignored, with the neutral result) and runs the call on the
// caller's thread. Nothing thrown inside the plug-in crosses into the host: the call then
// counts as failed.
struct PluginARADocumentControllerHostCalls
{
    // Result is deduced from both the failed argument and the explicit template order, so callers
    // must pass a failed value of exactly the type the host expects. What call returns then has to
    // convert to that type.
    template <typename Result, typename Call>
    static Result run (PluginARADocumentControllerRef ref, Result failed, Call&& call) noexcept
    {
        // The lookup sits inside the try as well, so an exception from fromRef is handled like one
        // from the call itself.
        try
        {
            if (auto* controller = PluginARADocumentController::fromRef (ref))
                return call (*controller);
        }
        catch (const std::exception& error)
        {
            // Catching by const reference keeps the derived exception's own what() text for the
            // log.
            juce::Logger::writeToLog (juce::String ("ARA host call failed: ") + error.what());
        }
        catch (...)
        {
            // Catches thrown values that do not derive from std::exception, which carry no text to
            // log.
            juce::Logger::writeToLog ("ARA host call failed");
        }
        // Reached when no controller was found and after a caught exception, so the host sees the
        // same value in both cases. The log tells them apart, because a failed lookup writes
        // nothing here.
        return failed;
    }

    // For calls without a result. The argument count selects the overload: two arguments land
    // here, three in the version above.
    template <typename Call>
    static void run (PluginARADocumentControllerRef ref, Call&& call) noexcept
    {
        // The comma operator runs the void call and then yields 0, giving the lambda the int that
        // the three-argument version needs. That int is discarded.
        run (ref, 0, [&] (PluginARADocumentController& controller) { return call (controller), 0; });
    }

    // Deletes the object behind the reference, so nothing may touch the controller after the
    // lambda. The helpers respect this: they return the constant 0 and do not use the pointer
    // again.
    static void destroyDocumentController (PluginARADocumentControllerRef ref)
    {
        run (ref, [] (PluginARADocumentController& c) { delete &c; });
    }

    static void beginEditing (PluginARADocumentControllerRef ref)
    {
        run (ref, [] (PluginARADocumentController& c) { c.beginEditing(); });
    }

    static void endEditing (PluginARADocumentControllerRef ref)
    {
        run (ref, [] (PluginARADocumentController& c) { c.endEditing(); });
    }

    // The moment the host collects what the plug-in side queued from any thread. Since the call
    // stays on the caller's thread, delivery happens there and not on the thread that raised the
    // notice.
    static void notifyModelUpdates (PluginARADocumentControllerRef ref)
    {
        run (ref, [] (PluginARADocumentController& c) { c.notifyModelUpdates(); });
    }

    // False can mean that the controller reported failure, that the reference matched no
    // controller, or that something threw. Capturing reader and filter by reference is sound
    // because run invokes the lambda before it returns.
    static bool restoreObjectsFromArchive (PluginARADocumentControllerRef ref, PluginARAArchiveReaderHostRef reader,
                                           const PluginARARestoreObjectsFilter* filter)
    {
        return run (ref, false, [&] (PluginARADocumentController& c) { return c.restoreObjectsFromArchive (reader, filter); });
    }

    static bool storeObjectsToArchive (PluginARADocumentControllerRef ref, PluginARAArchiveWriterHostRef writer,
                                       const PluginARAStoreObjectsFilter* filter)
    {
        return run (ref, false, [&] (PluginARADocumentController& c) { return c.storeObjectsToArchive (writer, filter); });
    }

    static void updateDocumentProperties (PluginARADocumentControllerRef ref, const PluginARADocumentProperties* properties)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updateDocumentProperties (properties); });
    }

    static PluginARAMusicalContextRef createMusicalContext (PluginARADocumentControllerRef ref,
                                                            PluginARAMusicalContextHostRef hostRef,
                                                            const PluginARAMusicalContextProperties* properties)
    {
        // The empty reference is spelled with its type because a plain nullptr would make Result
        // deduce as std::nullptr_t.
        return run (ref, PluginARAMusicalContextRef {},
                    [&] (PluginARADocumentController& c) { return c.createMusicalContext (hostRef, properties); });
    }

    static void updateMusicalContextProperties (PluginARADocumentControllerRef ref, PluginARAMusicalContextRef object,
                                                const PluginARAMusicalContextProperties* properties)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updateMusicalContextProperties (object, properties); });
    }

    static void destroyMusicalContext (PluginARADocumentControllerRef ref, PluginARAMusicalContextRef object)
    {
        // The controller has two overloads of this name. The reference type selects the one for
        // host calls; the other takes an object that is already resolved. The same holds for the
        // other model object destroy entries.
        run (ref, [&] (PluginARADocumentController& c) { c.destroyMusicalContext (object); });
    }

    static PluginARARegionSequenceRef createRegionSequence (PluginARADocumentControllerRef ref,
                                                            PluginARARegionSequenceHostRef hostRef,
                                                            const PluginARARegionSequenceProperties* properties)
    {
        return run (ref, PluginARARegionSequenceRef {},
                    [&] (PluginARADocumentController& c) { return c.createRegionSequence (hostRef, properties); });
    }

    static void updateRegionSequenceProperties (PluginARADocumentControllerRef ref, PluginARARegionSequenceRef object,
                                                const PluginARARegionSequenceProperties* properties)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updateRegionSequenceProperties (object, properties); });
    }

    static void destroyRegionSequence (PluginARADocumentControllerRef ref, PluginARARegionSequenceRef object)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.destroyRegionSequence (object); });
    }

    static PluginARAAudioSourceRef createAudioSource (PluginARADocumentControllerRef ref, PluginARAAudioSourceHostRef hostRef,
                                                      const PluginARAAudioSourceProperties* properties)
    {
        return run (ref, PluginARAAudioSourceRef {},
                    [&] (PluginARADocumentController& c) { return c.createAudioSource (hostRef, properties); });
    }

    static void updateAudioSourceProperties (PluginARADocumentControllerRef ref, PluginARAAudioSourceRef object,
                                             const PluginARAAudioSourceProperties* properties)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updateAudioSourceProperties (object, properties); });
    }

    // Carries a content change from host to plug-in. The opposite direction,
    // notifyAudioSourceContentChanged, is queued instead of being called through directly.
    static void updateAudioSourceContent (PluginARADocumentControllerRef ref, PluginARAAudioSourceRef object, uint32_t flags)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updateAudioSourceContent (object, flags); });
    }

    static void enableAudioSourceSamplesAccess (PluginARADocumentControllerRef ref, PluginARAAudioSourceRef object, bool enable)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.enableAudioSourceSamplesAccess (object, enable); });
    }

    static void destroyAudioSource (PluginARADocumentControllerRef ref, PluginARAAudioSourceRef object)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.destroyAudioSource (object); });
    }

    static PluginARAAudioModificationRef createAudioModification (PluginARADocumentControllerRef ref,
                                                                  PluginARAAudioSourceRef source,
                                                                  PluginARAAudioModificationHostRef hostRef,
                                                                  const PluginARAAudioModificationProperties* properties)
    {
        // The source is resolved here because the controller method takes an object pointer, which
        // lets the clone entry share it. An unknown source therefore arrives there as null. The
        // nullptr in second place means there is no modification to copy from.
        return run (ref, PluginARAAudioModificationRef {}, [&] (PluginARADocumentController& c)
                    { return c.createAudioModification (c.getAudioSource (source), nullptr, hostRef, properties); });
    }

    // The host names only the modification to copy, not a source: the new one is created on the
    // same source as the original.
    static PluginARAAudioModificationRef cloneAudioModification (PluginARADocumentControllerRef ref,
                                                                 PluginARAAudioModificationRef original,
                                                                 PluginARAAudioModificationHostRef hostRef,
                                                                 const PluginARAAudioModificationProperties* properties)
    {
        // The return type is written out because the two return statements give different types,
        // nullptr and a reference, which deduction would reject.
        return run (ref, PluginARAAudioModificationRef {}, [&] (PluginARADocumentController& c) -> PluginARAAudioModificationRef
                    {
                        // Despite its name, this points to the existing modification being copied,
                        // not to the new one.
                        PluginARAAudioModification* clone = c.getAudioModification (original);
                        // Must come before getAudioSource() is called through the pointer. The
                        // comma logs the reason first and then returns null to the host.
                        if (clone == nullptr)
                            return c.refuse ("cloneAudioModification", "unknown modification"), nullptr;
                        return c.createAudioModification (clone->getAudioSource(), clone, hostRef, properties);
                    });
    }

    static void updateAudioModificationProperties (PluginARADocumentControllerRef ref, PluginARAAudioModificationRef object,
                                                   const PluginARAAudioModificationProperties* properties)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updateAudioModificationProperties (object, properties); });
    }

    static void destroyAudioModification (PluginARADocumentControllerRef ref, PluginARAAudioModificationRef object)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.destroyAudioModification (object); });
    }

    static PluginARAPlaybackRegionRef createPlaybackRegion (PluginARADocumentControllerRef ref,
                                                            PluginARAAudioModificationRef modification,
                                                            PluginARAPlaybackRegionHostRef hostRef,
                                                            const PluginARAPlaybackRegionProperties* properties)
    {
        // Unlike the source in createAudioModification, the modification reference is passed on
        // unresolved, since this controller method takes the reference itself.
        return run (ref, PluginARAPlaybackRegionRef {},
                    [&] (PluginARADocumentController& c) { return c.createPlaybackRegion (modification, hostRef, properties); });
    }

    static void updatePlaybackRegionProperties (PluginARADocumentControllerRef ref, PluginARAPlaybackRegionRef object,
                                                const PluginARAPlaybackRegionProperties* properties)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.updatePlaybackRegionProperties (object, properties); });
    }

    static void destroyPlaybackRegion (PluginARADocumentControllerRef ref, PluginARAPlaybackRegionRef object)
    {
        run (ref, [&] (PluginARADocumentController& c) { c.destroyPlaybackRegion (object); });
    }
};

// One table serves all controllers. As a function-local static it is built on first use,
// thread-safely, and its address stays valid until the program ends.
const PluginARADocumentControllerInterface& getPluginARADocumentControllerInterface()
{
    using H = PluginARADocumentControllerHostCalls;
    // Entries are matched to the struct's members by position, so their order must follow its
    // declaration. Swapping two with the same signature, such as beginEditing and endEditing,
    // would still compile but send the host's calls to the wrong function. The first member is the
    // struct's size in bytes as built here.
    static const PluginARADocumentControllerInterface table {
        sizeof (PluginARADocumentControllerInterface),
        &H::destroyDocumentController,
        &H::beginEditing,
        &H::endEditing,
        &H::notifyModelUpdates,
        &H::restoreObjectsFromArchive,
        &H::storeObjectsToArchive,
        &H::updateDocumentProperties,
        &H::createMusicalContext,
        &H::updateMusicalContextProperties,
        &H::destroyMusicalContext,
        &H::createRegionSequence,
        &H::updateRegionSequenceProperties,
        &H::destroyRegionSequence,
        &H::createAudioSource,
        &H::updateAudioSourceProperties,
        &H::updateAudioSourceContent,
        &H::enableAudioSourceSamplesAccess,
        &H::destroyAudioSource,
        &H::createAudioModification,
        &H::cloneAudioModification,
        &H::updateAudioModificationProperties,
        &H::destroyAudioModification,
        &H::createPlaybackRegion,
        &H::updatePlaybackRegionProperties,
        &H::destroyPlaybackRegion,
    };
    return table;
}

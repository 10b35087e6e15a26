/*
 * Plays the host's part of ARA for the tests, with callbacks on one side and a small document
 * model on the other. The constructor passes three static callback tables to the factory, and the
 * plug-in then calls back through them to read audio, exchange archive bytes and report content
 * changes. Host refs are plain object addresses that the callbacks cast back, so documents, source
 * hosts and archives must outlive the plug-in's use of them. The create functions fill the model
 * inside an edit cycle opened by the caller, and the destructor takes down whatever the members
 * still refer to.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

namespace
{
// One audio reader of the host: its source and where its previous read ended (none before the
// first read: a marker position would snap a first read at a small negative position).
struct ARATestAudioReader
{
    // Not owned: destroying the reader only lowers the live count of the source host.
    ARATestAudioSourceHost* source = nullptr;
    // Fixed when the reader is created and decides whether the destination pointers are treated as
    // double or float.
    bool use64BitSamples = false;
    std::optional<int64_t> previousEnd;
};

// Valid only for host refs made from a document, which is what the constructor puts into all three
// controller slots.
LoudnessARATestDocument* asDocument (void* hostRef)
{
    return static_cast<LoudnessARATestDocument*> (hostRef);
}

LoudnessARATestArchive* asArchive (void* ref)
{
    return static_cast<LoudnessARATestArchive*> (ref);
}

// Turns an object's address into an opaque ref. The type is lost on the way, so the callback
// receiving it has to cast back to exactly the type that went in.
template <typename Ref>
Ref hostRefOf (void* object)
{
    return reinterpret_cast<Ref> (object);
}

// Creates a reader even for a null source; reads through it then fail, and only the counters are
// skipped. The plug-in holds the reader until it calls destroyAudioReader.
PluginARAAudioReaderHostRef createAudioReaderForSource (PluginARAAudioAccessControllerHostRef,
                                                        PluginARAAudioSourceHostRef sourceRef, bool use64BitSamples)
{
    auto* source = reinterpret_cast<ARATestAudioSourceHost*> (sourceRef);
    if (source != nullptr)
    {
        // Two counts with different uses: this one only grows, while the live count drops again in
        // destroyAudioReader and so reveals readers that were never returned.
        ++source->readerCreateCount;
        ++source->liveReaderCount;
        if (source->countAccesses)
            ++source->accessCount;
    }
    return reinterpret_cast<PluginARAAudioReaderHostRef> (new ARATestAudioReader { source, use64BitSamples, std::nullopt });
}

// Every answered request fills the whole destination: silence before the file's start, after its
// end, and everywhere when reads fail.
bool readAudioSamples (PluginARAAudioAccessControllerHostRef, PluginARAAudioReaderHostRef readerRef, int64_t position,
                       int64_t samplesPerChannel, void* const* buffers)
{
    auto* reader = reinterpret_cast<ARATestAudioReader*> (readerRef);
    // These requests are refused before the destination is touched, so the buffers keep whatever
    // they held.
    if (reader == nullptr || reader->source == nullptr || reader->source->reader == nullptr || samplesPerChannel < 0)
        return false;
    auto& source = *reader->source;
    if (source.countAccesses)
        ++source.accessCount;
    // The delay is spent before taking the lock, so slow reads from several threads wait side by
    // side instead of one after another.
    if (const int delay = source.readDelayMs; delay > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));
    // Sampled once, so the sample count and the return value of this read agree even if the flag
    // changes meanwhile.
    const bool failing = source.failReads;

    // One file reader serves all ARA readers of the source, so seeking and reading must not
    // interleave.
    const std::lock_guard<std::mutex> lock (source.readMutex);
    // A read that starts a little before the end of the previous one continues it.
    if (const auto overlap = reader->previousEnd.value_or (position) - position; overlap > 0 && overlap < 9)
        position = *reader->previousEnd;
    // With a previous end of 1024, a request at 1020 overlaps by 4 and is served from 1024, while
    // one at 1015 overlaps by 9 and is served where it asks. The new end is counted from the
    // adjusted position and is recorded even if the read then fails.
    reader->previousEnd = position + samplesPerChannel;

    // Number of silent samples before the file begins. A request for 512 samples at -100 gives a
    // lead of 100 and reads 412 from file position 0; a request at -1000 is all lead, capped at
    // 512.
    const int64_t lead = std::min (std::max<int64_t> (0, -position), samplesPerChannel);
    const int64_t fileStart = std::max<int64_t> (0, position);
    // Clamping covers the far end as well: in a file of 1000 samples, 512 requested at 900 give
    // 100, and a request at 2000 gives 0 instead of a negative count.
    const int64_t count = failing ? 0 : std::clamp<int64_t> (source.sampleCount - fileStart, 0, samplesPerChannel - lead);
    // The scratch buffer and the file reader take int lengths, so a larger count would be cut off
    // by the casts below.
    if (count > std::numeric_limits<int>::max())
        return false;

    juce::AudioBuffer<float> scratch (std::max (1, source.channelCount), (int) count);
    bool read = true;
    if (count > 0)
        read = source.reader->read (scratch.getArrayOfWritePointers(), source.channelCount, fileStart, (int) count);
    // A failed read may leave undefined samples in the scratch buffer; clearing it makes the
    // caller receive silence.
    if (! read)
        scratch.clear();

    for (int channel = 0; buffers != nullptr && channel < source.channelCount; ++channel)
    {
        // A null channel pointer means the caller does not want that channel; the others are still
        // filled.
        if (buffers[channel] == nullptr)
            continue;
        const auto* from = scratch.getReadPointer (channel);
        if (reader->use64BitSamples)
        {
            auto* to = static_cast<double*> (buffers[channel]);
            // The whole destination is zeroed first and the file samples laid over it at lead,
            // which leaves silence on both sides without separate handling.
            std::fill (to, to + samplesPerChannel, 0.0);
            std::copy (from, from + count, to + lead);
        }
        else
        {
            auto* to = static_cast<float*> (buffers[channel]);
            std::fill (to, to + samplesPerChannel, 0.0f);
            std::copy (from, from + count, to + lead);
        }
    }
    // Reading outside the file counts as success, since silence is the right answer there. Only a
    // forced failure or a file error returns false, with the buffers already silent.
    return ! failing && read;
}

void destroyAudioReader (PluginARAAudioAccessControllerHostRef, PluginARAAudioReaderHostRef readerRef)
{
    // Accepts null, as delete does, and touches the live count only when the reader has a source.
    auto* reader = reinterpret_cast<ARATestAudioReader*> (readerRef);
    if (reader != nullptr && reader->source != nullptr)
        --reader->source->liveReaderCount;
    delete reader;
}

size_t getArchiveSize (PluginARAArchivingControllerHostRef, PluginARAArchiveReaderHostRef archiveRef)
{
    auto* archive = asArchive (archiveRef);
    return archive != nullptr ? archive->bytes.size() : 0;
}

bool readBytesFromArchive (PluginARAArchivingControllerHostRef, PluginARAArchiveReaderHostRef archiveRef, size_t position,
                           size_t length, uint8_t* buffer)
{
    // Everything is checked before copying, so a refused read leaves the buffer alone. The test
    // for position + length being below position catches unsigned wraparound, which would
    // otherwise slip under the size limit. A read ending exactly at the archive's end is allowed,
    // and so is a null buffer with zero length.
    auto* archive = asArchive (archiveRef);
    if (archive == nullptr || (length > 0 && buffer == nullptr) || position + length < position
        || position + length > archive->bytes.size())
        return false;
    std::copy_n (archive->bytes.data() + position, length, buffer);
    return true;
}

// Writes may come in any order and leave zero-filled gaps that a later write fills; the archive
// never shrinks.
bool writeBytesToArchive (PluginARAArchivingControllerHostRef, PluginARAArchiveWriterHostRef archiveRef, size_t position,
                          size_t length, const uint8_t* buffer)
{
    auto* archive = asArchive (archiveRef);
    if (archive == nullptr)
        return false;
    // Recorded before the checks, so a refused write still shows where it aimed and how long it
    // was, next to the reason in lastWriteFailure.
    archive->lastWritePosition = (int64_t) position;
    archive->lastWriteLength = (int64_t) length;
    ++archive->writeCount;
    if (length > 0 && buffer == nullptr)
    {
        archive->lastWriteFailure = "null buffer";
        return false;
    }
    if (position + length < position)
    {
        archive->lastWriteFailure = "position overflow";
        return false;
    }
    // Runs once the arguments are accepted but before the bytes are stored, so the callback still
    // sees the archive as it was before this write.
    if (archive->onWrite)
        archive->onWrite (buffer, length);
    // A write of 4 bytes at 16 into an archive of 10 grows it to 20 and leaves bytes 10 to 15
    // zero. A write inside the current size overwrites in place.
    if (archive->bytes.size() < position + length)
        archive->bytes.resize (position + length, 0);
    std::copy_n (buffer, length, archive->bytes.data() + position);
    return true;
}

// Stands in both progress slots of the archiving table, which must not be left empty.
void ignoreProgress (PluginARAArchivingControllerHostRef, float) {}

// An archive reports the ID it carries, which lets a test offer data under another ID; without an
// archive the factory's current ID is returned. The pointer stays valid only while the archive's
// string is unchanged.
const char* getDocumentArchiveID (PluginARAArchivingControllerHostRef hostRef, PluginARAArchiveReaderHostRef archiveRef)
{
    if (auto* archive = asArchive (archiveRef))
        return archive->archiveID.c_str();
    return asDocument (hostRef)->factory.documentArchiveID;
}

void ignoreAnalysisProgress (PluginARAModelUpdateControllerHostRef, PluginARAAudioSourceHostRef, int32_t, float) {}

void countSourceContentChange (PluginARAModelUpdateControllerHostRef hostRef, PluginARAAudioSourceHostRef, uint32_t)
{
    // The tally lives in the document, which is reached through the host ref given to the
    // constructor. Each notification counts once, whatever object or flags it names.
    ++asDocument (hostRef)->sourceContentChanges;
}

void countModificationContentChange (PluginARAModelUpdateControllerHostRef hostRef, PluginARAAudioModificationHostRef, uint32_t)
{
    ++asDocument (hostRef)->modificationContentChanges;
}

void countRegionContentChange (PluginARAModelUpdateControllerHostRef hostRef, PluginARAPlaybackRegionHostRef, uint32_t)
{
    ++asDocument (hostRef)->regionContentChanges;
}

void ignoreDocumentDataChange (PluginARAModelUpdateControllerHostRef) {}

template <typename Ref>
bool allNull (const std::vector<Ref>& refs)
{
    // True for an empty list too, so a document that never used the list counts as holding nothing
    // in it.
    return std::all_of (refs.begin(), refs.end(), [] (Ref ref) { return ref == nullptr; });
}
} // namespace

const PluginARAAudioAccessControllerInterface& LoudnessARATestDocument::getAudioAccessInterface()
{
    // A static table outlives every document, so the pointer stored in hostInstance cannot dangle.
    // The entries are positional and must follow the order of the interface struct, whose first
    // field is its own size.
    static const PluginARAAudioAccessControllerInterface table { sizeof (PluginARAAudioAccessControllerInterface),
                                                                 &createAudioReaderForSource, &readAudioSamples,
                                                                 &destroyAudioReader };
    return table;
}

const PluginARAArchivingControllerInterface& LoudnessARATestDocument::getArchivingInterface()
{
    // The two ignoreProgress entries fill neighbouring slots; dropping one would shift
    // getDocumentArchiveID into the wrong place.
    static const PluginARAArchivingControllerInterface table { sizeof (PluginARAArchivingControllerInterface),
                                                               &getArchiveSize,
                                                               &readBytesFromArchive,
                                                               &writeBytesToArchive,
                                                               &ignoreProgress,
                                                               &ignoreProgress,
                                                               &getDocumentArchiveID };
    return table;
}

const PluginARAModelUpdateControllerInterface& LoudnessARATestDocument::getModelUpdateInterface()
{
    static const PluginARAModelUpdateControllerInterface table { sizeof (PluginARAModelUpdateControllerInterface),
                                                                 &ignoreAnalysisProgress,
                                                                 &countSourceContentChange,
                                                                 &countModificationContentChange,
                                                                 &countRegionContentChange,
                                                                 &ignoreDocumentDataChange };
    return table;
}

LoudnessARATestDocument::LoudnessARATestDocument (const char* name, const PluginARAFactory& factoryToUse)
    : factory (factoryToUse)
{
    // A member and not a local, because the controller keeps using the host instance after the
    // constructor has returned.
    hostInstance = { sizeof (PluginARADocumentControllerHostInstance),
                     hostRefOf<PluginARAAudioAccessControllerHostRef> (this),
                     &getAudioAccessInterface(),
                     hostRefOf<PluginARAArchivingControllerHostRef> (this),
                     &getArchivingInterface(),
                     hostRefOf<PluginARAModelUpdateControllerHostRef> (this),
                     &getModelUpdateInterface() };
    const PluginARADocumentProperties properties { sizeof (PluginARADocumentProperties), name };
    // When the factory returns null, neither the interface nor the controller ref is assigned
    // here, so a caller has to check both before using the document.
    if (const auto* instance = factory.createDocumentControllerWithDocument (&hostInstance, &properties))
    {
        interfaceStruct = instance->documentControllerInterface;
        documentControllerRef = instance->documentControllerRef;
    }
}

// Must name each ref that the destructor destroys. One left out here would make the destructor
// skip the edit cycle when that ref is the only one remaining.
bool LoudnessARATestDocument::holdsNoObjects() const
{
    return musicalContextRef == nullptr && regionSequenceRef == nullptr && audioSourceRef == nullptr
           && audioModificationRef == nullptr && clonedAudioModificationRef == nullptr && playbackRegionRef == nullptr
           && allNull (regionSequenceRefs) && allNull (audioSourceRefs) && allNull (audioModificationRefs)
           && allNull (playbackRegionRefs);
}

LoudnessARATestDocument::~LoudnessARATestDocument()
{
    // Without a controller nothing was ever created, so there is nothing to take down.
    if (interfaceStruct == nullptr || documentControllerRef == nullptr)
        return;
    // Whatever the message thread still has queued for the model runs before it goes.
    runOnMessageThreadAndWait ([] {});
    // Sample access is withdrawn before any object is destroyed, so the plug-in stops reading a
    // source that is about to go.
    if (audioSourceRef != nullptr && samplesAccessEnabled)
        interfaceStruct->enableAudioSourceSamplesAccess (documentControllerRef, audioSourceRef, false);

    if (! holdsNoObjects())
    {
        const auto controller = documentControllerRef;
        interfaceStruct->beginEditing (controller);
        // Walks each list backwards, newest first, and skips entries a test has already destroyed
        // and set to null.
        const auto destroyAll = [&] (const auto& refs, auto destroy)
        {
            for (auto ref = refs.rbegin(); ref != refs.rend(); ++ref)
                if (*ref != nullptr)
                    destroy (controller, *ref);
        };
        const auto destroyOne = [&] (auto ref, auto destroy)
        {
            if (ref != nullptr)
                destroy (controller, ref);
        };
        // Dependents go before what they refer to: clips, modifications, sources, sequences, then
        // the musical context. Any other order would destroy an object that is still in use.
        destroyAll (playbackRegionRefs, interfaceStruct->destroyPlaybackRegion);
        destroyOne (playbackRegionRef, interfaceStruct->destroyPlaybackRegion);
        // The clone goes before the modification lists and the single modification it may have
        // come from.
        destroyOne (clonedAudioModificationRef, interfaceStruct->destroyAudioModification);
        destroyAll (audioModificationRefs, interfaceStruct->destroyAudioModification);
        destroyOne (audioModificationRef, interfaceStruct->destroyAudioModification);
        destroyAll (audioSourceRefs, interfaceStruct->destroyAudioSource);
        destroyOne (audioSourceRef, interfaceStruct->destroyAudioSource);
        destroyAll (regionSequenceRefs, interfaceStruct->destroyRegionSequence);
        destroyOne (regionSequenceRef, interfaceStruct->destroyRegionSequence);
        destroyOne (musicalContextRef, interfaceStruct->destroyMusicalContext);
        interfaceStruct->endEditing (controller);
    }
    // Comes after endEditing, since the controller must not be destroyed in the middle of an edit
    // cycle.
    interfaceStruct->destroyDocumentController (documentControllerRef);
}

// Creates the musical context first, because the sequence's properties refer to it. If the context
// fails, regionSequenceRef is not assigned, and callers test that ref to notice it.
void LoudnessARATestDocument::createRegionSequence (const char* contextName, const char* sequenceName)
{
    const PluginARAMusicalContextProperties contextProperties { sizeof (PluginARAMusicalContextProperties), contextName, 0,
                                                                nullptr };
    // The address of a member token serves as the host ref: it is non-null and distinct for each
    // object, and nothing reads through it.
    musicalContextRef = interfaceStruct->createMusicalContext (
        documentControllerRef, hostRefOf<PluginARAMusicalContextHostRef> (&musicalContextToken), &contextProperties);
    if (musicalContextRef == nullptr)
        return;
    const PluginARARegionSequenceProperties sequenceProperties { sizeof (PluginARARegionSequenceProperties), sequenceName, 0,
                                                                 musicalContextRef, nullptr };
    regionSequenceRef = interfaceStruct->createRegionSequence (
        documentControllerRef, hostRefOf<PluginARARegionSequenceHostRef> (&regionSequenceToken), &sequenceProperties);
}

// Builds context, sequence and source in one go and must run inside edit(). The source host
// remains the caller's and must outlive the source, because its address comes back in
// createAudioReaderForSource.
void LoudnessARATestDocument::createAudioSource (const char* contextName, const char* sequenceName,
                                                 ARATestAudioSourceHost& host, const PluginARAAudioSourceProperties& properties)
{
    createRegionSequence (contextName, sequenceName);
    if (regionSequenceRef != nullptr)
        audioSourceRef = interfaceStruct->createAudioSource (documentControllerRef, host.getHostRef(), &properties);
}

// Needs a source and adds what else is missing: a sequence if there is none, then a modification,
// then the clip. Each failure returns early, so playbackRegionRef is assigned only after all the
// earlier steps have succeeded.
void LoudnessARATestDocument::createPlaybackRegion (const char* name, double durationSeconds)
{
    if (audioSourceRef == nullptr)
        return;
    if (regionSequenceRef == nullptr)
    {
        // With no names of their own at hand, the context and the sequence both take the clip's
        // name.
        createRegionSequence (name, name);
        if (regionSequenceRef == nullptr)
            return;
    }
    // The name also serves as the persistent ID, so clips made from one name would share it.
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties), name,
                                                                        name };
    audioModificationRef = interfaceStruct->createAudioModification (
        documentControllerRef, audioSourceRef, hostRefOf<PluginARAAudioModificationHostRef> (&audioModificationToken),
        &modificationProperties);
    if (audioModificationRef == nullptr)
        return;
    // The clip starts at 0 in both the modification and the playback timeline and has the same
    // duration in both, so it covers the material at its original speed.
    const PluginARAPlaybackRegionProperties regionProperties { sizeof (PluginARAPlaybackRegionProperties),
                                                               0,
                                                               0.0,
                                                               durationSeconds,
                                                               0.0,
                                                               durationSeconds,
                                                               nullptr,
                                                               regionSequenceRef,
                                                               name,
                                                               nullptr };
    playbackRegionRef = interfaceStruct->createPlaybackRegion (documentControllerRef, audioModificationRef,
                                                               hostRefOf<PluginARAPlaybackRegionHostRef> (&playbackRegionToken),
                                                               &regionProperties);
}

// Only returns the ref and stores nothing. The destructor knows just the refs held in members, so
// the caller has to put it into one of them or destroy it itself. The token must live as long as
// the modification.
PluginARAAudioModificationRef LoudnessARATestDocument::createModification (const PluginARAAudioModificationProperties& properties,
                                                                          HostToken& token)
{
    return interfaceStruct->createAudioModification (documentControllerRef, audioSourceRef,
                                                     hostRefOf<PluginARAAudioModificationHostRef> (&token), &properties);
}

PluginARAPlaybackRegionRef LoudnessARATestDocument::createClip (PluginARAAudioModificationRef modification,
                                                              PluginARAPlaybackRegionProperties properties, HostToken& token,
                                                              PluginARARegionSequenceRef track)
{
    // The properties were passed by value, so filling in the sequence leaves the caller's struct
    // unchanged and reusable for the next clip. A null track means the document's own sequence.
    properties.regionSequenceRef = track != nullptr ? track : regionSequenceRef;
    return interfaceStruct->createPlaybackRegion (documentControllerRef, modification,
                                                  hostRefOf<PluginARAPlaybackRegionHostRef> (&token), &properties);
}

// Adds a further sequence under the existing musical context, so createRegionSequence has to have
// run before. The caller keeps the returned ref.
PluginARARegionSequenceRef LoudnessARATestDocument::createTrack (const char* name, int32_t orderIndex, HostToken& token)
{
    const PluginARARegionSequenceProperties properties { sizeof (PluginARARegionSequenceProperties), name, orderIndex,
                                                         musicalContextRef, nullptr };
    return interfaceStruct->createRegionSequence (documentControllerRef, hostRefOf<PluginARARegionSequenceHostRef> (&token),
                                                  &properties);
}

// ARA allows changes to the model graph only between these two calls, and the create functions do
// not open a cycle themselves.
void LoudnessARATestDocument::edit (const std::function<void()>& change)
{
    interfaceStruct->beginEditing (documentControllerRef);
    change();
    interfaceStruct->endEditing (documentControllerRef);
}

void LoudnessARATestDocument::enableAudioSourceSamplesAccess (bool enable)
{
    interfaceStruct->enableAudioSourceSamplesAccess (documentControllerRef, audioSourceRef, enable);
    // Remembered so that the destructor withdraws access only if it is still granted. The flag
    // covers audioSourceRef alone, not the sources in audioSourceRefs.
    samplesAccessEnabled = enable;
}

bool LoudnessARATestDocument::store (LoudnessARATestArchive& archive, const PluginARAStoreObjectsFilter* filter)
{
    // The bytes arrive through writeBytesToArchive during this call, so the archive's counters and
    // last failure can be examined as soon as it returns.
    return interfaceStruct->storeObjectsToArchive (documentControllerRef, archive.getWriterRef(), filter);
}

bool LoudnessARATestDocument::restore (LoudnessARATestArchive& archive, const PluginARARestoreObjectsFilter* filter)
{
    // Restoring changes the model and therefore opens its own edit cycle; callers need not wrap it
    // in edit(). The cycle is closed before the result is returned, also when the restore fails.
    interfaceStruct->beginEditing (documentControllerRef);
    const bool restored = interfaceStruct->restoreObjectsFromArchive (documentControllerRef, archive.getReaderRef(), filter);
    interfaceStruct->endEditing (documentControllerRef);
    return restored;
}

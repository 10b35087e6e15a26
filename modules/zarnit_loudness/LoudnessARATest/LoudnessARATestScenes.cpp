/*
 * Builds the small ARA documents that the cases play: source file, host, tracks, modifications and
 * clips. A case usually opens a source, opens the document on it, and runs one of the create
 * functions, which make their objects inside a single edit and leave the refs in the document.
 * findARASceneTargets then turns those refs into plug-in objects, and playARAScene prepares a
 * processor for them and opens sample access. Creation stops at the first ref that comes back
 * null, so the refs and the expectations on them show how far a scene got.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>

// Rounds up to a whole number of host blocks: 0 stays 0, one sample gives one block, and an exact
// multiple is unchanged. The result is an int, so the rounded length has to fit in one.
int LoudnessARATest::roundUpToHostBlocks (int64_t samples)
{
    return (int) ((samples + hostBlockSize - 1) / hostBlockSize * hostBlockSize);
}

// With repeated set, the drum loop serves only as input for a longer temporary file, and the
// returned file and reader refer to that one. The temporary file belongs to source.repeated, so
// the returned object must be kept for as long as the file is read.
LoudnessARATest::ARASceneSource LoudnessARATest::openARASceneSource (bool repeated)
{
    ARASceneSource source;
    source.file = getARADrumLoopFile (false);
    source.reader.reset (m_formatManager.createReaderFor (source.file));
    LOUDNESS_ARA_TEST_EXPECT (source.reader != nullptr, "sourceReader != nullptr");
    if (repeated && source.reader != nullptr)
    {
        // The first reader must still be open here, because the repeated file is made from its
        // samples. It is replaced only after the new file exists.
        source.repeated = createRepeatedARASourceFile (*source.reader);
        source.file = source.repeated->getFile();
        source.reader.reset (m_formatManager.createReaderFor (source.file));
        LOUDNESS_ARA_TEST_EXPECT (source.reader != nullptr, "sourceReader != nullptr");
    }
    // The format fields are taken from the final reader, so they describe the repeated file when
    // there is one. If opening failed, they keep their initial values and the reader stays null.
    if (source.reader != nullptr)
    {
        source.channelCount = (int) source.reader->numChannels;
        source.sampleRate = source.reader->sampleRate;
        source.sampleCount = source.reader->lengthInSamples;
        source.layout = source.reader->getChannelLayout();
    }
    return source;
}

void LoudnessARATest::expectARAStereoSource (const ARASceneSource& source, int minimumBlocks)
{
    LOUDNESS_ARA_TEST_EXPECT (source.channelCount == 2, "sourceChannelCount == 2");
    LOUDNESS_ARA_TEST_EXPECT (source.sampleRate > 0.0, "sourceSampleRate > 0.0");
    // The comparison is strict: for a minimum of 8 blocks, 8192 samples are too few and 8193 are
    // enough.
    LOUDNESS_ARA_TEST_EXPECT (source.sampleCount > 1024LL * minimumBlocks,
                              "sourceSampleCount > blockSize * " + std::to_string (minimumBlocks) + "LL");
}

// Loads the whole source into memory with one read, so its length must fit in an int. A null
// reader counts as a failed read. The buffer is returned either way, and only the expectation
// tells whether it holds the source's samples.
juce::AudioBuffer<float> LoudnessARATest::readARASceneSource (const ARASceneSource& source)
{
    juce::AudioBuffer<float> buffer (source.channelCount, (int) source.sampleCount);
    const bool read = source.reader != nullptr && source.reader->read (&buffer, 0, static_cast<int> (source.sampleCount), 0, true, true);
    LOUDNESS_ARA_TEST_EXPECT (read, "sourceReader->read(&sourceBuffer, 0, static_cast<int>(sourceSampleCount), 0, true, true)");
    return buffer;
}

// The rate and channel layout come from source, not from the buffer, so the buffer must have a
// matching channel count. Destroying the returned TemporaryFile deletes the file on disk, so the
// caller has to hold it while a host reads from it.
std::unique_ptr<juce::TemporaryFile> LoudnessARATest::writeARASceneFile (const juce::AudioBuffer<float>& buffer, const ARASceneSource& source)
{
    auto file = std::make_unique<juce::TemporaryFile> (".wav");
    writeARATestWavFile (file->getFile(), buffer, source.sampleRate, source.layout);
    return file;
}

// Both parts are checked even if the first one fails, so one run reports a missing file and a
// missing controller together. The create functions use the controller, so they should only follow
// a true result.
bool LoudnessARATest::openARASceneDocument (ARATestAudioSourceHost& host, const juce::File& file, const LoudnessARATestDocument& document)
{
    const bool opened = host.open (m_formatManager, file);
    LOUDNESS_ARA_TEST_EXPECT (opened, "audioSourceHost.open(m_formatManager, sourceFile)");
    const bool controlled = document.interfaceStruct != nullptr && document.documentControllerRef != nullptr;
    LOUDNESS_ARA_TEST_EXPECT (controlled, "documentControllerInterface != nullptr && documentControllerRef != nullptr");
    return opened && controlled;
}

void LoudnessARATest::createARASourceClip (LoudnessARATestDocument& document, ARATestAudioSourceHost& host,
                                           const PluginARAAudioSourceProperties& properties, double seconds)
{
    document.edit ([&]
    {
        // The source ref is stored before the clip is made because createPlaybackRegion is given
        // no source of its own. Both steps share one edit, so the plug-in sees the finished pair
        // when the edit ends.
        document.audioSourceRef = document.interfaceStruct->createAudioSource (document.documentControllerRef, host.getHostRef(),
                                                                               &properties);
        document.createPlaybackRegion ("ARA Source Clip", seconds);
    });
}

// Builds one source, one modification and one clip, in the order in which they depend on each
// other. A null ref ends the chain, the later refs keep their earlier values, and
// expectARAClipScene can then report which object is missing.
void LoudnessARATest::createARAClipScene (LoudnessARATestDocument& document, ARATestAudioSourceHost& host, const char* contextName,
                                          const char* sequenceName, const PluginARAAudioSourceProperties& sourceProperties,
                                          const PluginARAAudioModificationProperties& modificationProperties,
                                          PluginARAPlaybackRegionProperties& clipProperties,
                                          LoudnessARATestDocument::HostToken& modificationToken, LoudnessARATestDocument::HostToken& clipToken)
{
    document.edit ([&]
    {
        document.createAudioSource (contextName, sequenceName, host, sourceProperties);
        if (document.audioSourceRef != nullptr)
            document.audioModificationRef = document.createModification (modificationProperties, modificationToken);
        if (document.audioModificationRef == nullptr)
            return;
        // The track ref is known only after createAudioSource has run, so it cannot be filled in
        // by the caller. It is written into the caller's own properties, which can be used again
        // later for an update of the same clip.
        clipProperties.regionSequenceRef = document.regionSequenceRef;
        document.playbackRegionRef = document.createClip (document.audioModificationRef, clipProperties, clipToken);
    });
}

// The refs are checked separately so that a failure names the object that is missing, not just the
// scene.
void LoudnessARATest::expectARAClipScene (const LoudnessARATestDocument& document)
{
    LOUDNESS_ARA_TEST_EXPECT (document.musicalContextRef != nullptr, "document.musicalContextRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.audioSourceRef != nullptr, "document.audioSourceRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.audioModificationRef != nullptr, "document.audioModificationRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");
}

// Gives each clip a modification of its own, so that the clips share the source but not their
// settings. The vectors and token arrays are parallel: modificationIDs and both token arrays need
// at least as many entries as clips. The clip's name is also used as the name of its modification.
void LoudnessARATest::createARAClipsOnOwnModifications (LoudnessARATestDocument& document, ARATestAudioSourceHost& host,
                                                        const char* contextName, const char* sequenceName,
                                                        const PluginARAAudioSourceProperties& sourceProperties,
                                                        const std::vector<const char*>& modificationIDs,
                                                        const std::vector<PluginARAPlaybackRegionProperties>& clips,
                                                        LoudnessARATestDocument::HostToken* modificationTokens,
                                                        LoudnessARATestDocument::HostToken* clipTokens)
{
    document.edit ([&]
    {
        document.createAudioSource (contextName, sequenceName, host, sourceProperties);
        for (size_t clip = 0; clip < clips.size() && document.audioSourceRef != nullptr; ++clip)
        {
            const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                                clips[clip].name, modificationIDs[clip] };
            const auto modificationRef = document.createModification (modificationProperties, modificationTokens[clip]);
            // Stopping here keeps the two ref lists at equal length, so an index finds a clip and
            // its modification together. A clip that could not be created still takes its place as
            // a null ref, whereas a failed modification leaves both lists shorter than clips.
            if (modificationRef == nullptr)
                break;
            document.audioModificationRefs.push_back (modificationRef);
            document.playbackRegionRefs.push_back (document.createClip (modificationRef, clips[clip], clipTokens[clip]));
        }
    });
}

int LoudnessARATest::getARAThirdLength (const ARASceneSource& source)
{
    // The integer division comes first, which makes the result a whole number of 1024-sample
    // blocks and keeps three such lengths within the source. For 100000 samples, 100000 / 3072 is
    // 32, giving 32768 per third and 98304 in total. Multiplying first would lose that block
    // alignment.
    const int clipLength = (int) source.sampleCount / 3072 * 1024;
    LOUDNESS_ARA_TEST_EXPECT (clipLength >= 1024 * 8, "clipLength >= blockSize * 8");
    return clipLength;
}

// Both starts of the second clip lie at or beyond the first clip's end, so the two share no source
// samples and do not overlap in time. With 32768 samples at 48000 Hz, a clip lasts about 0.683 s
// and the second clip's starts are about 1.365 s and 0.683 s. A length from getARAThirdLength puts
// these edges on block boundaries.
std::vector<PluginARAPlaybackRegionProperties> LoudnessARATest::makeARAThirdsClips (const ARASceneSource& source, int thirdLength,
                                                                                    const char* firstName, const char* secondName)
{
    const double clipSeconds = thirdLength / source.sampleRate;
    return { makeARAPlaybackRegionProperties (firstName, 0.0, clipSeconds, 0.0),
             makeARAPlaybackRegionProperties (secondName, 2.0 * clipSeconds, clipSeconds, clipSeconds) };
}

// Places clips of one shared modification on several tracks. An entry of clipTracks is a track
// index: 0 is the track made together with the source, and n is trackNames[n - 1]. With one extra
// name, clipTracks { 0, 1, 1 } puts the first clip on the first track and the other two on the
// extra one. Indices must not go beyond the number of extra names.
void LoudnessARATest::createARATrackScene (LoudnessARATestDocument& document, ARATestAudioSourceHost& host, const char* contextName,
                                           const char* firstTrackName, const PluginARAAudioSourceProperties& sourceProperties,
                                           const std::vector<const char*>& trackNames, LoudnessARATestDocument::HostToken* trackTokens,
                                           const PluginARAAudioModificationProperties& modificationProperties,
                                           const std::vector<size_t>& clipTracks, const ARASceneClipProperties& clipProperties,
                                           LoudnessARATestDocument::HostToken* clipTokens)
{
    // Sized before the edit so that there is an entry for each requested clip even when creation
    // stops early. Callers can then index the list by clip and find null where nothing was made.
    document.playbackRegionRefs.assign (clipTracks.size(), nullptr);
    document.edit ([&]
    {
        document.createAudioSource (contextName, firstTrackName, host, sourceProperties);
        if (document.audioSourceRef == nullptr)
            return;
        // The local list starts with the first track, while document.regionSequenceRefs receives
        // only the extra ones. The same track therefore has index 1 here and index 0 there.
        std::vector<PluginARARegionSequenceRef> tracks { document.regionSequenceRef };
        for (size_t track = 0; track < trackNames.size(); ++track)
        {
            // The order index starts at 1 because the first track already exists, while the tokens
            // are counted from 0 for the extra tracks alone.
            tracks.push_back (document.createTrack (trackNames[track], (int32_t) track + 1, trackTokens[track]));
            document.regionSequenceRefs.push_back (tracks.back());
        }
        document.audioModificationRef = document.createModification (modificationProperties, document.audioModificationToken);
        // No clip is created unless the modification and all tracks exist, so a clip is not made
        // on a null track.
        if (document.audioModificationRef == nullptr || std::find (tracks.begin(), tracks.end(), nullptr) != tracks.end())
            return;
        for (size_t clip = 0; clip < clipTracks.size(); ++clip)
        {
            // The properties are requested inside the edit because the callback needs the track's
            // ref, which does not exist before.
            const auto track = tracks[clipTracks[clip]];
            document.playbackRegionRefs[clip] = document.createClip (document.audioModificationRef, clipProperties (clip, track),
                                                                     clipTokens[clip], track);
        }
    });
}

LoudnessARATest::ARAScene::ARAScene (LoudnessARATest& test, const char* documentName, const juce::File& file) : document (documentName)
{
    // The result is not kept, since openARASceneDocument has already recorded its failures as
    // expectations.
    test.openARASceneDocument (audioSourceHost, file, document);
}

// Returns plain pointers to objects owned by the plug-in's document, so they are valid only while
// those objects exist. A missing controller gives an empty result, and an absent object or one of
// another type gives null.
LoudnessARATest::ARASceneTargets LoudnessARATest::findARASceneTargets (const LoudnessARATestDocument& document)
{
    ARASceneTargets targets;
    auto* controller = document.documentControllerRef != nullptr ? PluginARADocumentController::fromRef (document.documentControllerRef)
                                                                 : nullptr;
    if (controller == nullptr)
        return targets;
    const auto modificationOf = [controller] (PluginARAAudioModificationRef ref)
    { return ref != nullptr ? dynamic_cast<LoudnessARAAudioModification*> (controller->getAudioModification (ref)) : nullptr; };
    const auto clipOf = [controller] (PluginARAPlaybackRegionRef ref)
    { return ref != nullptr ? dynamic_cast<LoudnessARAPlaybackRegion*> (controller->getPlaybackRegion (ref)) : nullptr; };

    if (document.audioSourceRef != nullptr)
        targets.audioSource = dynamic_cast<LoudnessARAAudioSource*> (controller->getAudioSource (document.audioSourceRef));
    targets.audioModification = modificationOf (document.audioModificationRef);
    // Null entries are kept, so a position in the target list matches the same position in the
    // document's ref list.
    for (auto ref : document.audioModificationRefs)
        targets.audioModifications.push_back (modificationOf (ref));
    targets.playbackRegion = clipOf (document.playbackRegionRef);
    for (auto ref : document.playbackRegionRefs)
        targets.playbackRegions.push_back (clipOf (ref));
    // The single clip is preferred and the first listed one is the fallback. Testing for an empty
    // list first keeps front() from being called on it. Only this clip's track is returned, so a
    // scene with several tracks has to get the others from their own clips.
    auto* firstClip = targets.playbackRegion != nullptr || targets.playbackRegions.empty() ? targets.playbackRegion
                                                                                            : targets.playbackRegions.front();
    if (firstClip != nullptr)
        targets.regionSequence = dynamic_cast<LoudnessARARegionSequence*> (firstClip->getRegionSequence());
    return targets;
}

// The rate and block size are set before the targets are configured, and the processor is made a
// playback owner of the modifications before the source can be read. Sample access comes last
// because an ARA plug-in may read from a source only once the host has enabled it, so by then the
// settings are in place.
void LoudnessARATest::playARAScene (LoudnessAudioProcessor& processor, LoudnessARATestDocument& document, LoudnessARAAudioSource* audioSource,
                                    const std::vector<LoudnessARATarget*>& targets,
                                    const std::vector<LoudnessARAAudioModification*>& modifications, const juce::AudioChannelSet& layout,
                                    int timingMode, double sampleRate, int blockSize, float engineBlockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    for (auto* target : targets)
        configureARATestProcessor (processor, target, layout, timingMode, engineBlockSize);
    for (auto* modification : modifications)
        modification->addPlaybackOwner (&processor, sampleRate, nullptr);
    document.enableAudioSourceSamplesAccess (true);
    // Only the source is waited for. A caller that needs the clips or modifications to be ready
    // has to wait for them itself.
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ audioSource }), "waitUntilARATargetsReady({ audioSourceTarget })");
}

// Runs two renderers in step, as a host does with two instances: both get the same position before
// either moves to the next block. The first render is returned and the other is left in second,
// which is resized and cleared here.
juce::AudioBuffer<float> LoudnessARATest::renderARAClipsSideBySide (ARAClipDocument& clip, ARAClipRenderer& first,
                                                                    ARAClipRenderer& secondRenderer, juce::AudioBuffer<float>& second)
{
    juce::AudioBuffer<float> scratch (clip.channelCount, clip.blockSize);
    second.setSize (clip.channelCount, clip.renderSampleCount);
    second.clear();
    return renderInBlocks (clip.channelCount, clip.renderSampleCount, clip.blockSize,
                           [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                           {
                               first.renderer.processBlock (block, true, position);
                               // renderInBlocks clears only its own block, so the second
                               // renderer's buffer has to be cleared here.
                               scratch.clear();
                               secondRenderer.renderer.processBlock (scratch, true, position);
                               // The time doubles as the write index, which holds only while the
                               // render begins at sample 0. It can be read without a check because
                               // renderInBlocks sets it for each block.
                               const int offset = (int) *position.getTimeInSamples();
                               // The final block may reach past the end: with 2500 samples and
                               // blocks of 1024, only 452 are copied at offset 2048.
                               const int count = std::min (clip.blockSize, clip.renderSampleCount - offset);
                               for (int channel = 0; channel < clip.channelCount; ++channel)
                                   second.copyFrom (channel, offset, scratch, channel, 0, count);
                           });
}

// Adds a clip to a document that is already open, in an edit of its own. Passing a modification
// that has clips already makes the new one share its settings.
PluginARAPlaybackRegionRef LoudnessARATest::addARAClip (ARAClipDocument& clip, PluginARAAudioModificationRef modification,
                                                        const PluginARAPlaybackRegionProperties& properties,
                                                        LoudnessARATestDocument::HostToken& token)
{
    auto& document = clip.document;
    PluginARAPlaybackRegionRef ref = nullptr;
    document.edit ([&]
    {
        ref = document.createClip (modification, properties, token);
        // The ref is listed even when it is null, so the list grows by one per call and the return
        // value tells whether the clip was created.
        document.playbackRegionRefs.push_back (ref);
    });
    return ref;
}

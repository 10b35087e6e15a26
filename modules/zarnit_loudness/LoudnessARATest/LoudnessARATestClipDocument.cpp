/*
 * Sets up a one-clip ARA document for the loudness tests, renders it block by block, and puts
 * engines into matching states so their output can be compared. openARAClipDocument has to run
 * first: it fills the clip with the sizes, targets and filters that the renderer, save, reopen and
 * joinARAClip read later. Target engines and the parity engine take their common parameters from
 * one helper, so they differ only where a caller adds to them. Playback ownership taken for the
 * clip's targets is handed back in the clip's destructor.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <cmath>

namespace
{
// Used both as the host block length of the clip document and as the value of the block-size
// parameter, so the two agree.
constexpr int clipBlockSize = 1024;
constexpr int deepTimingMode = 3;

// The look-ahead of the "Deep" mode and the settings every test engine shares.
void setSharedTestSettings (Loudness& engine, int timingMode, float blockSize)
{
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, blockSize);
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0);
    engine.setInt (PLUGIN_PARAM_INT_TIMING_MODE, timingMode);
    engine.setBool (PLUGIN_PARAM_BOOL_CHANNEL_LINK, false);
    // The threshold is held in two parameters, and only the one matching the engine's current
    // loudness type is written. The loudness type must therefore be chosen before this helper
    // runs.
    const int threshold = engine.isDbfsLoudnessType (engine.getLoudnessType()) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                                 : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS;
    engine.setFloat (threshold, -36.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_RATIO_COMPRESS, 4.0f);
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0);
    const bool deep = timingMode == deepTimingMode;
    // The zeros matter too: they clear look-ahead left over from an earlier call with mode 3 on
    // the same engine.
    engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE, deep ? 3 : 0);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, deep ? 50.0f : 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, deep ? 50.0f : 0.0f);
}
} // namespace

// The persistent IDs depend on the key alone: key "a" gives "zarnit-ara-a-source" and
// "zarnit-ara-a-modification" whatever the title is. document is built from name, so name has to
// be declared before it in the class, because members are constructed in declaration order.
LoudnessARATest::ARAClipDocument::ARAClipDocument (const std::string& title, const std::string& key)
    : name ("ARA " + title),
      audioSourceID ("zarnit-ara-" + key + "-source"),
      audioModificationID ("zarnit-ara-" + key + "-modification"),
      document ((name + " Document").c_str())
{
}

LoudnessARATest::ARAClipDocument::~ARAClipDocument()
{
    // A null modification target means opening never reached the point where targets are stored,
    // so there is no ownership to hand back.
    if (audioModificationTarget == nullptr)
        return;
    // The modification is not part of targets, so it needs its own call. This body runs before the
    // members are destroyed, so the processor still exists while it is being removed as an owner.
    audioModificationTarget->removePlaybackOwner (&processor, nullptr);
    for (auto* target : targets)
        if (target != nullptr)
            target->removePlaybackOwner (&processor, nullptr);
}

bool LoudnessARATest::ARAClipDocument::save (LoudnessARATestArchive& archive)
{
    return document.store (archive, &storeFilter);
}

bool LoudnessARATest::ARAClipDocument::reopen (LoudnessARATestArchive& archive)
{
    // Restores into the same live document, choosing objects by persistent ID, whereas save
    // chooses them by ref.
    return document.restore (archive, &restoreFilter);
}

void LoudnessARATest::ARAClipDocument::deleteClip()
{
    document.edit ([this] { document.interfaceStruct->destroyPlaybackRegion (document.documentControllerRef, document.playbackRegionRef); });
    // The region is gone after the edit, so the pointers to it are cleared here. An emptied slot 1
    // is what makes the destructor skip it.
    document.playbackRegionRef = nullptr;
    playbackRegionTarget = nullptr;
    targets[1] = nullptr;
}

void LoudnessARATest::ARAClipDocument::processTargetBlock (LoudnessARATarget* target, LoudnessAudioProcessor& blockProcessor,
                                                           juce::AudioBuffer<float>& buffer,
                                                           const juce::AudioPlayHead::PositionInfo& position)
{
    // The source renders through the clip's region, which is dereferenced here, so this branch
    // can't be used after deleteClip. Any pointer that is neither the source nor the region ends
    // up rendering the region sequence.
    if (target == audioSourceTarget)
        audioSourceTarget->renderBlock (&blockProcessor, buffer, position, *playbackRegionTarget);
    else if (target == playbackRegionTarget)
        playbackRegionTarget->renderBlock (&blockProcessor, buffer, position);
    else
        regionSequenceTarget->renderBlock (&blockProcessor, buffer, position, nullptr);
}

// An empty regionRefs means the clip's own region, and a null processor means the clip's own
// processor. The clip must already be open, since its rate, block size and channel count are
// passed to prepareToPlay.
LoudnessARATest::ARAClipRenderer::ARAClipRenderer (ARAClipDocument& clipDocument, LoudnessAudioProcessor* processor,
                                                   std::vector<PluginARAPlaybackRegionRef> regionRefs)
    : clip (clipDocument),
      regions (regionRefs.empty() ? std::vector<PluginARAPlaybackRegionRef> { clipDocument.document.playbackRegionRef }
                                  : std::move (regionRefs)),
      renderer (PluginARADocumentController::fromRef (clipDocument.document.documentControllerRef))
{
    renderer.setProcessor (processor != nullptr ? processor : &clip.processor);
    for (auto region : regions)
        renderer.addPlaybackRegion (region);
    renderer.prepareToPlay (clip.sampleRate, clip.blockSize, clip.channelCount, juce::AudioProcessor::singlePrecision, false);
}

LoudnessARATest::ARAClipRenderer::~ARAClipRenderer()
{
    renderer.releaseResources();
    // Walks the renderer's own copy of the refs, so the regions removed are those that were added,
    // even if deleteClip has since cleared the ref in the document.
    for (auto region : regions)
        renderer.removePlaybackRegion (region);
}

juce::AudioBuffer<float> LoudnessARATest::renderSettledARAClip (ARAClipRenderer& renderer)
{
    auto& clip = renderer.clip;
    const auto& targets = clip.targets;
    LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ targets[0], targets[1], targets[2] }),
                              "waitUntilARATargetsReady({ targets[0], targets[1], targets[2] })");
    // The modification is outside targets and is waited for only when it holds a persistent
    // result.
    if (clip.audioModificationTarget->hasPersistentResult())
        LOUDNESS_ARA_TEST_EXPECT (waitUntilARATargetsReady ({ clip.audioModificationTarget }),
                                  "waitUntilARATargetsReady({ clip.audioModificationTarget })");
    return renderInBlocks (clip.channelCount, clip.renderSampleCount, clip.blockSize,
                           [&renderer] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                           { renderer.renderer.processBlock (block, true, position); });
}

juce::File LoudnessARATest::getARADrumLoopFile (bool mono)
{
    // The path starts at the working directory, so the tests must be launched from the folder that
    // contains "test".
    return juce::File::getCurrentWorkingDirectory().getChildFile ("test").getChildFile (
        mono ? "drum-loop-130bpm.wav" : "drum-loop-130bpm-stereo.wav");
}

void LoudnessARATest::setARAMainBusLayout (LoudnessAudioProcessor& processor, const juce::AudioChannelSet& mainLayout)
{
    // Works on a copy of the current layout and replaces only the first input and output bus, so
    // the processor needs at least one of each and its other buses stay as they are.
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = mainLayout;
    layout.outputBuses.getReference (0) = mainLayout;
    LOUDNESS_ARA_TEST_EXPECT (processor.setBusesLayout (layout), "processor.setBusesLayout(layout)");
}

void LoudnessARATest::prepareARATestEngine (Loudness& engine, const juce::AudioChannelSet& layout, double sampleRate, int blockSize)
{
    const int channels = layout.size();
    engine.setChannelSet (layout);
    engine.prepare (sampleRate, blockSize, channels, channels);
    engine.reconfigure (channels, channels, sampleRate, true);
    // Sent last, so settings written earlier are announced to an engine that already knows its
    // channels, sample rate and block size.
    engine.notifyParametersChanged();
}

void LoudnessARATest::configureARATestProcessor (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                                 const juce::AudioChannelSet& layout, int timingMode, float blockSize)
{
    // The processor must be prepared beforehand, because JUCE reports a sample rate and block size
    // of 0 until then. The ownership added here is not released here.
    target->addPlaybackOwner (&processor, processor.getSampleRate(), nullptr);
    auto& engine = target->getLoudness();
    // blockSize is only the parameter value; the engine's processing block comes from the
    // processor below, and the two may differ.
    setSharedTestSettings (engine, timingMode, blockSize);
    prepareARATestEngine (engine, layout, processor.getSampleRate(), processor.getBlockSize());
}

void LoudnessARATest::configureARAParityEngine (Loudness& engine, int timingMode, double sampleRate)
{
    setSharedTestSettings (engine, timingMode, (float) clipBlockSize);
    engine.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0);
    // 50 ms expressed in samples and rounded up: 48000 Hz gives 2400, and 22050 Hz gives 1102.5,
    // which becomes 1103. It is set for every timing mode.
    engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, (float) std::ceil (sampleRate / 1000.0 * 50.0));
}

void LoudnessARATest::copyARAParameterRanges (Loudness* destination, const Loudness* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    // An index whose range can't be read is skipped, so the destination keeps its own. Reversed
    // limits are put in order, for example 6 and -60 become -60 to 6, and a negative interval
    // becomes 0.
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        if (float low = 0.0f, high = 0.0f, interval = 0.0f; source->getFloatRange (index, low, high, interval))
            destination->setFloatRange (index, std::min (low, high), std::max (low, high), std::max (interval, 0.0f));
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
        if (int32_t low = 0, high = 0; source->getIntRange (index, low, high))
            destination->setIntRange (index, std::min (low, high), std::max (low, high));
    for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        if (bool low = false, high = false; source->getBoolRange (index, low, high))
            destination->setBoolRange (index, std::min (low, high), std::max (low, high));
}

bool LoudnessARATest::openARAClipDocument (ARAClipDocument& clip, int timingMode, bool monoSource, bool monoLayout)
{
    const bool opened = clip.audioSourceHost.open (m_formatManager, getARADrumLoopFile (monoSource));
    LOUDNESS_ARA_TEST_EXPECT (opened, "opened");
    const auto layout = monoLayout ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    setARAMainBusLayout (clip.processor, layout);

    const int blockSize = clipBlockSize;
    clip.blockSize = blockSize;
    // The channel count follows the bus layout and not the file, so a mono file on a stereo layout
    // renders two channels. The check below concerns the file alone.
    clip.channelCount = layout.size();
    clip.sampleCount = (int) clip.audioSourceHost.sampleCount;
    clip.renderSampleCount = roundUpToHostBlocks (clip.sampleCount);
    clip.sampleRate = clip.audioSourceHost.sampleRate;
    LOUDNESS_ARA_TEST_EXPECT (clip.audioSourceHost.channelCount == (monoSource ? 1 : 2),
                              "clip.audioSourceHost.channelCount == (monoSource ? 1 : 2)");
    LOUDNESS_ARA_TEST_EXPECT (clip.sampleCount > blockSize * 12, "clip.sampleCount > blockSize * 12");
    auto& document = clip.document;
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");

    // The names stay in local strings because the property structs carry raw character pointers,
    // which must remain valid until the scene has been created.
    const auto sourceName = clip.name + " Source";
    const auto modificationName = clip.name + " Modification";
    const auto regionName = clip.name + " Playback Region";
    const auto sourceProperties = clip.audioSourceHost.getProperties (sourceName.c_str(), clip.audioSourceID.c_str());
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        modificationName.c_str(), clip.audioModificationID.c_str() };
    // Covers the whole source and starts at time 0 in both the modification and the timeline.
    auto regionProperties = makeARAPlaybackRegionProperties (regionName.c_str(), 0.0, clip.sampleCount / clip.sampleRate, 0.0);
    createARAClipScene (document, clip.audioSourceHost, (clip.name + " Context").c_str(), (clip.name + " Sequence").c_str(),
                        sourceProperties, modificationProperties, regionProperties, clip.modificationToken, clip.regionToken);
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRef != nullptr, "document.playbackRegionRef != nullptr");

    const auto scene = findARASceneTargets (document);
    auto* audioSourceTarget = scene.audioSource;
    auto* audioModificationTarget = scene.audioModification;
    auto* playbackRegionTarget = scene.playbackRegion;
    auto* regionSequenceTarget = scene.regionSequence;
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr,
                              "audioSourceTarget != nullptr && audioModificationTarget != nullptr && regionSequenceTarget != nullptr");
    clip.audioSourceTarget = audioSourceTarget;
    clip.audioModificationTarget = audioModificationTarget;
    clip.playbackRegionTarget = playbackRegionTarget;
    clip.regionSequenceTarget = regionSequenceTarget;
    // Slot order is relied on elsewhere: deleteClip clears slot 1 as the playback region.
    clip.targets = { audioSourceTarget, playbackRegionTarget, regionSequenceTarget };

    playARAScene (clip.processor, document, audioSourceTarget, { clip.targets.begin(), clip.targets.end() }, { audioModificationTarget },
                  layout, timingMode, clip.sampleRate, clipBlockSize, (float) clipBlockSize);

    // The ref and ID lists are clip members so that they live as long as the filters built from
    // them. The ID lists point into the clip's own strings, which must not change afterwards.
    clip.storeSourceRefs = { document.audioSourceRef };
    clip.storeModificationRefs = { document.audioModificationRef };
    clip.restoreSourceIDs = { clip.audioSourceID.c_str() };
    clip.restoreModificationIDs = { clip.audioModificationID.c_str() };
    clip.storeFilter = makeARAStoreObjectsFilter (clip.storeSourceRefs, clip.storeModificationRefs);
    clip.restoreFilter = makeARARestoreObjectsFilter (clip.restoreSourceIDs, clip.restoreModificationIDs);
    return true;
}

LoudnessARAPlaybackRegion* LoudnessARATest::joinARAClip (ARAClipDocument& clip, PluginARAAudioModificationRef modificationRef,
                                                        LoudnessARATestDocument::HostToken& hostToken)
{
    // The integer division comes first so the split falls on a whole sample: 100001 samples give
    // 50000. The joined region plays from that point, at the same place on the timeline, for the
    // same length.
    const double half = (clip.sampleCount / 2) / clip.sampleRate;
    const auto regionName = clip.name + " Joined Playback Region";
    auto& document = clip.document;
    addARAClip (clip, modificationRef, makeARAPlaybackRegionProperties (regionName.c_str(), half, half, half), hostToken);
    LOUDNESS_ARA_TEST_EXPECT (document.playbackRegionRefs.back() != nullptr, "document.playbackRegionRefs.back() != nullptr");
    auto* region = dynamic_cast<LoudnessARAPlaybackRegion*> (
        PluginARADocumentController::fromRef (document.documentControllerRef)->getPlaybackRegion (document.playbackRegionRefs.back()));
    // The clip's destructor releases only what is in targets, and this region is not added there,
    // so the caller has to remove the ownership from the returned region.
    region->addPlaybackOwner (&clip.processor, clip.sampleRate, nullptr);
    return region;
}

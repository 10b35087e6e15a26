/*
 * Renders the same slice of a source along several paths and compares the audio, the measured
 * timelines and the parameters. The reference is the slice written to a file and loaded in the
 * ordinary way; the others load the slice as a range of the whole source, through the host's
 * reader, or through a playback region, uncommitted and committed. Engine values are copied into
 * snapshots at fixed moments, because later steps change or discard them. In Traditional mode the
 * region is then moved to start before its source and is probed live and committed. Every path
 * gets a processor of its own, and the region is detached from a processor before that processor
 * is destroyed.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/ARAHostSourceReader.h"
#include "zarnit_loudness/ara/LoudnessARAAudioModification.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"
#include "zarnit_loudness/metering/LoudnessTypes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <sstream>

namespace
{
// The block size given to the processors and engines here, and the step in which the renders
// advance.
constexpr int blockSize = 1024;
// Sizes the range tables of a snapshot and bounds the loops over them, so types 0 to 11 are read.
constexpr int loudnessTypeCount = 12;

// What the parity compares of an engine after a load and after a freeze.
struct ParityEngineSnapshot
{
    LoudnessTimeline timeline;
    std::vector<float> floats;
    std::vector<int32_t> ints;
    std::vector<bool> bools;
    // Per range table (source ranges, distribution bounds, distribution shape): minimum and
    // maximum of each loudness type over all records.
    std::array<std::array<std::pair<float, float>, loudnessTypeCount>, 3> ranges {};
    // Latency and lookahead are carried for the report only; no expectation compares them.
    int latency = 0;
    int lookahead = 0;
};

// Copies by value, so a snapshot stays as it was when the engine is later frozen or its audio
// discarded. Two snapshots hold parameter lists of equal length, since the same counts drive the
// loops, and can be compared index by index.
ParityEngineSnapshot takeSnapshot (Loudness& engine)
{
    ParityEngineSnapshot snapshot;
    {
        // The lock is held just for the copy of the timeline; the parameters and ranges are read
        // after it is released.
        const std::lock_guard<std::mutex> lock (engine.timelineLock);
        snapshot.timeline = engine.timeline;
    }
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        snapshot.floats.push_back (engine.getFloat (index));
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
        snapshot.ints.push_back (engine.getInt (index));
    for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        snapshot.bools.push_back (engine.getBool (index));
    // This order fixes the table indices used by the range comparisons: 0 is the source ranges, 1
    // and 2 are the two distribution tables.
    const LoudnessRangeTable* tables[] = { &engine.measuredRanges, &engine.distributionBounds, &engine.distributionShape };
    for (size_t table = 0; table < 3; ++table)
        for (int type = 0; type < loudnessTypeCount; ++type)
            snapshot.ranges[table][(size_t) type] = { getTypeRangeMin (*tables[table], type, -1), getTypeRangeMax (*tables[table], type, -1) };
    snapshot.latency = engine.getLatencySamples();
    snapshot.lookahead = engine.getLookahead();
    return snapshot;
}

// The largest difference of one measurement over the blocks, types and channels both hold.
float getTimelineDelta (const LoudnessTimeline& a, const LoudnessTimeline& b, int measurementType)
{
    float delta = 0.0f;
    // Timelines of different length are compared over their common part. With 10 and 8 blocks only
    // blocks 0 to 7 count, and the missing two add nothing to the result.
    const int blocks = std::min (a.getBlockCount(), b.getBlockCount());
    for (int type : Loudness::loudnessTypeOrder)
    {
        const int channels = std::min (a.getChannelCount (type), b.getChannelCount (type));
        for (int block = 0; block < blocks; ++block)
            for (int channel = 0; channel < channels; ++channel)
            {
                // The index is worked out for each timeline separately, so the two may be laid out
                // differently. A position that one of them does not hold is skipped, not counted
                // as a difference.
                const int indexA = a.getMeasurementIndex (block, type, channel);
                const int indexB = b.getMeasurementIndex (block, type, channel);
                if (indexA < 0 || indexB < 0 || indexA >= a.getMeasurementCount() || indexB >= b.getMeasurementCount())
                    continue;
                delta = std::max (delta, std::abs (a.getEntries()[(size_t) indexA][measurementType]
                                                   - b.getEntries()[(size_t) indexB][measurementType]));
            }
    }
    return delta;
}

// Takes the largest gap between the minima or the maxima of the chosen tables. A type with -30 to
// -10 in one snapshot and -30.5 to -10.2 in the other gives gaps of 0.5 and 0.2, so it contributes
// 0.5.
float getRangeDelta (const ParityEngineSnapshot& a, const ParityEngineSnapshot& b, std::initializer_list<size_t> tables)
{
    float delta = 0.0f;
    for (auto table : tables)
        for (size_t type = 0; type < loudnessTypeCount; ++type)
            delta = std::max ({ delta, std::abs (a.ranges[table][type].first - b.ranges[table][type].first),
                                std::abs (a.ranges[table][type].second - b.ranges[table][type].second) });
    return delta;
}

// Only the playing flag and the sample time are filled in. Other fields, such as tempo, stay
// unset, so code that receives this position can rely on these two alone.
juce::AudioPlayHead::PositionInfo makePlayingPosition (int64_t sample)
{
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSamples (sample);
    return position;
}

// One render, with the engine as it was after the load and at the frozen stage.
struct TimelineRenderResult
{
    juce::AudioBuffer<float> render;
    ParityEngineSnapshot loaded, frozen;
};

// Adds a second render to the same pair of snapshots: one goes through the target's block
// rendering, the other reads the target's file directly.
struct TargetRenderResult
{
    juce::AudioBuffer<float> render, direct;
    ParityEngineSnapshot loaded, frozen;
};

// The step's processor leaves the target however the step ends.
struct DetachGuard
{
    LoudnessARATarget* target;
    LoudnessAudioProcessor& processor;
    // Waits for the message thread, so the detach is complete before the destructor returns. The
    // guard holds a reference, so it must be declared after its processor: locals are destroyed in
    // reverse order, and the processor is then still alive.
    ~DetachGuard()
    {
        runOnMessageThreadAndWait ([this] { target->detachProcessor (&processor); });
    }
};
} // namespace

// One clip over a slice of a source loads, analyses, freezes and plays exactly like the same
// slice loaded without ARA; in Traditional also a clip that starts before its source.
void LoudnessARATest::runARAPlaybackRegionParityTest (LoudnessTimingMode timingMode)
{
    const auto caseLock = lockARACase (__func__);
    // Audio and measurements are held to 0.0001 and float parameters to the looser 0.01. The
    // minimum peak rules out renders that agree only because they are silent.
    constexpr float maxAllowedDelta = 0.0001f, maxAllowedParamDelta = 0.01f, minRenderedPeak = 0.001f;
    constexpr int64_t requestedLeadingSilence = 512;
    // The probe block has room for the silence and the audio after it: 512 + 1024 = 1536 samples
    // out of 2048.
    constexpr int probeBlock = 2048, probeLength = 1024;
    const bool traditional = timingMode == TIMING_MODE_TRADITIONAL;

    // A. The source and its slice.
    const auto source = openARASceneSource (! traditional);
    expectARAStereoSource (source, 12);

    const auto sourceBuffer = readARASceneSource (source);
    const double sliceSeconds = traditional ? 0.75 : 5.0;
    // At least 8192 samples are wanted, but the upper limit wins and leaves 2048 samples of the
    // source outside the slice. At 48000 Hz in Traditional mode, 0.75 s of a source of 480000
    // samples gives 36000.
    const int64_t sliceLength = std::min (std::max ((int64_t) (sliceSeconds * source.sampleRate), (int64_t) 8192),
                                          source.sampleCount - 2048);
    // Starts a fifth into the source, moved back if the slice would run past the end. For 480000
    // samples and a slice of 36000 that is 96000; for a source of 40000 samples the start falls
    // from 8000 to 4000.
    const int64_t sliceStart = std::min (std::max (source.sampleCount / 5, (int64_t) 512), source.sampleCount - sliceLength);
    LOUDNESS_ARA_TEST_EXPECT (sliceLength > blockSize * 4LL, "sliceLength > blockSize * 4LL");
    // A start at zero would hide a path that ignores the offset and reads from the beginning of
    // the source.
    LOUDNESS_ARA_TEST_EXPECT (sliceStart > 0, "sliceStart > 0");
    LOUDNESS_ARA_TEST_EXPECT ((sliceStart + sliceLength) <= source.sampleCount, "(sliceStart + sliceLength) <= sourceSampleCount");

    juce::AudioBuffer<float> sliceBuffer (source.channelCount, (int) sliceLength);
    for (int channel = 0; channel < source.channelCount; ++channel)
        sliceBuffer.copyFrom (channel, 0, sourceBuffer, channel, (int) sliceStart, (int) sliceLength);
    // The slice as a file of its own, so that the ordinary load needs no range.
    const auto sliceFile = writeARASceneFile (sliceBuffer, source);

    // B. The host document.
    ARATestAudioSourceHost audioSourceHost;
    // Declared after the source host, so the document is destroyed before the host object its
    // source was created with.
    LoudnessARATestDocument document ("ARA Parity Document");
    openARASceneDocument (audioSourceHost, source.file, document);
    const auto sourceProperties = audioSourceHost.getProperties ("ARA Parity Source", "zarnit-ara-playback-region-parity-source");
    // ARA property structs begin with their own size, which tells the receiver how many of the
    // fields are present.
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties), "ARA Parity Modification",
                                                                        "zarnit-ara-playback-region-parity-modification" };
    // The host describes the region in seconds. A start of 96000 at 48000 Hz becomes 2.0 s, and
    // the checks below require the target to turn it back into exactly the same sample.
    auto regionProperties = makeARAPlaybackRegionProperties ("ARA Parity Playback Region", (double) sliceStart / source.sampleRate,
                                                             (double) sliceLength / source.sampleRate, 0.0);
    createARAClipScene (document, audioSourceHost, "ARA Parity Context", "ARA Parity Sequence", sourceProperties, modificationProperties,
                        regionProperties, document.audioModificationToken, document.playbackRegionToken);
    expectARAClipScene (document);
    // Sample access is granted only once the scene is built and checked.
    document.enableAudioSourceSamplesAccess (true);

    const auto scene = findARASceneTargets (document);
    auto* playbackRegionTarget = scene.playbackRegion;
    auto* audioSourceTarget = scene.audioSource;
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget != nullptr, "playbackRegionTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (audioSourceTarget != nullptr, "audioSourceTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (dynamic_cast<LoudnessARARegionSequence*> (playbackRegionTarget->getRegionSequence()) != nullptr,
                              "dynamic_cast<LoudnessARARegionSequence*>(playbackRegionTarget->getRegionSequence()) != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart,
                              "playbackRegionTarget->getStartInAudioModificationSamples() == sliceStart");
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getEndInAudioModificationSamples() == (sliceStart + sliceLength),
                              "playbackRegionTarget->getEndInAudioModificationSamples() == (sliceStart + sliceLength)");

    // C. The six renders, each with a processor of its own.
    const auto makeProcessor = [&source]
    {
        auto processor = std::make_unique<LoudnessAudioProcessor> ("ZarnitTest");
        processor->setRateAndBufferSizeDetails (source.sampleRate, blockSize);
        return processor;
    };
    // Shared by the paths with and without a region, so that differences in the results cannot
    // come from differently configured engines.
    const auto setUpEngine = [&] (Loudness& engine)
    {
        configureARAParityEngine (engine, timingMode, source.sampleRate);
        prepareARATestEngine (engine, source.layout, source.sampleRate, blockSize);
    };
    const auto setUpFileProcessor = [&] (LoudnessAudioProcessor& processor)
    {
        setUpEngine (processor.getLoudness());
        // Switched off on the processor's own file before it loads anything, so no automatic fade
        // enters the compared samples.
        processor.getAudioFileObject().autoFade = false;
    };
    // The engine set up here is the region's own, not the processor's, since the region's engine
    // does the analysis and is the one captured in the snapshots.
    const auto setUpTargetEngine = [&] (LoudnessAudioProcessor& processor)
    {
        copyARAParameterRanges (&playbackRegionTarget->getLoudness(), &processor.getLoudness());
        setUpEngine (playbackRegionTarget->getLoudness());
    };
    // The range is half open, for example 96000 up to but not including 132000. The maximum keeps
    // its end from lying before its start.
    const juce::Range<int64_t> sliceRange (sliceStart, std::max (sliceStart, sliceStart + sliceLength));
    // A load of the slice range through the ARA load path, its checks, then the direct render.
    const auto renderRange = [&] (juce::AudioFormatReader* reader, const std::function<void (LoudnessAudioProcessor&)>& afterLoad)
    {
        auto processor = makeProcessor();
        setUpFileProcessor (*processor);
        auto* audioFile = &processor->getAudioFileObject();
        auto* loudness = &processor->getLoudness();
        // The call waits for the message thread, so the captured references stay valid and the
        // checks below see a finished load. The reader is passed as a raw pointer and stays owned
        // by the caller, who keeps it alive until this lambda returns.
        runOnMessageThreadAndWait ([&] { audioFile->loadARA (processor->getPlaybackState(), reader, sliceRange, true); });
        LOUDNESS_ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (audioFile->lengthInSamples == sliceLength, "audioFile->getSampleCount() == sliceLength");
        LOUDNESS_ARA_TEST_EXPECT (loudness->isAnalyzed(), "loudness->isAnalyzed()");
        // The hook runs between the load and the render, while the processor still exists; it is
        // the only point where a caller can look at the engine.
        if (afterLoad)
            afterLoad (*processor);
        auto render = renderARAAudioFileDirect (*audioFile, processor->getPlaybackState(), source.channelCount);
        // The audio is closed on the message thread before the processor goes out of scope. The
        // render is a buffer of its own and outlives both.
        runOnMessageThreadAndWait ([&] { processor->closeAttachedAudio(); });
        return render;
    };

    juce::AudioBuffer<float> nonARARender, nonARADirectRender;
    {
        // The reference path: the slice file goes through the normal file load, with no ARA range
        // and no target.
        auto processor = makeProcessor();
        setUpFileProcessor (*processor);
        auto* audioFile = &processor->getAudioFileObject();
        auto& playbackState = processor->getPlaybackState();
        runOnMessageThreadAndWait ([&] { processor->loadAudioFiles ({ sliceFile->getFile().getFullPathName() }); });
        LOUDNESS_ARA_TEST_EXPECT (audioFile->isFileLoaded(), "audioFile->isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (audioFile->lengthInSamples == sliceLength, "audioFile->getSampleCount() == sliceLength");
        runOnMessageThreadAndWait ([&] { audioFile->startPlayback (playbackState, 0); });
        // The length has to be a multiple of the block size, because the loop copies whole blocks:
        // 36000 samples need 36 blocks, or 36864 samples. A shorter buffer would be overrun by the
        // last copy.
        nonARARender.setSize (source.channelCount, roundUpToHostBlocks (audioFile->lengthInSamples));
        juce::AudioBuffer<float> block (source.channelCount, blockSize);
        for (int offset = 0; offset < nonARARender.getNumSamples(); offset += blockSize)
        {
            // Cleared on each pass, so a part that the renderer leaves unwritten counts as silence
            // and not as the previous block.
            block.clear();
            audioFile->renderARABlock (playbackState, block);
            for (int channel = 0; channel < source.channelCount; ++channel)
                nonARARender.copyFrom (channel, offset, block, channel, 0, blockSize);
        }
        // Renders the same loaded file a second time, directly, to show how far block playback and
        // direct reading differ without ARA. It must run before the audio is closed.
        nonARADirectRender = renderARAAudioFileDirect (*audioFile, playbackState, source.channelCount);
        runOnMessageThreadAndWait ([&] { processor->closeAttachedAudio(); });
    }

    TimelineRenderResult rangeResult;
    {
        std::unique_ptr<juce::AudioFormatReader> rangeReader (m_formatManager.createReaderFor (source.file));
        LOUDNESS_ARA_TEST_EXPECT (rangeReader != nullptr, "rangeReader != nullptr");
        rangeResult.render = renderRange (rangeReader.get(), [&] (LoudnessAudioProcessor& processor)
        {
            // No commit lies between these two snapshots: the load itself must already have left a
            // rendered buffer, which the check between them confirms. The region path takes its
            // second snapshot after a real commit.
            rangeResult.loaded = takeSnapshot (processor.getLoudness());
            LOUDNESS_ARA_TEST_EXPECT (processor.getAudioFileObject().hasRenderedBuffer(), "audioFile->isARARendered()");
            rangeResult.frozen = takeSnapshot (processor.getLoudness());
        });
    }
    juce::AudioBuffer<float> rawRangeRender;
    {
        std::unique_ptr<juce::AudioFormatReader> rangeReader (m_formatManager.createReaderFor (source.file));
        LOUDNESS_ARA_TEST_EXPECT (rangeReader != nullptr, "rangeReader != nullptr");
        // The same load without a hook. Its counterpart is the region render that is taken without
        // a commit.
        rawRangeRender = renderRange (rangeReader.get(), {});
    }
    juce::AudioBuffer<float> audioSourceRender;
    {
        // Reads the samples through the host's ARA source in place of the file. Range and settings
        // are the same, so a difference points to the reading.
        ARAHostSourceReader hostReader (*audioSourceTarget);
        audioSourceRender = renderRange (&hostReader, [] (LoudnessAudioProcessor& processor)
        {
            LOUDNESS_ARA_TEST_EXPECT (processor.getAudioFileObject().hasRenderedBuffer(), "audioFile->isARARendered()");
        });
    }

    TargetRenderResult araResult;
    {
        auto processor = makeProcessor();
        // Stands after the processor and before the state is requested, so the region is detached
        // even if a step below leaves the scope early.
        const DetachGuard detach { playbackRegionTarget, *processor };
        // The state is used twice below: to start playback and for the direct render. It belongs
        // to this processor, so it must not be used after the detach.
        auto& playbackState = playbackRegionTarget->getPlaybackState (processor.get(), nullptr);
        // A null owner means that the processor holds the state itself; the removal further down
        // has to pass null as well.
        playbackRegionTarget->addPlaybackOwner (processor.get(), source.sampleRate, nullptr);
        setUpTargetEngine (*processor);
        auto* targetLoudness = &playbackRegionTarget->getLoudness();
        auto* targetFile = &playbackRegionTarget->getAudioFile();
        runOnMessageThreadAndWait ([&] { processor->runARATargetTaskNow (playbackRegionTarget, ARA_TARGET_TASK_RENDER); });
        LOUDNESS_ARA_TEST_EXPECT (targetFile->isFileLoaded(), "playbackRegionTarget->getAudioFile()->isFileLoaded()");
        LOUDNESS_ARA_TEST_EXPECT (targetFile->lengthInSamples == sliceLength,
                                  "playbackRegionTarget->getAudioFile()->getSampleCount() == sliceLength");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness->isAnalyzed(), "targetLoudness->isAnalyzed()");
        // Taken after the load and before the commit, because the commit is the step whose effect
        // the second snapshot has to show.
        araResult.loaded = takeSnapshot (*targetLoudness);
        bool committed = false;
        runOnMessageThreadAndWait ([&] { committed = processor->commitARATargetNow (playbackRegionTarget); });
        LOUDNESS_ARA_TEST_EXPECT (committed, "committed");
        LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->hasCommittedARAState(), "playbackRegionTarget->hasCommittedARAState()");
        araResult.frozen = takeSnapshot (*targetLoudness);
        // Playback is started at sample 0, so the block render begins at the same place as the
        // reference.
        runOnMessageThreadAndWait ([&] { targetFile->startPlayback (playbackState, 0); });
        // Goes through the region's own block rendering with a host position for each block, the
        // path that playback takes. The direct render below bypasses it, and the two must agree.
        araResult.render = renderInBlocks (source.channelCount, roundUpToHostBlocks (targetFile->lengthInSamples), blockSize,
                                           [&] (juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position)
                                           { playbackRegionTarget->renderBlock (processor.get(), block, position); });
        araResult.direct = renderARAAudioFileDirect (*targetFile, playbackState, source.channelCount);
        // Comes after both renders, which need the loaded audio. Discarding must close the file
        // and also clear the analysis and the optimized state of the engine.
        playbackRegionTarget->discardLoadedAudio();
        LOUDNESS_ARA_TEST_EXPECT (targetFile->isFileClosed(), "playbackRegionTarget->getAudioFile()->isFileClosed()");
        LOUDNESS_ARA_TEST_EXPECT (! targetLoudness->isAnalyzed(), "!targetLoudness->isAnalyzed()");
        LOUDNESS_ARA_TEST_EXPECT (targetLoudness->getOptimizationState() != LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED,
                                  "!targetLoudness->isOptimized()");
        playbackRegionTarget->removePlaybackOwner (processor.get(), nullptr);
        runOnMessageThreadAndWait ([&] { targetFile->unloadFiles (nullptr); });
    }
    juce::AudioBuffer<float> targetDirectRender;
    {
        // The region again, with a fresh processor and the same task but no commit, to match the
        // raw range render.
        auto processor = makeProcessor();
        const DetachGuard detach { playbackRegionTarget, *processor };
        auto& playbackState = playbackRegionTarget->getPlaybackState (processor.get(), nullptr);
        playbackRegionTarget->addPlaybackOwner (processor.get(), source.sampleRate, nullptr);
        setUpTargetEngine (*processor);
        auto* targetFile = &playbackRegionTarget->getAudioFile();
        runOnMessageThreadAndWait ([&] { processor->runARATargetTaskNow (playbackRegionTarget, ARA_TARGET_TASK_RENDER); });
        targetDirectRender = renderARAAudioFileDirect (*targetFile, playbackState, source.channelCount);
        playbackRegionTarget->removePlaybackOwner (processor.get(), nullptr);
        runOnMessageThreadAndWait ([&] { targetFile->unloadFiles (nullptr); });
    }

    // D. Comparisons.
    const auto& araRender = araResult.render;
    // The shapes must agree first, since the comparisons below run over the channels and samples
    // of the reference.
    LOUDNESS_ARA_TEST_EXPECT (nonARARender.getNumChannels() == araRender.getNumChannels(),
                              "nonARARender.getNumChannels() == araRender.getNumChannels()");
    LOUDNESS_ARA_TEST_EXPECT (nonARARender.getNumSamples() == araRender.getNumSamples(),
                              "nonARARender.getNumSamples() == araRender.getNumSamples()");
    float renderedPeak = 0.0f;
    for (int channel = 0; channel < nonARARender.getNumChannels(); ++channel)
        renderedPeak = std::max (renderedPeak, nonARARender.getMagnitude (channel, 0, nonARARender.getNumSamples()));

    const int channels = nonARARender.getNumChannels();
    const int samples = nonARARender.getNumSamples();
    // Over nonARARender's size; buffers shorter than it count as zero past their end.
    const auto sampleAt = [] (const juce::AudioBuffer<float>& buffer, int channel, int sample)
    {
        return channel < buffer.getNumChannels() && sample < buffer.getNumSamples() ? buffer.getSample (channel, sample) : 0.0f;
    };
    const auto maxDelta = [&] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float delta = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            for (int sample = 0; sample < samples; ++sample)
                delta = std::max (delta, std::abs (sampleAt (a, channel, sample) - sampleAt (b, channel, sample)));
        return delta;
    };
    // Written out instead of using the shared lambda because the place of the largest difference
    // is wanted too. The strict comparison keeps the first such place when several are equal.
    float renderMaxDelta = 0.0f;
    int deltaSample = 0, deltaChannel = 0;
    for (int channel = 0; channel < channels; ++channel)
        for (int sample = 0; sample < samples; ++sample)
            if (const float delta = std::abs (sampleAt (araRender, channel, sample) - nonARARender.getSample (channel, sample)); delta > renderMaxDelta)
            {
                renderMaxDelta = delta;
                deltaSample = sample;
                deltaChannel = channel;
            }
    // Tells a shifted render from one with different content; the offset and its remaining
    // difference go into the report only.
    const auto bestOffset = findBestRenderOffset (nonARARender, araRender);
    const float directMaxDelta = maxDelta (nonARARender, araResult.direct);
    const float rangeDirectMaxDelta = maxDelta (rangeResult.render, araResult.direct);
    const float audioSourceDirectMaxDelta = maxDelta (audioSourceRender, araResult.direct);
    const float rawRangeDirectMaxDelta = maxDelta (rawRangeRender, targetDirectRender);
    const float processVsDirectMaxDelta = maxDelta (araRender, araResult.direct);
    const float nonARAProcessVsDirectMaxDelta = maxDelta (nonARARender, nonARADirectRender);

    // Source measurements are compared as loaded and normal measurements as frozen, each at the
    // stage the result's name gives.
    const float preOptSourceTimelineMaxDelta = getTimelineDelta (rangeResult.loaded.timeline, araResult.loaded.timeline, MEASUREMENT_TYPE_SOURCE);
    const float postOptNormalTimelineMaxDelta = getTimelineDelta (rangeResult.frozen.timeline, araResult.frozen.timeline, MEASUREMENT_TYPE_NORMAL);
    float preOptDistributionParamMaxDelta = 0.0f;
    // The loop includes both ends and relies on the distribution parameters having consecutive
    // indices.
    for (int index = PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN; index <= PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE; ++index)
        preOptDistributionParamMaxDelta = std::max (preOptDistributionParamMaxDelta,
                                                    std::abs (rangeResult.loaded.floats[(size_t) index] - araResult.loaded.floats[(size_t) index]));
    float postOptFloatParamMaxDelta = 0.0f;
    for (size_t index = 0; index < rangeResult.frozen.floats.size(); ++index)
        postOptFloatParamMaxDelta = std::max (postOptFloatParamMaxDelta, std::abs (rangeResult.frozen.floats[index] - araResult.frozen.floats[index]));
    // Integer and boolean parameters have no tolerance: the number of unequal entries is counted
    // and must be zero.
    int postOptIntParamMismatchCount = 0, postOptBoolParamMismatchCount = 0;
    for (size_t index = 0; index < rangeResult.frozen.ints.size(); ++index)
        postOptIntParamMismatchCount += rangeResult.frozen.ints[index] != araResult.frozen.ints[index] ? 1 : 0;
    for (size_t index = 0; index < rangeResult.frozen.bools.size(); ++index)
        postOptBoolParamMismatchCount += rangeResult.frozen.bools[index] != araResult.frozen.bools[index] ? 1 : 0;
    // Table 0 holds the source ranges; the two comparisons after these take tables 1 and 2
    // together.
    const float preOptSourceCacheMaxDelta = getRangeDelta (rangeResult.loaded, araResult.loaded, { 0 });
    const float postOptSourceCacheMaxDelta = getRangeDelta (rangeResult.frozen, araResult.frozen, { 0 });
    const float preOptDistributionCacheMaxDelta = getRangeDelta (rangeResult.loaded, araResult.loaded, { 1, 2 });
    const float postOptDistributionCacheMaxDelta = getRangeDelta (rangeResult.frozen, araResult.frozen, { 1, 2 });

    LOUDNESS_ARA_TEST_EXPECT (renderedPeak > minRenderedPeak, "renderedPeak > minRenderedPeak");
    // One text with all the figures is passed to the comparisons below, so a failure shows the
    // whole picture. Some figures are only informative: the differences to the ordinary load, the
    // best offset, latency and lookahead. The non-ARA latency and lookahead are those of the range
    // load.
    std::ostringstream message;
    message << "renderMaxDelta=" << renderMaxDelta << ", directMaxDelta=" << directMaxDelta << ", rangeDirectMaxDelta=" << rangeDirectMaxDelta
            << ", audioSourceDirectMaxDelta=" << audioSourceDirectMaxDelta << ", rawRangeDirectMaxDelta=" << rawRangeDirectMaxDelta
            << ", processVsDirectMaxDelta=" << processVsDirectMaxDelta << ", nonARAProcessVsDirectMaxDelta=" << nonARAProcessVsDirectMaxDelta
            << ", preOptSourceTimelineMaxDelta=" << preOptSourceTimelineMaxDelta
            << ", preOptDistributionParamMaxDelta=" << preOptDistributionParamMaxDelta
            << ", preOptSourceCacheMaxDelta=" << preOptSourceCacheMaxDelta
            << ", preOptDistributionCacheMaxDelta=" << preOptDistributionCacheMaxDelta
            << ", postOptNormalTimelineMaxDelta=" << postOptNormalTimelineMaxDelta
            << ", postOptFloatParamMaxDelta=" << postOptFloatParamMaxDelta
            << ", postOptIntParamMismatchCount=" << postOptIntParamMismatchCount
            << ", postOptBoolParamMismatchCount=" << postOptBoolParamMismatchCount
            << ", postOptSourceCacheMaxDelta=" << postOptSourceCacheMaxDelta
            << ", postOptDistributionCacheMaxDelta=" << postOptDistributionCacheMaxDelta << ", nonARALatency=" << rangeResult.frozen.latency
            << ", araLatency=" << araResult.frozen.latency << ", nonARALookahead=" << rangeResult.frozen.lookahead
            << ", araLookahead=" << araResult.frozen.lookahead << ", maxAllowedDelta=" << maxAllowedDelta
            << ", maxAllowedParamDelta=" << maxAllowedParamDelta << ", sample=" << deltaSample << ", channel=" << deltaChannel
            << ", bestOffset=" << bestOffset.offset << ", bestOffsetDelta=" << bestOffset.peak << ", renderSampleCount=" << samples;
    const auto report = message.str();
    LOUDNESS_ARA_TEST_EXPECT (rangeDirectMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (audioSourceDirectMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (rawRangeDirectMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (processVsDirectMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (preOptSourceTimelineMaxDelta < maxAllowedDelta, report);
    // Parameters are held to the looser limit, unlike the timelines and ranges around them.
    LOUDNESS_ARA_TEST_EXPECT (preOptDistributionParamMaxDelta < maxAllowedParamDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (preOptSourceCacheMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (preOptDistributionCacheMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (postOptNormalTimelineMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (postOptFloatParamMaxDelta < maxAllowedParamDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (postOptIntParamMismatchCount == 0, report);
    LOUDNESS_ARA_TEST_EXPECT (postOptBoolParamMismatchCount == 0, report);
    LOUDNESS_ARA_TEST_EXPECT (postOptSourceCacheMaxDelta < maxAllowedDelta, report);
    LOUDNESS_ARA_TEST_EXPECT (postOptDistributionCacheMaxDelta < maxAllowedDelta, report);
    // The other timing modes end here; the clip before its source is tried in Traditional only.
    if (! traditional)
        return;

    // E. The clip moved before its source: exact silence for the missing part, live and frozen,
    // and only the existing part of the source stored.
    auto movedProperties = regionProperties;
    // Only the start changes, the duration stays. At 48000 Hz it becomes about -0.01067 s, which
    // must come back as exactly -512 samples.
    movedProperties.startInModificationTime = -(double) requestedLeadingSilence / source.sampleRate;
    // The host may change properties only inside an edit cycle, which the helper opens and closes
    // around the call.
    document.edit ([&] { document.interfaceStruct->updatePlaybackRegionProperties (document.documentControllerRef, document.playbackRegionRef, &movedProperties); });
    const int64_t negativeSourceStart = playbackRegionTarget->getStartInAudioModificationSamples();
    const int64_t negativeSourceEnd = playbackRegionTarget->getEndInAudioModificationSamples();
    const auto negativePlaybackRange = playbackRegionTarget->getSampleRange (source.sampleRate);
    LOUDNESS_ARA_TEST_EXPECT (negativeSourceStart == -requestedLeadingSilence, "negativeSourceStart == -requestedLeadingSilence");
    // The clip keeps its place on the playback timeline; only the part of the source it refers to
    // has moved.
    LOUDNESS_ARA_TEST_EXPECT (negativePlaybackRange.getStart() == 0, "negativePlaybackRange.getStart() == 0");
    // With 512 requested this is 512. The cap of 1024 keeps silence and probe together within the
    // 2048 samples of the block.
    const int leadingSilence = (int) std::min (-negativeSourceStart, (int64_t) 1024);
    LOUDNESS_ARA_TEST_EXPECT (leadingSilence > 0, "leadingSilence > 0");
    const auto position = makePlayingPosition (negativePlaybackRange.getStart());

    auto processorA = makeProcessor();
    processorA->setNonRealtime (true);
    juce::AudioBuffer<float> liveBlock (source.channelCount, probeBlock);
    liveBlock.clear();
    // The live path: the source renders on behalf of the region, before anything is committed for
    // the moved clip.
    audioSourceTarget->renderBlock (processorA.get(), liveBlock, position, *playbackRegionTarget);
    const float leadingSilencePeak = liveBlock.getMagnitude (0, leadingSilence);
    // Source sample 0 has to land at block sample 512, so the block is compared from there with
    // the beginning of the source.
    const float negativeSourceDelta = getRenderDelta (liveBlock, leadingSilence, sourceBuffer, probeLength).peak;
    std::ostringstream liveText;
    liveText << "negativeSourceStart=" << negativeSourceStart << ", leadingSilence=" << leadingSilence
             << ", leadingSilencePeak=" << leadingSilencePeak << ", negativeSourceDelta=" << negativeSourceDelta;
    // The silence is tested for exact zero, not within a tolerance, because no source sample
    // exists there.
    LOUDNESS_ARA_TEST_EXPECT (leadingSilencePeak == 0.0f, liveText.str());
    LOUDNESS_ARA_TEST_EXPECT (negativeSourceDelta < maxAllowedDelta, liveText.str());

    auto processorB = makeProcessor();
    // Declared after its processor, so at the end of the test the region is detached first.
    const DetachGuard detachB { playbackRegionTarget, *processorB };
    playbackRegionTarget->addPlaybackOwner (processorB.get(), source.sampleRate, nullptr);
    commitARATarget (*processorB, playbackRegionTarget);
    // Cuts off the part before the source. A clip of 36000 samples starting at -512 ends at 35488,
    // so the stored range is 0 to 35488, which is 512 samples shorter than the clip.
    const auto expectedSourceRange = juce::Range<int64_t> (negativeSourceStart, negativeSourceEnd).getIntersectionWith ({ 0, source.sampleCount });
    LOUDNESS_ARA_TEST_EXPECT (playbackRegionTarget->getAudioFile().lengthInSamples == expectedSourceRange.getLength(),
                              "playbackRegionTarget->getAudioFile()->getSampleCount() == expectedSourceRange.getLength()");

    juce::AudioBuffer<float> frozenBlock (source.channelCount, probeBlock);
    frozenBlock.clear();
    // The same position as in the live probe, now rendered by the region itself from its commit.
    playbackRegionTarget->renderBlock (processorB.get(), frozenBlock, position);
    const float leadingPeak = frozenBlock.getMagnitude (0, leadingSilence);
    const float audioPeak = frozenBlock.getMagnitude (leadingSilence, probeLength);
    std::ostringstream frozenText;
    frozenText << "frozen clip before its source: leadingPeak=" << leadingPeak << ", audioPeak=" << audioPeak;
    // Silence alone would also satisfy the first condition, so audio above 0.001 is required right
    // after it.
    LOUDNESS_ARA_TEST_EXPECT (leadingPeak == 0.0f && audioPeak > 0.001f, frozenText.str());
    // The stored render has no leading silence, so its sample 0 belongs at sample 512 of the
    // block. The gap is added during playback and is not part of what was committed.
    const auto committedOpening = copyCommittedARARender (playbackRegionTarget, source.channelCount, 0, probeLength);
    expectRenderMatches (frozenBlock, leadingSilence, committedOpening, probeLength,
                         "frozen clip before its source versus its committed render");

    auto* audioModificationTarget = dynamic_cast<LoudnessARAAudioModification*> (playbackRegionTarget->getAudioModification());
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget != nullptr, "audioModificationTarget != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->hasPersistentResult(), "audioModificationTarget->hasPersistentResult()");
    // The region's commit is kept in its modification, which must record the shortened source
    // range and not the one the clip asked for.
    LOUDNESS_ARA_TEST_EXPECT (audioModificationTarget->getPersistentSourceRange() == expectedSourceRange,
                              "audioModificationTarget->getPersistentSourceRange() == expectedSourceRange");
    // The owner is removed and the files are unloaded while the second processor still exists; the
    // guard then detaches whatever is left.
    playbackRegionTarget->removePlaybackOwner (processorB.get(), nullptr);
    runOnMessageThreadAndWait ([&] { playbackRegionTarget->getAudioFile().unloadFiles (nullptr); });
}

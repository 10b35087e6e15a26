#pragma once

#include "zarnit_common/PluginTests/PluginTest.h"
#include "zarnit_common/ara/PluginARAInterface.h"
#include "zarnit_loudness/LoudnessARATest/ARATestAudioSourceHost.h"
#include "zarnit_loudness/LoudnessARATest/LoudnessARATestDocument.h"
#include "zarnit_loudness/ara/LoudnessARARenderers.h"
#include "zarnit_loudness/engine/params/LoudnessParams.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Loudness;
class LoudnessARAArchiveReader;
class LoudnessAudioFile;
class LoudnessAudioFilePlaybackState;
class LoudnessARAAudioModification;
class LoudnessARAAudioSource;
class LoudnessARAPlaybackRegion;
class LoudnessARARegionSequence;
class LoudnessARATarget;
class PluginTests;

// The ARA build's self-test suite: the null case, the framework's cases, the ARA groups and the
// processor-state group. Registered by the ARA build's editor under "--unit-tests".
void startLoudnessARATestSuite (PluginTests* runner);

// The fixture of the ARA self-test cases: the test plays the host against the plug-in's own
// document controller, waits for the targets' threads, renders and compares. Each queued case
// builds one on its own stack, runs one case and destroys it.
//
// The harness members below are static where they need no fixture state, so that the harness
// can be checked on its own. Their checks report this file's source path (not the compiler's),
// the line and the member's name.
class LoudnessARATest : public PluginTest
{
public:
    static constexpr const char* sourcePath = "modules/zarnit_loudness/LoudnessARATest/LoudnessARATest";
    static constexpr uint32_t waitLimitMs = 60000 * ZARNIT_WAIT_SCALE;
    static constexpr int waitPollMs = 10;
    // The host block of the cases that play whole blocks; the roles an instance binds with: all
    // three, or the editor's two.
    static constexpr int hostBlockSize = 1024;
    static constexpr uint32_t allRoles = 7;
    static constexpr uint32_t editorRoles = 6;

    LoudnessARATest();

    // A row of a group's table: a looped row is queued once per timing mode (Traditional, then
    // Deep), its name the prefix, the mode's name and ")"; a plain row ignores the mode.
    struct ARATestRow
    {
        using Run = std::function<void (LoudnessARATest&, LoudnessTimingMode)>;
        const char* name;
        Run run;
        bool looped = false;
    };
    static void queueARAGroup (PluginTests* runner, const char* group, const std::vector<ARATestRow>& rows);

    // Each queues its group's rows in the suite's order.
    static void startARAAudioSourceTests (PluginTests* runner);
    static void startARAPlaybackRegionTests (PluginTests* runner);
    static void startARARegionSequenceTests (PluginTests* runner);
    static void startARAPersistenceTests (PluginTests* runner);

    // ---- Waits (LoudnessARATestWaits.cpp) -------------------------------------------------------
    // The millisecond counter a wait reads and the pause between its polls; cases use the real
    // ones, the harness's own tests a counter they drive.
    struct WaitClock
    {
        std::function<uint32_t()> milliseconds;
        std::function<void()> pause;
    };
    static const WaitClock& realWaitClock();

    // Polls until the condition holds or waitLimitMs have passed on the counter (an unsigned
    // difference, so a counter that wraps does not end the wait), then answers a fresh evaluation.
    static bool waitForARACondition (const std::function<bool()>& condition, const WaitClock& clock = realWaitClock());
    // Waits until every target is ready, then passes each target's render mutex once (so that
    // the tail of a load that ran under it has finished), whatever the wait gave.
    static bool waitUntilARATargetsReady (std::initializer_list<LoudnessARATarget*> targets);
    static void syncWithARATargetLocks (const std::vector<LoudnessARATarget*>& targets);
    // Waits until the target runs no task, then lets the message thread handle its completion.
    static bool waitForARATargetTask (LoudnessARATarget* target);

    // Holds the case's own mutex, one per case function (named by its __func__), so that the runs
    // of one case (one per timing mode, say) never overlap while other cases run beside them.
    static std::unique_lock<std::mutex> lockARACase (const char* caseName);

    // Runs action while a second thread holds the mutex. The helper thread only tries the mutex,
    // so that a mutex that never frees fails the case after the wait limit instead of hanging the
    // run; on every way out the helper is released and joined.
    static void runWhileThreadWaits (std::mutex& mutex, const std::function<void()>& action,
                                     const WaitClock& clock = realWaitClock());
    static void runWhileThreadWaits (LoudnessARATarget* target, const std::function<void()>& action);

    // ---- Target tasks (LoudnessARATestTasks.cpp) ------------------------------------------------
    // The editor's Start, Freeze and reset, called now on the message thread as its buttons do;
    // a Start or Freeze that the processor refuses fails the case.
    static void commitARATarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void commitARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void startARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void stopARATargets (LoudnessAudioProcessor& processor, std::initializer_list<LoudnessARATarget*> targets);
    // Answers whether the task began; the caller judges a task begun after a time-out.
    static bool beginARATargetTaskWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target, ARATargetTask task);
    // Raises the engine's target loudness and announces it as a settings edit in the editor does.
    static void adjustARATargetLevel (Loudness* engine, float deltaDb);

    // ---- The clip document (LoudnessARATestClipDocument.cpp) ----------------------------------
    // One file as an audio source with one modification and one clip over all of it on one
    // track, the clip's own processor and the targets behind them. Fields from blockSize on stay
    // zero until openARAClipDocument succeeds; the declaration order is the destruction order
    // (the document goes before the processor and the source host).
    struct ARAClipDocument
    {
        ARAClipDocument (const std::string& title, const std::string& key);
        // Takes the clip's processor off every target it plays before the document goes.
        ~ARAClipDocument();

        bool save (LoudnessARATestArchive& archive);
        bool reopen (LoudnessARATestArchive& archive);
        // Destroys the clip in one edit cycle and forgets it.
        void deleteClip();
        // One block of the scene for one of the targets: the source's render for the clip, the
        // clip's own, or else the track's.
        void processTargetBlock (LoudnessARATarget* target, LoudnessAudioProcessor& blockProcessor, juce::AudioBuffer<float>& buffer,
                                 const juce::AudioPlayHead::PositionInfo& position);

        std::string name;
        std::string audioSourceID;
        std::string audioModificationID;
        ARATestAudioSourceHost audioSourceHost;
        LoudnessARATestDocument::HostToken modificationToken, regionToken;
        LoudnessAudioProcessor processor { "ZarnitTest" };
        LoudnessARATestDocument document;
        int blockSize = 0;
        int channelCount = 0;
        int sampleCount = 0;
        int renderSampleCount = 0;
        double sampleRate = 0.0;
        LoudnessARAAudioSource* audioSourceTarget = nullptr;
        LoudnessARAAudioModification* audioModificationTarget = nullptr;
        LoudnessARAPlaybackRegion* playbackRegionTarget = nullptr;
        LoudnessARARegionSequence* regionSequenceTarget = nullptr;
        // Source, clip and track, in this order, and the labels the cases' texts give them.
        std::array<LoudnessARATarget*, 3> targets {};
        static constexpr std::array<const char*, 3> targetLabels { "AudioSource", "PlaybackRegion", "RegionSequence" };
        std::vector<PluginARAAudioSourceRef> storeSourceRefs;
        std::vector<PluginARAAudioModificationRef> storeModificationRefs;
        std::vector<const char*> restoreSourceIDs;
        std::vector<const char*> restoreModificationIDs;
        PluginARAStoreObjectsFilter storeFilter {};
        PluginARARestoreObjectsFilter restoreFilter {};

        JUCE_DECLARE_NON_COPYABLE (ARAClipDocument)
    };

    // An offline host render of clips of a clip document through a playback renderer.
    struct ARAClipRenderer
    {
        // No regions: the clip's own; no processor: the clip's.
        ARAClipRenderer (ARAClipDocument& clip, LoudnessAudioProcessor* processor = nullptr,
                         std::vector<PluginARAPlaybackRegionRef> regions = {});
        ~ARAClipRenderer();

        ARAClipDocument& clip;
        std::vector<PluginARAPlaybackRegionRef> regions;
        LoudnessARAPlaybackRenderer renderer;

        JUCE_DECLARE_NON_COPYABLE (ARAClipRenderer)
    };

    // Opens the drum loop (its stereo twin unless monoSource) as the clip document's source on a
    // mono or stereo bus, configures every target's engine for the timing mode and waits for the
    // source. Every failure is a failed check.
    bool openARAClipDocument (ARAClipDocument& clip, int timingMode, bool monoSource = false, bool monoLayout = false);
    // The host's render of the renderer's clips once the clip's targets (and its modification,
    // when that holds a result of its own) are ready; a wait that runs out is a failed check.
    juce::AudioBuffer<float> renderSettledARAClip (ARAClipRenderer& renderer);
    // The generated mono drum loop at 130 BPM in the run's "test/" folder, or its stereo twin.
    static juce::File getARADrumLoopFile (bool mono);
    // A second clip on the modification over its second half, where that half plays in the first.
    static LoudnessARAPlaybackRegion* joinARAClip (ARAClipDocument& clip, PluginARAAudioModificationRef modificationRef,
                                                   LoudnessARATestDocument::HostToken& hostToken);
    static void setARAMainBusLayout (LoudnessAudioProcessor& processor, const juce::AudioChannelSet& layout);
    // The processor becomes the target's current processor; its engine gets the test settings.
    static void configureARATestProcessor (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                           const juce::AudioChannelSet& layout, int timingMode, float blockSize);
    static void prepareARATestEngine (Loudness& engine, const juce::AudioChannelSet& layout, double sampleRate, int blockSize);
    // The reference engine of the parity cases.
    static void configureARAParityEngine (Loudness& engine, int timingMode, double sampleRate);
    // Every range set in the source, ordered and with a non-negative interval; nothing for null.
    static void copyARAParameterRanges (Loudness* destination, const Loudness* source);

    // The samples rounded up to whole host blocks.
    static int roundUpToHostBlocks (int64_t samples);

    // ---- Scenes (LoudnessARATestScenes.cpp) ------------------------------------------------------
    // The pieces the cases build their host documents from: the drum loop read by a reader of the
    // case's own, the document around its audio source, clips with modifications, extra tracks,
    // the targets behind them and the processor that plays them. Every failure is a failed check.
    struct ARASceneSource
    {
        juce::File file;
        std::unique_ptr<juce::AudioFormatReader> reader;
        // The loop three times in a row, when the scene asked for it; file then names it.
        std::unique_ptr<juce::TemporaryFile> repeated;
        int channelCount = 0;
        double sampleRate = 0.0;
        int64_t sampleCount = 0;
        juce::AudioChannelSet layout;
    };
    // The stereo drum loop, three times over when repeated.
    ARASceneSource openARASceneSource (bool repeated = false);
    // A stereo source at a rate, longer than minimumBlocks blocks of 1024.
    static void expectARAStereoSource (const ARASceneSource& source, int minimumBlocks);
    // All of the source's samples.
    static juce::AudioBuffer<float> readARASceneSource (const ARASceneSource& source);
    // The buffer in a temporary WAV file of the source's rate and layout, which goes with the result.
    static std::unique_ptr<juce::TemporaryFile> writeARASceneFile (const juce::AudioBuffer<float>& buffer, const ARASceneSource& source);
    // Opens the host's record of the file and checks that the document has its controller.
    bool openARASceneDocument (ARATestAudioSourceHost& host, const juce::File& file, const LoudnessARATestDocument& document);
    // The host's record of the source, the processor that plays the scene and the host document,
    // in the order of their construction (the document goes first), opened on the file.
    struct ARAScene
    {
        ARAScene (LoudnessARATest& test, const char* documentName, const juce::File& file);

        ARATestAudioSourceHost audioSourceHost;
        LoudnessAudioProcessor processor { "ZarnitTest" };
        LoudnessARATestDocument document;
    };

    // In one edit cycle: the audio source without a track, then the document's own clip "ARA Source
    // Clip" over its first seconds.
    static void createARASourceClip (LoudnessARATestDocument& document, ARATestAudioSourceHost& host,
                                     const PluginARAAudioSourceProperties& properties, double seconds);
    // In one edit cycle: a track in a new musical context, the audio source, one modification of
    // it and the document's clip of that on the track, each only where the one before was made;
    // the clip's properties then name the track.
    static void createARAClipScene (LoudnessARATestDocument& document, ARATestAudioSourceHost& host, const char* contextName,
                                    const char* sequenceName, const PluginARAAudioSourceProperties& sourceProperties,
                                    const PluginARAAudioModificationProperties& modificationProperties,
                                    PluginARAPlaybackRegionProperties& clipProperties,
                                    LoudnessARATestDocument::HostToken& modificationToken, LoudnessARATestDocument::HostToken& clipToken);
    // Every object of that scene is there.
    static void expectARAClipScene (const LoudnessARATestDocument& document);
    // In one edit cycle: the audio source on a track in a new musical context, then per clip a
    // modification of its own, named after the clip, and the clip on that track, recorded in the
    // document's lists; it stops at the first modification refused. The tokens are arrays of one
    // per clip.
    static void createARAClipsOnOwnModifications (LoudnessARATestDocument& document, ARATestAudioSourceHost& host, const char* contextName,
                                                  const char* sequenceName, const PluginARAAudioSourceProperties& sourceProperties,
                                                  const std::vector<const char*>& modificationIDs,
                                                  const std::vector<PluginARAPlaybackRegionProperties>& clips,
                                                  LoudnessARATestDocument::HostToken* modificationTokens,
                                                  LoudnessARATestDocument::HostToken* clipTokens);
    // The length of a third of the source in whole blocks of 1024 (eight blocks at least), and the
    // named clips of its first and last third, side by side on the timeline from 0.
    static int getARAThirdLength (const ARASceneSource& source);
    static std::vector<PluginARAPlaybackRegionProperties> makeARAThirdsClips (const ARASceneSource& source, int thirdLength,
                                                                              const char* firstName, const char* secondName);

    // In one edit cycle: the audio source on the document's first track, the further tracks in
    // order after it (their tokens an array of one per track), one modification with the
    // document's own token and per entry of clipTracks a clip on that track (0: the first, n: the
    // nth further one) with the properties clipProperties gives it there, all recorded; it stops
    // where an object is refused, the clips' list already as long as clipTracks.
    using ARASceneClipProperties = std::function<PluginARAPlaybackRegionProperties (size_t clip, PluginARARegionSequenceRef track)>;
    static void createARATrackScene (LoudnessARATestDocument& document, ARATestAudioSourceHost& host, const char* contextName,
                                     const char* firstTrackName, const PluginARAAudioSourceProperties& sourceProperties,
                                     const std::vector<const char*>& trackNames, LoudnessARATestDocument::HostToken* trackTokens,
                                     const PluginARAAudioModificationProperties& modificationProperties,
                                     const std::vector<size_t>& clipTracks, const ARASceneClipProperties& clipProperties,
                                     LoudnessARATestDocument::HostToken* clipTokens);

    // The targets behind the document's references, null where a reference or target is missing;
    // the track is the first clip's.
    struct ARASceneTargets
    {
        LoudnessARAAudioSource* audioSource = nullptr;
        LoudnessARAAudioModification* audioModification = nullptr;
        std::vector<LoudnessARAAudioModification*> audioModifications;
        LoudnessARAPlaybackRegion* playbackRegion = nullptr;
        std::vector<LoudnessARAPlaybackRegion*> playbackRegions;
        LoudnessARARegionSequence* regionSequence = nullptr;
    };
    static ARASceneTargets findARASceneTargets (const LoudnessARATestDocument& document);

    // The processor plays the targets at the source's rate in host blocks of blockSize, their
    // engines set up for the timing mode with engine blocks of engineBlockSize, and owns the
    // modifications' playback; then the source's samples open and the source is waited for.
    static void playARAScene (LoudnessAudioProcessor& processor, LoudnessARATestDocument& document, LoudnessARAAudioSource* audioSource,
                              const std::vector<LoudnessARATarget*>& targets,
                              const std::vector<LoudnessARAAudioModification*>& modifications, const juce::AudioChannelSet& layout,
                              int timingMode, double sampleRate, int blockSize, float engineBlockSize);

    // Two renderers of a clip document's clips on their instances in one block loop, as a host
    // plays them side by side: answers the first's render, the second's lands in second.
    static juce::AudioBuffer<float> renderARAClipsSideBySide (ARAClipDocument& clip, ARAClipRenderer& first,
                                                              ARAClipRenderer& secondRenderer, juce::AudioBuffer<float>& second);
    // A clip of the modification on the clip document's track, in its own edit cycle and recorded.
    static PluginARAPlaybackRegionRef addARAClip (ARAClipDocument& clip, PluginARAAudioModificationRef modification,
                                                  const PluginARAPlaybackRegionProperties& properties,
                                                  LoudnessARATestDocument::HostToken& token);

    // ---- Renders and comparison (LoudnessARATestRenders.cpp) ------------------------------------
    using BlockRenderFunction = std::function<void (juce::AudioBuffer<float>&, const juce::AudioPlayHead::PositionInfo&)>;
    struct RenderDelta
    {
        float peak = 0.0f;
        double rms = 0.0;
    };
    struct RenderOffset
    {
        int offset = 0;
        float peak = 0.0f;
    };

    // The render function gets whole blocks, the last one too; only what lies inside
    // totalSamples reaches the result.
    static juce::AudioBuffer<float> renderInBlocks (int channels, int totalSamples, int blockSize,
                                                    const BlockRenderFunction& renderFunction, int64_t startSample = 0);
    // The target's frozen samples from sourceStart on; a clip without a frozen render of its own
    // reads its modification's.
    static juce::AudioBuffer<float> copyCommittedARARender (LoudnessARATarget* target, int channelCount,
                                                            int64_t sourceStart, int sampleCount);
    // Over b's channels and numSamples samples, against a from aStart.
    static RenderDelta getRenderDelta (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                                       int numSamples);
    static void expectRenderMatches (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                                     int numSamples, const std::string& label);
    static void expectRenderDiffers (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b,
                                     int numSamples, const std::string& label, float minimumRms);
    static juce::AudioBuffer<float> renderARAClipTarget (ARAClipDocument& clip, LoudnessARATarget* target);
    static juce::AudioBuffer<float> renderARAClipOffline (ARAClipRenderer& renderer);
    // The file through the file pipeline alone, from sample 0: the reference without ARA.
    static juce::AudioBuffer<float> renderARAAudioFileDirect (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& playbackState,
                                                              int channels);
    // The source summed over its clips, each heard through the source's realtime render.
    static void renderARAAudioSourceBlock (LoudnessARAAudioSource* source, LoudnessAudioProcessor* processor,
                                           juce::AudioBuffer<float>& buffer, const juce::AudioPlayHead::PositionInfo& position);
    // Which of -1024, 0 and +1024 samples of shift of b fits a best (by peak difference); a tie
    // keeps the earlier offset.
    static RenderOffset findBestRenderOffset (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    // ---- Files, archive bytes, host records (LoudnessARATestFiles.cpp) ---------------------------
    static PluginARAStoreObjectsFilter makeARAStoreObjectsFilter (const std::vector<PluginARAAudioSourceRef>& sources,
                                                                  const std::vector<PluginARAAudioModificationRef>& modifications);
    static PluginARARestoreObjectsFilter makeARARestoreObjectsFilter (const std::vector<const char*>& sourceIDs,
                                                                      const std::vector<const char*>& modificationIDs);
    // Times in seconds; the caller sets the region sequence.
    static PluginARAPlaybackRegionProperties makeARAPlaybackRegionProperties (const char* name, double startInModification,
                                                                              double duration, double startInPlayback);
    // 32-bit float WAV.
    static void writeARATestWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                                     const juce::AudioChannelSet& layout);
    // The reader's audio three times in a row, in a temporary WAV file that goes with the result.
    static std::unique_ptr<juce::TemporaryFile> createRepeatedARASourceFile (juce::AudioFormatReader& reader);
    // Checks magic and version and answers the audio-source and audio-modification record
    // counts; the reader then stands after the header.
    static std::pair<int, int> readARAArchiveHeader (LoudnessARAArchiveReader& archiveReader);
    // The low byteCount bytes of value, little-endian, at offset (zeros past the eighth byte).
    static void writeARALittleEndian (uint8_t* data, size_t dataSize, size_t offset, uint64_t value, int byteCount);

    juce::AudioFormatManager m_formatManager;

private:
    // "ARA Persistence" (one file each).
    void runARATargetPlaybackOwnerTest();
    void runARAAudioSourcePersistenceArchiveTest();
    void runARAArchiveRecordTest();
    void runARAParameterScopeTest();

    // Parity, modification persistence and compensation learning.
    void runARAAudioModificationPersistenceTest();

    // Region and sequence parity, commit and audition.
    void runARARegionSequenceParityTest (LoudnessTimingMode timingMode);
    void runARAPlaybackRegionParityTest (LoudnessTimingMode timingMode);
    // Parity, compensation learning and live audition.
    void runARAAudioSourceParityTest (LoudnessTimingMode timingMode);
    void runARALevelerCompensationLearnTest();
    void runARACommitAuditionTest (LoudnessTimingMode timingMode);

    // State: clip parity, commit and audition, pending changes, notifications, engines, races.
    void runARAPendingChangePersistenceTest (LoudnessTimingMode timingMode);
    void runARASettingsChangeNotificationTest();
    void runARASettingsApplyTest();
    void runARAEngineReleaseTest();
    void runARAHostParametersWithoutEditorTest();
    void runARAOfflineChangeLoadTest();
    void runARAAttachDuringHostReleaseTest();

    // Loads, offline renders, frozen results, saves and unbound instances.
    void runARAPrepareAsLoadEndsTest();
    void runARAOfflineRenderEditTest();
    void runARAOfflineRenderAfterReopenTest();
    void runARASaveDuringPlaybackTest();
    void runARALivePassHostBlockStartTest();
    void runARASidechainUnavailableTest();
    void runARAUnboundSilenceTest();

    // Source starts, mono material, rates and formats.
    void runARASourceClipStartTest();
    void runARAMonoSourceAnalysisTest();
    void runARASourceRateTest();
    void runARASourceFormatChangeTest();

    // Level states, overlaps, joins and reopening.
    void runARAOffGridClipTest();
    void runARAJoinedClipSettingsTest();
    void runARASharedClipChangeTest();
    void runARAReopenUnderEditorTest();

    // Restores, stacking, placement and span edits, failed reads and task threads.
    void runARATrackRestoreMatchingTest();
    void runARAFailedReadTest();
    void runARATaskThreadTest();

    // Overlaps, joined tracks, spans and placement.
    void runARAOverlapTest (bool track);
    void runARAJoinedTrackTest();
    void runARATwoClipStackingTest (LoudnessTimingMode timingMode);
    void runARATrackPlacementEditTest (LoudnessTimingMode timingMode);
    void runARAClipSpanEditTest (LoudnessTimingMode timingMode);

    // Memory, stalled loads, host readers, selection and destruction order.
    void runARAOutOfMemoryTest();
    void runARAStalledLoadTest();
    void runARAHostReaderAccessTest();
    void runARATargetSelectorTest();
    void runARAViewSelectionTest();
    void runARAMovedClipTest();
    void runARADocumentDestroyedFirstTest();
    void runARAClipDestroyedInRendererTest();
    // Starts a task thread on the target that runs load and then reports failure; the task
    // mutex is held until the start has returned, so the thread begins only after it.
    static void startARATargetLoadingThread (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                             const std::function<void()>& load);

    // Mono material, state changes and frozen memory.
    void runARAMonoSourceTest();
    void runARAFrozenResultMemoryTest();
    void runARAStateChangeTest();
    void runARAMonoTrackTest();
};

// expect with the harness's source path, this line and function.
#define LOUDNESS_ARA_TEST_EXPECT(condition, expressionText) \
    PluginTest::expect ((condition), (expressionText), LoudnessARATest::sourcePath, __LINE__, __func__)

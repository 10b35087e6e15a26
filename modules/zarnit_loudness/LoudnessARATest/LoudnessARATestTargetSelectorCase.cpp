/*
 * Checks how a track lists its clips for target selection, how long names are shortened for
 * display, and which target plays a clip when several are started. It builds a document straight
 * through the ARA interface: first a source, a modification and an empty track, then three clips
 * of that modification. The clips are created out of time order and two share a name, which
 * exercises both the sorting and the labels. The last part sets target stages directly, without
 * running tasks or rendering audio.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/ara/PluginARADocumentController.h"
#include "zarnit_common/gui/PluginFonts.h"
#include "zarnit_common/gui/PluginLookAndFeel.h"
#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/ara/LoudnessARAAudioSource.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"
#include "zarnit_loudness/ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <array>

namespace
{
// Name and start, in seconds on the timeline, of one clip to create.
struct SelectorClip
{
    const char* name;
    double playbackStart;
};
// In creation order; the selector lists them by start.
constexpr std::array<SelectorClip, 3> selectorClips { { { "Take", 65.0 }, { "Intro", 30.0 }, { "Take", 0.0 } } };
} // namespace

void LoudnessARATest::runARATargetSelectorTest()
{
    ARATestAudioSourceHost audioSourceHost;
    const auto sourceFile = getARADrumLoopFile (false);
    LOUDNESS_ARA_TEST_EXPECT (audioSourceHost.open (m_formatManager, sourceFile), "audioSourceHost.open(m_formatManager, sourceFile)");

    // The clips' host references outlive the document that destroys the clips.
    std::array<LoudnessARATestDocument::HostToken, selectorClips.size()> clipTokens;
    LoudnessARATestDocument document ("ARA Target Selector Document");
    const auto* documentControllerInterface = document.interfaceStruct;
    const auto documentControllerRef = document.documentControllerRef;
    LOUDNESS_ARA_TEST_EXPECT (documentControllerInterface != nullptr && documentControllerRef != nullptr,
                              "documentControllerInterface != nullptr && documentControllerRef != nullptr");
    // Filled with nulls first, so a clip that was not created, or an edit that returned early,
    // shows up in the null checks below.
    document.playbackRegionRefs.assign (selectorClips.size(), nullptr);

    const auto sourceProperties = audioSourceHost.getProperties ("ARA Target Selector Source", "zarnit-ara-target-selector-source");
    const PluginARAAudioModificationProperties modificationProperties { sizeof (PluginARAAudioModificationProperties),
                                                                        "ARA Target Selector Modification",
                                                                        "zarnit-ara-target-selector-modification" };
    document.edit ([&]
    {
        document.createAudioSource ("ARA Target Selector Context", "Lead Vocal", audioSourceHost, sourceProperties);
        // The modification needs a source to hang on; without one its reference stays unset, and
        // the second edit leaves before making any clip.
        if (document.audioSourceRef != nullptr)
            document.audioModificationRef = documentControllerInterface->createAudioModification (
                documentControllerRef, document.audioSourceRef,
                reinterpret_cast<PluginARAAudioModificationHostRef> (&document.audioModificationToken), &modificationProperties);
    });
    // The track comes with the audio source call above, and the clips created later have to name
    // it.
    LOUDNESS_ARA_TEST_EXPECT (document.regionSequenceRef != nullptr, "document.regionSequenceRef != nullptr");

    auto* controller = PluginARADocumentController::fromRef (documentControllerRef);
    // Maps a host-side reference to the plug-in's own clip object; the cast gives null if the
    // object is of another type.
    const auto clipOf = [controller] (PluginARAPlaybackRegionRef ref)
    {
        return dynamic_cast<LoudnessARAPlaybackRegion*> (controller->getPlaybackRegion (ref));
    };
    auto* regionSequence = dynamic_cast<LoudnessARARegionSequence*> (controller->getRegionSequence (document.regionSequenceRef));
    // Asked while the track has no clips; the same question after the second edit must have the
    // opposite answer.
    LOUDNESS_ARA_TEST_EXPECT (!regionSequence->hasAudioToProcess(), "!regionSequence->hasAudioToProcess()");

    // At most one second, or the whole source if that is shorter: 24000 samples at 48000 Hz give
    // 0.5. With starts at 0, 30 and 65 seconds the clips therefore never overlap.
    const double clipLength = std::min (1.0, (double) audioSourceHost.sampleCount / audioSourceHost.sampleRate);
    document.edit ([&]
    {
        if (document.audioModificationRef == nullptr)
            return;
        for (size_t index = 0; index < selectorClips.size(); ++index)
        {
            auto properties = makeARAPlaybackRegionProperties (selectorClips[index].name, 0.0, clipLength,
                                                               selectorClips[index].playbackStart);
            // Places the clip on the track under test; the properties helper is not given the
            // track.
            properties.regionSequenceRef = document.regionSequenceRef;
            document.playbackRegionRefs[index] = documentControllerInterface->createPlaybackRegion (
                documentControllerRef, document.audioModificationRef,
                reinterpret_cast<PluginARAPlaybackRegionHostRef> (&clipTokens[index]), &properties);
        }
    });
    for (auto playbackRegionRef : document.playbackRegionRefs)
        LOUDNESS_ARA_TEST_EXPECT (playbackRegionRef != nullptr, "playbackRegionRef != nullptr");
    LOUDNESS_ARA_TEST_EXPECT (regionSequence->hasAudioToProcess(), "regionSequence->hasAudioToProcess()");

    auto* introClip = clipOf (document.playbackRegionRefs[1]);
    const size_t clipCount = selectorClips.size();
    const auto entries = regionSequence->getTargetSegments();
    // Checked before the entries are indexed.
    LOUDNESS_ARA_TEST_EXPECT (entries.size() == clipCount, "entries.size() == clipCount");
    // The clips were created with starts 65, 30 and 0, so sorting by start turns creation order 0,
    // 1, 2 into 2, 1, 0.
    LOUDNESS_ARA_TEST_EXPECT (entries[0].target == clipOf (document.playbackRegionRefs[2]),
                              "entries[0].target == clipOf(document.playbackRegionRefs[2])");
    // Two clips are called Take, so each gets its start time added to tell them apart. The text
    // goes through fromUTF8 because the separator is not ASCII.
    LOUDNESS_ARA_TEST_EXPECT (entries[0].label == juce::String::fromUTF8 ("Take \xc2\xb7 00:00:00"),
                              "entries[0].label == juce::String::fromUTF8(\"Take \\xc2\\xb7 00:00:00\")");
    LOUDNESS_ARA_TEST_EXPECT (entries[1].target == introClip, "entries[1].target == introClip");
    // A name that occurs once stays as it is, without a time.
    LOUDNESS_ARA_TEST_EXPECT (entries[1].label == "Intro", "entries[1].label == \"Intro\"");
    LOUDNESS_ARA_TEST_EXPECT (entries[2].target == clipOf (document.playbackRegionRefs[0]),
                              "entries[2].target == clipOf(document.playbackRegionRefs[0])");
    // A start of 65 seconds is shown as one minute and five seconds, 00:01:05.
    LOUDNESS_ARA_TEST_EXPECT (entries[2].label == juce::String::fromUTF8 ("Take \xc2\xb7 00:01:05"),
                              "entries[2].label == juce::String::fromUTF8(\"Take \\xc2\\xb7 00:01:05\")");

    {
        PluginLookAndFeelManager lookAndFeelManager;
        PluginLookAndFeel lookAndFeel (lookAndFeelManager, 0);
        const auto font = createMonospaceFont (13.0f);
        const juce::String name ("Lead Vocal Comp Take 3 (Bounce 2026-10-12) v4");
        // Half the measured width of the name, so the full text cannot fit and has to be shortened
        // whatever the font's metrics are.
        const float maximumWidth = 0.5f * font.getStringWidthFloat (name);
        const auto truncatedName = lookAndFeel.getMiddleTruncatedText (name, font, maximumWidth);
        LOUDNESS_ARA_TEST_EXPECT (font.getStringWidthFloat (truncatedName) <= maximumWidth,
                                  "font.getStringWidthFloat(truncatedName) <= maximumWidth");
        // Both ends must survive, since the start names the take and the end tells versions apart;
        // the cut is marked by the single ellipsis character U+2026.
        LOUDNESS_ARA_TEST_EXPECT (truncatedName.startsWith ("Lead Vocal") && truncatedName.endsWith (" v4")
                                      && truncatedName.containsChar (0x2026),
                                  "truncatedName.startsWith(\"Lead Vocal\") && truncatedName.endsWith(\" v4\") && "
                                  "truncatedName.containsChar(0x2026)");
        // Text that already fits comes back unchanged. Five characters fit easily here: the limit
        // is half of a 45-character name in a monospace font.
        LOUDNESS_ARA_TEST_EXPECT (lookAndFeel.getMiddleTruncatedText ("Intro", font, maximumWidth) == "Intro",
                                  "lookAndFeel.getMiddleTruncatedText(\"Intro\", font, maximumWidth) == \"Intro\"");
    }

    // Which target plays the clip as source, track and clip start and the track is reset.
    LOUDNESS_ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_COUNT,
                              "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_COUNT");
    // Puts the stage to requested without a Start, which is enough for the choice of playing
    // target and needs no processor.
    introClip->getLoudnessAudioSource()->markStageRequested();
    LOUDNESS_ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_AUDIO_SOURCE,
                              "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_AUDIO_SOURCE");
    // Source, track and clip are now all requested, and the track must win although the clip was
    // marked after it.
    regionSequence->markStageRequested();
    introClip->markStageRequested();
    LOUDNESS_ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_REGION_SEQUENCE,
                              "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_REGION_SEQUENCE");
    // With the track back at no stage, the clip comes next and still goes before its source, which
    // has been requested throughout.
    regionSequence->setARATargetState (ARA_TARGET_STAGE_NONE, {});
    LOUDNESS_ARA_TEST_EXPECT (introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_PLAYBACK_REGION,
                              "introClip->getPlayingARATargetMode() == ARA_TARGET_MODE_PLAYBACK_REGION");
}

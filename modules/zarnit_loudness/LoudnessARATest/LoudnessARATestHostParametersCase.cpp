/*
 * Attaches a clip's target to a processor that has no editor and follows the target loudness on
 * both sides, in the clip's engine and in the host's parameter. They must agree on attaching and
 * after a host change, which must also alter the rendered sound. A plug-in state restore must then
 * leave both as they are, and after the detach a host change must move the host's value alone.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_loudness/LoudnessARATest/ARACaseScopes.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/host/PluginFloatParameter.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_loudness/ara/LoudnessARAPlaybackRegion.h"

#include <cmath>
#include <mutex>
#include <sstream>

// While an instance without an editor is attached to a clip, the host's parameters are the
// clip's: the host sees its settings and its changes reach it. A plug-in state restore leaves
// the clip alone, and once detached the host no longer reaches it.
void LoudnessARATest::runARAHostParametersWithoutEditorTest()
{
    const auto caseLock = lockARACase (__func__);

    ARAClipDocument clip ("Host Parameters", "host-parameters");
    if (! openARAClipDocument (clip, TIMING_MODE_TRADITIONAL))
        return;
    auto& processor = clip.processor;
    auto* clipTarget = clip.playbackRegionTarget;
    Loudness* clipLoudness = &clipTarget->getLoudness();
    auto& hostParameter = processor.getFloatParameter (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);

    // Takes the two expected values separately because they part ways after the detach. The
    // tolerance of 0.001 allows for the trip through the normalised parameter range.
    const auto expectLevels = [&] (float expectedClip, float expectedHost, const std::string& label)
    {
        const float clipLevel = clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
        const float hostLevel = hostParameter.get();
        std::ostringstream text;
        text << label << ": clip=" << clipLevel << " (expected " << expectedClip << "), host=" << hostLevel << " (expected "
             << expectedHost << ")";
        LOUDNESS_ARA_TEST_EXPECT (std::abs (clipLevel - expectedClip) <= 0.001f && std::abs (hostLevel - expectedHost) <= 0.001f,
                                  text.str());
    };
    // As host automation does: the normalised form of the value, snapped to the range, announced.
    const auto setHostLevel = [&] (float level)
    {
        runOnMessageThreadAndWait ([&] { hostParameter.setValueNotifyingHost (hostParameter.getNormalisableRange().convertTo0to1 (level)); });
    };

    startARATargetWhenReady (processor, clipTarget);
    adjustARATargetLevel (clipLoudness, -3.0f);
    // Read back from the engine rather than assumed, so the case does not depend on the default
    // level. The clip has been moved off its starting level first, so the host can't match it just
    // by showing an untouched parameter.
    const float d = clipLoudness->getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    const auto before = renderARAClipTarget (clip, clipTarget);

    const ARAAttachedTargetScope attached (processor, clipTarget);
    LOUDNESS_ARA_TEST_EXPECT (processor.getEngine() == clipLoudness, "processor.getEngine() == clipLoudness");
    expectLevels (d, d, "the host shows the attached clip's settings");

    float u = d - 3.0f;
    setHostLevel (u);
    expectLevels (u, u, "a host change reaches the clip");
    const auto after = renderARAClipTarget (clip, clipTarget);
    expectRenderDiffers (after, 0, before, clip.sampleCount, "the clip after a host change versus before it", 0.01f);

    juce::MemoryBlock state;
    runOnMessageThreadAndWait ([&] { processor.getStateInformation (state); });
    // The level moves on after the state was captured, so that a restore reaching the clip would
    // show. With d at -20 the state is taken at -23 and the clip then goes to -26, where it has to
    // stay.
    u -= 3.0f;
    setHostLevel (u);
    runOnMessageThreadAndWait ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    expectLevels (u, u, "a plug-in state restore leaves the clip");

    // Detached here, while the scope object is still alive, because the last check needs the
    // processor back on its own engine.
    runOnMessageThreadAndWait ([&] { processor.setARATargetAttached (nullptr); });
    LOUDNESS_ARA_TEST_EXPECT (processor.getEngine() == &processor.getLoudness(), "processor.getEngine() == &processor.getLoudness()");
    // Goes back to d, which differs from the clip's level: in the example the host must read -20
    // and the clip still -26.
    setHostLevel (d);
    expectLevels (u, d, "a host change once the clip is detached");
}

/*
 * Checks which settings a target's saved state covers and that a restore touches no others. The
 * names saved by a target with a processor are compared with those saved by a target without one.
 * Then a setting that the state does not save is planted in a copy of it, the copy is restored
 * into a third target, and snapshots from before and after are compared. The parameters are walked
 * by index through the engine, so the case follows the parameter lists as they grow.
 */
#include "zarnit_loudness/LoudnessARATest/LoudnessARATest.h"

#include "zarnit_common/PluginTests/PluginMessageThread.h"
#include "zarnit_common/params/PluginParameterIndices.h"
#include "zarnit_common/params/PluginParameterTexts.h"
#include "zarnit_loudness/ara/LoudnessARATarget.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace
{
// Meters the engine writes, not settings.
bool isMeteredFloat (int index)
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

// The names are sorted so that two states compare equal whatever order their properties were added
// in.
std::vector<std::string> collectSavedSettingNames (const juce::ValueTree& settings)
{
    std::vector<std::string> names;
    for (int i = 0; i < settings.getNumProperties(); ++i)
        names.push_back (settings.getPropertyName (i).toString().toStdString());
    std::sort (names.begin(), names.end());
    return names;
}

using SettingsSnapshot = std::vector<std::pair<std::string, float>>;

// Floats, ints and bools are added in a fixed order, so the same position in two snapshots is the
// same setting. Meters are left out because they may move without a restore.
SettingsSnapshot snapshotParameterValues (const Loudness& engine)
{
    SettingsSnapshot snapshot;
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        if (! isMeteredFloat (index))
            snapshot.emplace_back (getFloatParameterId (index), engine.getFloat (index));
    for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
        snapshot.emplace_back (getIntParameterId (index), (float) engine.getInt (index));
    for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        snapshot.emplace_back (getBoolParameterId (index), engine.getBool (index) ? 1.0f : 0.0f);
    return snapshot;
}

// NaN is unequal even to itself, so without the second test an untouched NaN setting would be
// reported as changed.
bool sameValue (float a, float b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}
}

void LoudnessARATest::runARAParameterScopeTest()
{
    LoudnessAudioProcessor processor ("ZarnitTest");
    LoudnessARATarget preparedTarget;
    LoudnessARATarget unpreparedTarget;
    LoudnessARATarget restoreTarget;

    // Only this target gets the processor; the unprepared one must stay without, or the two saved
    // states would come from the same situation.
    runOnMessageThreadAndWait ([&] { preparedTarget.addPlaybackOwner (&processor, 48000.0, nullptr); });
    struct Detach
    {
        LoudnessARATarget& target;
        LoudnessAudioProcessor& processor;
        // The guard is declared last, so the processor is taken off the target while both still
        // exist.
        ~Detach()
        {
            runOnMessageThreadAndWait ([this] { target.removePlaybackOwner (&processor, nullptr); });
        }
    } detach { preparedTarget, processor };

    LOUDNESS_ARA_TEST_EXPECT (preparedTarget.getLoudness().getProcessor() == &processor
                                  && unpreparedTarget.getLoudness().getProcessor() == nullptr,
                              "preparedTarget.getLoudness().getProcessor() == &processor && "
                              "unpreparedTarget.getLoudness().getProcessor() == nullptr");

    const auto withProcessor = preparedTarget.getARATargetState().parameters;
    const auto savedWithProcessor = collectSavedSettingNames (withProcessor);
    const auto savedWithoutProcessor = collectSavedSettingNames (unpreparedTarget.getARATargetState().parameters);
    // Names alone are compared, not values. The test for an empty list keeps two states that saved
    // nothing from passing as equal.
    LOUDNESS_ARA_TEST_EXPECT (! savedWithProcessor.empty() && savedWithProcessor == savedWithoutProcessor,
                              "settings saved with a processor and without one: " + std::to_string (savedWithProcessor.size())
                                  + " and " + std::to_string (savedWithoutProcessor.size()));

    // A finite setting the state never saves, carried into the restored state moved by one.
    const char* straySetting = nullptr;
    // A ValueTree shares its data when assigned, so a real copy is needed: withProcessor must keep
    // telling which settings were truly saved.
    auto restored = withProcessor.createCopy();
    for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT && straySetting == nullptr; ++index)
    {
        const float value = restoreTarget.getLoudness().getFloat (index);
        // Skips meters, settings that are saved anyway, and values that are not finite, since
        // infinity plus one is still infinity and a wrong restore would not show.
        if (isMeteredFloat (index) || ! std::isfinite (value) || withProcessor.hasProperty (getFloatParameterId (index)))
            continue;
        straySetting = getFloatParameterId (index);
        // A setting at 0 is planted as 1, so a restore that took it over would appear in the
        // report as a change.
        restored.setProperty (straySetting, (double) value + 1.0, nullptr);
    }
    LOUDNESS_ARA_TEST_EXPECT (straySetting != nullptr, "straySetting != nullptr");

    const auto before = snapshotParameterValues (restoreTarget.getLoudness());
    runOnMessageThreadAndWait ([&] { restoreTarget.restoreARATargetState ({ restored, {}, ARA_TARGET_STAGE_NONE }); });
    // An empty call through the message thread gives work the restore may have queued there a turn
    // before the second snapshot.
    runOnMessageThreadAndWait ([] {});
    const auto after = snapshotParameterValues (restoreTarget.getLoudness());

    std::ostringstream report;
    // Settings that the state does save may change in a restore, so only differences in the others
    // are reported.
    for (size_t i = 0; i < before.size(); ++i)
        if (! sameValue (before[i].second, after[i].second) && ! withProcessor.hasProperty (before[i].first.c_str()))
            report << " " << before[i].first << "(" << before[i].second << " to " << after[i].second << ")";
    const auto changed = report.str();
    LOUDNESS_ARA_TEST_EXPECT (changed.empty(),
                              "settings a restore changed without their being saved:" + (changed.empty() ? std::string (" none") : changed));
}

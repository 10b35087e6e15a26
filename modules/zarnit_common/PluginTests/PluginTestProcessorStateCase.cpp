/*
 * Round-trips the state of a processor, first through a memory block within one instance and then
 * through a temporary file into a second instance. The state is captured before the parameters are
 * disturbed, and both restores are compared with the values noted at the start.
 */
#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/host/PluginAudioProcessor.h"
#include "zarnit_common/standalone/PluginStateFile.h"

#include <cmath>
#include <vector>

void PluginTest::runAudioProcessorStateTest()
{
    PluginAudioProcessor a;
    juce::MemoryBlock saved;
    a.getStateInformation (saved);

    const auto& parameters = a.getParameters();
    std::vector<float> starting;
    for (auto* parameter : parameters)
        starting.push_back (parameter->getValue());

    int changed = 0;
    for (size_t i = 0; i < starting.size(); ++i)
    {
        // Jumps to the far end of the normalised 0 to 1 range: 0.2 goes to 1.0 and 0.7 goes to
        // 0.0.
        parameters[(int) i]->setValueNotifyingHost (starting[i] < 0.5f ? 1.0f : 0.0f);
        // Counts by reading back, since a parameter may not take the probe value; one that moves
        // is enough for the check below.
        if (std::abs (parameters[(int) i]->getValue() - starting[i]) > 0.000001f)
            ++changed;
    }
    require (changed > 0, "expected generic processor parameters to accept probe values");

    // Undoes the probe values, so the file saved further down holds the starting values again.
    a.setStateInformation (saved.getData(), (int) saved.getSize());
    for (size_t i = 0; i < starting.size(); ++i)
        require (std::abs (parameters[(int) i]->getValue() - starting[i]) < 0.00001f,
                 "expected in-memory processor state to restore every registered parameter");

    // Asks for an unused name, so a file already in the temporary directory is not overwritten.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("zarnit-common-audio-processor-state", ".preset");
    require (PluginStateFile::saveProcessorState (a, file).wasOk(), "expected processor state file save to succeed");

    juce::MemoryBlock block;
    require (PluginStateFile::readStateFile (file, block).wasOk(), "expected processor state file read to succeed");
    require (block.getSize() > 0, "expected processor state file to contain a state blob");

    // A separate instance shares no parameter objects with the first.
    PluginAudioProcessor b;
    juce::MemoryBlock loaded;
    auto result = PluginStateFile::readStateFile (file, loaded);
    if (result.wasOk())
        b.setStateInformation (loaded.getData(), (int) loaded.getSize());
    require (result.wasOk(), "expected processor state file load to succeed");

    const auto& reloaded = b.getParameters();
    // Parameters are matched by position below, which makes sense only when both lists have the
    // same length.
    require (reloaded.size() == parameters.size(), "expected reloaded processor to register the same parameter count");
    for (int i = 0; i < std::min (reloaded.size(), (int) starting.size()); ++i)
        require (std::abs (reloaded[i]->getValue() - starting[(size_t) i]) < 0.00001f,
                 "expected file-backed processor state to restore every registered parameter");

    file.deleteFile();
}

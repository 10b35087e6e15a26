#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// State files: exactly the bytes of a processor's getStateInformation, nothing around them. The
// standalone program's command line and its "Save current state..." / "Load a saved state..."
// commands write and read them; the self-tests use them too.
//
// Every operation returns a failure with a message that names the file; a failed read or check
// leaves the processor untouched, a failed write leaves the existing file as it was. Message
// thread (the processor's state calls run there).
struct PluginStateFile
{
    // Larger files are refused unread; the product's states, snapshots included, stay far below.
    static constexpr juce::int64 maxStateFileBytes = 256 * 1024 * 1024;

    // The whole file into block. Refuses a missing path or a folder ("does not exist"), anything
    // but a regular file or a failed read ("Failed to read"), an empty file and one larger than
    // maxStateFileBytes.
    static juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& block);

    // readStateFile, then the bytes to the processor's setStateInformation.
    static juce::Result loadProcessorState (juce::AudioProcessor& processor, const juce::File& file);

    // The processor's state into the file, replaced as a whole (written beside it and renamed).
    // Refuses an empty state, a missing parent folder and a target that is a folder.
    static juce::Result saveProcessorState (juce::AudioProcessor& processor, const juce::File& file);
};

#include "zarnit_common/standalone/PluginStateFile.h"

#include "zarnit_common/platform/PluginOutputFile.h"

#include <filesystem>
#include <system_error>

namespace
{
juce::Result failWithPath (const char* message, const juce::File& file)
{
    return juce::Result::fail (message + file.getFullPathName());
}

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
}
} // namespace

juce::Result PluginStateFile::readStateFile (const juce::File& file, juce::MemoryBlock& block)
{
    if (file == juce::File() || ! file.exists() || file.isDirectory())
        return failWithPath ("State file does not exist: ", file);

    // A device or a pipe would never end (or never start) a read.
    if (! isRegularFile (file))
        return failWithPath ("Failed to read state file: ", file);

    const auto size = file.getSize();
    if (size == 0)
        return failWithPath ("State file is empty: ", file);
    if (size > maxStateFileBytes)
        return failWithPath ("State file is too large: ", file);

    juce::FileInputStream in (file);
    juce::MemoryBlock data;
    // One byte more than the size checked above shows a file that grew meanwhile.
    if (! in.openedOk() || in.readIntoMemoryBlock (data, maxStateFileBytes + 1) != (size_t) size)
        return failWithPath ("Failed to read state file: ", file);

    block = std::move (data);
    return juce::Result::ok();
}

juce::Result PluginStateFile::loadProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (auto result = readStateFile (file, block); result.failed())
        return result;

    processor.setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}

juce::Result PluginStateFile::saveProcessorState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    if (block.isEmpty())
        return failWithPath ("Refusing to write an empty state file: ", file);

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return failWithPath ("State file directory does not exist: ", folder);

    // Only a regular file is replaced (never a folder, a device or a pipe), and only by a whole
    // state: an interrupted write leaves the earlier file as it was.
    if (PluginOutputFile::replaceWithData (file, block.getData(), block.getSize()).failed())
        return failWithPath ("Failed to write state file: ", file);

    return juce::Result::ok();
}

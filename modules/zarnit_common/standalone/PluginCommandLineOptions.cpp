/*
 * Carries out the standalone program's load and save options on a processor and builds its help
 * text. Loading reads the file into memory once, unwraps and scans the XML, compares its root tag
 * with that of the processor's current state, and only then hands over the bytes. Saving is left
 * to PluginStateFile. Failures come back as results whose message ends in a line feed.
 */
#include "zarnit_common/standalone/PluginCommandLineOptions.h"

#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_common/standalone/PluginStateFile.h"

namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356; // "VC2!", JUCE's binary XML frame
constexpr size_t binaryXmlHeaderBytes = 8;

const char* const missingProcessor = "Failed to access the standalone processor.\n";

// A state file holds what a state chunk holds: a few levels of parameters, slots and snapshots.
PluginInputScan::Limits stateFileLimits()
{
    PluginInputScan::Limits limits;
    limits.maxDepth = 64;
    // 256 MiB, which still fits the int this is computed in.
    limits.maxBytes = 256 << 20;
    return limits;
}

// The document of a block in JUCE's binary XML frame (as getXmlFromBinary reads it), refused
// unparsed when it is nested too deeply to read safely.
std::unique_ptr<juce::XmlElement> readBinaryXml (const juce::MemoryBlock& block)
{
    // Both header fields are read below without further checks, so a shorter block must stop here.
    // It also keeps the subtraction for the length from wrapping.
    if (block.getSize() < binaryXmlHeaderBytes)
        return nullptr;

    const auto* bytes = static_cast<const char*> (block.getData());
    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return nullptr;

    const auto declared = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The declared length is cut to what is there: a block of 100 bytes that declares 500 yields
    // 92.
    const auto length = juce::jmin (declared, block.getSize() - binaryXmlHeaderBytes);
    const auto text = juce::String::fromUTF8 (bytes + binaryXmlHeaderBytes, (int) length);
    // The scan has to come before parseXML, which recurses once per nesting level.
    if (PluginInputScan::checkXml (text, stateFileLimits()).failed())
        return nullptr;
    return juce::parseXML (text);
}

juce::Result failWithLine (const juce::String& message)
{
    return juce::Result::fail (message + "\n");
}
} // namespace

juce::String resolveCommandLinePath (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text).getFullPathName();
}

juce::Result loadPresetFromCommandLine (juce::AudioProcessor* processor, const juce::String& value)
{
    if (value.isEmpty())
        return juce::Result::fail ("Missing value for --loadPreset.\n");
    if (processor == nullptr)
        return juce::Result::fail (missingProcessor);

    const auto path = resolveCommandLinePath (value);
    juce::MemoryBlock block;
    if (auto read = PluginStateFile::readStateFile (juce::File (path), block); read.failed())
        return failWithLine (read.getErrorMessage());

    // Parsed only to check the file; the processor gets the raw block, not this document.
    const auto document = readBinaryXml (block);
    if (document == nullptr)
        return failWithLine ("Preset file is not a valid standalone state file: " + path);

    // The processor's current state serves to learn its root tag. If that state is not in the
    // binary XML frame, there is nothing to compare with and the file is accepted on the checks
    // above alone.
    juce::MemoryBlock current;
    processor->getStateInformation (current);
    if (const auto own = readBinaryXml (current); own != nullptr && own->getTagName() != document->getTagName())
        return failWithLine ("Preset file is not compatible with this standalone app: " + path);

    // The bytes that passed the checks, not a second read of a file that may have changed.
    processor->setStateInformation (block.getData(), (int) block.getSize());
    return juce::Result::ok();
}

juce::Result savePresetFromCommandLine (juce::AudioProcessor* processor, const juce::String& value)
{
    if (value.isEmpty())
        return juce::Result::fail ("Missing value for --savePreset.\n");
    if (processor == nullptr)
        return juce::Result::fail (missingProcessor);

    const auto path = resolveCommandLinePath (value);
    if (auto saved = PluginStateFile::saveProcessorState (*processor, juce::File (path)); saved.failed())
        return failWithLine (saved.getErrorMessage());
    return juce::Result::ok();
}

juce::String formatCommandLineHelp (const juce::String& applicationName, bool withResetParams)
{
    // Empty without the option, so the usage line can add it unconditionally; the option list
    // below tests the flag again.
    const juce::String resetOption = withResetParams ? " [--resetParams]" : "";

    juce::StringArray lines;
    // The leading space separates this from applicationName, which is put directly in front at the
    // end: "Demo" gives "Demo standalone CLI".
    lines.add (" standalone CLI");
    lines.add ("");
    lines.add ("Usage:");
    lines.add ("  <standalone-app> [--help]" + resetOption + " [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]");
    lines.add ("");
    lines.add ("Options:");
    lines.add ("  --help               Show this help and exit.");
    if (withResetParams)
        lines.add ("  --resetParams        Reset parameters after loading the remembered standalone state.");
    for (const char* line : { "  --loadPreset=<path>  Load a preset/state file before opening the window.",
                              "  --savePreset=<path>  Save the resulting preset/state file and exit.",
                              "  --dump-param-traits  Write parameter metadata to JSON and exit.",
                              "  --dump-param-traits-path=<path>",
                              "                       Override the parameter metadata output path.",
                              "",
                              "Notes:",
                              "  --loadPreset and --savePreset use the same file format as the standalone",
                              "  app's \"Save current state...\" and \"Load a saved state...\" commands." })
        lines.add (line);
    // Joining puts line feeds only between the lines, so the last one is added here.
    return applicationName + lines.joinIntoString ("\n") + "\n";
}

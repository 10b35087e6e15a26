/*
 * Moves one measurement type's snapshot between the store and an XML file. Export turns the
 * store's value tree into XML and writes it; import goes the other way through a chain of checks,
 * each of which returns a failure naming the file. The store is touched only by the last import
 * step, so an earlier failure leaves it as it was.
 */
#include "zarnit_loudness/engine/analysis/LoudnessSnapshotFile.h"

#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_loudness/engine/analysis/LoudnessSnapshots.h"

juce::Result exportSnapshotToFile (const LoudnessSnapshots& snapshots, int measurementType, const juce::File& file)
{
    const auto tree = snapshots.writeState (snapshots.getChannelCount(), measurementType);
    const auto xml = tree.createXml();

    if (xml == nullptr || ! xml->writeTo (file))
        return juce::Result::fail ("Could not write the snapshot to " + file.getFullPathName() + ".");
    return juce::Result::ok();
}

juce::Result importSnapshotFromFile (LoudnessSnapshots& snapshots, int measurementType, const juce::File& file)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("The snapshot file " + file.getFullPathName() + " does not exist.");

    PluginInputScan::Limits limits;
    limits.maxDepth = 8;
    limits.maxBytes = 256 << 20;
    // The size is tested before loading, so a file above 268,435,456 bytes is never read into
    // memory.
    if (file.getSize() > limits.maxBytes)
        return juce::Result::fail ("The snapshot file " + file.getFullPathName() + " is larger than any snapshot.");
    const auto text = file.loadFileAsString();
    // The scan works on the raw text and has to pass before XmlDocument builds elements from it.
    if (const auto scanned = PluginInputScan::checkXml (text, limits); scanned.failed())
        return juce::Result::fail ("The snapshot file " + file.getFullPathName() + " is refused: " + scanned.getErrorMessage() + ".");

    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();
    if (xml == nullptr)
        return juce::Result::fail ("The snapshot file " + file.getFullPathName() + " could not be read: "
                                   + (document.getLastParseError().isNotEmpty() ? document.getLastParseError() : "no XML element") + ".");

    // The caller's measurementType picks the slot to fill; the name stored in the document is not
    // consulted.
    const auto result = snapshots.readState (LoudnessSnapshots::treeFromXml (*xml), measurementType);
    if (result.failed())
        return juce::Result::fail ("The snapshot file " + file.getFullPathName() + " does not fit: " + result.getErrorMessage());
    return result;
}

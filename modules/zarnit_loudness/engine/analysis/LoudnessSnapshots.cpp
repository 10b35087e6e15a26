/*
 * Holds bucket arrays per measurement and channel and converts them to and from a value tree. New
 * snapshot data enters through setBuckets, whether it comes from a live update, another
 * measurement or a document, so the rule that a measurement's snapshots share one length is kept
 * in one place. Documents are built by writeState and writeChild; they are read by checking the
 * counts with checkChild first and only then storing with readChild. The per-channel lists are
 * indexed after a comparison with channelCount, which setChannelCount keeps equal to their length.
 */
#include "zarnit_loudness/engine/analysis/LoudnessSnapshots.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace
{
const juce::Identifier snapshotsType ("Snapshots");
const juce::Identifier channelCountId ("channelCount");
const juce::Identifier measurementTypeId ("measurementType");
const juce::Identifier binCountId ("binCount");

// Attribute name of a channel's buckets, for example "channel_0_buckets" for channel 0. Writing
// and reading both use it, so changing it makes existing documents lose their buckets on reading.
juce::Identifier bucketsId (int channel)
{
    return "channel_" + juce::String (channel) + "_buckets";
}

// Byte size of binCount floats, computed so that no stored count can overflow it.
int64_t bucketBytes (int64_t binCount) noexcept
{
    return binCount * (int64_t) sizeof (float);
}

// The document value may be anything a file holds; read it as a 64-bit number so that an
// out-of-range text is caught instead of wrapping.
int64_t readCount (const juce::ValueTree& tree, const juce::Identifier& id)
{
    // A missing property reads as 0, which the callers treat as no channels or no buckets.
    return tree.getProperty (id, 0).toString().getLargeIntValue();
}

// A declared Base64 byte count that JUCE may decode: digits only, at most 4 x maxBinCount.
bool isAcceptableBase64 (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');
    // JUCE writes binary data as a decimal byte count, a dot and the encoded bytes. No dot gives
    // -1 and an empty count gives 0, both refused. At most ten digits remain, so the 64-bit
    // conversion below cannot overflow: "9999999999." converts correctly and then fails against
    // the limit of 4,194,304.
    if (dot <= 0 || dot > 10)
        return false;

    const auto count = text.substring (0, dot);
    return count.containsOnly ("0123456789") && count.getLargeIntValue() <= bucketBytes (LoudnessSnapshots::maxBinCount);
}

void dropUnsafeBinaryAttributes (juce::XmlElement& element)
{
    // Names are collected first because removing an attribute inside the index loop would shift
    // the ones after it and skip some.
    juce::StringArray unsafe;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).startsWith ("base64:") && ! isAcceptableBase64 (element.getAttributeValue (i)))
            unsafe.add (element.getAttributeName (i));

    for (const auto& name : unsafe)
        element.removeAttribute (name);

    for (auto* child : element.getChildIterator())
        dropUnsafeBinaryAttributes (*child);
}
} // namespace

void LoudnessSnapshots::setChannelCount (int count)
{
    // Both lists of each measurement must get this same length, since other methods check an index
    // against channelCount alone. Bin counts are left as they are.
    channelCount = std::max (count, 0);
    for (auto& m : measurements)
    {
        m.snapshotBuckets.resize ((size_t) channelCount);
        m.capturePending.resize ((size_t) channelCount, false);
    }
}

void LoudnessSnapshots::reset (int measurementType, bool keep)
{
    if (! isMeasurement (measurementType))
        return;

    auto& m = measurements[(size_t) measurementType];
    if (! keep)
    {
        for (auto& buckets : m.snapshotBuckets)
            buckets = {};
        m.snapshotBinCount = 0;
    }
    // Setting the bits also withdraws a capture still pending when keep is false. The live bin
    // count is untouched in either case.
    std::fill (m.capturePending.begin(), m.capturePending.end(), keep);
}

void LoudnessSnapshots::setBuckets (int measurementType, int channel, int count, const float* data, bool copy)
{
    if (! isMeasurement (measurementType) || channel < 0 || channel >= channelCount || count < 0 || count > maxBinCount
        || (data == nullptr && count > 0))
        return;

    auto& m = measurements[(size_t) measurementType];
    const auto c = (size_t) channel;

    // A live update stops here unless a capture is pending for this channel, so the usual call
    // records a number and copies nothing.
    if (! copy)
    {
        m.liveBinCount = count;
        if (! m.capturePending[c])
            return;
    }

    // Keeps the one-length rule: if two channels hold 512 buckets and channel 0 receives 1024,
    // channel 1 is emptied. When channel 1 then receives its own 1024, the counts agree and
    // channel 0 stays.
    if (count != m.snapshotBinCount)
        for (auto& other : m.snapshotBuckets)
            other = {};

    m.snapshotBuckets[c].assign (data, data + count);
    m.snapshotBinCount = count;
    // Cleared for explicit copies too, so an imported or copied snapshot is not overwritten by the
    // next live buckets. A count of 0 also ends the capture and leaves the channel without a
    // snapshot.
    m.capturePending[c] = false;
}

bool LoudnessSnapshots::isCapturePending (int measurementType, int channel) const noexcept
{
    return isMeasurement (measurementType) && channel >= 0 && channel < channelCount
           && measurements[(size_t) measurementType].capturePending[(size_t) channel];
}

void LoudnessSnapshots::copySnapshot (int from, int to)
{
    // Equal types must return early: setBuckets would otherwise assign a vector from its own
    // storage.
    if (! isMeasurement (from) || ! isMeasurement (to) || from == to)
        return;

    const auto& source = measurements[(size_t) from];
    // Empty source channels are skipped, but if the two bin counts differ, the first channel
    // copied makes setBuckets empty the target's other channels.
    for (int channel = 0; channel < channelCount; ++channel)
        if (const auto& buckets = source.snapshotBuckets[(size_t) channel]; ! buckets.empty())
            setBuckets (to, channel, source.snapshotBinCount, buckets.data(), true);
}

const std::vector<float>* LoudnessSnapshots::getSnapshot (int measurementType, int channel) const noexcept
{
    if (! isMeasurement (measurementType) || channel < 0 || channel >= channelCount)
        return nullptr;

    const auto& buckets = measurements[(size_t) measurementType].snapshotBuckets[(size_t) channel];
    // The pointer refers to the store's own vector, so it must not be kept across calls that
    // replace snapshots or resize the channel list.
    return buckets.empty() ? nullptr : &buckets;
}

const LoudnessSnapshots::MeasurementData& LoudnessSnapshots::getMeasurement (int measurementType) const noexcept
{
    return measurements[(size_t) (isMeasurement (measurementType) ? measurementType : MEASUREMENT_TYPE_SOURCE)];
}

juce::String LoudnessSnapshots::getMeasurementName (int measurementType)
{
    // Indexed by measurement type, so the order must match those constants. The names are also the
    // child names in documents, and state restore looks children up by them.
    static const char* const names[] = { "Source", "Normal", "Target", "Output" };
    return names[isMeasurement (measurementType) ? measurementType : MEASUREMENT_TYPE_SOURCE];
}

void LoudnessSnapshots::writeChild (juce::ValueTree& root, int count, int type, bool always) const
{
    const auto& m = measurements[(size_t) type];
    juce::ValueTree child (getMeasurementName (type));
    child.setProperty (binCountId, m.snapshotBinCount, nullptr);

    bool anyChannel = false;
    // A count above the store's channel count writes only the channels that exist.
    for (int channel = 0; channel < std::min (count, channelCount); ++channel)
    {
        const auto& buckets = m.snapshotBuckets[(size_t) channel];
        if (buckets.empty())
            continue;

        // Stored as little-endian IEEE floats whatever the machine.
        juce::MemoryBlock block (buckets.size() * sizeof (float));
        auto* bytes = static_cast<uint8_t*> (block.getData());
        for (size_t i = 0; i < buckets.size(); ++i)
        {
            const auto value = juce::ByteOrder::swapIfBigEndian (std::bit_cast<uint32_t> (buckets[i]));
            // Bytes are copied rather than stored through a float pointer, which fixes their
            // order: 1.0f is 0x3F800000 and becomes 00 00 80 3F.
            std::memcpy (bytes + 4 * i, &value, sizeof (value));
        }

        child.setProperty (bucketsId (channel), juce::var (std::move (block)), nullptr);
        anyChannel = true;
    }

    if (anyChannel || always)
        root.appendChild (child, nullptr);
}

juce::ValueTree LoudnessSnapshots::writeState (int count, std::optional<int> measurementType) const
{
    juce::ValueTree root (snapshotsType);
    // The requested count is recorded even if the store has fewer channels; a state restore later
    // resizes to this number.
    root.setProperty (channelCountId, count, nullptr);

    if (measurementType.has_value())
    {
        const int type = isMeasurement (*measurementType) ? *measurementType : MEASUREMENT_TYPE_SOURCE;
        writeChild (root, count, type, true);
        root.setProperty (measurementTypeId, getMeasurementName (type), nullptr);
    }
    else
    {
        for (int type = 0; type < MEASUREMENT_TYPE_COUNT; ++type)
            writeChild (root, count, type, false);
    }
    return root;
}

// Checking is separate from reading so that readState can refuse a document before it changes
// anything. A missing child or a count of 0 or less passes, because readChild then does nothing.
juce::Result LoudnessSnapshots::checkChild (const juce::ValueTree& child) const
{
    if (! child.isValid())
        return juce::Result::ok();

    const auto bins = readCount (child, binCountId);
    if (bins <= 0)
        return juce::Result::ok();
    if (bins > maxBinCount)
        return juce::Result::fail ("The snapshot has " + juce::String (bins) + " buckets per channel, more than the "
                                   + juce::String (maxBinCount) + " a histogram can have.");
    return juce::Result::ok();
}

void LoudnessSnapshots::readChild (const juce::ValueTree& child, int type, int channels)
{
    if (! child.isValid())
        return;

    // checkChild has bounded the count to maxBinCount.
    const auto bins = (int) readCount (child, binCountId);
    if (bins <= 0)
        return;

    std::vector<float> buckets ((size_t) bins);
    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* block = child.getProperty (bucketsId (channel)).getBinaryData();
        // The stored size must match the declared count exactly, for example 1024 bytes for 256
        // buckets; otherwise the loop below could read past the block or leave values from the
        // previous channel in the shared buffer.
        if (block == nullptr || (int64_t) block->getSize() != bucketBytes (bins))
            continue;

        const auto* bytes = static_cast<const uint8_t*> (block->getData());
        for (size_t i = 0; i < buckets.size(); ++i)
            buckets[i] = std::bit_cast<float> (juce::ByteOrder::littleEndianInt (bytes + 4 * i));

        // If the document's bin count differs from the current one, the first channel accepted
        // here empties the others, including those the document has no usable data for.
        setBuckets (type, channel, bins, buckets.data(), true);
    }
}

juce::Result LoudnessSnapshots::readState (const juce::ValueTree& tree, std::optional<int> measurementType)
{
    if (! tree.isValid())
        return juce::Result::ok();
    if (! tree.hasType (snapshotsType))
        return juce::Result::fail ("This is not a snapshot document (found \"" + tree.getType().toString() + "\").");

    const auto count = readCount (tree, channelCountId);
    if (count < 0 || count > maxChannelCount)
        return juce::Result::fail ("The snapshot has " + juce::String (count) + " channels; at most "
                                   + juce::String (maxChannelCount) + " are supported.");

    if (measurementType.has_value())
    {
        if (! isMeasurement (*measurementType))
            return juce::Result::fail ("Unknown measurement type " + juce::String (*measurementType) + ".");

        // A document without children yields an invalid tree here, which passes the check and
        // reads as nothing, so the import succeeds without change.
        const auto child = tree.getChild (0);
        if (auto checked = checkChild (child); checked.failed())
            return checked;

        readChild (child, *measurementType, std::min ((int) count, channelCount));
        return juce::Result::ok();
    }

    // All four children are checked before the resize below; checking each just before reading it
    // could leave the store half restored when a later one fails.
    for (int type = 0; type < MEASUREMENT_TYPE_COUNT; ++type)
        if (auto checked = checkChild (tree.getChildWithName (getMeasurementName (type))); checked.failed())
            return checked;

    // Resizing comes first because setBuckets ignores channels beyond channelCount. It does not
    // clear the remaining channels, so a measurement absent from the document keeps its snapshots
    // there.
    setChannelCount ((int) count);
    for (int type = 0; type < MEASUREMENT_TYPE_COUNT; ++type)
        readChild (tree.getChildWithName (getMeasurementName (type)), type, (int) count);
    return juce::Result::ok();
}

juce::ValueTree LoudnessSnapshots::treeFromXml (const juce::XmlElement& xml)
{
    // Works on a copy because the caller's element is const. The filter must run before fromXml,
    // which decodes "base64:" attributes into binary values; a channel whose attribute was removed
    // then counts as missing in readChild.
    juce::XmlElement safe (xml);
    dropUnsafeBinaryAttributes (safe);
    return juce::ValueTree::fromXml (safe);
}

#include "zarnit_loudness/ara/LoudnessARAArchiveContents.h"

#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"

namespace
{
using Format = LoudnessARAArchiveFormat;
using Verdict = LoudnessARAArchiveContents::Verdict;

// Reads count entries into the list, dropping skipped ones; false on a fatal one.
template <typename Entry>
bool readEntries (LoudnessARAArchiveReader& reader, int64_t count, std::vector<Entry>& entries)
{
    for (int64_t i = 0; i < count; ++i)
    {
        Entry entry;
        const auto result = readARAArchiveEntry (reader, entry);
        if (result == ARAArchiveEntryResult::fatal)
            return false;
        if (result == ARAArchiveEntryResult::read)
            entries.push_back (std::move (entry));
    }
    return true;
}

// The sections after the entries, up to the end: the first "ASEQ" holds the track records,
// every other tagged section is stepped over.
bool readSections (LoudnessARAArchiveReader& reader, int64_t total, std::vector<ARAArchiveEntry>& tracks)
{
    bool tracksRead = false;
    while (reader.getPosition() < total)
    {
        uint32_t tag = 0;
        if (! reader.readUInt32 (tag))
            return false;
        if (tag == Format::regionSequenceMagic && ! tracksRead)
        {
            tracksRead = true;
            int32_t count = 0;
            if (! reader.readInt (count) || count < 0 || count > reader.getRemainingBytes() / Format::smallestTrackRecord
                || ! readEntries (reader, count, tracks))
                return false;
            continue;
        }
        int64_t length = 0;
        if (! reader.readInt64 (length) || length < 0 || length > reader.getRemainingBytes()
            || ! reader.seek (reader.getPosition() + length))
            return false;
    }
    return true;
}
} // namespace

LoudnessARAArchiveContents LoudnessARAArchiveContents::read (juce::InputStream& stream)
{
    LoudnessARAArchiveContents contents;
    const int64_t total = stream.getTotalLength();
    if (total <= 0 || ! stream.setPosition (0))
        return contents;

    LoudnessARAArchiveReader reader (stream);
    uint32_t magic = 0;
    int32_t version = 0;
    if (! reader.readMagic (magic) || magic != Format::magic || ! reader.readVersion (version))
        return contents;
    if (version != Format::version)
    {
        contents.verdict = version > Format::version ? Verdict::newerVersion : Verdict::nothingToApply;
        return contents;
    }

    int32_t sourceCount = 0, modificationCount = 0;
    if (! reader.readInt (sourceCount) || ! reader.readInt (modificationCount) || sourceCount < 0 || modificationCount < 0
        || total < Format::headerBytes || sourceCount > (total - Format::headerBytes) / Format::smallestAudioSourceEntry
        || modificationCount > (total - Format::headerBytes - Format::smallestAudioSourceEntry * sourceCount)
                                   / Format::smallestAudioModificationEntry)
        return contents;

    LoudnessARAArchiveContents read;
    if (! readEntries (reader, sourceCount, read.audioSources) || ! readEntries (reader, modificationCount, read.audioModifications)
        || ! readSections (reader, total, read.tracks))
        return contents;
    read.verdict = Verdict::apply;
    return read;
}

bool LoudnessARAArchiveContents::write (juce::OutputStream& stream) const
{
    LoudnessARAArchiveWriter writer (stream);
    if (! writer.writeUInt32 (Format::magic) || ! writer.writeInt (Format::version)
        || ! writer.writeInt ((int32_t) audioSources.size()) || ! writer.writeInt ((int32_t) audioModifications.size()))
        return false;
    for (const auto& entry : audioSources)
        if (! writeARAArchiveEntry (writer, entry))
            return false;
    for (const auto& entry : audioModifications)
        if (! writeARAArchiveEntry (writer, entry))
            return false;
    if (tracks.empty())
        return true;
    if (! writer.writeUInt32 (Format::regionSequenceMagic) || ! writer.writeInt ((int32_t) tracks.size()))
        return false;
    for (const auto& entry : tracks)
        if (! writeARAArchiveEntry (writer, entry))
            return false;
    return true;
}

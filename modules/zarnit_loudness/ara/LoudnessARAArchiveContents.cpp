/*
 * Turns a stream holding a document archive into lists of entries, and such lists back into a
 * stream. Reading runs forward through the header, the audio sources, the audio modifications and
 * the tagged sections, each step starting where the last one left the reader. Byte offsets are
 * noted on the way so that a refusal can name the part that failed. Entries gather in a second
 * object that is returned only after the last section has been read, so a refusal hands back none
 * of them. Writing follows the same order and stops with false at the first failed write.
 */
#include "zarnit_loudness/ara/LoudnessARAArchiveContents.h"

#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"

namespace
{
using Format = LoudnessARAArchiveFormat;
using Verdict = LoudnessARAArchiveContents::Verdict;

// Names the part of the archive that failed to read and where it began.
struct ReadFailure
{
    juce::String part;
    int64_t position = 0;

    // Returns false so that a caller can record the failure and leave in one statement.
    bool set (juce::String name, int64_t at)
    {
        part = std::move (name);
        position = at;
        return false;
    }
};

// Reads count entries into the list, dropping skipped ones; false on a fatal one.
template <typename Entry>
bool readEntries (LoudnessARAArchiveReader& reader, int64_t count, std::vector<Entry>& entries, const char* kind,
                  ReadFailure& failure)
{
    for (int64_t i = 0; i < count; ++i)
    {
        Entry entry;
        // Taken before the read, because a failed entry can leave the reader somewhere inside its
        // block.
        const auto start = reader.getPosition();
        const auto result = readARAArchiveEntry (reader, entry);
        // The index counts skipped entries too: it is the place in the archive, which can differ
        // from the place in the list.
        if (result == ARAArchiveEntryResult::fatal)
            return failure.set (juce::String (kind) + " " + juce::String (i), start);
        if (result == ARAArchiveEntryResult::read)
            entries.push_back (std::move (entry));
    }
    return true;
}

// The sections after the entries, up to the end: the first "ASEQ" holds the track records,
// every other tagged section is stepped over.
bool readSections (LoudnessARAArchiveReader& reader, int64_t total, std::vector<ARAArchiveEntry>& tracks, ReadFailure& failure)
{
    bool tracksRead = false;
    while (reader.getPosition() < total)
    {
        const auto start = reader.getPosition();
        uint32_t tag = 0;
        if (! reader.readUInt32 (tag))
            return failure.set ("section tag", start);
        // After this tag comes a record count where other sections have an int64 byte length, so
        // the next tag is found by reading the records through.
        if (tag == Format::regionSequenceMagic && ! tracksRead)
        {
            tracksRead = true;
            int32_t count = 0;
            // The division keeps a damaged count from driving the loop: with 200 bytes left, 200 /
            // 76 allows at most 2 records.
            if (! reader.readInt (count) || count < 0 || count > reader.getRemainingBytes() / Format::smallestTrackRecord)
                return failure.set ("track record count", start + Format::intBytes);
            if (! readEntries (reader, count, tracks, "track record", failure))
                return false;
            continue;
        }
        int64_t length = 0;
        if (! reader.readInt64 (length) || length < 0 || length > reader.getRemainingBytes()
            || ! reader.seek (reader.getPosition() + length))
            return failure.set ("section length", start + Format::intBytes);
    }
    return true;
}
} // namespace

LoudnessARAArchiveContents LoudnessARAArchiveContents::read (juce::InputStream& stream)
{
    LoudnessARAArchiveContents contents;
    // Moves contents out, so its result must be returned at once. A verdict set beforehand goes
    // along with it; otherwise the default nothingToApply stands.
    const auto refuse = [&contents] (const juce::String& part, int64_t position)
    {
        contents.failure = part + " at byte " + juce::String (position);
        return std::move (contents);
    };
    const int64_t total = stream.getTotalLength();
    if (total <= 0 || ! stream.setPosition (0))
        return refuse ("empty archive", 0);

    LoudnessARAArchiveReader reader (stream);
    uint32_t magic = 0;
    int32_t version = 0;
    if (! reader.readMagic (magic) || magic != Format::magic)
        return refuse ("magic", 0);
    if (! reader.readVersion (version))
        return refuse ("version", Format::intBytes);
    if (version != Format::version)
    {
        // Set before refusing: version 2 gives newerVersion, version 0 gives nothingToApply.
        contents.verdict = version > Format::version ? Verdict::newerVersion : Verdict::nothingToApply;
        return refuse ("version " + juce::String (version), Format::intBytes);
    }

    // Each count must fit the bytes that are there. In an archive of 160 bytes (160 - 16) / 48
    // allows 3 sources; if it holds 1, (160 - 16 - 48) / 44 allows 2 modifications.
    int32_t sourceCount = 0, modificationCount = 0;
    if (! reader.readInt (sourceCount) || sourceCount < 0 || total < Format::headerBytes
        || sourceCount > (total - Format::headerBytes) / Format::smallestAudioSourceEntry)
        return refuse ("audio source count", 2 * Format::intBytes);
    if (! reader.readInt (modificationCount) || modificationCount < 0
        || modificationCount > (total - Format::headerBytes - Format::smallestAudioSourceEntry * sourceCount)
                                   / Format::smallestAudioModificationEntry)
        return refuse ("audio modification count", 3 * Format::intBytes);

    LoudnessARAArchiveContents read;
    ReadFailure failure;
    if (! readEntries (reader, sourceCount, read.audioSources, "audio source entry", failure)
        || ! readEntries (reader, modificationCount, read.audioModifications, "audio modification entry", failure)
        || ! readSections (reader, total, read.tracks, failure))
        return refuse (failure.part, failure.position);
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
    // Without tracks the archive ends after the modifications, and the loop in readSections() then
    // has nothing to do.
    if (tracks.empty())
        return true;
    if (! writer.writeUInt32 (Format::regionSequenceMagic) || ! writer.writeInt ((int32_t) tracks.size()))
        return false;
    for (const auto& entry : tracks)
        if (! writeARAArchiveEntry (writer, entry))
            return false;
    return true;
}

/*
 * Pins down the byte layout of the ARA archive and what reading makes of damaged input.
 * ArchiveBytes assembles archives with the real writer, in the order header, sources,
 * modifications, trailing sections, and readBytes turns the bytes back into contents with a
 * verdict. Other tests send a full store through write and read, and drive the reader and writer
 * alone, where a read that does not fit or a refused stream write makes later calls fail too. The
 * last one covers how region lists are sorted and compared.
 */
#include "zarnit_loudness/ara/LoudnessARAArchiveContents.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using Format = LoudnessARAArchiveFormat;
using Verdict = LoudnessARAArchiveContents::Verdict;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A small parameter state. Callers choose different targets so that a check can tell one block
// from another.
juce::ValueTree parameters (float target)
{
    juce::ValueTree tree ("LoudnessParameterState");
    tree.setProperty ("targetLoudness", target, nullptr);
    tree.setProperty ("timingModeV3", 4, nullptr);
    return tree;
}

// A parameter payload straight from XML text, for documents the product never writes.
juce::MemoryBlock payloadFromXml (const juce::String& text)
{
    juce::MemoryBlock block;
    // The parsed document is dereferenced unchecked, so the text must be well-formed XML: parseXML
    // gives null otherwise.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    return block;
}

// Builds archives piece by piece with the writer, so that a case can put in what a store never
// would.
struct ArchiveBytes
{
    juce::MemoryOutputStream stream;
    LoudnessARAArchiveWriter writer { stream };

    // The counts are written as given and not compared with the entries that follow, which lets a
    // case claim more than it holds. The four 4-byte fields make 16 bytes.
    ArchiveBytes& header (int32_t sources, int32_t modifications, int32_t version = Format::version)
    {
        writer.writeUInt32 (Format::magic);
        writer.writeInt (version);
        writer.writeInt (sources);
        writer.writeInt (modifications);
        return *this;
    }

    // A sized block around whatever the payload writes.
    ArchiveBytes& block (const std::function<void (LoudnessARAArchiveWriter&)>& payload)
    {
        // Holds a position in the stream, not a size: endSizedBlock needs it to go back and fill
        // in the size once the payload is written.
        int64_t size = 0;
        writer.beginSizedBlock (size);
        payload (writer);
        writer.endSizedBlock (size);
        return *this;
    }

    ArchiveBytes& source (const std::string& id, ARATargetStage stage = ARA_TARGET_STAGE_NONE)
    {
        return block ([&] (auto& w) {
            w.writeString (id);
            w.writeDouble (48000.0);
            w.writeInt64 (96000);
            w.writeInt (2);
            w.writeTargetState ({ parameters (-23.0f), {}, stage });
        });
    }

    // The after function runs inside the block, past the target state, so the block's size covers
    // the extra bytes and a reader can step over them.
    ArchiveBytes& modification (const std::string& id, ARATargetStage stage = ARA_TARGET_STAGE_STARTED,
                                const std::function<void (LoudnessARAArchiveWriter&)>& after = {})
    {
        return block ([&] (auto& w) {
            w.writeString (id);
            w.writeInt64 (100);
            w.writeInt64 (4800);
            w.writeTargetState ({ parameters (-16.0f), parameters (-20.0f), stage });
            if (after)
                after (w);
        });
    }

    // Unlike section, this writes no overall length after the tag: a count follows, then one sized
    // block per track. Each track holds one region of "take", a modification that none of the
    // cases store. The track is kept all the same, so reading does not depend on finding the
    // modification.
    ArchiveBytes& tracks (int32_t count, int32_t regionFlags = 0)
    {
        writer.writeUInt32 (Format::regionSequenceMagic);
        writer.writeInt (count);
        for (int32_t i = 0; i < count; ++i)
            block ([&] (auto& w) {
                w.writeString ("Track " + std::to_string (i));
                w.writeInt (i);
                w.writeInt (1);
                w.writeString ("take");
                for (double time : { 0.0, 1.0, 2.0, 1.0 })
                    w.writeDouble (time);
                w.writeInt (regionFlags);
                w.writeTargetState ({ parameters (-18.0f), {}, ARA_TARGET_STAGE_STARTED });
            });
        return *this;
    }

    // length is what the section claims and written is what it carries, at least 8. The two differ
    // only in the case that runs past the end, where 40 bytes are claimed and 20 are present.
    ArchiveBytes& section (uint32_t tag, int64_t length, int64_t written)
    {
        writer.writeUInt32 (tag);
        writer.writeInt64 (length);
        writer.writeMemoryBlock ({});
        // Starts at 8 because the empty memory block has already put down its 8-byte size; for 20
        // written, 12 zeros follow.
        for (int64_t i = 8; i < written; ++i)
            stream.writeByte (0);
        return *this;
    }

    // Copies the bytes out, so the result outlives the temporary that a chain of calls works on.
    juce::MemoryBlock bytes() { return stream.getMemoryBlock(); }
};

LoudnessARAArchiveContents readBytes (const juce::MemoryBlock& bytes)
{
    // With false the stream refers to the bytes without copying them, so they have to stay alive
    // until read returns.
    juce::MemoryInputStream input (bytes, false);
    return LoudnessARAArchiveContents::read (input);
}

std::vector<std::string> modificationIDs (const LoudnessARAArchiveContents& contents)
{
    std::vector<std::string> ids;
    for (const auto& entry : contents.audioModifications)
        ids.push_back (entry.persistentID);
    return ids;
}

// The verdict speaks for the whole archive; the kept ids and the track count show which entries
// survive in one that applies.
struct ArchiveCase
{
    const char* label;
    std::function<juce::MemoryBlock()> build;
    Verdict verdict;
    std::vector<std::string> keptModifications;
    size_t keptTracks;
};
} // namespace

// Damage has two grades. An unknown stage or a flagged region costs just its own entry, while a
// bad count, section or parameter block costs the whole archive, including an intact "a" read
// before it.
TEST (LoudnessARAArchive, ReadsWhatItCanAndAppliesNothingOfADamagedArchive)
{
    const auto afterState = [] (std::function<void (LoudnessARAArchiveWriter&)> extra) { return extra; };
    const ArchiveCase cases[] = {
        { "an empty stream", [] { return juce::MemoryBlock(); }, Verdict::nothingToApply, {}, 0 },
        { "another format", [] { auto b = ArchiveBytes().header (0, 0).bytes(); static_cast<char*> (b.getData())[0] = 'X'; return b; }, Verdict::nothingToApply, {}, 0 },
        { "a newer version fails", [] { return ArchiveBytes().header (0, 0, 2).bytes(); }, Verdict::newerVersion, {}, 0 },
        { "an older version succeeds with nothing", [] { return ArchiveBytes().header (0, 0, 0).bytes(); }, Verdict::nothingToApply, {}, 0 },
        { "the header alone with both counts 0", [] { return ArchiveBytes().header (0, 0).bytes(); }, Verdict::apply, {}, 0 },
        { "16 bytes claiming one source fail the count check", [] { return ArchiveBytes().header (1, 0).bytes(); },
          Verdict::nothingToApply, {}, 0 },
        { "a negative count", [] { return ArchiveBytes().header (0, -1).bytes(); }, Verdict::nothingToApply, {}, 0 },
        { "a store's archive", [] { return ArchiveBytes().header (1, 2).source ("src").modification ("a").modification ("b").tracks (1).bytes(); },
          Verdict::apply, { "a", "b" }, 1 },
        { "extra bytes after a target state are stepped over",
          [&] { return ArchiveBytes().header (0, 2).modification ("a", ARA_TARGET_STAGE_STARTED, afterState ([] (auto& w) { w.writeInt64 (77); w.writeInt (5); })).modification ("b").bytes(); },
          Verdict::apply, { "a", "b" }, 0 },
        { "an entry with stage 3 is dropped alone",
          [] { return ArchiveBytes().header (0, 3).modification ("a").modification ("later", (ARATargetStage) 3).modification ("b").bytes(); },
          Verdict::apply, { "a", "b" }, 0 },
        { "committed parameters after stage 0 are fatal",
          [] { return ArchiveBytes().header (0, 2).modification ("a").block ([] (auto& w) {
                   // Written field by field to put a committed block behind a stage that goes
                   // without one. The tag is what makes this fatal: in the case with extra bytes
                   // after the state, they do not start with that tag and are stepped over.
                   w.writeString ("b"); w.writeInt64 (0); w.writeInt64 (1);
                   w.writeInt (ARA_TARGET_STAGE_NONE);
                   w.writeTaggedParameters (Format::parameterMagic, parameters (-1.0f));
                   w.writeTaggedParameters (Format::committedParameterMagic, parameters (-2.0f)); }).bytes(); },
          Verdict::nothingToApply, {}, 0 },
        { "an analysis block is read and discarded",
          [&] { return ArchiveBytes().header (0, 1).modification ("a", ARA_TARGET_STAGE_STARTED, afterState ([] (auto& w) {
                   // These 100 bytes must not reach the entry; the last check of the loop expects
                   // its analysis to be empty.
                   juce::MemoryBlock analysis (100, true); w.writeAnalysisState (analysis); })).bytes(); },
          Verdict::apply, { "a" }, 0 },
        { "a track count the bytes cannot hold",
          [] { ArchiveBytes b; b.header (0, 1).modification ("a"); b.writer.writeUInt32 (Format::regionSequenceMagic); b.writer.writeInt (1); return b.bytes(); },
          Verdict::nothingToApply, {}, 0 },
        { "a track with flagged regions is dropped alone",
          [] { return ArchiveBytes().header (0, 1).modification ("a").tracks (1, 1).bytes(); }, Verdict::apply, { "a" }, 0 },
        { "a second region-sequence section is skipped as unknown",
          [] { return ArchiveBytes().header (0, 1).modification ("a").tracks (1).section (Format::regionSequenceMagic, 8, 8).bytes(); },
          Verdict::apply, { "a" }, 1 },
        { "a trailing unknown section of valid length is skipped",
          [] { return ArchiveBytes().header (0, 1).modification ("a").section (0x58585858, 20, 20).bytes(); }, Verdict::apply, { "a" }, 0 },
        { "a trailing section running past the end",
          [] { return ArchiveBytes().header (0, 1).modification ("a").section (0x58585858, 40, 20).bytes(); }, Verdict::nothingToApply, {}, 0 },
        { "two bytes after the entries form no section",
          [] { ArchiveBytes b; b.header (0, 1).modification ("a"); b.stream.writeShort (7); return b.bytes(); },
          Verdict::nothingToApply, {}, 0 },
        { "a parameter block with a child element",
          [] { return ArchiveBytes().header (0, 2).modification ("a").block ([] (auto& w) {
                   // The attribute alone would be accepted; the child element is what spoils the
                   // block.
                   w.writeString ("b"); w.writeInt64 (0); w.writeInt64 (1); w.writeInt (ARA_TARGET_STAGE_NONE);
                   w.writeUInt32 (Format::parameterMagic);
                   w.writeMemoryBlock (payloadFromXml ("<LoudnessParameterState a=\"1\"><X/></LoudnessParameterState>")); }).bytes(); },
          Verdict::nothingToApply, {}, 0 },
        { "a parameter block of nested markup",
          [] { return ArchiveBytes().header (0, 1).block ([] (auto& w) {
                   w.writeString ("b"); w.writeInt64 (0); w.writeInt64 (1); w.writeInt (ARA_TARGET_STAGE_NONE);
                   w.writeUInt32 (Format::parameterMagic);
                   w.writeMemoryBlock (payloadFromXml ("<LoudnessParameterState><a><b><c/></b></a></LoudnessParameterState>")); }).bytes(); },
          Verdict::nothingToApply, {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto contents = readBytes (c.build());
        EXPECT_EQ (contents.verdict, c.verdict);
        EXPECT_EQ (modificationIDs (contents), c.keptModifications);
        EXPECT_EQ (contents.tracks.size(), c.keptTracks);
        EXPECT_EQ (contents.failure.isEmpty(), c.verdict == Verdict::apply) << "an archive that applies nothing says why";
        for (const auto& entry : contents.audioModifications)
            EXPECT_EQ (entry.analysis.getSize(), 0u);
    }
}

TEST (LoudnessARAArchive, StoredEntriesReadBackAsWritten)
{
    LoudnessARAArchiveContents stored;
    ARAAudioSourceArchiveEntry source;
    source.persistentID = "source";
    source.sampleRate = 44100.0;
    source.sampleCount = 441000;
    source.channelCount = 2;
    // No committed parameters here: they must come back as an invalid tree, not as a copy of the
    // parameters beside them.
    source.targetState = { parameters (-23.0f), {}, ARA_TARGET_STAGE_REQUESTED };
    stored.audioSources.push_back (std::move (source));
    ARAAudioModificationArchiveEntry modification;
    modification.persistentID = "take";
    modification.sourceRangeStart = 10;
    modification.sourceRangeEnd = 4410;
    // The two targets differ, -16 and -14, so that reading one tree in place of the other fails
    // the check.
    modification.targetState = { parameters (-16.0f), parameters (-14.0f), ARA_TARGET_STAGE_STARTED };
    stored.audioModifications.push_back (std::move (modification));
    ARAArchiveEntry track;
    track.name = "Drums";
    track.orderIndex = 3;
    // Stored out of order on purpose: "alt" sorts before "take" by id, and must come back first.
    track.regions = { { "take", 0.0, 1.0, 5.0, 1.0, 0 }, { "alt", 0.0, 1.0, 2.0, 1.0, 0 } };
    track.targetState = { parameters (-18.0f), {}, ARA_TARGET_STAGE_STARTED };
    stored.tracks.push_back (track);

    juce::MemoryOutputStream output;
    ASSERT_TRUE (stored.write (output));
    const auto bytes = output.getMemoryBlock();
    const auto read = readBytes (bytes);
    ASSERT_EQ (read.verdict, Verdict::apply);
    ASSERT_EQ (read.audioSources.size(), 1u);
    EXPECT_EQ (read.audioSources[0].sampleCount, 441000);
    EXPECT_EQ (read.audioSources[0].targetState.stage, ARA_TARGET_STAGE_REQUESTED);
    EXPECT_FALSE (read.audioSources[0].targetState.committedParameters.isValid());
    ASSERT_EQ (read.audioModifications.size(), 1u);
    EXPECT_EQ (read.audioModifications[0].sourceRangeStart, 10);
    EXPECT_EQ (read.audioModifications[0].sourceRangeEnd, 4410);
    EXPECT_FLOAT_EQ ((float) read.audioModifications[0].targetState.committedParameters["targetLoudness"], -14.0f);
    ASSERT_EQ (read.tracks.size(), 1u);
    EXPECT_EQ (read.tracks[0].name, "Drums");
    // Written and read in canonical order.
    EXPECT_EQ (read.tracks[0].regions[0].modificationID, "alt");
    EXPECT_TRUE (areARARegionListsEqual (read.tracks[0].regions, { { "alt", 0.0, 1.0, 2.0, 1.0, 0 }, { "take", 0.0, 1.0, 5.0, 1.0, 0 } }));

    // The binary XML form of the parameter block: "VC2!" after the tag and the block size.
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_EQ (raw.substr (0, 4), "LARA");
    // Sources are written before modifications, so the first tag found belongs to the source's
    // parameters. Its 4 bytes and the 8 of the size put the payload 12 bytes further on.
    const auto firstBlock = raw.find ("APRM");
    ASSERT_NE (firstBlock, std::string::npos);
    EXPECT_EQ (raw.substr (firstBlock + 12, 4), "VC2!");
}

// A NaN costs its own property alone: the entry and its other values stay, and the archive still
// applies.
TEST (LoudnessARAArchive, ParameterBlocksDropNaNAndKeepInfinities)
{
    const auto bytes = ArchiveBytes().header (0, 1).block ([] (auto& w) {
        w.writeString ("a"); w.writeInt64 (0); w.writeInt64 (1); w.writeInt (ARA_TARGET_STAGE_NONE);
        w.writeUInt32 (Format::parameterMagic);
        w.writeMemoryBlock (payloadFromXml ("<LoudnessParameterState kept=\"-23.5\" gone=\"nan\" high=\"inf\" low=\"-inf\"/>"));
    }).bytes();
    const auto contents = readBytes (bytes);
    ASSERT_EQ (contents.verdict, Verdict::apply);
    const auto& tree = contents.audioModifications.at (0).targetState.parameters;
    EXPECT_FALSE (tree.hasProperty ("gone"));
    EXPECT_DOUBLE_EQ ((double) tree["kept"], -23.5);
    EXPECT_TRUE (std::isinf ((double) tree["high"]) && (double) tree["high"] > 0.0);
    EXPECT_TRUE (std::isinf ((double) tree["low"]) && (double) tree["low"] < 0.0);
}

// The stream is 20 bytes long: the block size in bytes 0 to 7, the values 7 and 8 at positions 8
// and 12, and the 9 at 16, just past the block.
TEST (LoudnessARAArchiveReader, AReadThatDoesNotFitConsumesNothingAndBlocksEndWhereTheySay)
{
    juce::MemoryOutputStream output;
    LoudnessARAArchiveWriter writer (output);
    int64_t sizePosition = 0;
    writer.beginSizedBlock (sizePosition);
    writer.writeInt (7);
    writer.writeInt (8);
    writer.endSizedBlock (sizePosition);
    writer.writeInt (9);
    const auto bytes = output.getMemoryBlock();

    juce::MemoryInputStream input (bytes, false);
    LoudnessARAArchiveReader reader (input);
    int64_t end = 0;
    ASSERT_TRUE (reader.beginSizedBlock (end));
    EXPECT_EQ (end, 16);
    int32_t value = 0;
    EXPECT_TRUE (reader.readInt (value));
    EXPECT_EQ (value, 7);
    // 4 bytes are left in the block: an 8-byte read needs more and takes none.
    int64_t wide = 0;
    // The stream itself still has 8 bytes here, the values 8 and 9, so it is the block's end that
    // stops the read.
    EXPECT_FALSE (reader.readInt64 (wide));
    EXPECT_EQ (reader.getPosition(), 12);
    EXPECT_FALSE (reader.ok());
    // These 4 bytes would fit, but the failure before has spent the reader.
    EXPECT_FALSE (reader.readInt (value));

    juce::MemoryInputStream again (bytes, false);
    LoudnessARAArchiveReader fresh (again);
    ASSERT_TRUE (fresh.beginSizedBlock (end));
    // Jumps from 8 to 16 without reading the payload, which is how extra bytes at the end of an
    // entry can be stepped over. It also lifts the block's limit, or the 9 behind it could not be
    // read.
    EXPECT_TRUE (fresh.endSizedBlock (end));
    EXPECT_EQ (fresh.getPosition(), 16);
    EXPECT_TRUE (fresh.readInt (value));
    EXPECT_EQ (value, 9);
    EXPECT_TRUE (fresh.ok());
    EXPECT_EQ (fresh.getPosition(), (int64_t) bytes.getSize());
    // A block whose size runs past the stream fails without moving.
    juce::MemoryBlock truncated (bytes.getData(), 10);
    juce::MemoryInputStream cut (truncated, false);
    LoudnessARAArchiveReader short_ (cut);
    // The 10 bytes hold the size and 2 of the 8 payload bytes. The position ends at 0, not 8, so
    // the size field is not consumed either.
    EXPECT_FALSE (short_.beginSizedBlock (end));
    EXPECT_EQ (short_.getPosition(), 0);
}

namespace
{
// Accepts the first limit bytes and refuses everything after, then accepts again.
struct FailingStream : juce::OutputStream
{
    explicit FailingStream (size_t acceptedBytes) : limit (acceptedBytes) {}
    void flush() override {}
    // Seeking moves the position but leaves written alone, so written counts accepted bytes
    // wherever they went.
    bool setPosition (juce::int64 p) override { position = p; return true; }
    juce::int64 getPosition() override { return position; }
    bool write (const void*, size_t n) override
    {
        // A write that crosses the limit is refused whole. The comma expression sets recovered and
        // returns false, so just one write fails: with a limit of 10, the first 8 bytes pass and
        // the next 4 would make 12.
        if (written + n > limit && ! recovered)
            return recovered = true, false;
        written += n;
        position += (juce::int64) n;
        return true;
    }
    size_t limit, written = 0;
    juce::int64 position = 0;
    bool recovered = false;
};
} // namespace

TEST (LoudnessARAArchiveWriter, AFailedWriteFailsEveryLaterOne)
{
    FailingStream stream (10);
    LoudnessARAArchiveWriter writer (stream);
    EXPECT_TRUE (writer.writeInt64 (1));
    EXPECT_FALSE (writer.writeInt (2));
    // The stream would take these bytes now; the writer does not give them.
    EXPECT_FALSE (writer.writeInt (3));
    int64_t size = 0;
    EXPECT_FALSE (writer.beginSizedBlock (size));
    EXPECT_FALSE (writer.writeTargetState ({ parameters (0.0f), {}, ARA_TARGET_STAGE_NONE }));
    EXPECT_FALSE (writer.ok());
    // Still the 8 bytes of the first write: none of the calls after the failure reached the
    // stream, which would have taken them.
    EXPECT_EQ (stream.written, 8u);

    // Strings of 2^31 bytes or more, and a block end before its start, spend the writer too.
    juce::MemoryOutputStream output;
    LoudnessARAArchiveWriter other (output);
    // The writer stands at 0, so a block that starts at 4 would have a negative size.
    EXPECT_FALSE (other.endSizedBlock (4));
    EXPECT_FALSE (other.writeInt (1));
    // An invalid tree writes nothing and leaves the writer usable.
    juce::MemoryOutputStream third;
    LoudnessARAArchiveWriter usable (third);
    // The tree is refused before the tag goes out. A caller has to look at the return value here,
    // as ok() stays true.
    EXPECT_FALSE (usable.writeTaggedParameters (Format::parameterMagic, juce::ValueTree()));
    EXPECT_TRUE (usable.ok());
    EXPECT_EQ (third.getDataSize(), 0u);
}

// The order goes by id, then by playback start, with later fields settling ties: "b" at 0 comes
// after "a" at 2.
TEST (ARARegionArchiveEntries, SortCanonicallyAndCompareWithinARelativeTolerance)
{
    std::vector<ARARegionArchiveEntry> regions = { { "b", 0.0, 1.0, 0.0, 1.0, 0 }, { "a", 0.5, 1.0, 2.0, 1.0, 0 },
                                                   { "a", 0.0, 1.0, 2.0, 0.5, 0 }, { "a", 0.0, 1.0, 1.0, 1.0, 0 } };
    sortARARegionEntries (regions);
    std::vector<std::string> order;
    for (const auto& r : regions)
        order.push_back (r.modificationID + "@" + std::to_string (r.startInPlaybackTime) + "/" + std::to_string (r.durationInPlaybackTime));
    EXPECT_THAT (order, ElementsAre ("a@1.000000/1.000000", "a@2.000000/0.500000", "a@2.000000/1.000000", "b@0.000000/1.000000"));

    const std::vector<ARARegionArchiveEntry> one = { { "a", 0.0, 1.0, 1000.0, 1.0, 0 } };
    const auto with = [&] (double playbackStart, int32_t flags) { return std::vector<ARARegionArchiveEntry> { { "a", 0.0, 1.0, playbackStart, 1.0, flags } }; };
    // A shift of 5e-8 is 5e-11 of 1000 and passes, while 5e-7 is 5e-10 of it and does not, so the
    // bound lies between. Flags get no tolerance.
    EXPECT_TRUE (areARARegionListsEqual (one, with (1000.0 + 5e-8, 0)));
    EXPECT_FALSE (areARARegionListsEqual (one, with (1000.0 + 5e-7, 0)));
    EXPECT_FALSE (areARARegionListsEqual (one, with (1000.0, 1)));
    // Two empty lists do not count as equal, so having no regions never makes two tracks match.
    EXPECT_FALSE (areARARegionListsEqual ({}, {}));
    EXPECT_FALSE (areARARegionListsEqual (one, regions));
}

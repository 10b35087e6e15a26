/*
 * Reads the archive's little-endian values, strings, blocks and target states from a stream, with
 * bounds checked before memory is allocated or bytes are taken. The larger reads are built on
 * readRaw(), which measures each request against getRemainingBytes(). That limit is the stream's
 * end or, between beginSizedBlock() and endSizedBlock(), the end of the open block if that comes
 * first, so a damaged field can't run into the next entry. Optional parts are found by peeking at
 * a tag, which stays unread when it belongs to something else.
 */
#include "zarnit_loudness/ara/LoudnessARAArchiveReader.h"

#include "zarnit_common/settings/PluginInputScan.h"
#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"
#include "zarnit_loudness/processor/LoudnessStateSerializationBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

int64_t LoudnessARAArchiveReader::getRemainingBytes()
{
    // With the limit at 100, a stream of 120 bytes and the position at 90, 10 bytes remain. A
    // position past the end gives -1, which makes even a read of zero bytes fail in readRaw().
    int64_t end = blockLimit;
    if (const auto total = input.getTotalLength(); total >= 0)
        end = std::min<int64_t> (end, total);
    const auto position = input.getPosition();
    return position < 0 || position > end ? -1 : end - position;
}

bool LoudnessARAArchiveReader::readRaw (void* destination, int64_t bytes)
{
    if (! isOk || bytes < 0 || getRemainingBytes() < bytes)
        return fail();
    const auto start = input.getPosition();
    auto* out = static_cast<char*> (destination);
    for (int64_t done = 0; done < bytes;)
    {
        // juce::InputStream::read() takes an int, so larger requests go in pieces. A short piece
        // puts the position back to where the whole read began, though the destination may already
        // hold some bytes.
        const int piece = (int) std::min<int64_t> (bytes - done, std::numeric_limits<int32_t>::max());
        if (input.read (out + done, piece) != piece)
        {
            input.setPosition (start);
            return fail();
        }
        done += piece;
    }
    return true;
}

bool LoudnessARAArchiveReader::readInt (int32_t& value)
{
    uint32_t bits = 0;
    if (! readUInt32 (bits))
        return false;
    value = (int32_t) bits;
    return true;
}

bool LoudnessARAArchiveReader::readUInt32 (uint32_t& value)
{
    uint32_t bytes = 0;
    if (! readRaw (&bytes, sizeof (bytes)))
        return false;
    value = juce::ByteOrder::swapIfBigEndian (bytes);
    return true;
}

bool LoudnessARAArchiveReader::readInt64 (int64_t& value)
{
    uint64_t bytes = 0;
    if (! readRaw (&bytes, sizeof (bytes)))
        return false;
    value = (int64_t) juce::ByteOrder::swapIfBigEndian (bytes);
    return true;
}

bool LoudnessARAArchiveReader::readDouble (double& value)
{
    int64_t bits = 0;
    if (! readInt64 (bits))
        return false;
    std::memcpy (&value, &bits, sizeof (value));
    return true;
}

// On failure the position returns to before the length field and text keeps its old value, because
// the characters go into a local string first.
bool LoudnessARAArchiveReader::readString (std::string& text)
{
    const auto start = input.getPosition();
    int32_t length = 0;
    if (! readInt (length))
        return false;
    // Checked before the string is allocated, so a damaged length can't ask for more memory than
    // there are bytes left.
    if (length < 0 || length > getRemainingBytes())
    {
        input.setPosition (start);
        return fail();
    }
    std::string read ((size_t) length, '\0');
    if (! readRaw (read.data(), length))
    {
        input.setPosition (start);
        return false;
    }
    text = std::move (read);
    return true;
}

bool LoudnessARAArchiveReader::readMemoryBlock (juce::MemoryBlock& bytes, int64_t maximum)
{
    const auto start = input.getPosition();
    int64_t size = 0;
    if (! readInt64 (size))
        return false;
    if (size < 0 || size > maximum || size > getRemainingBytes())
    {
        input.setPosition (start);
        return fail();
    }
    juce::MemoryBlock read ((size_t) size);
    if (! readRaw (read.getData(), size))
    {
        input.setPosition (start);
        return false;
    }
    bytes = std::move (read);
    return true;
}

// Does not look at the block limit or the stream's length; a caller that skips forward has to
// check the distance first, as readSections() does.
bool LoudnessARAArchiveReader::seek (int64_t position)
{
    if (! isOk || position < 0)
        return fail();
    return input.setPosition (position) || fail();
}

bool LoudnessARAArchiveReader::beginSizedBlock (int64_t& entryEndPosition)
{
    const auto start = input.getPosition();
    int64_t size = 0;
    if (! readInt64 (size))
        return false;
    const auto position = input.getPosition();
    if (size < 0 || position < 0 || size > getRemainingBytes())
    {
        input.setPosition (start);
        return fail();
    }
    // The size leaves out its own 8 bytes: a field at byte 16 holding 40 gives a payload from 24
    // to 64. The check above still uses the previous limit.
    entryEndPosition = blockLimit = position + size;
    return true;
}

bool LoudnessARAArchiveReader::endSizedBlock (int64_t entryEndPosition)
{
    // The end must be the one the last beginSizedBlock() gave, so blocks can't be nested. Stopping
    // short of it is fine, since the seek covers the rest; having read beyond it is not.
    if (! isOk || entryEndPosition != blockLimit || input.getPosition() > blockLimit)
        return fail();
    blockLimit = noBlockLimit;
    return seek (entryEndPosition);
}

// Reading too few bytes goes through fail(), so callers first make sure that four bytes remain.
bool LoudnessARAArchiveReader::peekUInt32 (uint32_t& value)
{
    const auto start = input.getPosition();
    return readUInt32 (value) && seek (start);
}

namespace
{
// JUCE's binary XML frame: "VC2!", a little-endian text length, the text, a zero byte.
constexpr uint32_t binaryXmlMagic = 0x21324356;
constexpr int64_t binaryXmlHeaderBytes = 8;
// The declaration, the root element and its end tag: a parameter block holds no other markup.
constexpr int maxMarkupOpenings = 3;

// An attribute is text; read as a number, "nan" gives NaN.
bool isNaN (const juce::var& value)
{
    return std::isnan ((double) value);
}
} // namespace

bool LoudnessARAArchiveReader::readParameterState (juce::ValueTree& tree)
{
    juce::MemoryBlock payload;
    if (! readMemoryBlock (payload, LoudnessARAArchiveFormat::maxPayloadBytes))
        return false;
    const auto* bytes = static_cast<const char*> (payload.getData());
    const auto size = (int64_t) payload.getSize();
    // Counted over the whole payload before any XML is parsed, which bounds the markup that the
    // parser can meet.
    if (size > binaryXmlHeaderBytes && std::count (bytes + binaryXmlHeaderBytes, bytes + size, '<') > maxMarkupOpenings)
        return false;
    if (size <= binaryXmlHeaderBytes || juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return false;
    const auto textLength = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (textLength <= 0)
        return false;
    // The stated length may be larger than the payload, so the smaller one counts: a payload of
    // 100 bytes claiming 500 of text gives 92.
    const auto textBytes = (size_t) std::min<int64_t> (textLength, size - binaryXmlHeaderBytes);
    if (PluginInputScan::checkXml (bytes + binaryXmlHeaderBytes, textBytes, {}).failed())
        return false;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + binaryXmlHeaderBytes, (int) textBytes));
    if (xml == nullptr || ! xml->hasTagName (LoudnessStateSerializationBase<1>::standAloneType) || xml->getNumChildElements() > 0)
        return false;

    auto read = juce::ValueTree::fromXml (*xml);
    // Runs backwards because removing a property shifts the ones after it. NaN values are dropped
    // singly and the rest of the tree is kept.
    for (int i = read.getNumProperties(); --i >= 0;)
        if (isNaN (read.getProperty (read.getPropertyName (i))))
            read.removeProperty (read.getPropertyName (i), nullptr);
    tree = read;
    return true;
}

bool LoudnessARAArchiveReader::readTargetState (ARATargetState& state)
{
    int32_t stage = 0;
    if (! readInt (stage))
        return false;
    if (stage < 0)
        return fail();
    // An unknown higher stage drops only this entry. It returns false without fail(), because
    // endSizedBlock() needs isOk to hold in order to step over the block.
    if (stage > ARA_TARGET_STAGE_REQUESTED)
    {
        raiseSkipFlag();
        return false;
    }
    state.stage = (ARATargetStage) stage;
    uint32_t tag = 0;
    if (! readUInt32 (tag) || tag != LoudnessARAArchiveFormat::parameterMagic)
        return fail();
    // readParameterState() returns a plain false for bad content, and fail() here turns that into
    // damage to the archive.
    if (! readParameterState (state.parameters))
        return fail();
    // Cleared first, so that a state without the optional block doesn't keep an earlier tree.
    state.committedParameters = {};
    if (getRemainingBytes() < LoudnessARAArchiveFormat::intBytes)
        return true;
    if (! peekUInt32 (tag))
        return false;
    // Another tag, such as that of the analysis, was only peeked at and is left for the next read.
    if (tag != LoudnessARAArchiveFormat::committedParameterMagic)
        return true;
    readUInt32 (tag);
    // Committed parameters are accepted in the started stage alone; with another stage the block
    // counts as damage.
    if (state.stage != ARA_TARGET_STAGE_STARTED || ! readParameterState (state.committedParameters))
        return fail();
    return true;
}

bool LoudnessARAArchiveReader::readAnalysisState (juce::MemoryBlock& bytes)
{
    // The result is empty on each path: an analysis block is read into a local and dropped, yet a
    // size that doesn't fit still fails the entry.
    bytes.reset();
    if (getRemainingBytes() < LoudnessARAArchiveFormat::intBytes)
        return true;
    uint32_t tag = 0;
    if (! peekUInt32 (tag))
        return false;
    if (tag != LoudnessARAArchiveFormat::analysisMagic)
        return true;
    juce::MemoryBlock discarded;
    if (! readUInt32 (tag) || ! readMemoryBlock (discarded))
        return false;
    return true;
}

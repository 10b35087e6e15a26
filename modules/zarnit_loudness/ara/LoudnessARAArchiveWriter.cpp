/*
 * Turns numbers, strings and parameter trees into little-endian bytes on a JUCE output stream. The
 * typed writers end in write(), which does nothing once isOk is false, so calls can be chained
 * with && and the first failure stops the rest. A sized block needs its begin and end calls
 * paired, with the position handed out by the first given back to the second.
 */
#include "zarnit_loudness/ara/LoudnessARAArchiveWriter.h"

#include "zarnit_loudness/ara/LoudnessARAArchiveFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

bool LoudnessARAArchiveWriter::write (const void* data, size_t bytes)
{
    if (! isOk)
        return false;
    return output.write (data, bytes) || fail();
}

bool LoudnessARAArchiveWriter::writeInt (int32_t value)
{
    const auto bytes = juce::ByteOrder::swapIfBigEndian ((uint32_t) value);
    return write (&bytes, sizeof (bytes));
}

bool LoudnessARAArchiveWriter::writeUInt32 (uint32_t value)
{
    return writeInt ((int32_t) value);
}

bool LoudnessARAArchiveWriter::writeInt64 (int64_t value)
{
    const auto bytes = juce::ByteOrder::swapIfBigEndian ((uint64_t) value);
    return write (&bytes, sizeof (bytes));
}

bool LoudnessARAArchiveWriter::writeDouble (double value)
{
    // The bit pattern is copied, not the value converted, so infinities, NaNs and negative zero
    // are stored exactly.
    uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return writeInt64 ((int64_t) bits);
}

bool LoudnessARAArchiveWriter::writeString (const std::string& text)
{
    // The length goes out as an int32, so it is checked before the cast. "abc" takes 7 bytes: the
    // length 3 in four bytes, then the text without a terminator.
    if ((int64_t) text.size() > LoudnessARAArchiveFormat::maxPayloadBytes)
        return fail();
    return writeInt ((int32_t) text.size()) && write (text.data(), text.size());
}

bool LoudnessARAArchiveWriter::writeMemoryBlock (const juce::MemoryBlock& bytes)
{
    return writeInt64 ((int64_t) bytes.getSize()) && write (bytes.getData(), bytes.getSize());
}

bool LoudnessARAArchiveWriter::beginSizedBlock (int64_t& sizePosition)
{
    if (! isOk)
        return false;
    sizePosition = output.getPosition();
    if (sizePosition < 0)
        return fail();
    return writeInt64 (0);
}

bool LoudnessARAArchiveWriter::endSizedBlock (int64_t sizePosition)
{
    if (! isOk)
        return false;
    const int64_t end = output.getPosition();
    // The size field itself takes 8 bytes, so the end must lie at least that far behind it; the
    // middle test keeps the addition from overflowing.
    if (sizePosition < 0 || sizePosition > std::numeric_limits<int64_t>::max() - 8 || end < sizePosition + 8)
        return fail();
    if (! output.setPosition (sizePosition))
        return fail();
    // With the size field at 100 and the end at 140, 32 is written at 100 and the stream returns
    // to 140. The size leaves out its own 8 bytes.
    writeInt64 (end - sizePosition - 8);
    if (! isOk)
        return false;
    return output.setPosition (end) || fail();
}

bool LoudnessARAArchiveWriter::writeTaggedParameters (uint32_t tag, const juce::ValueTree& parameters)
{
    if (! isOk)
        return false;
    const auto xml = parameters.createXml();
    // Both early returns come before the first byte is written, so a refused tree leaves the
    // stream as it was.
    if (xml == nullptr)
        return false;
    juce::MemoryBlock payload;
    juce::AudioProcessor::copyXmlToBinary (*xml, payload);
    if ((int64_t) payload.getSize() > LoudnessARAArchiveFormat::maxPayloadBytes)
        return false;
    return writeUInt32 (tag) && writeMemoryBlock (payload);
}

bool LoudnessARAArchiveWriter::writeTargetState (const ARATargetState& state)
{
    if (! writeInt ((int32_t) state.stage)
        || ! writeTaggedParameters (LoudnessARAArchiveFormat::parameterMagic, state.parameters))
        return false;
    if (state.stage == ARA_TARGET_STAGE_STARTED && state.committedParameters.isValid())
        return writeTaggedParameters (LoudnessARAArchiveFormat::committedParameterMagic, state.committedParameters);
    return true;
}

bool LoudnessARAArchiveWriter::writeAnalysisState (const juce::MemoryBlock& bytes)
{
    return writeUInt32 (LoudnessARAArchiveFormat::analysisMagic) && writeMemoryBlock (bytes);
}

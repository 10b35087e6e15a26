#pragma once

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <juce_core/juce_core.h>

#include <string>

// Writes the archive's primitives onto the host's archive stream. Once any write or seek failed
// the writer is spent: every later operation does nothing and returns false, so a store reports
// the failure however far it went. Sized blocks are written as 8 zero bytes and patched when
// their payload is complete (the stream seeks back, writes the size, seeks to the end again).
// The store's thread; allocates.
class LoudnessARAArchiveWriter
{
public:
    explicit LoudnessARAArchiveWriter (juce::OutputStream& stream) noexcept : output (stream) {}

    bool ok() const noexcept { return isOk; }

    bool writeInt (int32_t value);
    bool writeUInt32 (uint32_t value);
    bool writeInt64 (int64_t value);
    bool writeDouble (double value);
    // Refused (the writer is spent) for 2^31 bytes or more.
    bool writeString (const std::string& text);
    bool writeMemoryBlock (const juce::MemoryBlock& bytes);

    bool beginSizedBlock (int64_t& sizePosition);
    bool endSizedBlock (int64_t sizePosition);

    // The tag and the tree in JUCE's binary XML form as a memory block. An invalid tree writes
    // nothing and returns false (the writer stays usable); so does a payload of 2^31 bytes or more.
    bool writeTaggedParameters (uint32_t tag, const juce::ValueTree& parameters);
    // The stage, the "APRM" block and, for a committed stage with committed parameters, "ACPM".
    bool writeTargetState (const ARATargetState& state);
    // "LANA" and the bytes.
    bool writeAnalysisState (const juce::MemoryBlock& bytes);

private:
    bool write (const void* data, size_t bytes);
    bool fail() noexcept { return isOk = false; }

    juce::OutputStream& output;
    bool isOk = true;
};

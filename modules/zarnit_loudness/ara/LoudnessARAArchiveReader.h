#pragma once

#include "zarnit_loudness/ara/LoudnessARATargetTypes.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <utility>
#include <string>

// Reads the archive's primitives from the host's archive stream and never trusts a count or a
// length that the remaining bytes cannot hold. Inside a sized block the remaining bytes end at
// the block. A read that does not fit fails without consuming anything (the position stays
// where the read began); a failed read spends the reader: every later read fails too. Nothing
// throws. The restore's thread; allocates.
class LoudnessARAArchiveReader
{
public:
    static constexpr int64_t noBlockLimit = std::numeric_limits<int64_t>::max();

    explicit LoudnessARAArchiveReader (juce::InputStream& stream) noexcept : input (stream) {}

    bool ok() const noexcept { return isOk; }
    int64_t getPosition() { return input.getPosition(); }
    // Bytes up to the block limit (or the end of the stream, when that is nearer); -1 when the
    // position lies outside.
    int64_t getRemainingBytes();

    bool readInt (int32_t& value);
    bool readUInt32 (uint32_t& value);
    bool readMagic (uint32_t& value) { return readUInt32 (value); }
    bool readVersion (int32_t& value) { return readInt (value); }
    bool readInt64 (int64_t& value);
    bool readDouble (double& value);
    bool readString (std::string& text);
    // Replaces bytes only when the whole block was read.
    bool readMemoryBlock (juce::MemoryBlock& bytes, int64_t maximum = std::numeric_limits<int64_t>::max());
    bool seek (int64_t position);

    bool beginSizedBlock (int64_t& entryEndPosition);
    // Steps over what the block's reader left unread.
    bool endSizedBlock (int64_t entryEndPosition);

    // A parameter tree in JUCE's binary XML form: the root "LoudnessParameterState" with
    // attributes only. Properties that read as NaN are dropped; everything else stays (also
    // infinities). Leaves tree alone on failure.
    bool readParameterState (juce::ValueTree& tree);
    // Stage, "APRM" block and the optional "ACPM" block (only for a committed stage). A stage of
    // 3 or more fails without spending the reader and raises the skip flag, so that the caller
    // drops that entry alone and goes on after it.
    bool readTargetState (ARATargetState& state);
    // An optional "LANA" block, read and discarded: bytes end empty.
    bool readAnalysisState (juce::MemoryBlock& bytes);

    // The skip flag: an entry that a later version may hold, to be dropped alone. Cleared by
    // taking it.
    void raiseSkipFlag() noexcept { skipFlag = true; }
    bool takeSkipFlag() noexcept { return std::exchange (skipFlag, false); }

private:
    bool readRaw (void* destination, int64_t bytes);
    bool peekUInt32 (uint32_t& value);
    bool fail() noexcept { return isOk = false; }

    juce::InputStream& input;
    bool isOk = true;
    bool skipFlag = false;
    int64_t blockLimit = noBlockLimit;
};

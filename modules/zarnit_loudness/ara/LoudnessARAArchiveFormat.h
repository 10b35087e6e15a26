#pragma once

#include <cstdint>
#include <limits>

// The ARA document archive, version 1: little-endian, no padding. A 16-byte header (magic,
// version, audio-source count, audio-modification count), the audio-source entries, the
// audio-modification entries, then sections up to the end (the region-sequence section "ASEQ";
// any other tagged section is skipped by readers). Every entry is a sized block (an int64 byte
// count, then the payload), so readers step over what they do not understand.
struct LoudnessARAArchiveFormat
{
    static constexpr uint32_t magic = 0x4152414C;                   // "LARA"
    static constexpr int32_t version = 1;
    static constexpr int64_t headerBytes = 16;
    static constexpr int64_t intBytes = 4;
    static constexpr uint32_t parameterMagic = 0x4D525041;          // "APRM"
    static constexpr uint32_t committedParameterMagic = 0x4D504341; // "ACPM"
    static constexpr uint32_t analysisMagic = 0x414E414C;           // "LANA"
    static constexpr uint32_t regionSequenceMagic = 0x51455341;     // "ASEQ"

    // The smallest entries (empty texts, empty parameter payloads), size fields included: what
    // a count must leave room for before any entry is read.
    static constexpr int64_t smallestAudioSourceEntry = 48;
    static constexpr int64_t smallestAudioModificationEntry = 44;
    static constexpr int64_t smallestRegionEntry = 40;
    static constexpr int64_t smallestTrackRecord = 76;

    // Longest string and parameter payload.
    static constexpr int64_t maxPayloadBytes = std::numeric_limits<int32_t>::max();
};

#pragma once

#include <cstdint>
#include <cstring>

// The running signature of the axis-label image: every input is hashed with FNV-1a 64 over its
// bytes (floats as their four bytes, low byte first, -0 as 0) and folded into the seed.
class LoudnessOverlaySignature
{
public:
    void add (float value) noexcept
    {
        if (value == 0.0f)
            value = 0.0f;   // -0 counts as 0
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        fold (hashBytes (bits, 4));
    }

    void add (int64_t value) noexcept { fold (hashBytes ((uint64_t) value, 8)); }
    void add (int value) noexcept { add ((int64_t) value); }
    void add (bool value) noexcept { fold (hashBytes (value ? 1u : 0u, 1)); }
    void add (uint32_t value) noexcept { fold (hashBytes (value, 4)); }

    uint64_t get() const noexcept { return seed; }

private:
    static uint64_t hashBytes (uint64_t value, int bytes) noexcept
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (int i = 0; i < bytes; ++i)
        {
            h ^= (value >> (8 * i)) & 0xffu;
            h *= 0x100000001b3ull;
        }
        return h;
    }

    void fold (uint64_t h) noexcept { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

    uint64_t seed = 0;
};

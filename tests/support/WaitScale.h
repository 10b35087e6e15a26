#pragma once

// The tree's factor for the tests' waits for something to happen (ZARNIT_WAIT_SCALE, from the
// build): above 1 in the ThreadSanitizer tree, whose code runs several times slower. A wait that
// proves that something does not happen within a time keeps its length.
inline constexpr int waitScale = ZARNIT_WAIT_SCALE;

inline constexpr int scaledWaitMs (int milliseconds)
{
    return milliseconds * waitScale;
}

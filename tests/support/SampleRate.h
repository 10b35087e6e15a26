#pragma once

// The sample rate the suites run at unless a test is about another.
inline constexpr double rate = 48000.0;

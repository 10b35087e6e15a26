#pragma once

#include <string>

// The product as users see it named: the window title, the settings folder, reports.
inline constexpr const char* productDisplayName = "Zarnit Corvalen";
inline constexpr const char* productVersion = "6.1.6";

// "Zarnit Corvalen v6.1.6", built on first use (thread-safe) and kept for the process lifetime.
const std::string& getProductTitle();

#pragma once

#include <sstream>
#include <string>

// A measured value in the six-decimal fixed notation of the ARA cases' diagnostic texts.
inline std::string formatARATestFixed (double value)
{
    std::ostringstream text;
    text.setf (std::ios::fixed);
    text.precision (6);
    text << value;
    return text.str();
}

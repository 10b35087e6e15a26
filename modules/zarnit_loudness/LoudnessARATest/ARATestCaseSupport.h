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

// The processor's selection for the mode is the target; the check's text is the comparison.
#define LOUDNESS_ARA_TEST_EXPECT_SELECTION(processor, mode, target) \
    LOUDNESS_ARA_TEST_EXPECT ((processor).getARATargetSelection (mode) == (target),                \
                              #processor ".getARATargetSelection(" #mode ") == " #target)

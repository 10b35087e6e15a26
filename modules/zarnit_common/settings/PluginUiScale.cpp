/*
 * Turns scale texts into numbers and keeps one text for the whole process behind a mutex.
 * setScaleText stores only what parseScalePercent made of its input, so getScaleText yields a
 * whole percentage from 70 to 150.
 */
#include "zarnit_common/settings/PluginUiScale.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace
{
constexpr int defaultPercent = 100;
constexpr int minimumPercent = 70;
constexpr int maximumPercent = 150;

struct ProcessScale
{
    std::mutex mutex;
    juce::String text { "100%" };
};

// The local static is built on the first call, which C++ makes safe between threads.
ProcessScale& processScale()
{
    static ProcessScale scale;
    return scale;
}
} // namespace

int PluginUiScale::parseScalePercent(const juce::String& text)
{
    const auto number = text.upToFirstOccurrenceOf("%", false, false).trim().toStdString();
    if (number.empty())
        return defaultPercent;

    // The whole number part must parse; "12x" or "abc" is no scale.
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size() || ! std::isfinite(value)
        || value < minimumPercent || value > maximumPercent)
        return defaultPercent;

    // Halves round away from zero: "84.5%" gives 85.
    return static_cast<int>(std::lround(value));
}

float PluginUiScale::parseScaleFactor(const juce::String& text)
{
    // getDoubleValue reads the leading number and gives 0 without one.
    const double value = text.upToFirstOccurrenceOf("%", false, false).trim().getDoubleValue();
    // Unlike parseScalePercent, trailing characters are ignored here: "120x" gives 1.2, there 100.
    if (! std::isfinite(value) || value < minimumPercent || value > maximumPercent)
        return 1.0f;
    return static_cast<float>(value / 100.0);
}

void PluginUiScale::setScaleText(const juce::String& text)
{
    // Parsed before locking, so the mutex covers just the assignment.
    const auto normalised = juce::String(parseScalePercent(text)) + "%";
    auto& scale = processScale();
    const std::lock_guard<std::mutex> lock(scale.mutex);
    scale.text = normalised;
}

juce::String PluginUiScale::getScaleText()
{
    auto& scale = processScale();
    const std::lock_guard<std::mutex> lock(scale.mutex);
    return scale.text;
}

#pragma once

#include <juce_core/juce_core.h>

class PluginAudioProcessor;
class PluginParams;

// Writes one JSON file that describes every parameter slot of the processor: index, whether the
// processor publishes it to the host, its latency traits, the store's value and, for published
// slots, the host parameter's ID, texts, default, current value, range and flags.
//
// path: empty for "ZarnitCorvalen-param-traits.json" in the working directory; a relative path is
// taken from the working directory; missing folders are created. An existing file is replaced
// only by a completely written new one. Logs the outcome through juce::Logger. Returns false,
// writing nothing, when the folder cannot be created or the file cannot be written completely.
// Message thread, before any audio runs.
bool parameterTraitsDump (const PluginAudioProcessor& processor, const PluginParams& store, const juce::String& path);

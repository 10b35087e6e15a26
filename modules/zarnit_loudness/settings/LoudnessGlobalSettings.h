#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

// The product's user-wide switches, texture files, export naming and render depth, as they
// stand in this process. Defaults are the values of a first start.
struct LoudnessSettingsValues
{
    int renderBPP = 8;                    // bits per pixel of the visualisation: 8, 16 or 32
    bool velocitySensitiveKnobs = false;
    bool resetOnPresetLoad = true;        // reset every parameter before a preset is applied
    bool loadPresetVisuals = true;        // a preset also applies its visual parameters
    bool loadPresetRanges = false;        // a preset also applies its range parameters
    juce::String scaleFactorAxis { "100%" };
    juce::String meterFilename, panelFilename, sliderFilename, backgroundFilename;
    bool meterExternal = false, panelExternal = false, sliderExternal = false, backgroundExternal = false;
    juce::String exportDirectory;
    juce::String exportPattern { "%filename%-optimized" };
    // The update check's feed (https only) and the maker's page shown when a check fails. Until
    // the maker's server is known both name a host that never resolves, so a check fails cleanly.
    juce::String updateFeedAddress { "https://update.invalid/update/latest.json" };
    juce::String makerHomePage { "https://zarnit.invalid/" };
    juce::String makerDocumentationPage { "https://zarnit.invalid/docs/" };
};

// The process-wide record of those values, shared by every engine and editor of the process.
class LoudnessGlobalSettings
{
public:
    static LoudnessGlobalSettings& getInstance();

    // Guards values. Hold it only for the access itself: a synchronisation of the global
    // settings takes it after the store's own locks, so it must be released before one starts.
    std::mutex mutex;
    LoudnessSettingsValues values;

    // A copy of the values, taken under mutex.
    LoudnessSettingsValues get();
};

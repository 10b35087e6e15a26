#pragma once

#include "zarnit_loudness/editor/LoudnessAudioProcessorEditor.h"
#include "zarnit_loudness/visualisation/LoudnessHistoryTrace.h"
#include "zarnit_loudness/visualisation/LoudnessPanelLayout.h"
#include "zarnit_loudness/visualisation/LoudnessRangeSmoothing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

class Loudness;
class PluginLookAndFeelManager;

// The editor's measurement display: histograms and scrolling loudness traces of source, target
// and output, with status and statistics texts. A component the page places, and a renderer of
// the editor's frame: the message thread positions it and asks for frames every 16 ms; the
// render thread builds each frame from copies of the engine's histories and histograms, taken
// under the engine's history and snapshot locks and released before anything is drawn.
class LoudnessVisualizationComponent : public juce::Component,
                                       public LoudnessAudioProcessorEditor::Renderer,
                                       private juce::Timer
{
public:
    static constexpr const char* componentName = "LoudnessVisualizationComponent";

    // Registers as a renderer of the editor. Build it where the page is attached, never from an
    // observer callback of the editor's hub.
    explicit LoudnessVisualizationComponent (LoudnessAudioProcessorEditor& editor);
    ~LoudnessVisualizationComponent() override;

    void resized() override;
    // Only when the editor's OpenGL path is unusable: the error box in place of the picture.
    void paint (juce::Graphics& g) override;
    // The drawing area inside the component (the whole component by default).
    void setVisualizationBounds (juce::Rectangle<float> bounds);
    void resetVisualizationBounds() { setVisualizationBounds (getLocalBounds().toFloat()); }

    // Renderer (render thread).
    void drawRasterFX (GLuint meterTexture, GLuint traceTexture) override;
    void swapDrawLists() override;
    void paintOverlay (juce::Graphics& g) override;
    void drawOverlay() override {}
    void contextClosing() override;
    void setText (const std::string& text) override;

    // How visible the thresholds are now (1 while shown, a fade around a touched float
    // parameter, else 0). Any thread; reads the engine's context without writing it.
    float getThresholdFade() const;

    // What the last frame showed, for tests and read-outs (under the text mutex).
    juce::StringArray getPublishedStatusLines() const;
    juce::StringArray getPublishedStatisticsLines() const;
    int getCachedTraceCount() const;

private:
    using HistoryKey = std::tuple<int, int, bool, bool, int>;   // channel, measurement, delta, companion, loudness type

    // One series as copied under the history lock: its ring, oldest first, and its totals.
    struct SeriesCopy
    {
        std::vector<float> ring;
        uint64_t pushes = 0;
        float allTimeMax = 0.0f, allTimeMin = 0.0f;
    };

    struct FrameCopy
    {
        std::map<std::tuple<int, int, bool, bool>, SeriesCopy> series;                // channel, measurement, delta, companion
        std::map<std::tuple<int, int, bool>, std::vector<float>> liveHistograms;      // channel, measurement, delta
        std::map<std::tuple<int, int, bool>, std::vector<float>> storedSnapshots;
        std::array<std::pair<float, float>, 4> percentiles {};                         // per measurement, all channels
        float firstValue = 0.0f, bucketsPerDb = 1.0f;
        float deltaFirstValue = 0.0f, deltaBucketsPerDb = 1.0f;
    };

    void timerCallback() override;
    void copyFrameData (Loudness& engine, const LoudnessPanelLayout& layout, int loudnessType, FrameCopy& copy);
    void updateRanges (Loudness& engine, const FrameCopy& copy, bool delta, int loudnessType);
    std::pair<float, float> rangeFor (int measurementType, bool delta) const;
    void drawHistory (const LoudnessPanelLayer& layer, const FrameCopy& copy, bool delta, int loudnessType, bool vertical,
                      juce::Colour colour, float bucketSize);
    void drawHistogram (const LoudnessPanelLayer& layer, const FrameCopy& copy, bool delta, bool vertical, juce::Colour colour,
                        float bucketSize);
    juce::Rectangle<float> toRender (juce::Rectangle<float> componentRect) const;

    LoudnessAudioProcessorEditor& editor;
    Loudness* engine;
    PluginLookAndFeelManager* manager;

    juce::Rectangle<float> visualisationBounds;
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 };
    std::array<float, 4> publishedBounds {};   // under textMutex: the render thread's copy of the bounds

    // Render thread only.
    std::array<LoudnessRangePair, 4> loudnessRanges, deltaRanges;
    double previousFrameMs = -1.0;
    uint64_t frameCounter = 0;
    std::map<HistoryKey, LoudnessHistoryTrace> traces;
    std::vector<std::vector<float>> rowBuffers;
    size_t rowBuffersUsed = 0;
    float histogramScale = 0.0f;
    juce::StringArray statusLines, statisticsLines;
    FrameCopy frameCopy;

    mutable std::mutex textMutex;
    std::string freeText;
    juce::StringArray publishedStatus, publishedStatistics;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};

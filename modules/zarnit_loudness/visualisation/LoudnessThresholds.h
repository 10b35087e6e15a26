#pragma once

#include "zarnit_loudness/visualisation/LoudnessParameterDrag.h"
#include "zarnit_loudness/visualisation/LoudnessThresholdBands.h"
#include "zarnit_loudness/visualisation/LoudnessToleranceZone.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <optional>
#include <vector>

class LoudnessVisualizationComponent;

// The thresholds of the visualisation's panels: drawn as bands into the editor's threshold batch
// while a frame finishes, each editable band registered as a hit region, and edited with the
// mouse (drag an edge or the whole band, double-click for the defaults). The frame side runs
// on the render thread, the mouse side on the message thread; the regions of the last finished
// frame pass between them under the overlay mutex.
class LoudnessThresholds
{
public:
    explicit LoudnessThresholds (LoudnessVisualizationComponent& visualisation);

    // Render thread, while the frame is built: forget last frame's requests and pending regions;
    // ask for a panel's bands (skip: a delta view, which shows none), which the visualisation's
    // deferred GL calls draw after the raster pass.
    void beginFrame();
    void requestPanel (int measurementType, bool skip, juce::Rectangle<float> panel, std::pair<float, float> range);
    // Render thread, once the frame's bands are drawn: their regions become the ones the mouse
    // meets.
    void publishRegions();

    // Render thread: the windows the leveler works with for a channel (its learned source window
    // and the target window), as the frame being built read them; a channel the frame has no
    // reading of has no source window.
    LoudnessThresholdRangeRecord getRangeRecord (int channel) const;

    // Message thread.
    struct Hit
    {
        LoudnessThresholdHitRegion region;
        int part = 0;
    };
    std::optional<Hit> findHitRegion (juce::Point<float> position) const;
    std::vector<LoudnessThresholdHitRegion> getPublishedRegions() const;
    void mouseDown (const juce::MouseEvent& event);
    void mouseDrag (const juce::MouseEvent& event);
    void mouseUp (const juce::MouseEvent& event);
    void mouseDoubleClick (const juce::MouseEvent& event);
    void mouseMove (const juce::MouseEvent& event);
    void mouseExit (const juce::MouseEvent& event);
    bool isDragging() const noexcept { return drag.active; }

private:
    struct PanelRequest
    {
        int measurementType;
        juce::Rectangle<float> panel;
        float rangeMin, rangeMax;
    };

    // The bands one panel shows (the deferred call of its request).
    void drawPanel (const PanelRequest& request);
    void drawBand (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> panel, const juce::String& unit, bool valueAlongX);
    void addHitRegion (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> panel, juce::Rectangle<float> band,
                       const juce::String& unit);
    bool interactive() const;
    bool verticalValueAxis() const;
    void showTooltip (const LoudnessThresholdHitRegion& region, float lo, float hi, juce::Point<float> position);
    void applyDragValues (const LoudnessThresholdHitRegion& region, float lo, float hi);
    void storeMouse (const juce::MouseEvent& event);

    LoudnessVisualizationComponent& vis;
    std::vector<PanelRequest> requests;                 // render thread
    std::vector<LoudnessThresholdHitRegion> pending;    // render thread
    mutable std::mutex overlayMutex;
    std::vector<LoudnessThresholdHitRegion> published;  // under overlayMutex
    LoudnessThresholdDragState drag;                    // message thread
    LoudnessParameterDrag gesture;
};

// The transparent child over the visualisation that takes the mouse only where a band can be
// grabbed and lets every other click through.
class LoudnessThresholdOverlayComponent : public juce::Component
{
public:
    using MouseCallback = std::function<void (const juce::MouseEvent&)>;
    LoudnessThresholdOverlayComponent();

    juce::Component::SafePointer<juce::Component> target;
    std::function<bool (juce::Point<float>)> hitTestCallback;
    MouseCallback onMouseDown, onMouseDrag, onMouseUp, onMouseDoubleClick, onMouseMove, onMouseExit;

    void mouseMove (const juce::MouseEvent& e) override { forward (onMouseMove, e); }
    void mouseExit (const juce::MouseEvent& e) override { forward (onMouseExit, e); }
    void mouseDown (const juce::MouseEvent& e) override { forward (onMouseDown, e); }
    void mouseDrag (const juce::MouseEvent& e) override { forward (onMouseDrag, e); }
    void mouseUp (const juce::MouseEvent& e) override { forward (onMouseUp, e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { forward (onMouseDoubleClick, e); }
    bool hitTest (int x, int y) override { return hitTestCallback && hitTestCallback ({ (float) x, (float) y }); }

private:
    void forward (const MouseCallback& callback, const juce::MouseEvent& e)
    {
        if (callback)
            callback (target != nullptr ? e.getEventRelativeTo (target.getComponent()) : e);
    }
};

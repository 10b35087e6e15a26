/*
 * Turns the current loudness parameters into threshold bands on screen, and mouse gestures on
 * those bands back into parameter writes. In a frame, beginFrame comes first, then the
 * requestPanel calls, then their deferred draws, then publishRegions, because the draws index into
 * the request list and fill the pending regions. Presses, moves and double-clicks look the band up
 * through findHitRegion. A press copies the region it hits into the drag state, and the drag that
 * follows works from that copy. Edits are written by applyDragValues, and the next drawPanel reads
 * the parameters from the engine again.
 */
#include "zarnit_loudness/visualisation/LoudnessThresholds.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParameterNames.h"
#include "zarnit_loudness/engine/Loudness.h"
#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"
#include "zarnit_loudness/visualisation/LoudnessVisualizationComponent.h"

#include <cmath>

namespace
{
    juce::Rectangle<float> clipped (juce::Rectangle<float> r, juce::Rectangle<float> to) { return r.getIntersection (to); }
}

LoudnessThresholds::LoudnessThresholds (LoudnessVisualizationComponent& v) : vis (v) {}

// Deferred calls hold indices into requests, so this may run only after the previous frame's calls
// have finished. It also drops the old regions that publishRegions swapped back into pending.
void LoudnessThresholds::beginFrame()
{
    requests.clear();
    pending.clear();
}

bool LoudnessThresholds::interactive() const { return vis.areThresholdsInteractive(); }

// Orientation 1 lays values along x; any other value, or a null engine, means they run along y.
// The vertical field filled in drawPanel has the opposite sense: it is true for orientation 1.
bool LoudnessThresholds::verticalValueAxis() const
{
    return vis.engine == nullptr || vis.engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) != 1;
}

void LoudnessThresholds::requestPanel (int measurementType, bool skip, juce::Rectangle<float> panel, std::pair<float, float> range)
{
    if (vis.engine == nullptr || skip || ! interactive() || vis.engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
        return;
    requests.push_back ({ measurementType, panel, range.first, range.second });
    // The bands are drawn after the raster pass, into the threshold batch.
    vis.deferGlCall ([this, index = requests.size() - 1] { drawPanel (requests[index]); });
}

// Reads the parameters when the deferred call runs, while the panel and its range come from the
// request. The order of the specs is also the order of the regions in pending, so it decides which
// of two overlapping bands the mouse meets.
void LoudnessThresholds::drawPanel (const PanelRequest& request)
{
    if (vis.engine == nullptr || vis.manager == nullptr)
        return;
    auto& e = *vis.engine;
    LoudnessThresholdParams p;
    p.dynamicsType = e.getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    p.lowLevelType = e.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE);
    p.sidechainMode = e.getInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE);
    p.vertical = e.getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    const int loudnessType = e.getLoudnessType();
    p.peakKind = e.isDbfsLoudnessType (loudnessType);
    p.thresholdLufs = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS);
    p.thresholdDbfs = e.getFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS);
    p.target = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS);
    p.tolerance = e.getFloat (PLUGIN_PARAM_FLOAT_TARGET_TOLERANCE);
    p.secondary = e.getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_LOUDNESS);
    p.secondaryTolerance = e.getFloat (PLUGIN_PARAM_FLOAT_SECONDARY_TOLERANCE);
    p.lowLevelThreshold = e.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD);
    p.lowLevelKnee = e.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE);
    p.sidechainThreshold = e.getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD);
    p.sidechainKnee = e.getFloat (PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE);
    std::array<juce::Colour, 4> colours;
    for (int c = 0; c < 4; ++c)
        colours[(size_t) c] = vis.manager->getEffectiveColour (c);
    const juce::String unit (getLoudnessUnitSuffix (loudnessType));
    for (const auto& spec : selectThresholdBands (p, request.measurementType, request.panel, request.rangeMin, request.rangeMax, colours))
        drawBand (spec, request.panel, unit, p.vertical);
}

LoudnessThresholdRangeRecord LoudnessThresholds::getRangeRecord (int channel) const
{
    const auto& channels = vis.frameCopy.channels;
    if (channel < 0 || channel >= (int) channels.size())
        return makeThresholdRangeRecord (0, {}, {}, 0.0f, 0.0f);
    return channels[(size_t) channel].record;
}

// Swapping keeps the lock short and copies no region. The set is replaced as a whole, so a frame
// that registered no band leaves the mouse nothing to hit.
void LoudnessThresholds::publishRegions()
{
    const std::scoped_lock lock (overlayMutex);
    published.swap (pending);
}

void LoudnessThresholds::drawBand (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> panel, const juce::String& unit,
                                   bool valueAlongX)
{
    // The fade multiplies the spec's own alpha unless noFade is set. Returning at 0 also skips the
    // hit region and the hover line, so a band not drawn in this frame cannot be grabbed.
    const float A = juce::jlimit (0.0f, 1.0f, spec.alpha) * (spec.noFade ? 1.0f : vis.getThresholdFade());
    if (A <= 0.0f)
        return;
    const auto R = spec.bounds.isEmpty() ? panel : spec.bounds;
    const auto band = thresholdBandRectangle (spec, R, valueAlongX);
    if (! band)
        return;
    const auto B = *band;
    const float lo = spec.edgeMode == 1 ? spec.rangeMin : std::min (spec.lo, spec.hi), hi = std::max (spec.lo, spec.hi);

    // Drawing uses render coordinates, but the mouse side works in component coordinates, so the
    // region is stored converted. A band of type 0 is drawn without becoming a hit region.
    const auto panelInComponent = vis.toComponent (R);
    const auto bandInComponent = vis.toComponent (B).getIntersection (panelInComponent);
    if (spec.type != 0)
        addHitRegion (spec, panelInComponent, bandInComponent, unit);

    if (vis.engine != nullptr && ! vis.engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE))
    {
        const auto element = spec.hitBounds.isEmpty() ? B : B.getIntersection (spec.hitBounds);
        if (vis.isHovered (element, R, 0))
        {
            vis.labelAnchor = bandInComponent;
            vis.addHoverLine (thresholdLabelText (spec.label, spec.edgeMode, lo, hi, spec.unit != nullptr ? juce::String (spec.unit) : unit));
        }
    }

    const float L = valueAlongX ? R.getWidth() : R.getHeight();
    const float extent = valueAlongX ? B.getWidth() : B.getHeight();
    // F is the edge thickness, a whole number of at least 1: a parameter of 0.37 gives 3, and 0.05
    // gives 1.
    const float F = std::max (std::floor (vis.engine->getFloat (PLUGIN_PARAM_FLOAT_SHADER_PARAM_3) * 10.0f), 1.0f);
    // N nears 1 for a thin band and is 0 when the band fills the panel, so narrow bands are drawn
    // stronger. With A at 1, the fill alpha runs from 0.25 at N = 0 to 0.5 at N = 1; a band over
    // half the panel gets 0.3125.
    const float N = 1.0f - juce::jlimit (0.0f, 1.0f, extent / std::max (L, 1.0f));
    const auto colour = juce::Colour (spec.colour);
    auto& editor = vis.editor;
    const auto quad = [&editor] (juce::Rectangle<float> r, juce::Colour c)
    {
        if (! r.isEmpty() && c.getAlpha() > 0)
            editor.addQuad (r.getX(), r.getY(), r.getWidth(), r.getHeight(), c.getARGB(), 0, 0.0f, 0.0f);
    };

    auto fill = colour.withSaturation (std::min (1.0f, colour.getSaturation() * 0.75f));
    fill = fill.withBrightness (std::min (1.0f, fill.getBrightness() * 1.05f));
    quad (clipped (B, R), fill.withAlpha ((N * N * 0.25f + 0.25f) * A));

    const float I = (std::sqrt (N) * 0.25f + 0.7f) * A;
    const auto bright = colour.interpolatedWith (juce::Colours::white, 0.55f);
    const auto dark = colour.interpolatedWith (juce::Colours::black, 0.7f);
    const auto core = colour.interpolatedWith (juce::Colours::white, 0.8f);
    // A bar in three passes: a dark glow widened across its short side, the bar, a core line.
    const auto bar = [&] (juce::Rectangle<float> r, float a, float b, float c)
    {
        const auto shown = clipped (r, R);
        if (shown.isEmpty())
            return;
        const bool tall = shown.getHeight() > shown.getWidth();
        const auto glow = tall ? shown.expanded (0.9f * F, 0.0f) : shown.expanded (0.0f, 0.9f * F);
        quad (clipped (glow, R), dark.withAlpha (juce::jlimit (0.0f, 1.0f, b)));
        quad (shown, bright.withAlpha (juce::jlimit (0.0f, 1.0f, a)));
        const auto line = tall ? shown.withSizeKeepingCentre (1.0f, shown.getHeight()) : shown.withSizeKeepingCentre (shown.getWidth(), 1.0f);
        quad (line, core.withAlpha (juce::jlimit (0.0f, 1.0f, c)));
    };

    if (spec.rails && spec.edgeMode == 0)
    {
        const float a = 0.16f * I;
        const float cross = valueAlongX ? B.getHeight() : B.getWidth();
        // The second rail takes only what the first leaves, so the two never overlap: with F = 2
        // and a cross size of 10 they are 8 and 2 wide. With nothing left, the second is empty and
        // bar skips it.
        const float first = std::min (4.0f * F, cross), second = std::min (4.0f * F, cross - first);
        if (valueAlongX)
        {
            bar ({ B.getX(), B.getY(), B.getWidth(), first }, a, 0.45f * a, 0.85f * a);
            bar ({ B.getX(), B.getBottom() - second, B.getWidth(), second }, a, 0.45f * a, 0.85f * a);
        }
        else
        {
            bar ({ B.getX(), B.getY(), first, B.getHeight() }, a, 0.45f * a, 0.85f * a);
            bar ({ B.getRight() - second, B.getY(), second, B.getHeight() }, a, 0.45f * a, 0.85f * a);
        }
    }
    // Values grow rightwards or upwards (render coordinates): the lower edge starts the band.
    if (spec.edgeMode == 0)
        bar (valueAlongX ? juce::Rectangle<float> (B.getX(), B.getY(), F, B.getHeight()) : juce::Rectangle<float> (B.getX(), B.getY(), B.getWidth(), F),
             I, 0.45f * I, 0.85f * I);
    // The upper edge is drawn in every edge mode. It is laid inwards from the band's end, so in a
    // band thinner than F it reaches back past the lower edge and is cut only by R.
    bar (valueAlongX ? juce::Rectangle<float> (B.getRight() - F, B.getY(), F, B.getHeight())
                     : juce::Rectangle<float> (B.getX(), B.getBottom() - F, B.getWidth(), F),
         I, 0.45f * I, 0.85f * I);
}

void LoudnessThresholds::addHitRegion (const LoudnessThresholdDrawSpec& spec, juce::Rectangle<float> panel, juce::Rectangle<float> band,
                                       const juce::String& unit)
{
    if (panel.isEmpty() || band.isEmpty())
        return;
    auto* processor = vis.processor;
    // Type 5 edits two parameters at once, so both need a host parameter before the band may be
    // grabbed.
    const bool hosted = LoudnessParameterDrag::hasHostParameter (processor, spec.param1)
                        && (spec.type != 5 || LoudnessParameterDrag::hasHostParameter (processor, spec.param2));
    if (! hosted)
        return;
    LoudnessThresholdHitRegion r;
    r.type = spec.type;
    r.measurementType = spec.measurementType;
    r.channel = spec.channel;
    r.label = spec.label;
    r.unit = spec.unit != nullptr ? juce::String (spec.unit) : unit;
    r.rangeMin = spec.rangeMin;
    r.rangeMax = spec.rangeMax;
    r.panel = panel;
    r.edgeMode = spec.edgeMode;
    r.lo = std::min (spec.lo, spec.hi);
    r.hi = std::max (spec.lo, spec.hi);
    if (spec.edgeMode == 1 && spec.rangeMax - spec.rangeMin > 0.0f)
        r.lo = spec.rangeMin;
    r.param1 = spec.param1;
    r.param2 = spec.param2;
    r.band = band;
    pending.push_back (std::move (r));
}

// Returns a copy of the region, so the caller can keep using it after the lock is released and
// while newer frames replace the published set.
std::optional<LoudnessThresholds::Hit> LoudnessThresholds::findHitRegion (juce::Point<float> position) const
{
    if (vis.engine == nullptr || ! interactive() || vis.engine->getBool (PLUGIN_PARAM_BOOL_MILK_MODE) || vis.getThresholdFade() <= 0.0f)
        return std::nullopt;
    const bool vertical = verticalValueAxis();
    const std::scoped_lock lock (overlayMutex);
    // The band drawn last lies on top.
    for (auto it = published.rbegin(); it != published.rend(); ++it)
        if (const int part = hitTestThresholdRegion (*it, position, vertical))
            return Hit { *it, part };
    return std::nullopt;
}

std::vector<LoudnessThresholdHitRegion> LoudnessThresholds::getPublishedRegions() const
{
    const std::scoped_lock lock (overlayMutex);
    return published;
}

void LoudnessThresholds::storeMouse (const juce::MouseEvent& e)
{
    vis.mouseX = e.position.x;
    vis.mouseY = e.position.y;
}

void LoudnessThresholds::showTooltip (const LoudnessThresholdHitRegion& region, float lo, float hi, juce::Point<float> position)
{
    if (! std::isfinite (position.x) || ! std::isfinite (position.y))
        return;
    const float a = region.edgeMode == 1 ? region.rangeMin : std::min (lo, hi), b = std::max (lo, hi);
    vis.setMessage (thresholdLabelText (region.label, region.edgeMode, a, b, region.unit), position,
                    thresholdTooltipArea (region, lo, hi, verticalValueAxis()));
}

// Translates band ends into parameter values by region type. For ends -26 and -20, type 1 writes
// the centre -23, type 5 writes the centre -23 and the half width 3, and types 10 and 11 write the
// upper end -20. Other types write nothing. Swapped ends are accepted.
void LoudnessThresholds::applyDragValues (const LoudnessThresholdHitRegion& region, float lo, float hi)
{
    if (vis.engine == nullptr)
        return;
    if (lo > hi)
        std::swap (lo, hi);
    auto* processor = vis.editor.getProcessor();
    auto& e = *vis.engine;
    if (region.type == 1)
        LoudnessParameterDrag::write (e, processor, region.param1, (lo + hi) / 2.0f);
    else if (region.type == 5)
    {
        LoudnessParameterDrag::write (e, processor, region.param1, (lo + hi) / 2.0f);
        LoudnessParameterDrag::write (e, processor, region.param2, (hi - lo) / 2.0f);
    }
    else if (region.type == 10 || region.type == 11)
        LoudnessParameterDrag::write (e, processor, region.param1, hi);
}

void LoudnessThresholds::mouseDown (const juce::MouseEvent& e)
{
    storeMouse (e);
    if (! e.mods.isLeftButtonDown() || ! interactive())
        return;
    const auto hit = findHitRegion (e.position);
    if (! hit)
        return;
    const auto& r = hit->region;
    const bool vertical = verticalValueAxis();
    const float span = r.rangeMax - r.rangeMin;
    // The panel size is a divisor below and the span its scale. Writing the test as ! (span > 0)
    // also rejects NaN.
    if ((vertical ? r.panel.getHeight() : r.panel.getWidth()) <= 0.0f || ! (span > 0.0f) || ! std::isfinite (span))
        return;
    drag = {};
    drag.active = true;
    drag.fineLatched = e.mods.isCommandDown();
    drag.region = r;
    drag.part = hit->part;
    drag.vertical = vertical;
    drag.startPosition = e.position;
    // Component y grows downwards, so the vertical case measures from the panel's bottom. With a
    // panel 200 high ending at y = 300 and a range of -60 to 0, a press at y = 250 gives -60 + 50
    // / 200 * 60 = -45.
    drag.startValue = vertical ? r.rangeMin + (r.panel.getBottom() - e.position.y) / r.panel.getHeight() * span
                               : r.rangeMin + (e.position.x - r.panel.getX()) / r.panel.getWidth() * span;
    drag.startLo = r.lo;
    drag.startHi = r.hi;
    // One host gesture for the whole drag.
    std::vector<int> indices { r.param1 };
    if (r.type == 5)
        indices.push_back (r.param2);
    gesture.begin (vis.editor.getProcessor(), indices);
    showTooltip (r, r.lo, r.hi, e.position);
    vis.thresholdDragging = true;
}

void LoudnessThresholds::mouseDrag (const juce::MouseEvent& e)
{
    storeMouse (e);
    if (! drag.active)
        return;
    const auto values = computeThresholdDrag (drag, e.position, { e.mods.isShiftDown(), e.mods.isCommandDown(), e.mods.isAltDown() });
    if (! values)
        return;
    applyDragValues (drag.region, values->first, values->second);
    showTooltip (drag.region, values->first, values->second, e.position);
}

void LoudnessThresholds::mouseUp (const juce::MouseEvent& e)
{
    storeMouse (e);
    vis.thresholdDragging = false;
    vis.clearMessage();
    // The drag state must be cleared before mouseMove, which returns early while a drag is active.
    // That call then sets the tooltip and cursor for whatever lies under the pointer now.
    drag = {};
    gesture.end();
    mouseMove (e);
}

void LoudnessThresholds::mouseDoubleClick (const juce::MouseEvent& e)
{
    storeMouse (e);
    if (! e.mods.isLeftButtonDown() || ! interactive() || vis.engine == nullptr)
        return;
    const auto hit = findHitRegion (e.position);
    if (! hit)
        return;
    const auto& r = hit->region;
    auto* processor = vis.editor.getProcessor();
    const float d1 = LoudnessParameterDrag::defaultValue (*vis.engine, processor, r.param1);
    const float d2 = r.type == 5 ? LoudnessParameterDrag::defaultValue (*vis.engine, processor, r.param2) : 0.0f;
    std::vector<int> indices { r.param1 };
    if (r.type == 5)
        indices.push_back (r.param2);
    LoudnessParameterDrag reset;
    reset.begin (processor, indices);
    // Defaults take the same path as a drag. For type 5, the ends d1 - d2 and d1 + d2 come back as
    // centre d1 and half width d2 when d2 is not negative. For the others both ends equal d1, so
    // centre and upper end agree.
    if (r.type == 5)
        applyDragValues (r, d1 - d2, d1 + d2);
    else
        applyDragValues (r, d1, d1);
}

void LoudnessThresholds::mouseMove (const juce::MouseEvent& e)
{
    storeMouse (e);
    if (drag.active)
        return;
    vis.clearMessage();
    if (! interactive())
        return vis.setMouseCursor (juce::MouseCursor::NormalCursor);
    const auto hit = findHitRegion (e.position);
    if (! hit)
        return vis.setMouseCursor (juce::MouseCursor::NormalCursor);
    showTooltip (hit->region, hit->region.lo, hit->region.hi, e.position);
    // A hit implies a non-null engine, because findHitRegion returns nothing without one. Part 2
    // gets the hand, and other parts get the arrows that point along the value axis.
    const bool alongX = vis.engine->getInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION) == 1;
    vis.setMouseCursor (hit->part == 2 ? juce::MouseCursor::DraggingHandCursor
                                       : alongX ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
}

void LoudnessThresholds::mouseExit (const juce::MouseEvent&)
{
    // The pointer may leave the component during a drag, so the position is kept then. Otherwise
    // it goes to infinity, which no finite rectangle contains.
    if (! drag.active)
    {
        vis.mouseX = std::numeric_limits<float>::infinity();
        vis.mouseY = std::numeric_limits<float>::infinity();
    }
    vis.clearMessage();
    vis.setMouseCursor (juce::MouseCursor::NormalCursor);
}

LoudnessThresholdOverlayComponent::LoudnessThresholdOverlayComponent()
{
    setComponentID ("LoudnessThresholdOverlay");
    setOpaque (false);
}

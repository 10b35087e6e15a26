/*
 * Shows guard activity as a vertical percentile meter whose two thresholds can be dragged.
 * Snapshots arrive through a mailbox under a mutex; update swaps the newest in, rebuilds the
 * ribbon and repaints only when the picture would visibly change. The layout, computed on resize,
 * is shared by ribbon building, hit testing and painting, so they agree on rows. The tinted zones
 * follow the snapshot, while the handles follow the engine's parameters, which the mouse methods
 * write inside a gesture.
 */
#include "zarnit_loudness/visualisation/GuardMeter.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <cmath>
#include <limits>
#include <optional>

namespace
{
    // Farther than any handle, and where a mouse outside the meter is.
    constexpr float farAway = std::numeric_limits<float>::infinity();

    // Position and size are rounded separately, and ties go to the even number: 5.5 and 6.5 both
    // become 6.
    juce::Rectangle<int> roundedRect (juce::Rectangle<float> r)
    {
        // To nearest, ties to even (the default rounding mode).
        return { (int) std::nearbyint (r.getX()), (int) std::nearbyint (r.getY()), std::max (0, (int) std::nearbyint (r.getWidth())),
                 std::max (0, (int) std::nearbyint (r.getHeight())) };
    }

    // Darkens a colour and keeps its alpha. The factor must lie in 0 to 1, as a larger product
    // might not fit the byte.
    juce::Colour scaled (juce::Colour c, float factor)
    {
        return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor), (juce::uint8) (c.getBlue() * factor), c.getAlpha());
    }

    // Moves each channel towards white; keep is the share of the distance to white that remains.
    // With 0.5, a channel of 155 becomes 255 - 100 * 0.5 = 205.
    juce::Colour lightened (juce::Colour c, float keep)
    {
        const auto l = [keep] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * keep); };
        return juce::Colour (l (c.getRed()), l (c.getGreen()), l (c.getBlue()), c.getAlpha());
    }
}

// Fills the snapshot's guard settings and picks the one channel the meter shows. Only the latest
// sample is copied into s.record; its percentile history is left as it was.
void chooseGuardRecord (GuardSnapshot& s, const RollingValueHistory* const* records, int count, int guardMode, float tail,
                        float transient)
{
    // Mode 1 is tail only, 2 transient only, 3 both; any other value turns the guard off.
    s.tailEnabled = guardMode == 1 || guardMode == 3;
    s.transientEnabled = guardMode == 2 || guardMode == 3;
    s.guardEnabled = s.tailEnabled || s.transientEnabled;
    // A threshold that is not finite goes to its own end of the scale: 0 for the tail, 100 for the
    // transient.
    s.tailPercentile = juce::jlimit (0.0f, 100.0f, std::isfinite (tail) ? tail : 0.0f);
    s.transientPercentile = juce::jlimit (0.0f, 100.0f, std::isfinite (transient) ? transient : 100.0f);
    // Keeps the two zones from crossing: 80 and 20 become 20 and 80. With one guard on there is
    // nothing to put in order.
    if (s.tailEnabled && s.transientEnabled && s.tailPercentile > s.transientPercentile)
        std::swap (s.tailPercentile, s.transientPercentile);
    // The gain change made by a guard, if it counts. A guard flag alone is not enough: from -3.0
    // to -3.04 is below 0.05 and gives nothing, and so does a change that is not a number.
    const auto actingDelta = [] (const RollingValueSample& v)
    {
        const float delta = v.guardedGain - v.baseGain;
        return (v.tailGuardActive || v.transientGuardActive) && std::abs (delta) >= 0.05f ? std::optional<float> (delta) : std::nullopt;
    };
    // Below every absolute value, so that a channel with a gain of exactly 0 can still be picked.
    float largest = -1.0f;
    s.channel = -1;
    for (int c = 0; c < count; ++c)
    {
        if (records[c] == nullptr)
            continue;
        const auto& v = records[c]->latest;
        const auto delta = actingDelta (v);
        // Guard changes and plain applied gains compete on one scale: a guard change of 1.2 loses
        // to another channel's applied gain of -6.
        const float value = std::abs (delta ? *delta : v.appliedGain);
        // The strict comparison gives a tie to the lower channel. If no channel has a finite
        // value, s.channel stays -1 and the sample below is a default one.
        if (std::isfinite (value) && value > largest)
        {
            largest = value;
            s.channel = c;
        }
    }
    s.record.latest = s.channel >= 0 ? records[s.channel]->latest : RollingValueSample {};
    s.acting = s.channel >= 0 && actingDelta (s.record.latest).has_value();
}

// Turns the percentile history into one entry per pixel row, row 0 being 0 percent at the bottom.
// Each row keeps the strongest weight of the samples that touched it. A disabled guard or an empty
// history gives unused rows, still as many as asked for.
GuardRibbon buildGuardRibbon (const RollingValueHistory& record, bool guardEnabled, int rows)
{
    GuardRibbon ribbon ((size_t) std::max (0, rows));
    const int n = record.percentiles.count;
    if (! guardEnabled || n <= 0 || rows <= 0)
        return ribbon;
    // Weights rise evenly with the index: five samples get 0, 0.25, 0.5, 0.75 and 1. A single
    // sample gets 0, which paint does not draw.
    const float step = n < 2 ? 0.0f : 1.0f / (float) (n - 1);
    // Rows per percentage point, counted over rows - 1 so that 100 percent lands on the last row.
    const float k = (float) (rows - 1) * 0.01f;
    int previous = -1;
    for (int i = 0; i < n; ++i)
    {
        const float v = record.percentiles.at (i);
        if (! std::isfinite (v))
        {
            previous = -1;   // a gap breaks the chain
            continue;
        }
        // Adding 0.5 before the cut rounds to the nearest row: with 201 rows, 30.3 percent gives
        // 60.6 + 0.5 and so row 61.
        const int r = juce::jlimit (0, rows - 1, (int) (juce::jlimit (0.0f, 100.0f, v) * k + 0.5f));
        const float w = step * (float) i;
        // Joins neighbouring samples so that a jump leaves no holes: from row 10 to row 14, all
        // five rows get the later sample's weight.
        const int from = previous >= 0 ? std::min (previous, r) : r, to = previous >= 0 ? std::max (previous, r) : r;
        for (int row = from; row <= to; ++row)
        {
            auto& entry = ribbon[(size_t) row];
            entry.intensity = std::max (entry.intensity, w);
            entry.used = true;
        }
        previous = r;
    }
    return ribbon;
}

// Compares as the eye would: used flags must match, but weights may differ by less than 0.02, and
// the weight of an unused row is ignored. 0.50 and 0.51 count as equal, 0.50 and 0.53 do not.
bool ribbonEquals (const GuardRibbon& a, const GuardRibbon& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].used != b[i].used)
            return false;
        if (a[i].used && a[i].intensity != b[i].intensity && std::abs (a[i].intensity - b[i].intensity) >= 0.02f)
            return false;
    }
    return true;
}

// Derives all geometry from the component's size. A meter too small to draw returns early with the
// remaining fields at their initial values, which is why users of the layout ask hasInner first.
// For 40 by 200, the meter is 32 by 190 and the inner area 29 by 187.
GuardMeterLayout GuardMeterLayout::compute (float W, float H)
{
    GuardMeterLayout l;
    l.meter = { 4.0f, 5.0f, std::max (W - 8.0f, 0.0f), std::max (H - 10.0f, 0.0f) };
    if (l.meter.getWidth() < 8.0f || l.meter.getHeight() < 16.0f)
        return l;
    l.inner = { 5.5f, 6.5f, std::max (l.meter.getWidth() - 3.0f, 0.0f), std::max (l.meter.getHeight() - 3.0f, 0.0f) };
    l.innerInt = roundedRect (l.inner);
    if (l.innerInt.isEmpty())
        return l;
    const float iw = l.inner.getWidth();
    // Grows with the inner width but not below 4.5: a width of 29 gives 29 * 0.18 + 2 = 7.22,
    // while 10 would give 3.8 and is raised to 4.5.
    l.handleWidth = iw <= 0.0f ? 0.0f : iw * 0.18f + 2.0f < 4.5f ? 4.5f : std::min (std::max (iw * 0.33f, 4.5f), iw * 0.18f + 2.0f);
    // Taken off on both sides, so the column lies between the areas of the two handles.
    const float margin = std::min (iw * 0.08f + 0.5f, 2.5f) + l.handleWidth;
    l.column = { l.inner.getX() + margin, l.inner.getY() + 1.0f, std::max (iw - 2.0f * margin, 0.0f), std::max (l.inner.getHeight() - 2.0f, 0.0f) };
    // On a narrow meter the margins eat the column. An inner width of 9 leaves nothing, so a
    // column 4 wide is centred over the handle areas instead.
    if (l.column.getWidth() < 5.0f)
        l.column = l.column.withSizeKeepingCentre (std::max (iw * 0.34f, 4.0f), l.column.getHeight()).withCentre ({ l.inner.getCentreX(), l.column.getCentreY() });
    l.columnInt = roundedRect (l.column);
    // The ribbon must have exactly this many entries; update and resized both build it from this
    // value.
    l.rows = l.columnInt.getHeight();
    l.track = { l.column.getX() - 1.0f, l.column.getY() + 2.0f, l.column.getWidth() + 2.0f, std::max (l.column.getHeight() - 4.0f, 0.0f) };
    l.accentWidth = juce::jlimit (2.0f, 4.0f, iw * 0.1f + 0.5f);
    l.meterCorner = std::min (l.meter.getWidth(), l.meter.getHeight()) * 0.34f;
    l.bottomRow = l.innerInt.getY() + l.innerInt.getHeight() - 1;
    l.topRow = l.innerInt.getY();
    // Height minus one, so that 0 and 100 percent fall on the bottom and top rows themselves. An
    // inner height of 187 gives 1.86.
    l.pixelsPerPercent = l.innerInt.getHeight() < 2 ? 0.0f : (float) (l.innerInt.getHeight() - 1) * 0.01f;
    l.beadInset = std::min (l.column.getWidth() * 0.1f, 1.5f);
    l.beadRadius = juce::jlimit (2.5f, 4.0f, l.meter.getWidth() * 0.085f + 1.2f);
    l.handleLength = juce::jlimit (5.0f, 9.0f, l.handleWidth + 1.5f);
    l.handleHalfHeight = juce::jlimit (4.0f, 7.0f, l.meter.getWidth() * 0.12f + 2.5f);
    return l;
}

// Rows count downwards, so the percentage is subtracted from the bottom. With bottomRow 192 and
// 1.86 pixels per percent, 50 gives 192 - 93 = 99. A value that is not finite is treated as 0.
int GuardMeterLayout::percentileToRow (float p) const
{
    const float clamped = std::isfinite (p) ? juce::jlimit (0.0f, 100.0f, p) : 0.0f;
    return juce::jlimit (topRow, bottomRow, bottomRow - (int) (clamped * pixelsPerPercent + 0.5f));
}

GuardMeter::GuardMeter (LoudnessInterfaceManager& h, MessageSink message)
    : LoudnessInterfaceObserver ("GuardMeter"), hub (h), showMessage (std::move (message))
{
    hub.attachObserver (*this);
    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setComponentID ("GuardMeter");
    setTooltip ("Guard meter\nVertical scale: rolling percentile\nCenter ribbon: recent percentile history\nBright bead: current percentile\n"
                "Top/bottom tints: guarded zones\nDrag an edge handle to adjust a threshold\nDouble click a handle to reset it");
}

GuardMeter::~GuardMeter()
{
    // The meter can be destroyed in the middle of a drag, so the gesture and the message are
    // closed while it is still attached.
    gesture.end();
    if (showMessage)
        showMessage ({}, {}, {});
    hub.detachObserver (*this);
}

// After the call the caller's snapshot holds an older one's contents and must be refilled before
// the next call. Publishing twice before an update replaces the unread snapshot.
void GuardMeter::publish (GuardSnapshot& snapshot)
{
    const std::scoped_lock lock (mailboxMutex);
    std::swap (mailbox, snapshot);
    mailboxNew = true;
}

// Takes the newest snapshot, if there is one, and returns whether a repaint was requested. The
// lock covers only the swap, so a publisher never waits for the ribbon or the comparison.
bool GuardMeter::update()
{
    // Snapshots change hands by swapping: the storage of their rings goes round, never freed.
    {
        const std::scoped_lock lock (mailboxMutex);
        if (! mailboxNew)
            return false;
        std::swap (incoming, mailbox);
        mailboxNew = false;
    }
    auto& next = incoming;
    auto nextRibbon = buildGuardRibbon (next.record, next.guardEnabled, layout.rows);
    const auto& a = current.latest(), & b = next.latest();
    // The equality test comes first because the difference of two equal infinities is not a number
    // and would fail the tolerance.
    const auto close = [] (float x, float y, float tolerance) { return x == y || std::abs (x - y) < tolerance; };
    const bool same = next.channel == current.channel && next.guardEnabled == current.guardEnabled
                      && next.tailEnabled == current.tailEnabled && next.transientEnabled == current.transientEnabled
                      && next.acting == current.acting && a.tailGuardActive == b.tailGuardActive
                      && a.transientGuardActive == b.transientGuardActive && a.lowLevelActive == b.lowLevelActive
                      && a.percentileValid == b.percentileValid && close (a.baseGain, b.baseGain, 0.001f)
                      && close (a.guardedGain, b.guardedGain, 0.001f) && close (next.tailPercentile, current.tailPercentile, 0.001f)
                      && close (next.transientPercentile, current.transientPercentile, 0.001f)
                      && (! b.percentileValid || close (a.percentile, b.percentile, 0.25f)) && ribbonEquals (nextRibbon, ribbon);
    // current stays as last drawn, so slow drift adds up against it: after a percentile of 50.0,
    // 50.2 alone is skipped but 50.3 repaints.
    if (same)
        return false;
    // next refers to incoming, which from here on holds the old snapshot; only current is the new
    // one.
    std::swap (current, next);
    ribbon = std::move (nextRibbon);
    if (current.guardEnabled)
    {
        // Thresholds may have moved under a resting mouse, so the hover is tested again. An
        // infinite x means the mouse is outside.
        if (dragging || std::isfinite (mousePosition.x))
            updateHover (mousePosition);
        else
            hoveredHandle = 0;
    }
    else
    {
        hoveredHandle = 0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        if (showMessage)
            showMessage ({}, {}, {});
    }
    repaint();
    return true;
}

// Any handle but 1 maps to the transient parameter, so callers must sort out 0, meaning no handle,
// beforehand.
int GuardMeter::parameterOf (int handle)
{
    return handle == 1 ? PLUGIN_PARAM_FLOAT_TAIL_PERCENTILE : PLUGIN_PARAM_FLOAT_TRANSIENT_PERCENTILE;
}

// Asks the engine for the mode rather than the snapshot, which may lag behind it. A threshold
// without a host parameter cannot be grabbed.
bool GuardMeter::isOffered (int handle) const
{
    auto* engine = getEngine();
    if (engine == nullptr || ! LoudnessParameterDrag::hasHostParameter (getProcessor(), parameterOf (handle)))
        return false;
    const int mode = engine->getInt (PLUGIN_PARAM_INT_GUARD_MODE);
    return handle == 1 ? (mode == 1 || mode == 3) : (mode == 2 || mode == 3);
}

// The engine's value comes first, so a dragged handle moves at once instead of waiting for the
// next snapshot.
float GuardMeter::getHandleValue (int handle) const
{
    if (auto* engine = getEngine())
        return engine->getFloat (parameterOf (handle));
    return handle == 1 ? current.tailPercentile : current.transientPercentile;
}

void GuardMeter::setHandleValue (int handle, float value)
{
    if (auto* engine = getEngine())
        LoudnessParameterDrag::write (*engine, getProcessor(), parameterOf (handle), value);
}

int GuardMeter::getHandleRow (int handle) const
{
    return layout.hasInner() ? layout.percentileToRow (getHandleValue (handle)) : 0;
}

// Returns 1 for the tail handle, 2 for the transient one and 0 for neither. The reach extends 2
// pixels beyond the meter at the sides and 8 above and below, so handles at the ends of the scale
// stay easy to grab.
int GuardMeter::hitTestHandle (juce::Point<float> p) const
{
    const auto& l = layout;
    if (! l.hasInner() || ! l.meter.withSizeKeepingCentre (l.meter.getWidth() + 4.0f, l.meter.getHeight() + 16.0f).contains (p))
        return 0;
    // A handle that is not offered is infinitely far away and so never within the 8 pixels.
    const float dTail = isOffered (1) ? std::abs (p.y - (float) getHandleRow (1)) : farAway;
    const float dTransient = isOffered (2) ? std::abs (p.y - (float) getHandleRow (2)) : farAway;
    const bool tailInReach = dTail <= 8.0f, transientInReach = dTransient <= 8.0f;
    // With one handle in reach the horizontal position does not matter; the rest settles the case
    // of two.
    if (tailInReach != transientInReach)
        return tailInReach ? 1 : 2;
    if (! tailInReach)
        return 0;
    // The left edge belongs to the tail and the right edge to the transient, as painted. This lets
    // the user separate handles that lie on the same row.
    const float tab = l.handleWidth + 3.0f;
    const float tabTop = l.inner.getY() - 8.0f, tabHeight = l.inner.getHeight() + 16.0f;
    const bool inLeft = juce::Rectangle<float> (l.meter.getX() - 1.0f, tabTop, tab, tabHeight).contains (p);
    const bool inRight = juce::Rectangle<float> (l.meter.getRight() - tab + 1.0f, tabTop, tab, tabHeight).contains (p);
    if (inLeft && ! inRight)
        return 1;
    if (inRight && ! inLeft)
        return 2;
    // Away from the edges the nearer handle wins: at rows 100 and 106, a mouse at 102 is 2 and 4
    // pixels away and takes the tail.
    if (std::abs (dTail - dTransient) > 0.5f)
        return dTail < dTransient ? 1 : 2;
    // On a narrow meter the two edge strips overlap; at equal distance the tail is taken.
    if (inLeft && inRight)
        return 1;
    return p.x < l.inner.getCentreX() ? 1 : 2;
}

void GuardMeter::updateHover (juce::Point<float> p)
{
    // A drag keeps its handle highlighted even when the mouse has left its reach.
    hoveredHandle = dragging ? dragHandle : std::isfinite (p.x) && std::isfinite (p.y) ? hitTestHandle (p) : 0;
    setMouseCursor (hoveredHandle != 0 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    if (! showMessage)
        return;
    if (hoveredHandle == 0)
        return showMessage ({}, {}, {});
    const juce::String text = juce::String (hoveredHandle == 1 ? "tail threshold: " : "transient threshold: ")
                              + juce::String (getHandleValue (hoveredHandle), 2) + "%";
    // The position is moved into the parent's coordinates, to match the bounds passed with it.
    showMessage (text, p + getPosition().toFloat(), getBoundsInParent().toFloat());
}

// Also runs after a press that hit no handle, so it must work without a drag under way.
void GuardMeter::endDrag()
{
    dragging = false;
    dragHandle = 0;
    dragStart = {};
    dragStartValue = 0.0f;
    gesture.end();
}

void GuardMeter::mouseMove (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    updateHover (mousePosition);
}

void GuardMeter::mouseExit (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    // The mouse may leave the meter during a drag without ending it.
    if (dragging)
        return;
    // Infinity marks the mouse as outside, which update and resized test before they look for a
    // handle.
    mousePosition = { farAway, farAway };
    updateHover (mousePosition);
}

int GuardMeter::handleUnder (const juce::MouseEvent& e) const
{
    return e.mods.isLeftButtonDown() ? hitTestHandle (e.position) : 0;
}

void GuardMeter::mouseDown (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    const int handle = handleUnder (e);
    if (handle == 0)
        return;
    dragging = true;
    dragHandle = handle;
    dragStart = e.position;
    // Dragging is relative to this value, so grabbing a handle a few pixels off its row does not
    // make it jump.
    dragStartValue = getHandleValue (handle);
    // The gesture opens before the first write that mouseDrag makes.
    gesture.begin (getProcessor(), { parameterOf (handle) });
    updateHover (mousePosition);
}

// Works from the start of the drag, not from the last event, so rounding does not add up. With an
// inner height of 187, moving up 18.7 pixels adds 10 points. The result is not limited here and
// may pass 0 or 100.
void GuardMeter::mouseDrag (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    // A resize during the drag can take away the inner area, whose height is the divisor below.
    if (! dragging || ! layout.hasInner())
        return;
    // The whole inner height is 100 percentage points.
    setHandleValue (dragHandle, (dragStart.y - e.position.y) * (100.0f / (float) layout.innerInt.getHeight()) + dragStartValue);
    updateHover (mousePosition);
}

void GuardMeter::mouseUp (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    // Ends the drag first, so that the hover below is tested at the mouse position again.
    endDrag();
    updateHover (mousePosition);
}

void GuardMeter::mouseDoubleClick (const juce::MouseEvent& e)
{
    mousePosition = e.position;
    const int handle = handleUnder (e);
    if (handle == 0)
        return;
    // The presses of the double click may have started a drag; its gesture must close before the
    // reset opens its own.
    endDrag();
    if (auto* engine = getEngine(); engine != nullptr && LoudnessParameterDrag::hasHostParameter (getProcessor(), parameterOf (handle)))
    {
        LoudnessParameterDrag reset;
        reset.begin (getProcessor(), { parameterOf (handle) });
        setHandleValue (handle, LoudnessParameterDrag::defaultValue (*engine, getProcessor(), parameterOf (handle)));
    }
    updateHover (mousePosition);
}

void GuardMeter::resized()
{
    layout = GuardMeterLayout::compute ((float) getWidth(), (float) getHeight());
    // The ribbon has one entry per column row, so a new height makes the old one unusable. Ribbons
    // of different length never compare equal.
    auto rebuilt = buildGuardRibbon (current.record, current.guardEnabled, layout.rows);
    if (! ribbonEquals (rebuilt, ribbon))
    {
        ribbon = std::move (rebuilt);
        repaint();
    }
    if (dragging)
        hoveredHandle = dragHandle;
    else if (! std::isfinite (mousePosition.x))
    {
        hoveredHandle = 0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    else
        updateHover (mousePosition);
}

// Paints from back to front: panel and border, then zones, ribbon and bead clipped to the inner
// area, then the handles on top.
void GuardMeter::paint (juce::Graphics& g)
{
    const auto& l = layout;
    if (getWidth() <= 2 || getHeight() <= 2 || ! l.hasInner())
        return;
    auto* manager = getLookAndFeelManager();
    if (manager == nullptr)
    {
        // The component is declared opaque, so even without colours it has to cover its whole
        // area.
        g.fillAll (juce::Colours::black);
        return;
    }
    const auto source = manager->getEffectiveColour (0), normal = manager->getEffectiveColour (1),
               target = manager->getEffectiveColour (2), output = manager->getEffectiveColour (3);
    const auto zone = target.interpolatedWith (output, 0.22f).withAlpha (245.0f / 255.0f);
    const auto panel = normal.interpolatedWith (output, 0.08f).withAlpha (247.0f / 255.0f);
    const auto border = output.interpolatedWith (normal, 0.62f);
    const auto pulseBorder = zone.interpolatedWith (output, 0.3f);
    const auto grid = normal.contrasting (0.38f).withAlpha (61.0f / 255.0f);
    const auto bead = source.interpolatedWith (output, 0.45f).withAlpha (245.0f / 255.0f);
    const auto ribbonColour = output.interpolatedWith (source, 0.35f).withAlpha (189.0f / 255.0f);

    g.fillAll (normal);
    const auto& latest = current.latest();
    const bool tailHot = current.tailEnabled && latest.tailGuardActive;
    const bool transientHot = current.transientEnabled && latest.transientGuardActive;
    // A set guard flag is not enough to pulse; the change of gain must also have reached the limit
    // in chooseGuardRecord.
    const bool pulsing = (tailHot || transientHot) && current.acting;
    // The square root lifts small changes: 0.75 gives sqrt(0.25) = 0.5, and from 3 upwards the
    // pulse is full.
    const float pulse = std::sqrt (juce::jlimit (0.0f, 1.0f, std::abs (latest.guardedGain - latest.baseGain) / 3.0f));

    g.setColour (panel);
    g.fillRoundedRectangle (l.meter, l.meterCorner);
    g.setColour (pulsing ? pulseBorder.withAlpha (pulse * 0.14f + 0.82f) : border.withAlpha (148.0f / 255.0f));
    g.drawRoundedRectangle ({ l.meter.getX() + 0.5f, l.meter.getY() + 0.5f, std::max (l.meter.getWidth() - 1.0f, 0.0f),
                              std::max (l.meter.getHeight() - 1.0f, 0.0f) },
                            std::max (l.meterCorner - 0.5f, 2.0f), pulsing ? 1.5f : 1.0f);
    const int activeHandle = dragging ? dragHandle : hoveredHandle;
    {
        // Restores the clip region at the end of the block, since the handles start outside the
        // inner area.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (l.inner, std::max (l.meterCorner - 1.5f, 2.0f));
        g.reduceClipRegion (clip);
        g.setColour (output.interpolatedWith (normal, 0.82f).withAlpha (51.0f / 255.0f));
        g.fillRoundedRectangle (l.track, std::min (l.track.getWidth() * 0.48f, 8.0f));
        const auto& inner = l.inner;
        if (current.tailEnabled)
        {
            // The zones use the snapshot's ordered thresholds. The tail's zone reaches from its
            // row down to the bottom.
            const int row = l.percentileToRow (current.tailPercentile);
            g.setColour (scaled (zone, 25.0f / 28.0f).withAlpha (tailHot ? pulse * 0.18f + 0.16f : 0.07f));
            g.fillRect (juce::Rectangle<float> (inner.getX(), (float) row, inner.getWidth(), inner.getBottom() - (float) row));
            if (tailHot)
            {
                g.setColour (zone.withAlpha (pulse * 0.3f + 0.4f));
                g.fillRect (juce::Rectangle<float> (inner.getX(), (float) row, l.accentWidth, inner.getBottom() - (float) row));
            }
        }
        if (current.transientEnabled)
        {
            const int row = l.percentileToRow (current.transientPercentile);
            // From the top through the threshold's row; the added 1 includes that row.
            const juce::Rectangle<float> band (inner.getX(), inner.getY(), inner.getWidth(), (float) (row - l.topRow + 1));
            g.setColour (lightened (zone, 20.0f / 21.0f).withAlpha (transientHot ? pulse * 0.18f + 0.16f : 0.07f));
            g.fillRect (band);
            if (transientHot)
            {
                g.setColour (zone.withAlpha (pulse * 0.3f + 0.4f));
                // Keeps the band's right edge, so this accent lies on the transient handle's side,
                // opposite the tail's.
                g.fillRect (band.withLeft (inner.getRight() - l.accentWidth));
            }
        }
        g.setColour (grid);
        const float middle = (float) l.percentileToRow (50.0f);
        g.drawHorizontalLine ((int) middle, inner.getX() + l.handleWidth * 0.35f, inner.getRight() - l.handleWidth * 0.35f);
        if (! l.columnInt.isEmpty())
        {
            const float w = l.column.getWidth();
            for (size_t i = 0; i < ribbon.size(); ++i)
            {
                const auto& entry = ribbon[i];
                if (! entry.used || entry.intensity <= 0.0f)
                    continue;
                // Between 35 and 100 percent of the column: an intensity of 0.5 gives 0.675 of the
                // width. The cubed alpha fades much faster, to 0.125, so early samples almost
                // vanish.
                const float width = entry.intensity * 0.65f * w + 0.35f * w;
                g.setColour (ribbonColour.withMultipliedAlpha (entry.intensity * entry.intensity * entry.intensity));
                // Entry 0 is the lowest row, hence the count upwards from the column's bottom.
                g.fillRect (juce::Rectangle<float> (l.column.getCentreX() - width / 2.0f, (float) (l.columnInt.getBottom() - 1 - (int) i), width, 1.0f));
            }
        }
        if (activeHandle != 0)
        {
            g.setColour (zone.withAlpha (dragging ? 0.28f : 0.16f));
            g.drawHorizontalLine (getHandleRow (activeHandle), inner.getX() + 2.0f, inner.getRight() - 2.0f);
        }
        if (latest.percentileValid)
        {
            const float y = (float) l.percentileToRow (latest.percentile), cx = l.column.getCentreX(), r = l.beadRadius;
            g.setColour (bead.withAlpha (133.0f / 255.0f));
            g.drawLine (l.column.getX() + l.beadInset, y, l.column.getRight() - l.beadInset, y, 1.0f);
            // Halo, body and outline must follow in this order, as each covers part of the one
            // before.
            g.setColour (bead.withAlpha (56.0f / 255.0f));
            g.fillEllipse (cx - r - 1.0f, y - r - 1.0f, 2.0f * (r + 1.0f), 2.0f * (r + 1.0f));
            g.setColour (bead);
            g.fillEllipse (cx - r, y - r, 2.0f * r, 2.0f * r);
            g.setColour (normal.withAlpha (230.0f / 255.0f));
            g.drawEllipse (cx - r, y - r, 2.0f * r, 2.0f * r, 1.0f);
        }
    }
    // Handles sit where they are grabbed: at the parameters' own values.
    for (int handle : { 1, 2 })
    {
        // The snapshot decides whether a handle is drawn, the engine's parameter where.
        if (! (handle == 1 ? current.tailEnabled : current.transientEnabled))
            continue;
        const float y = (float) getHandleRow (handle);
        const bool hot = handle == 1 ? tailHot : transientHot, active = handle == activeHandle;
        const float thickness = active ? 3.0f : 2.0f;
        // The two handles mirror each other: the tail's bar starts at the left edge of the meter,
        // the transient's ends at the right.
        const float x0 = handle == 1 ? l.meter.getX() + 1.25f : l.meter.getRight() - 1.25f - l.handleLength;
        const float x1 = handle == 1 ? l.inner.getX() + l.handleLength : l.meter.getRight() - 1.25f;
        const juce::Rectangle<float> bar (x0, y - thickness / 2.0f, x1 - x0, thickness);
        // An acting guard outranks the hovered or dragged look, which outranks the resting one.
        const float glowAlpha = hot ? pulse * 0.22f + 0.28f : active ? 0.16f : 0.08f, barAlpha = hot ? 0.92f : active ? 0.76f : 0.46f;
        g.setColour (zone.withAlpha (glowAlpha));
        g.fillRoundedRectangle (bar.expanded (0.5f, 1.0f), 1.2f);
        g.setColour (zone.withAlpha (barAlpha));
        g.fillRoundedRectangle (bar, 1.0f);
        // The triangle points outwards, with its base at the bar's inner end.
        const float tip = handle == 1 ? l.inner.getX() + 1.25f : l.inner.getRight() - 1.25f;
        const float base = handle == 1 ? x1 : x0;
        juce::Path triangle;
        triangle.addTriangle (tip, y, base, y - l.handleHalfHeight, base, y + l.handleHalfHeight);
        g.fillPath (triangle);
    }
}

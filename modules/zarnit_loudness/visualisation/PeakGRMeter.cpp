/*
 * Carries five engine readings to the screen in steps: readEngine gathers them, writeMailbox
 * stores them under a mutex, takeMailbox moves them into displayed and requests a repaint, and
 * paint draws from displayed. The mutex covers just the mailbox and its flag, so takeMailbox and
 * paint must run on the same thread. A click goes straight to the engine's history, under the
 * engine's own lock.
 */
#include "zarnit_loudness/visualisation/PeakGRMeter.h"

#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_loudness/engine/Loudness.h"

#include <cmath>

namespace
{
    // The hue, saturation and alpha of a named colour with another colour's brightness.
    juce::Colour withBrightnessOf (juce::Colour hue, juce::Colour brightness)
    {
        return juce::Colour::fromHSV (hue.getHue(), hue.getSaturation(), brightness.getBrightness(), hue.getFloatAlpha());
    }

    bool unchanged (float a, float b)
    {
        if (std::isnan (a) || std::isnan (b))
            return false;
        // The equality test is needed for equal infinities: their difference is NaN, which would
        // fail the tolerance test and repaint on every update.
        return a == b || std::abs (a - b) < 0.01f;
    }
}

PeakGRMeter::PeakGRMeter (LoudnessInterfaceManager& h) : LoudnessInterfaceObserver ("PeakGRMeter"), hub (h)
{
    hub.attachObserver (*this);
    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setTooltip (juce::StringArray { "Peak / gain reduction meter", "Main LEDs: output peak", "Red hold: peak hold (click to reset)",
                                    "Yellow strip: non-limiter gain delta", "Orange segment: gain reduction caused by the built-in limiter",
                                    "Bright output line when shown: limiter ceiling" }
                    .joinIntoString ("\n"));
}

PeakGRMeter::~PeakGRMeter() { hub.detachObserver (*this); }

PeakGRMeter::Values PeakGRMeter::readEngine (const Loudness& e)
{
    // The order is fixed: takeMailbox and paint pick these values by index.
    return { e.getOutputPeakDb(), e.getOutputPeakHoldDb(), e.getDisplayedLimiterCeiling(), e.getGainChangeDb(),
             e.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION) };
}

void PeakGRMeter::writeMailbox (const Values& values)
{
    const std::scoped_lock lock (mailboxMutex);
    mailbox = values;
    newValues = true;
}

bool PeakGRMeter::takeMailbox()
{
    Values values;
    {
        const std::scoped_lock lock (mailboxMutex);
        if (! newValues)
            return false;
        values = mailbox;
        newValues = false;
    }
    // Only a hold above 0 is shown.
    if (! (values[1] > 0.0f))
        values[1] = -infinity;
    bool same = true;
    for (size_t i = 0; i < values.size(); ++i)
        same = same && unchanged (values[i], displayed[i]);
    if (same)
        return false;
    // Updated only on a repaint, so slow drift adds up against the last drawn value: three steps
    // of 0.004 dB make 0.012 and trigger one.
    displayed = values;
    repaint();
    return true;
}

void PeakGRMeter::paint (juce::Graphics& g)
{
    auto* manager = getLookAndFeelManager();
    // Until an interface set with a manager arrives there are no theme colours to draw with.
    if (manager == nullptr)
    {
        g.fillAll (juce::Colours::black);
        return;
    }
    const auto c0 = manager->getEffectiveColour (0), c1 = manager->getEffectiveColour (1), c3 = manager->getEffectiveColour (3);
    const auto dim = c1.interpolatedWith (c3, 0.5f);
    const auto orange = withBrightnessOf (juce::Colour (255, 165, 0), c0);
    const auto red = withBrightnessOf (juce::Colour (255, 0, 0), c0);
    const auto yellow = withBrightnessOf (juce::Colour (255, 255, 0), c0);
    const auto reductionOrange = orange;

    const int W = getWidth(), H = getHeight();
    // The top 12 pixels are kept for the hold bar, and each LED takes 4 pixels of the rest. A
    // height of 172 gives A = 160 and n = 40.
    const int A = H - 12;
    const int n = A / 4;

    g.fillAll (c1);
    g.setColour (c3.interpolatedWith (c1, 0.9f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 2.0f);

    const float peak = displayed[0], hold = displayed[1], ceiling = displayed[2], change = displayed[3], reduction = displayed[4];
    if (! std::isinf (hold))
    {
        g.setColour (red);
        g.fillRect (4, 2, W - 8, 6);
    }
    // Under 16 pixels there is no room for a single LED, and no scale for the ceiling or strip.
    if (n <= 0)
        return;
    // Decibels per LED, 1 dB when n is 40. A taller meter gets finer steps over the same 40 dB.
    const float s = 40.0f / (float) n;
    for (int i = 0; i < n; ++i)
    {
        const float level = -(float) i * s;
        // LED 0 stands for 0 dB. With 1 dB steps a peak of -6 lights LEDs 6 and below, and LED 6
        // is still orange. A NaN peak lights none.
        const bool lit = peak >= level;
        g.setColour (lit ? (level >= -6.0f ? orange : c0) : dim);
        g.fillRect (4, 12 + 4 * i, W - 8, 2);
    }

    if (! std::isinf (ceiling) && ceiling > -40.0f)
    {
        // Converts decibels to pixels on the LED scale: at 1 dB per LED, a ceiling of -1 lands at
        // y = 16.
        const float y = 12.0f + 4.0f * -ceiling / s;
        // Shades the range above the ceiling; at 0 dB or higher there is nothing to shade.
        if (y > 12.0f)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
            g.fillRect (4.0f, 12.0f, (float) (W - 8), y - 12.0f);
        }
        // Moves a channel one sixth of the way to white, so 0 becomes 42.
        const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) * 0.8333333); };
        g.setColour (juce::Colour (lighten (c3.getRed()), lighten (c3.getGreen()), lighten (c3.getBlue()), c3.getAlpha()));
        g.drawLine (4.0f, y, (float) (W - 4), y, 2.0f);
    }

    const float u = juce::jlimit (0.0f, 40.0f, std::isfinite (reduction) ? reduction : 0.0f);
    // Adding the limiter's reduction back leaves the gain change from everything else: a total of
    // -5 with 3 of reduction gives -2.
    const float gain = juce::jlimit (-40.0f, 40.0f, u + (std::isfinite (change) ? change : 0.0f));
    const int D = (int) (u / 40.0f * (float) A);
    if (gain > 0.0f)
    {
        const int F = (int) (std::min (40.0f, gain) / 40.0f * (float) A);
        g.setColour (yellow);
        // Positive gain grows upwards from 4 pixels above the bottom edge.
        g.fillRect (W - 2, H - F - 4, 2, F);
    }
    if (D > 0)
    {
        g.setColour (reductionOrange);
        g.fillRect (W - 2, 2, 2, D);
    }
    if (gain < 0.0f)
    {
        g.setColour (yellow);
        // Negative gain continues below the orange segment: with A = 160, a reduction of 3 and a
        // gain of -2 give 8 yellow pixels under 12 orange ones. The A - D limit keeps both
        // together within the scale.
        g.fillRect (W - 2, D + 2, 2, std::min (A - D, (int) (std::min (40.0f, -gain) / 40.0f * (float) A)));
    }
}

void PeakGRMeter::mouseDown (const juce::MouseEvent&)
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;
    // The peak hold is part of the engine's history, so the reset happens under the history lock.
    const std::lock_guard<PluginPriorityMutex> lock (engine->historyLock);
    engine->history.getPeakHold().reset();
    repaint();
}

/*
 * Turns a list of named, expiring areas into one smoothly moving rectangle. Each update ages the
 * list, asks getTargetArea for a goal, widens that to the aspect and moves four independent
 * springs, for x, y, width and height. The focus and the velocities carry over between calls, so
 * update has to run once per frame with the time since the last one.
 */
#include "zarnit_common/gui/PluginCaptureAreaRegistry.h"

void PluginCaptureAreaRegistry::setArea (const std::string& name, juce::Rectangle<float> area)
{
    if (! enabled || area.getX() < 0.0f || area.getY() < 0.0f || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;
    for (auto& existing : areas)
    {
        if (existing.name == name)
        {
            existing.bounds = area;
            existing.remaining = holdSeconds;
            return;
        }
    }
    areas.push_back ({ name, area, holdSeconds });
}

juce::Rectangle<float> PluginCaptureAreaRegistry::paddedFrame (juce::Rectangle<float> frame) const
{
    return { frame.getX() - framePadding, frame.getY() - framePadding,
             std::max (0.0f, frame.getWidth() + 2.0f * framePadding), std::max (0.0f, frame.getHeight() + 2.0f * framePadding) };
}

juce::Rectangle<float> PluginCaptureAreaRegistry::getTargetArea (juce::Rectangle<float> frame) const
{
    if (areas.empty())
        return paddedFrame (frame);

    juce::Rectangle<float> united;
    for (const auto& area : areas)
        if (area.bounds.getWidth() > 0.0f && area.bounds.getHeight() > 0.0f)
            united = united.isEmpty() ? area.bounds : united.getUnion (area.bounds);

    const float pw = std::max (0.0f, united.getWidth() + 2.0f * areaPadding);
    const float ph = std::max (0.0f, united.getHeight() + 2.0f * areaPadding);
    const float zoom = std::max (1.0f, maximumZoom);
    // A union 60 wide at x = 100 with 20 padding gives pw = 100. A frame of 400 at zoom 2 asks for
    // 200, so the minimum of 256 wins, and x becomes 80 + 50 - 128 = 2, still centred on 130.
    const float width = std::max ({ frame.getWidth() / zoom, minimumWidth, pw });
    const float height = std::max ({ frame.getHeight() / zoom, 1.0f, ph });
    return { united.getX() - areaPadding + pw / 2.0f - width / 2.0f, united.getY() - areaPadding + ph / 2.0f - height / 2.0f,
             width, height };
}

juce::Rectangle<float> PluginCaptureAreaRegistry::update (double elapsedSeconds, juce::Rectangle<float> frame, float aspect)
{
    // The first call starts at the padded frame, so the view does not grow out of an empty
    // rectangle.
    if (focus.getWidth() <= 0.0f || focus.getHeight() <= 0.0f)
        focus = paddedFrame (frame);

    for (auto& area : areas)
        area.remaining -= elapsedSeconds;
    areas.erase (std::remove_if (areas.begin(), areas.end(), [] (const Area& area) { return area.remaining <= 0.0; }),
                 areas.end());

    auto target = getTargetArea (frame);
    if (target.getWidth() > 0.0f && target.getHeight() > 0.0f && aspect > 0.0f)
    {
        const auto centre = target.getCentre();
        // Only the side that is too short grows, so no part of the target is lost: 200 by 50 at
        // aspect 1 becomes 200 by 200.
        if (target.getWidth() / target.getHeight() > aspect)
            target = target.withSizeKeepingCentre (target.getWidth(), target.getWidth() / aspect);
        else
            target = target.withSizeKeepingCentre (aspect * target.getHeight(), target.getHeight());
        target.setCentre (centre);
    }

    const float omega = juce::MathConstants<float>::twoPi * frequency;
    const auto dt = (float) elapsedSeconds;
    const std::array<float, 4> current { focus.getX(), focus.getY(), focus.getWidth(), focus.getHeight() };
    const std::array<float, 4> wanted { target.getX(), target.getY(), target.getWidth(), target.getHeight() };
    std::array<float, 4> next {};
    for (size_t i = 0; i < 4; ++i)
    {
        const float acceleration = (current[i] - wanted[i]) * -(omega * omega) - 2.0f * damping * omega * velocity[i];
        // The velocity is updated before the position uses it, which keeps the spring steadier at
        // long steps than the reverse order.
        velocity[i] += acceleration * dt;
        next[i] = current[i] + velocity[i] * dt;
    }

    if (! std::all_of (next.begin(), next.end(), [] (float value) { return std::isfinite (value); }))
        return focus;
    for (size_t i = 2; i < 4; ++i)
    {
        if (next[i] < 1.0f)
        {
            // Stopping the velocity as well keeps the spring from pushing further below the limit.
            next[i] = 1.0f;
            velocity[i] = 0.0f;
        }
    }
    focus = { next[0], next[1], next[2], next[3] };
    return focus;
}

/*
 * Mixes a monitor signal over the levelled output with two separate ramps, one for entering and
 * leaving monitoring and one for crossfading between modes. For each monitored block,
 * renderMonitor first lets setMonitorMode start the ramps, then fills them, blends the samples and
 * calls finishBlock. The mode fields change fully only when a ramp has ended, so the old signal
 * stays available while it fades.
 */
#include "zarnit_loudness/engine/leveler/LoudnessMonitorStage.h"

int LoudnessMonitorStage::getRampLength (double sampleRate)
{
    // At 48000 Hz this gives 240 samples. The lower bound of 16 also keeps the divisions by
    // rampLength away from zero.
    return std::clamp (static_cast<int> (sampleRate * 5.0 / 1000.0), 16, 2048);
}

void LoudnessMonitorStage::prepare (double sampleRate, int maxFrames)
{
    rampLength = getRampLength (sampleRate);
    ensureFrames (std::max (maxFrames, 1));
}

void LoudnessMonitorStage::ensureFrames (int frames)
{
    const size_t n = static_cast<size_t> (frames);
    // The three buffers are resized together, so the size of one stands for all; they only grow.
    if (mixRamp.size() < n)
    {
        mixRamp.resize (n);
        crossfadeRamp.resize (n);
        work.resize (n);
    }
}

void LoudnessMonitorStage::setMonitorMixTarget (float target)
{
    mixTarget = std::clamp (target, 0.0f, 1.0f);
    mixSteps = rampLength;
    // Starts from the present level, so a fade reversed halfway continues without a jump. It still
    // takes the whole ramp: 0.5 to 1 in 240 samples.
    mixStep = (mixTarget - mixLevel) / static_cast<float> (rampLength);
}

void LoudnessMonitorStage::setMonitorMode (int mode)
{
    // Reached in steady monitoring, and also when the same mode returns during a fade-out, where
    // the target is 0 and must go back to 1.
    if (mode == currentMode && ! crossfading && mode != 0)
    {
        if (mixTarget < 1.0f)
            setMonitorMixTarget (1.0f);
        return;
    }

    const auto settle = [this]
    {
        crossfading = false;
        nextMode = currentMode;
        crossfadePosition = 1.0f;
        crossfadeSteps = 0;
    };

    if (currentMode != 0)
    {
        if (mode == 0)
        {
            // currentMode stays set so that the fade-out still has a signal to render; finishBlock
            // clears it.
            settle();
            // Started once: restarting the fade every block would never let it reach silence.
            if (mixTarget > 0.0f)
                setMonitorMixTarget (0.0f);
        }
        else if (crossfading && mode == nextMode)
        {
            // The running crossfade already goes there.
        }
        else if (mode != currentMode)
        {
            previousMode = crossfading ? nextMode : currentMode;
            nextMode = mode;
            crossfading = true;
            crossfadePosition = 0.0f;
            crossfadeSteps = rampLength;
            crossfadeStep = 1.0f / static_cast<float> (rampLength);
        }
        else
            settle();
        return;
    }

    if (mode != 0)
    {
        currentMode = nextMode = previousMode = mode;
        // Must follow the assignment above, because settle copies currentMode into nextMode.
        settle();
        setMonitorMixTarget (1.0f);
        return;
    }
    settle();
}

void LoudnessMonitorStage::fillMixRamp (int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        if (mixSteps > 0)
        {
            mixLevel += mixStep;
            // Landing exactly on the target removes rounding error, which finishBlock's test for a
            // level of 0 relies on.
            if (--mixSteps == 0)
                mixLevel = mixTarget;
        }
        mixRamp[static_cast<size_t> (i)] = std::clamp (mixLevel, 0.0f, 1.0f);
    }
}

void LoudnessMonitorStage::fillCrossfadeRamp (int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        if (crossfadeSteps > 0)
        {
            crossfadePosition += crossfadeStep;
            if (--crossfadeSteps == 0)
                crossfadePosition = 1.0f;
        }
        crossfadeRamp[static_cast<size_t> (i)] = crossfadePosition;
    }
}

void LoudnessMonitorStage::finishBlock (int requestedMode)
{
    if (crossfading && crossfadeSteps == 0 && crossfadePosition >= 1.0f)
    {
        currentMode = previousMode = nextMode;
        crossfading = false;
    }
    if (requestedMode == 0 && mixLevel <= 0.0f && mixSteps == 0)
    {
        currentMode = nextMode = previousMode = 0;
        crossfading = false;
        crossfadePosition = 1.0f;
    }
}

float LoudnessMonitorStage::monitorSample (int mode, float pre, float post, float mix)
{
    switch (mode)
    {
        case 2: return pre;
        case 3: return post;
        case 4: return post - pre;
        default:
            if (mix <= 0.0f)
                return pre;
            if (mix >= 1.0f)
                return post;
            return (1.0f - mix) * pre + mix * post;
    }
}

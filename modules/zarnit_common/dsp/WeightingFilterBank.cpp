/*
 * Filters interleaved audio through one selectable weighting curve and lets a caller save, compare
 * and restore the filter memory. The variant `form` decides what each call does: empty means
 * released, otherwise the K filter or the biquad cascade does the work. prepare stores the channel
 * count and rate that setWeighting needs for a design, so it has to succeed first. The state
 * methods share one walker, which keeps their order of values identical.
 */
#include "zarnit_common/dsp/WeightingFilterBank.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

bool weightingFilterBank::prepare (int newChannelCount, double newSampleRate, int type)
{
    release();

    // The negated comparison also turns away a NaN rate, which `newSampleRate <= 0.0` would let
    // through.
    if (newChannelCount < 1 || ! (newSampleRate > 0.0))
        return false;

    channelCount = newChannelCount;
    sampleRate = newSampleRate;
    normaliseAt1kHz = false;

    if (! setWeighting (type))
    {
        // The count and rate are already stored by now, so they have to be dropped again to leave
        // the bank released.
        release();
        return false;
    }

    return true;
}

bool weightingFilterBank::setWeighting (int type)
{
    // The range test relies on the enum running without gaps from K to C.
    if (type < WEIGHTING_K || type > WEIGHTING_C || channelCount < 1 || ! (sampleRate > 0.0))
        return false;

    if (type == WEIGHTING_K)
    {
        // emplace destroys the previous filter, so its memory is gone even when the same type is
        // chosen again.
        auto& filter = form.emplace<KWeightingFilter>();
        filter.designKWeighting (channelCount, sampleRate, normaliseAt1kHz);
    }
    else
    {
        auto& cascade = form.emplace<BiquadCascade>();

        switch (type)
        {
            case WEIGHTING_ECMA_418:  cascade.designEcma418 (channelCount, sampleRate); break;
            case WEIGHTING_ITU_R_468: cascade.designItu468 (channelCount, sampleRate); break;
            case WEIGHTING_A:         cascade.designAWeighting (channelCount, sampleRate); break;
            // Only C can arrive here, since the range test and the K branch took the other values.
            default:                  cascade.designCWeighting (channelCount, sampleRate); break;
        }
    }

    weightingType = type;
    return true;
}

void weightingFilterBank::release()
{
    form.emplace<std::monostate>();
    // A released bank reports K as well; isPrepared tells the two apart.
    weightingType = WEIGHTING_K;
    channelCount = 0;
    sampleRate = 0.0;
}

void weightingFilterBank::reset()
{
    if (auto* filter = std::get_if<KWeightingFilter> (&form))
        filter->resetKWeighting();
    else if (auto* cascade = std::get_if<BiquadCascade> (&form))
        cascade->reset();
}

void weightingFilterBank::process (const float* in, double* out, int frameCount, double scale)
{
    if (auto* filter = std::get_if<KWeightingFilter> (&form))
        filter->processFloat (in, out, frameCount, scale);
    else if (auto* cascade = std::get_if<BiquadCascade> (&form))
        cascade->processFloat (in, out, frameCount, scale);
}

namespace
{
/** Calls fn (value) with a reference to every double of the bank's filter memory, in one fixed
    order: channel by channel, the K form's five values or each section's pair. */
template <typename Bank, typename Fn>
void forEachStateValue (Bank& bank, Fn&& fn)
{
    if (auto* filter = std::get_if<KWeightingFilter> (&bank))
    {
        for (auto& channel : filter->state)
            for (auto& value : channel)
                fn (value);
    }
    else if (auto* cascade = std::get_if<BiquadCascade> (&bank))
    {
        for (auto& channel : cascade->states)
            for (auto& section : channel)
                for (auto& value : section)
                    fn (value);
    }
}
} // namespace

size_t weightingFilterBank::stateSize() const noexcept
{
    size_t size = 0;
    forEachStateValue (form, [&size] (const double&) { ++size; });
    return size;
}

void weightingFilterBank::saveState (double* row) const noexcept
{
    forEachStateValue (form, [&row] (const double& value) { *row++ = value; });
}

bool weightingFilterBank::stateEquals (const double* row) const noexcept
{
    bool equal = true;
    forEachStateValue (form, [&row, &equal] (const double& value) {
        // Bits are compared, not values: 0.0 and -0.0 differ, while two NaNs with the same bits
        // match.
        equal = equal && std::memcmp (&value, row, sizeof (double)) == 0;
        ++row;
    });
    return equal;
}

void weightingFilterBank::restoreState (const double* row) noexcept
{
    // The row carries no layout of its own, so it has to come from a bank with the same form,
    // channel count and sections.
    forEachStateValue (form, [&row] (double& value) { value = *row++; });
}

double weightingFilterBank::getMagnitude (double frequency) const
{
    if (const auto* filter = std::get_if<KWeightingFilter> (&form))
        return filter->getMagnitude (frequency);

    if (const auto* cascade = std::get_if<BiquadCascade> (&form))
        return cascade->getMagnitude (frequency);

    return 1.0;
}

double getSplCalibration (const juce::var& entry)
{
    constexpr double defaultSpl = 83.0;

    const auto* object = entry.getDynamicObject();
    if (object == nullptr || ! object->hasProperty ("spl"))
        return defaultSpl;

    // A text property goes through var's own conversion, so "79" gives 79.
    const double spl = object->getProperty ("spl");
    return std::isfinite (spl) ? spl : defaultSpl;
}

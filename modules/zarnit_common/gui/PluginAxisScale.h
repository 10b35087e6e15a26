#pragma once

// Maps values onto positions 0..1 of an axis and back, in single precision.
enum AxisScaleType : int
{
    AXIS_SCALE_LINEAR = 0,
    AXIS_SCALE_LOG10 = 1,
    AXIS_SCALE_LOG2 = 2,
    AXIS_SCALE_MEL = 3   // any other value counts as linear
};

struct AxisRange
{
    float minimum, maximum;
};

float axisScaleForward (float value, int scaleType);
float axisScaleInverse (float scaled, int scaleType);
// 0 for a range whose scaled span is empty or not finite; clamped to 0..1.
float axisValueToPosition (float value, AxisRange range, int scaleType);
// The minimum for a range whose scaled span is empty or not finite; clamped to the range.
float axisPositionToValue (float position, AxisRange range, int scaleType);

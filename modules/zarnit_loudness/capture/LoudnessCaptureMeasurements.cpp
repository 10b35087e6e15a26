/*
 * Writes loudness readings in dB as comma-separated lines of linear factors. While no optimisation
 * is finished, writeMeasurementRow appends one line per call from the meters and rolling
 * histories; afterwards writeTimelineMeasurements empties the file and refills it from the time
 * line. Both open the file on demand through prepare and print through printMeasurementLine. The
 * stdio handle and the output object have separate lives: closing the handle keeps the temporary
 * file, close() commits it, and discard() or the destructor drops it.
 */
#include "zarnit_loudness/capture/LoudnessCaptureMeasurements.h"

#include "zarnit_loudness/engine/Loudness.h"

#include <cmath>
#include <limits>

namespace
{
    // Stands for "no reading" as well as silence: both print as a factor of zero.
    constexpr float none = -std::numeric_limits<float>::infinity();

    // The meter's current reading of the type: channel 0, or all channels for a linked type.
    // (Its stored block reading exists only with adaptive edges and would leave the column empty.)
    float currentReading (const LoudnessMeter* meter, int loudnessType)
    {
        if (meter == nullptr || meter->getChannelCountForType (loudnessType) < 1)
            return none;
        return meter->getMeasurement (0, loudnessType, false);
    }
}

float readHistoryValue (const LoudnessRunningWindow* window, int64_t n)
{
    if (window == nullptr || n < 1 || window->pushes < n)
        return none;
    // With 10 pushes and 4 values held, entry 8 has age 2 and sits at index 4 - 1 - 2 = 1; entry 6
    // has age 4 and is no longer held.
    const int64_t age = window->pushes - n; // 0 for the newest value
    const int32_t size = window->values.count;
    if (age >= size)
        return none;
    return window->values.at ((int32_t) (size - 1 - age));
}

float measurementFactor (float db)
{
    // NaN needs this test, as it would pass through the power and be printed.
    if (std::isnan (db) || db == none)
        return 0.0f;
    // 0 dB gives 1, -20 dB gives 0.1.
    return std::pow (10.0f, 0.05f * db);
}

LoudnessCaptureMeasurements::LoudnessCaptureMeasurements (Loudness& engineToUse, std::string path)
    : engine (engineToUse), measurementsPath (std::move (path))
{
}

LoudnessCaptureMeasurements::~LoudnessCaptureMeasurements()
{
    discard();
}

bool LoudnessCaptureMeasurements::closeHandle()
{
    if (measurementsFile == nullptr)
        return true;
    // The error flag must be read before fclose, which ends the handle. fclose also flushes
    // buffered lines, so its own failure counts as a failed write.
    const bool clean = std::ferror (measurementsFile) == 0;
    const bool closed = std::fclose (measurementsFile) == 0;
    measurementsFile = nullptr;
    return clean && closed;
}

juce::Result LoudnessCaptureMeasurements::close()
{
    // The handle is closed before the commit, so that buffered lines are in the temporary file
    // when it replaces the target.
    const bool written = closeHandle();
    if (! output.isOpen())
        return juce::Result::ok();
    if (! written)
    {
        output.discard();
        return juce::Result::fail ("Failed to write the measurements file " + output.getTarget().getFullPathName());
    }
    return output.commit();
}

void LoudnessCaptureMeasurements::discard()
{
    closeHandle();
    output.discard();
}

juce::Result LoudnessCaptureMeasurements::prepare()
{
    if (measurementsPath.empty())
        return juce::Result::fail ("No measurements file given");
    // Rows come through here each time; an open file must not be truncated again.
    if (measurementsFile != nullptr)
        return juce::Result::ok();
    // The output stays open when only the handle was closed, so the time line reuses the same
    // temporary file.
    if (! output.isOpen())
    {
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (measurementsPath.c_str()));
        if (auto opened = output.open (target); opened.failed())
            return juce::Result::fail ("Cannot write the measurements file: " + opened.getErrorMessage());
    }
    measurementsFile = std::fopen (output.getTemporaryFile().getFullPathName().toRawUTF8(), "we");
    // The mode above emptied the file, so rows count from 0 again.
    measurementRow = 0;
    if (measurementsFile == nullptr)
        return juce::Result::fail ("Cannot write the measurements file " + output.getTarget().getFullPathName());
    return juce::Result::ok();
}

void LoudnessCaptureMeasurements::printMeasurementLine (int row, float normal, float target, float output, float meterA,
                                                        float meterB)
{
    if (measurementsFile == nullptr)
        return;
    std::fprintf (measurementsFile, "%d,%f,%f,%f,%f,%f\n", row, (double) measurementFactor (normal),
                  (double) measurementFactor (target), (double) measurementFactor (output),
                  (double) measurementFactor (meterA), (double) measurementFactor (meterB));
}

void LoudnessCaptureMeasurements::writeMeasurementRow()
{
    // The file is opened last: once the time line is written and the handle closed, opening it for
    // another row would empty it.
    if (measurementsPath.empty() || engine.getOptimizationState() >= LoudnessOptimizationState::OPTIMIZATION_OPTIMIZED
        || ! openMeasurementsFile())
        return;

    const int type = engine.getLoudnessType();
    // The engine takes its context lock before its history lock: the meters are read first.
    float meterA = none, meterB = none;
    {
        // The inner block releases the context before the history lock is taken, so the two are
        // not held together.
        auto access = engine.context.lock();
        meterA = currentReading (access->detectorMeter.get(), type);
        meterB = currentReading (access->outputMeter.get(), type);
    }

    const std::scoped_lock lock (engine.historyLock);
    engine.history.applyDueEntries();
    // Rows count from 0 and entries from 1: row 7 reads entry 8, even when the history is already
    // further on.
    const int64_t n = measurementRow + 1;
    const auto value = [&] (int measurementType)
    { return readHistoryValue (engine.history.getHistoryRecord (0, type, measurementType, false), n); };
    printMeasurementLine (measurementRow, value (MEASUREMENT_TYPE_NORMAL), value (MEASUREMENT_TYPE_TARGET),
                          value (MEASUREMENT_TYPE_OUTPUT), meterA, meterB);
    // Counts on even when the entry was not held; that row then has zeros in the history columns.
    ++measurementRow;
}

bool LoudnessCaptureMeasurements::writeTimelineMeasurements()
{
    if (measurementsPath.empty() || engine.getOptimizationState() <= LoudnessOptimizationState::OPTIMIZATION_OPTIMIZING)
        return false;
    // prepare leaves an open file alone, so the handle must be closed first for the per-block rows
    // to be dropped.
    closeHandle();
    if (! openMeasurementsFile())
        return false;
    {
        // Held over the whole loop, so that all rows come from one state of the time line.
        const std::scoped_lock lock (engine.timelineLock);
        const int type = engine.getLoudnessType();
        for (int block = 0; block < engine.timeline.getBlockCount(); ++block)
        {
            const auto& entry = engine.timeline.getEntry (block, type, 0);
            printMeasurementLine (block, entry[MEASUREMENT_TYPE_NORMAL], entry[MEASUREMENT_TYPE_TARGET],
                                  entry[MEASUREMENT_TYPE_OUTPUT], none, none);
        }
    }
    // The target is replaced when the run ends well (close), not before.
    return closeHandle();
}

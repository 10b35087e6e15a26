#pragma once

#include "zarnit_common/platform/PluginOutputFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

class Loudness;
struct LoudnessRunningWindow;

// The capture's measurements file: text lines "row,normal,target,output,detector,output meter"
// of linear factors (10^(dB / 20), six decimals; -inf and NaN print 0.000000), no header. One
// row per processed block while the engine has no finished optimisation; rewritten from the
// optimisation time line (columns 5 and 6 zero) once it has one. An empty path writes nothing.
// The lines go to a temporary file beside the target, which replaces the target only on close:
// a run that fails leaves an existing file as it was. Message thread (the capture run).
class LoudnessCaptureMeasurements
{
public:
    LoudnessCaptureMeasurements (Loudness& engine, std::string path);
    ~LoudnessCaptureMeasurements();

    LoudnessCaptureMeasurements (const LoudnessCaptureMeasurements&) = delete;
    LoudnessCaptureMeasurements& operator= (const LoudnessCaptureMeasurements&) = delete;

    // Opens (truncates) the file unless it is open: checks the target (a regular file or none, in
    // a folder that exists) and creates the temporary file. Fails without a path or when the
    // file cannot be written.
    juce::Result prepare();
    bool openMeasurementsFile() { return prepare().wasOk(); }
    // The row of the block just processed: the engine's rolling histories at entry row + 1 and
    // the current readings of its detector and output meters. A file that cannot be opened
    // is tried again with the next block.
    void writeMeasurementRow();
    // Replaces the file by one row per block of the optimisation time line and closes it; false
    // without a path, before an optimisation finished, or when the file cannot be opened.
    bool writeTimelineMeasurements();
    void printMeasurementLine (int row, float normal, float target, float output, float meterA, float meterB);
    // Finishes the file: what was written replaces the target (ok when nothing was opened).
    juce::Result close();
    // Drops what was written; the target stays as it was.
    void discard();

    bool isOpen() const noexcept { return measurementsFile != nullptr; }
    const std::string& getPath() const noexcept { return measurementsPath; }
    int getRowCount() const noexcept { return measurementRow; }

private:
    bool closeHandle();

    Loudness& engine;
    std::string measurementsPath;
    PluginOutputFile output;
    std::FILE* measurementsFile = nullptr;
    int measurementRow = 0;
};

// Entry n (from 1, counted since the window was last reset) of a rolling history, while it is
// still held; -inf otherwise.
float readHistoryValue (const LoudnessRunningWindow* window, int64_t n);
// A loudness in dB as the factor the measurements file prints (single precision; 0 for -inf/NaN).
float measurementFactor (float db);

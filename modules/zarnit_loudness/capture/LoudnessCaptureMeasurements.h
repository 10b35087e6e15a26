#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class Loudness;
struct LoudnessRunningWindow;

// The capture's measurements file: text lines "row,normal,target,output,detector,output meter"
// of linear factors (10^(dB / 20), six decimals; -inf and NaN print 0.000000), no header. One
// row per processed block while the engine has no finished optimisation; rewritten from the
// optimisation time line (columns 5 and 6 zero) once it has one. An empty path writes nothing.
// Message thread (the capture run).
class LoudnessCaptureMeasurements
{
public:
    LoudnessCaptureMeasurements (Loudness& engine, std::string path);
    ~LoudnessCaptureMeasurements();

    LoudnessCaptureMeasurements (const LoudnessCaptureMeasurements&) = delete;
    LoudnessCaptureMeasurements& operator= (const LoudnessCaptureMeasurements&) = delete;

    // Opens (truncates) the file unless it is open; false without a path or when it cannot.
    bool openMeasurementsFile();
    // The row of the block just processed: the engine's rolling histories at entry row + 1 and
    // the current readings of its detector and output meters. A file that cannot be opened
    // is tried again with the next block.
    void writeMeasurementRow();
    // Replaces the file by one row per block of the optimisation time line and closes it; false
    // without a path, before an optimisation finished, or when the file cannot be opened.
    bool writeTimelineMeasurements();
    void printMeasurementLine (int row, float normal, float target, float output, float meterA, float meterB);
    void close();

    bool isOpen() const noexcept { return measurementsFile != nullptr; }
    const std::string& getPath() const noexcept { return measurementsPath; }
    int getRowCount() const noexcept { return measurementRow; }

private:
    Loudness& engine;
    std::string measurementsPath;
    std::FILE* measurementsFile = nullptr;
    int measurementRow = 0;
};

// Entry n (from 1, counted since the window was last reset) of a rolling history, while it is
// still held; -inf otherwise.
float readHistoryValue (const LoudnessRunningWindow* window, int64_t n);
// A loudness in dB as the factor the measurements file prints (single precision; 0 for -inf/NaN).
float measurementFactor (float db);

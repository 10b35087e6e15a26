#include "support/VideoProbe.h"

#include "zarnit_common/platform/PluginChildProcess.h"

juce::String probeVideo (const juce::File& video)
{
    // Counting frames decodes the whole stream, which takes a while on a busy machine.
    constexpr int timeoutMs = 120000;
    juce::TemporaryFile report;
    PluginChildProcess::Options options;
    options.output = PluginChildProcess::Output::toFile;
    options.outputFile = report.getFile();
    PluginChildProcess probe;
    const juce::StringArray arguments { "ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=codec_name,r_frame_rate,nb_read_frames",
                                        "-of", "csv=p=0", video.getFullPathName() };
    if (probe.start (arguments, options).failed() || probe.waitForExit (timeoutMs) != 0)
        return "ffprobe failed: " + report.getFile().loadFileAsString();
    return report.getFile().loadFileAsString().trim();
}

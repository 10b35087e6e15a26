#include "support/VideoProbe.h"

#include "support/ProgramRunner.h"

juce::String probeVideo (const juce::File& video)
{
    // Counting frames decodes the whole stream, which takes a while on a busy machine.
    constexpr int timeoutMs = 120000;
    const auto probe = runProgramToEnd ({ "ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                          "-show_entries", "stream=codec_name,r_frame_rate,nb_read_frames",
                                          "-of", "csv=p=0", video.getFullPathName() },
                                        {}, timeoutMs);
    if (probe.exitCode != 0)
        return "ffprobe failed: " + probe.output;
    return probe.output.trim();
}

// Writes the demo programme of run.sh: seeded noise bursts at three levels 15 dB apart, stereo
// 48 kHz, as a 16-bit WAV, and prints its measured loudness in the capture run's format.
//   corvalen_demo_programme <output.wav> [seconds] [seed]

#include "zarnit_loudness/file/LoudnessFileCheck.h"

#include "support/TestAudioFiles.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: corvalen_demo_programme <output.wav> [seconds] [seed]" << std::endl;
        return 2;
    }
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int seconds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 30;
    const auto seed = (uint32_t) (argc > 3 ? std::strtoul (argv[3], nullptr, 10) : 1770u);
    constexpr double rate = 48000.0;
    const auto programme = makeProgrammeBuffer (2, (int) rate * seconds, rate, seed, -24.0);
    if (! writeTestAudioFile (output, programme, rate, TestAudioFormat::wav, 16))
    {
        std::cerr << "cannot write " << output.getFullPathName() << std::endl;
        return 1;
    }
    std::cout << LoudnessFileCheck::describe (LoudnessFileCheck::measure (output)) << std::endl;
    return 0;
}

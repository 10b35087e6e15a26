// The processor as a Linux host drives it: an audio thread processing, a host thread loading
// states, switching programs and moving parameters, and the message thread running the timers
// and asynchronous updates, all at once for a bounded time. Under ThreadSanitizer (test.sh
// --tsan) every data race between them is a failure; otherwise it checks that nothing crashes,
// deadlocks or produces non-finite audio.

#include "zarnit_loudness/processor/LoudnessAudioProcessor.h"

#include "support/JuceMessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

TEST (ProcessorThreadStress, AudioHostAndMessageThreadsTogether)
{
    TemporaryHome home;
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);

    juce::MemoryBlock quiet, loud;
    processor->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    processor->getStateInformation (quiet);
    processor->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -14.0f);
    processor->getStateInformation (loud);

    std::atomic<bool> stop { false };
    std::atomic<bool> outputFinite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (processor->getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        while (! stop.load() && blocks.load() < 100000)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, noise (random));
            processor->processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, buffer.getNumSamples())))
                    outputFinite.store (false);
            blocks.fetch_add (1);
        }
    });

    std::thread host ([&] {
        std::mt19937 random (2);
        const auto& parameters = processor->getParameters();
        const int programs = std::max (1, processor->getNumPrograms());
        for (int step = 0; ! stop.load() && step < 4000; ++step)
        {
            switch (step % 5)
            {
                case 0: processor->setStateInformation (quiet.getData(), (int) quiet.getSize()); break;
                case 1: processor->setCurrentProgram ((int) (random() % (unsigned) programs)); break;
                case 2:
                {
                    juce::MemoryBlock saved;
                    processor->getStateInformation (saved);
                    break;
                }
                case 3: processor->setStateInformation (loud.getData(), (int) loud.getSize()); break;
                default:
                    for (int k = 0; k < 8; ++k)
                    {
                        auto* parameter = parameters[(int) (random() % (unsigned) parameters.size())];
                        parameter->setValueNotifyingHost ((float) (random() % 1000) / 999.0f);
                    }
                    break;
            }
        }
    });

    // This thread is the message thread: timers, asynchronous updates and posted messages run here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    stop.store (true);
    audio.join();
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (outputFinite.load());
    processor.reset();
}

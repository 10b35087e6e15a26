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
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

TEST (ProcessorThreadStress, AudioHostAndMessageThreadsTogether)
{
    TemporaryHome home;
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);

    // The two states differ in their look-ahead budget too, so every load moves the ranges of
    // the look-ahead parameters that the host thread keeps reading.
    juce::MemoryBlock quiet, loud;
    processor->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -30.0f);
    processor->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 100.0f);
    processor->getStateInformation (quiet);
    processor->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -14.0f);
    processor->getLoudness().setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 400.0f);
    processor->getStateInformation (loud);
    std::vector<juce::AudioProcessorParameter*> lookahead;
    for (const int index : { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS })
        if (processor->hasFloatParameter (index))
            lookahead.push_back (&processor->getFloatParameter (index));
    ASSERT_FALSE (lookahead.empty());

    std::atomic<bool> stop { false };
    std::atomic<bool> outputFinite { true };
    std::atomic<bool> parametersReadable { true };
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
            // What a host asks of a parameter between its own calls.
            for (auto* parameter : lookahead)
            {
                const float value = parameter->getValue();
                if (! std::isfinite (value) || parameter->getText (value, 16).isEmpty())
                    parametersReadable.store (false);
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
    EXPECT_TRUE (parametersReadable.load());
    processor.reset();
}

namespace
{
// What a plug-in wrapper hears of the processor, by thread: a VST3 wrapper keeps the flags it
// checks in these callbacks (its in-set-state flag among them) on the host's thread, unguarded.
struct WrapperModel : juce::AudioProcessorListener
{
    std::thread::id messageThread = std::this_thread::get_id();
    std::atomic<int> onMessageThread { 0 };
    std::atomic<int> elsewhere { 0 };

    void count()
    {
        (std::this_thread::get_id() == messageThread ? onMessageThread : elsewhere).fetch_add (1);
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { count(); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { count(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { count(); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { count(); }
};
} // namespace

// A host on a thread of its own loads states whose look-ahead budgets differ while the plug-in's
// message thread turns: the ranges follow every load, and the host hears of them on its thread.
TEST (ProcessorThreadStress, HostRefreshesReachAHostOnItsOwnThread)
{
    TemporaryHome home;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor->prepareToPlay (48000.0, 512);
    int lookahead = -1;
    for (const int index : { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V1, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS })
        if (lookahead < 0 && processor->hasFloatParameter (index))
            lookahead = index;
    ASSERT_GE (lookahead, 0);

    // A low-latency state (no look-ahead budget) and one with a budget beyond every range's maximum.
    juce::MemoryBlock states[2];
    for (int i = 0; i < 2; ++i)
    {
        processor->getLoudness().setInt (PLUGIN_PARAM_INT_TIMING_MODE, i == 0 ? TIMING_MODE_PRESENT : TIMING_MODE_FOCUS);
        processor->getLoudness().setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, i == 0);
        processor->getStateInformation (states[i]);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    WrapperModel wrapper;
    processor->addListener (&wrapper);
    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int load = 0; load < 41; ++load) // the last one loads the first state
        {
            processor->setStateInformation (states[load % 2].getData(), (int) states[load % 2].getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        done.store (true);
    });
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    processor->removeListener (&wrapper);

    EXPECT_EQ (wrapper.onMessageThread.load(), 0);
    EXPECT_GT (wrapper.elsewhere.load(), 0);
    // The last load's range, as the same load gives it on one thread.
    float expectedEnd[2] {};
    for (int i = 0; i < 2; ++i)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        LoudnessAudioProcessor reference;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        reference.prepareToPlay (48000.0, 512);
        reference.setStateInformation (states[i].getData(), (int) states[i].getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        expectedEnd[i] = reference.getFloatParameter (lookahead).getNormalisableRange().end;
    }
    ASSERT_NE (expectedEnd[0], expectedEnd[1]);
    EXPECT_EQ (processor->getFloatParameter (lookahead).getNormalisableRange().end, expectedEnd[0]);
}

#include "zarnit_loudness/LoudnessTest/LoudnessTestCallbacks.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

TEST (LoudnessTestCallbacksTest, StripAttributeReachesEveryDescendant)
{
    auto root = juce::parseXML ("<a keep=\"1\"><b x=\"1\" keep=\"2\"><c x=\"2\"/></b><d><e x=\"3\"/></d></a>");
    ASSERT_NE (root, nullptr);
    const char* name = "x";
    std::function<void (juce::XmlElement&)> strip;
    strip = makeStripAttribute (name, strip);
    strip (*root);

    // The root had no "x" and its children still lost theirs; other attributes stay.
    EXPECT_EQ (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<a keep=\"1\"><b keep=\"2\"><c/></b><d><e/></d></a>");
}

TEST (LoudnessTestCallbacksTest, OverlapRendezvousMeetsOnceAndStartsOneThread)
{
    std::promise<int> first, second;
    auto firstFuture = first.get_future();
    auto secondFuture = second.get_future();
    std::atomic<bool> partnerReady { false };
    bool starterReady = false;
    std::atomic<int> started { 0 };

    // The partner signals the first promise and waits for the starter's.
    const auto signalAndAwait = makeSignalAndAwaitOverlap (&first, &partnerReady, &secondFuture);
    std::thread thread;
    const auto startOverlap = makeStartOverlapThread (thread, [&started, signalAndAwait] (int, int) { ++started; signalAndAwait(); },
                                                      1, 2, &starterReady, &firstFuture);
    startOverlap();
    second.set_value (1);
    // A second call while the thread is joinable neither starts a thread nor waits.
    startOverlap();
    thread.join();

    EXPECT_EQ (started.load(), 1);
    EXPECT_TRUE (starterReady);
    EXPECT_TRUE (partnerReady.load());
}

TEST (LoudnessTestCallbacksTest, ThresholdSwitchesWithTheBlockThatStartsAtThePosition)
{
    TemporaryHome home;
    LoudnessTest fixture (16);
    const auto callback = makeSwitchLowLevelThreshold (&fixture, 4096, -30.0f, -50.0f);
    juce::AudioBuffer<float> block (2, 1024);

    for (const auto& [start, expected] : { std::pair { 0, -50.0f }, { 3072, -50.0f }, { 4096, -30.0f }, { 8192, -30.0f } })
    {
        callback (start, block);
        EXPECT_EQ (fixture.getFloat (PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD), expected) << start;
    }
}

#include "zarnit_loudness/LoudnessTest/LoudnessTestCallbacks.h"
#include "zarnit_loudness/LoudnessTest/ScopedTestFile.h"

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

TEST (LoudnessTestCallbacksTest, ScopedTestFileClearsLeftoversAndRemovesItsFileOnEveryWayOut)
{
    const TemporaryHome home;
    const auto folder = home.getHome().getChildFile ("test");
    ASSERT_TRUE (folder.createDirectory());

    // A file and an empty folder left by an earlier run both go before the case writes.
    const auto stale = folder.getChildFile ("stale.wav");
    ASSERT_TRUE (stale.replaceWithText ("old"));
    const auto emptyFolder = folder.getChildFile ("folder.wav");
    ASSERT_TRUE (emptyFolder.createDirectory());
    {
        const ScopedTestFile staleHolder (stale);
        const ScopedTestFile folderHolder (emptyFolder);
        EXPECT_FALSE (stale.exists());
        EXPECT_FALSE (emptyFolder.exists());
    }

    // A case that throws still leaves nothing behind.
    const auto written = folder.getChildFile ("written.wav");
    try
    {
        const ScopedTestFile holder (written);
        ASSERT_TRUE (written.replaceWithText ("new"));
        throw std::runtime_error ("failed check");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_FALSE (written.exists());

    // A folder someone filled is not the case's to delete.
    const auto filled = folder.getChildFile ("filled.wav");
    ASSERT_TRUE (filled.createDirectory());
    ASSERT_TRUE (filled.getChildFile ("inside").replaceWithText ("keep"));
    {
        const ScopedTestFile holder (filled);
    }
    EXPECT_TRUE (filled.getChildFile ("inside").existsAsFile());
}

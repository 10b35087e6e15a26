#include "zarnit_common/gui/PluginLookAndFeelManager.h"
#include "zarnit_common/params/PluginParams.h"

#include "support/GuiTestEnvironment.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
// Hosts make and free processors on threads of their own while the message loop runs. A theme
// posted from such a thread reaches the manager on the message thread, sometimes while the
// manager and its parameter store are going away on the other thread: the update must either
// finish before they go or never start. The sanitizer run shows a delivery that overlaps them.
TEST (PluginLookAndFeelManagerThreads, AManagerFreedOnAnotherThreadWhileItsUpdateIsDue)
{
    std::atomic<bool> done { false };
    std::atomic<int> applied { 0 };
    std::thread host ([&done, &applied]
    {
        juce::Random random (11);
        for (int round = 0; round < 300; ++round)
        {
            PluginParams params;
            PluginParams::setColours (params, { 0xff102030, 0xfff1f1f1, 0xff728997, 0xff4a4f54 });
            auto manager = std::make_unique<PluginLookAndFeelManager>();
            manager->setThemeColours (params);
            // From no wait at all to long enough for the message thread to be delivering.
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (400)));
            if (manager->getThemeColour (THEME_COLOUR_SOURCE) == juce::Colour (0xff102030))
                ++applied;
            manager->forgetParameterSource (params);
            manager.reset();
        }
        done = true;
    });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();
    EXPECT_GT (applied.load(), 0) << "some updates arrived in time";
}
}

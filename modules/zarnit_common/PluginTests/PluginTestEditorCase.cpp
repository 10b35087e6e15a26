#include "zarnit_common/PluginTests/PluginTest.h"

#include "zarnit_common/host/PluginEditorRegistry.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

void runEditorInstancesTest()
{
    constexpr int editorCount = 20000;
    constexpr int walkerCount = 3;
    constexpr std::chrono::seconds walkerStartLimit { 60 };

    // Each byte stands for one editor: its address is the editor, its value the destroyed mark.
    // The pointers are only compared, never followed.
    const auto marks = std::make_unique<std::atomic<uint8_t>[]> (editorCount);
    std::atomic<uint8_t> anchorMark { 0 };
    const auto editorAt = [] (std::atomic<uint8_t>* mark) { return reinterpret_cast<PluginEditorRegistry::Editor*> (mark); };

    PluginEditorRegistry registry;
    registry.add (editorAt (&anchorMark));

    std::atomic<bool> stop { false };
    std::atomic<uint32_t> reached { 0 }, afterRemoval { 0 };
    std::atomic<int> walkersStarted { 0 };

    // Stops and joins the walkers on every way out, a thread that failed to start included.
    struct Walkers
    {
        std::atomic<bool>& stop;
        std::vector<std::thread> threads;

        ~Walkers()
        {
            stop.exchange (true);
            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }
    } walkers { stop, {} };

    for (int w = 0; w < walkerCount; ++w)
        walkers.threads.emplace_back ([&]
        {
            bool first = true;
            while (! stop.load())
            {
                registry.forEach ([&] (PluginEditorRegistry::Editor* editor)
                {
                    ++reached;
                    if (reinterpret_cast<std::atomic<uint8_t>*> (editor)->load() != 0)
                        ++afterRemoval;
                });
                if (std::exchange (first, false))
                    ++walkersStarted;
            }
        });

    // The rounds begin once every walker has walked, so that the walks overlap the removals. A
    // walker that never gets its thread fails the case instead of holding the run.
    const auto startLimit = std::chrono::steady_clock::now() + walkerStartLimit;
    while (walkersStarted.load() < walkerCount)
    {
        if (std::chrono::steady_clock::now() > startLimit)
            PluginTest::require (false, "expected " + std::to_string (walkerCount) + " registry walkers to start within "
                                            + std::to_string (walkerStartLimit.count()) + " s, "
                                            + std::to_string (walkersStarted.load()) + " did");
        std::this_thread::yield();
    }

    for (int i = 0; i < editorCount; ++i)
    {
        auto* editor = editorAt (&marks[(size_t) i]);
        registry.add (editor);
        std::this_thread::yield();
        registry.remove (editor);
        marks[(size_t) i].exchange (1);
    }

    stop.exchange (true);
    for (auto& walker : walkers.threads)
        walker.join();

    const auto text = "editor walks across threads: reached=" + std::to_string (reached.load())
                      + ", reached after removal=" + std::to_string (afterRemoval.load());
    PLUGIN_TEST_EXPECT (reached.load() > 0 && afterRemoval.load() == 0, text);
}

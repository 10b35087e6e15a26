#include "zarnit_common/update/UpdateFeed.h"

#include "zarnit_common/settings/PluginInputScan.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
constexpr int readChunkBytes = 16 * 1024;
constexpr int stopPollMs = 50;

// A feed is a flat list of projects; anything nested this deep is no feed.
PluginInputScan::Limits feedLimits()
{
    PluginInputScan::Limits limits;
    limits.maxDepth = 64;
    return limits;
}

UpdateFeedResult failure (const char* error)
{
    return { {}, error };
}

bool isAllowedAddress (const juce::String& address, const UpdateFeedLimits& limits)
{
    return address.startsWithIgnoreCase ("https://")
           || (limits.allowLoopbackHttp && address.startsWith ("http://127.0.0.1:"));
}

// Cancels the stream once the deadline passes or the caller asks to stop. JUCE's own time-outs
// cover the connection and a stalled transfer, not a server that keeps sending a little.
class RequestDeadline
{
public:
    RequestDeadline (juce::WebInputStream& streamToCancel, const UpdateFeedLimits& limits)
        : stream (streamToCancel),
          watcher ([this, limits] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limits.totalTimeMs);
              std::unique_lock<std::mutex> lock (mutex);
              while (! finished)
              {
                  const auto now = std::chrono::steady_clock::now();
                  if (now >= deadline || (limits.shouldStop && limits.shouldStop()))
                  {
                      expired = true;
                      stream.cancel();
                      return;
                  }
                  done.wait_for (lock, std::min<std::chrono::steady_clock::duration> (deadline - now, std::chrono::milliseconds (stopPollMs)));
              }
          })
    {
    }

    ~RequestDeadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
    }

    bool hasExpired()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return expired;
    }

private:
    juce::WebInputStream& stream;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool expired = false;
    std::thread watcher;
};
} // namespace

UpdateFeedResult updateFeedParse (const juce::String& text)
{
    juce::var document;
    if (PluginInputScan::parseJson (text, document, feedLimits()).failed())
        return failure (updateFeedInvalidError);

    // JUCE counts arrays as objects too; only a real object has members.
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return failure (updateFeedInvalidError);

    const auto* projects = object->getProperties().getVarPointer ("projects");
    if (projects == nullptr || ! projects->isArray())
        return failure (updateFeedNoListError);

    UpdateFeedResult result;
    for (const auto& element : *projects->getArray())
    {
        const auto& name = element["name"];
        const auto& version = element["version"];
        const auto& download = element["download"];
        if (element.getDynamicObject() != nullptr && name.isString() && version.isString() && download.isString())
            result.rows.push_back ({ name.toString(), version.toString(), download.toString() });
    }
    return result;
}

UpdateFeedResult updateFeedFetch (const juce::String& address, const UpdateFeedLimits& limits)
{
    if (! isAllowedAddress (address, limits))
        return failure (updateFeedConnectError);

    juce::WebInputStream stream (juce::URL (address), false);
    stream.withConnectionTimeout (limits.connectTimeoutMs).withNumRedirectsToFollow (0);

    juce::MemoryOutputStream body;
    bool tooLarge = false;
    bool expired = false;
    {
        RequestDeadline deadline (stream, limits);
        // While the deadline may cancel the stream only connect and read, which look at its
        // state under its lock, are asked; isError waits until the deadline has gone.
        if (stream.connect (nullptr))
        {
            char chunk[readChunkBytes];
            for (int got; (got = stream.read (chunk, (int) sizeof (chunk))) > 0;)
            {
                if (body.getDataSize() + (size_t) got > limits.maxBodyBytes)
                {
                    tooLarge = true;
                    break;
                }
                body.write (chunk, (size_t) got);
            }
        }
        expired = deadline.hasExpired();
    }

    if (expired)
        return failure (updateFeedConnectError);
    if (tooLarge)
        return failure (updateFeedInvalidError);
    // No connection at all, or one that broke off.
    if (stream.isError())
        return failure (updateFeedConnectError);
    return updateFeedParse (body.toUTF8());
}

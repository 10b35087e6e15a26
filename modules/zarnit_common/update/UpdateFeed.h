#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The maker's update feed: an HTTPS GET of "/update/latest.json" on the update server, answered
// by a JSON object whose "projects" array lists one object per product with the strings "name",
// "version" and "download". Needs juce_core only; every build asks the same feed.

// One product of the feed, as the feed gives it.
struct UpdateFeedRow
{
    juce::String name;
    juce::String version;
    juce::String download; // address of the product's download page; not checked here

    bool operator== (const UpdateFeedRow&) const = default;
};

// The rows in feed order, or an error text (then no rows).
struct UpdateFeedResult
{
    std::vector<UpdateFeedRow> rows;
    juce::String error;
};

inline constexpr const char* updateFeedConnectError = "Could not connect to the Zarnit Software update service.";
inline constexpr const char* updateFeedInvalidError = "The update service returned invalid data.";
inline constexpr const char* updateFeedNoListError = "The update service did not return a product list.";

// Bounds of one request. Whatever the server does, a fetch ends within about totalTimeMs.
struct UpdateFeedLimits
{
    int connectTimeoutMs = 3000;
    int totalTimeMs = 10000;
    size_t maxBodyBytes = 1024 * 1024;
    // Looked at while the request runs (from another thread); true ends it with the connect error.
    std::function<bool()> shouldStop;
    // Tests only: also accept plain http to 127.0.0.1 (a loopback server of the test).
    bool allowLoopbackHttp = false;
};

// The feed text to rows. Not an object (or nested too deeply to read safely): the invalid-data
// error. No "projects" array: the no-list error. Elements that are not objects or lack one of
// the three strings are skipped; no element kept is still a success.
UpdateFeedResult updateFeedParse (const juce::String& text);

// One GET of the feed at address, following no redirect (a redirect's own body is parsed), then
// updateFeedParse. An address that is not https, no connection (or one that broke off), or a
// request that outlasts totalTimeMs or is stopped gives the connect error; a body larger than
// maxBodyBytes the invalid-data error.
// Blocks the calling thread; any thread but the message thread.
UpdateFeedResult updateFeedFetch (const juce::String& address, const UpdateFeedLimits& limits = {});

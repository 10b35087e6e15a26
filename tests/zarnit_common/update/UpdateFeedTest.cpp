/*
 * Checks how feed text turns into rows or an error, first with the parser alone and then over HTTP
 * against a server on the loopback address. A fetch test queues the server's replies, fetches with
 * limits that permit plain http to loopback, and compares the rows and the error. Where the number
 * of requests matters, it also reads back what the server received. A usable feed gives an empty
 * error even when it has no rows.
 */
#include "zarnit_common/update/UpdateFeed.h"

#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Two of the five entries become rows. The numeric version, the bare string and the entry without
// a download are dropped without spoiling the rest, and the extra key is ignored.
const char* const twoProducts = R"({"projects":[
    {"name":"Corvalen","version":"6.1.6","download":"https://example.invalid/corvalen"},
    {"name":"Other","version":6.2,"download":"https://example.invalid/other"},
    "not an object",
    {"name":"No link","version":"1.0"},
    {"name":"Dunmarra","version":"2.0.1","download":"https://example.invalid/dunmarra","extra":true}]})";

const std::vector<UpdateFeedRow> twoProductRows {
    { "Corvalen", "6.1.6", "https://example.invalid/corvalen" },
    { "Dunmarra", "2.0.1", "https://example.invalid/dunmarra" },
};

UpdateFeedLimits loopbackLimits()
{
    UpdateFeedLimits limits;
    limits.allowLoopbackHttp = true;
    return limits;
}

class UpdateFeedFetchTest : public ::testing::Test
{
protected:
    // A proxy configured in the environment could otherwise receive the requests meant for the
    // local server. The last argument replaces a value that is already set.
    void SetUp() override { setenv ("no_proxy", "127.0.0.1", 1); }
};
} // namespace

TEST (UpdateFeedParse, RowsAndErrors)
{
    // Text that is not a JSON object is invalid, a top-level array included; an object without an
    // array under "projects" has no list. The key is case-sensitive, so "Projects" counts as
    // absent.
    const struct
    {
        juce::String text;
        std::vector<UpdateFeedRow> rows;
        juce::String error;
    } cases[] = {
        { twoProducts, twoProductRows, {} },
        { R"({"projects":[]})", {}, {} },
        { R"([{"name":"a","version":"1","download":"https://x"}])", {}, updateFeedInvalidError },
        { "<html><body>Moved</body></html>", {}, updateFeedInvalidError },
        { "", {}, updateFeedInvalidError },
        { R"({"projects":[)", {}, updateFeedInvalidError },
        // Deep enough to overflow the stack of a recursive reader.
        { R"({"projects":)" + juce::String::repeatedString ("[", 200000), {}, updateFeedInvalidError },
        { "{}", {}, updateFeedNoListError },
        { R"({"projects":"Corvalen"})", {}, updateFeedNoListError },
        { R"({"Projects":[]})", {}, updateFeedNoListError },
    };
    for (const auto& c : cases)
    {
        const auto result = updateFeedParse (c.text);
        // The message is cut to 60 characters because one of the texts is over 200000 long.
        EXPECT_EQ (result.rows, c.rows) << c.text.substring (0, 60);
        EXPECT_EQ (result.error, c.error) << c.text.substring (0, 60);
    }
}

TEST_F (UpdateFeedFetchTest, OneGetOfThePathAndTheRowsOfItsAnswer)
{
    LoopbackHttpServer server ({ LoopbackHttpServer::json (twoProducts) });
    const auto result = updateFeedFetch (server.getAddress ("/update/latest.json"), loopbackLimits());
    EXPECT_EQ (result.error, juce::String());
    EXPECT_EQ (result.rows, twoProductRows);

    const auto requests = server.getRequests();
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ (requests.size(), 1u);
    // The request line ends at the first CRLF; the headers after it are left out of the
    // comparison.
    EXPECT_EQ (requests[0].substr (0, requests[0].find ("\r\n")), "GET /update/latest.json HTTP/1.1");
}

TEST_F (UpdateFeedFetchTest, ARedirectIsNotFollowedAndItsOwnBodyIsRead)
{
    const auto redirect = [] (int port, const std::string& body) {
        return LoopbackHttpServer::Reply { "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string (port)
                                               + "/elsewhere\r\nContent-Length: " + std::to_string (body.size())
                                               + "\r\nConnection: close",
                                           body };
    };
    // Nothing answers on this port, so a client that followed the redirect would report a connect
    // error instead of the row's result.
    const int port = LoopbackHttpServer::findClosedPort();
    const struct
    {
        std::string body;
        std::vector<UpdateFeedRow> rows;
        juce::String error;
    } cases[] = {
        { "<html>Moved</html>", {}, updateFeedInvalidError },
        { R"({"projects":[{"name":"Here","version":"1","download":"https://example.invalid/"}]})",
          { { "Here", "1", "https://example.invalid/" } }, {} },
    };
    for (const auto& c : cases)
    {
        // The second reply is there for a client that asks this server again. Its rows match
        // neither case, and the count below demands a single request.
        LoopbackHttpServer server ({ redirect (port, c.body), LoopbackHttpServer::json (twoProducts) });
        const auto result = updateFeedFetch (server.getAddress ("/update/latest.json"), loopbackLimits());
        EXPECT_EQ (result.rows, c.rows) << c.body;
        EXPECT_EQ (result.error, c.error) << c.body;
        EXPECT_EQ (server.getRequests().size(), 1u);
    }
}

TEST_F (UpdateFeedFetchTest, NoConnectionAndRefusedAddresses)
{
    LoopbackHttpServer server ({ LoopbackHttpServer::json (twoProducts) });
    const auto closed = "http://127.0.0.1:" + juce::String (LoopbackHttpServer::findClosedPort()) + "/update/latest.json";

    const struct
    {
        juce::String address;
        bool loopbackAllowed;
    } cases[] = {
        { closed, true },
        // Plain http is never asked, not even of a server that would answer.
        { server.getAddress ("/update/latest.json"), false },
        { "file:///etc/passwd", true },
        { "", true },
    };
    for (const auto& c : cases)
    {
        auto limits = loopbackLimits();
        limits.allowLoopbackHttp = c.loopbackAllowed;
        const auto result = updateFeedFetch (c.address, limits);
        EXPECT_EQ (result.error, updateFeedConnectError) << c.address;
        EXPECT_TRUE (result.rows.empty());
    }
    // Checked after the loop, so it covers all four rows: the server was up with a valid feed and
    // was not asked.
    EXPECT_TRUE (server.getRequests().empty());
}

TEST_F (UpdateFeedFetchTest, TheBodyIsReadUpToItsLimit)
{
    // These 15 bytes come after c.size - 15 spaces, so the body is exactly c.size long. At limit +
    // 1 the document would still be valid if read whole, so the error comes from its size.
    const std::string feed = R"({"projects":[]})";
    const auto limit = loopbackLimits().maxBodyBytes;
    const struct
    {
        size_t size;
        juce::String error;
    } cases[] = {
        { limit, {} },
        { limit + 1, updateFeedInvalidError },
    };
    for (const auto& c : cases)
    {
        // Leading white space keeps the padded document valid.
        LoopbackHttpServer server ({ LoopbackHttpServer::json (std::string (c.size - feed.size(), ' ') + feed) });
        EXPECT_EQ (updateFeedFetch (server.getAddress ("/update/latest.json"), loopbackLimits()).error, c.error) << c.size;
    }
}

TEST_F (UpdateFeedFetchTest, AServerThatTricklesIsLeftAtTheDeadlineOrWhenAskedToStop)
{
    // 500 bytes a second: fast enough for the transfer's stall guard, about 4 s for the whole body.
    auto reply = LoopbackHttpServer::json (std::string (2000, ' ') + R"({"projects":[]})");
    // The body is 2000 spaces and 15 bytes of feed. At 2 ms a byte its 2015 bytes take about 4.03
    // s, four times the deadline below.
    reply.trickleIntervalMs = 2;

    auto byDeadline = loopbackLimits();
    byDeadline.totalTimeMs = 1000;
    auto byStop = loopbackLimits();
    // True from the first time it is asked, so this fetch does not depend on the shortened
    // deadline.
    byStop.shouldStop = [] { return true; };

    for (const auto& limits : { byDeadline, byStop })
    {
        // A new server for each pass, as one holds a single queued reply.
        LoopbackHttpServer server ({ reply });
        EXPECT_EQ (updateFeedFetch (server.getAddress ("/update/latest.json"), limits).error, updateFeedConnectError);
    }
}

#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A tiny HTTP server on 127.0.0.1 for tests of code that fetches: it answers each connection
// with the next reply of its list (the last one again once the list is used up) and records the
// request head it read. Bounded: it serves at most maxConnections and stops with the object.
class LoopbackHttpServer
{
public:
    struct Reply
    {
        std::string head;         // status line and headers, without the blank line
        std::string body;
        int trickleIntervalMs = 0; // above 0: the body goes out one byte at a time at this pace
    };

    static constexpr int maxConnections = 16;

    explicit LoopbackHttpServer (std::vector<Reply> replies);
    ~LoopbackHttpServer();

    int getPort() const noexcept { return port; }
    std::string getAddress (const std::string& path) const;

    // The request heads read so far, in arrival order.
    std::vector<std::string> getRequests() const;

    // A reply with status 200, a JSON content type and the right length.
    static Reply json (const std::string& body);

    // A port on 127.0.0.1 with nothing listening on it.
    static int findClosedPort();

    LoopbackHttpServer (const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator= (const LoopbackHttpServer&) = delete;

private:
    void serve();
    void answer (int connection, const Reply& reply);

    std::vector<Reply> replies;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    std::thread thread;
};

/*
 * A small HTTP server on the loopback interface that plays back prepared replies to tests. One
 * thread takes connections in turn, reads each request up to the end of its header, records it and
 * sends the reply for its position. The mutex guards the recorded requests, which tests read from
 * their own thread.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The longest a poll waits before the loops look at the stop flag again, and so roughly what the
// destructor waits for an idle server.
constexpr int pollStepMs = 20;
constexpr size_t maxRequestBytes = 16 * 1024;

sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}

int boundPort (int socketFd)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    getsockname (socketFd, reinterpret_cast<sockaddr*> (&address), &length);
    return ntohs (address.sin_port);
}

// send may take only part of the data, so this repeats with the rest. MSG_NOSIGNAL turns a
// connection closed by the client into an error result; otherwise SIGPIPE could end the test
// process.
bool sendAll (int connection, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto sent = send (connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= (size_t) sent;
    }
    return true;
}
} // namespace

LoopbackHttpServer::LoopbackHttpServer (std::vector<Reply> repliesToServe) : replies (std::move (repliesToServe))
{
    listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port, which boundPort then reads back.
    auto address = loopback (0);
    bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    listen (listener, maxConnections);
    port = boundPort (listener);
    // Started last, because serve() uses the listener from its first step.
    thread = std::thread ([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The thread must have ended before the listener is closed, as it may still be polling it.
    stopping = true;
    thread.join();
    close (listener);
}

std::string LoopbackHttpServer::getAddress (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (port) + path;
}

std::vector<std::string> LoopbackHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

LoopbackHttpServer::Reply LoopbackHttpServer::json (const std::string& body)
{
    // The head leaves out its closing blank line, which answer() adds.
    return { "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
                 + "\r\nConnection: close",
             body };
}

// Binds a port the system picks and closes it without ever listening, so a connection to it is
// refused as long as nobody else takes the port.
int LoopbackHttpServer::findClosedPort()
{
    const int probe = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback (0);
    bind (probe, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    const int port = boundPort (probe);
    close (probe);
    return port;
}

void LoopbackHttpServer::serve()
{
    for (int served = 0; served < maxConnections && ! stopping;)
    {
        pollfd waiting { listener, POLLIN, 0 };
        if (poll (&waiting, 1, pollStepMs) <= 0)
            continue;

        const int connection = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        std::string head;
        char buffer[1024];
        // Stops at the blank line that ends the header, at the size limit or when the client
        // closes; a request body is not waited for.
        while (head.find ("\r\n\r\n") == std::string::npos && head.size() < maxRequestBytes && ! stopping)
        {
            pollfd readable { connection, POLLIN, 0 };
            if (poll (&readable, 1, pollStepMs) <= 0)
                continue;
            const auto got = recv (connection, buffer, sizeof (buffer), 0);
            if (got <= 0)
                break;
            head.append (buffer, (size_t) got);
        }
        {
            // Recorded before the answer goes out, so a client that has its reply finds its
            // request in getRequests().
            const std::lock_guard<std::mutex> lock (mutex);
            requests.push_back (head);
        }

        // The last reply repeats once the list is used up: with two replies, the third connection
        // (served = 2) gets index min (2, 1) = 1. The list needs at least one reply.
        answer (connection, replies[(size_t) std::min (served, (int) replies.size() - 1)]);
        close (connection);
        ++served;
    }
}

void LoopbackHttpServer::answer (int connection, const Reply& reply)
{
    const auto head = reply.head + "\r\n\r\n";
    if (! sendAll (connection, head.data(), head.size()))
        return;

    if (reply.trickleIntervalMs <= 0)
    {
        sendAll (connection, reply.body.data(), reply.body.size());
        return;
    }

    // Sends the body byte by byte to act as a slow server: 5 bytes at 100 ms take about half a
    // second. The stop flag is checked before each byte, so the destructor waits for one interval
    // at most.
    for (size_t i = 0; i < reply.body.size() && ! stopping; ++i)
    {
        if (! sendAll (connection, reply.body.data() + i, 1))
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (reply.trickleIntervalMs));
    }
}

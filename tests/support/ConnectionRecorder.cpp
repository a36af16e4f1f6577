/*
 * Replaces connect() for the whole process so that, while a ConnectionRecorder is alive, each IPv4
 * or IPv6 destination is appended to one shared list under a mutex. Every call is then forwarded
 * to the next connect() in symbol lookup order. The constructor empties the list and turns
 * watching on; the destructor only turns it off, so the list stays until the next recorder starts.
 */
#include "tests/support/ConnectionRecorder.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> gWatching{false};
std::mutex gMutex;
std::vector<brisvane::test::ConnectionRecorder::Destination> gDestinations;

void record(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        // Other address families, such as local sockets, are not recorded.
        return;
    }
    const std::lock_guard lock(gMutex);
    gDestinations.push_back({text, port});
}

} // namespace

extern "C" int connect(int socket, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    // Resolved once, on the first call; a static local's initialisation is thread-safe.
    static const auto next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    // A null address is passed on unrecorded, so the real connect() reports the error.
    if (gWatching.load() && address) record(address);
    return next(socket, address, length);
}

namespace brisvane::test {

ConnectionRecorder::ConnectionRecorder()
{
    const std::lock_guard lock(gMutex);
    gDestinations.clear();
    gWatching = true;
}

ConnectionRecorder::~ConnectionRecorder()
{
    gWatching = false;
}

std::vector<ConnectionRecorder::Destination> ConnectionRecorder::destinations() const
{
    const std::lock_guard lock(gMutex);
    // Returns a copy taken under the lock, so calls still recording cannot change it afterwards.
    return gDestinations;
}

} // namespace brisvane::test

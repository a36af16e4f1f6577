#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace brisvane::test {

// Watches connect() while an instance lives: the IPv4 and IPv6 destination of every call this
// process makes, from any thread, whether or not a connection comes about (a non-blocking socket
// calls it again to learn the outcome, so one connection may show more than once). A test binary that links
// tests/support/ConnectionRecorder.cpp replaces connect() to see them (see tests/CMakeLists.txt);
// each call then goes on to the C library's.
class ConnectionRecorder {
public:
    struct Destination {
        std::string address; // as inet_ntop writes it
        int port = 0;
        friend bool operator==(const Destination&, const Destination&) = default;
        friend std::ostream& operator<<(std::ostream& out, const Destination& d)
        {
            return out << d.address << " port " << d.port;
        }
    };

    ConnectionRecorder();
    ~ConnectionRecorder();
    ConnectionRecorder(const ConnectionRecorder&) = delete;
    ConnectionRecorder& operator=(const ConnectionRecorder&) = delete;

    std::vector<Destination> destinations() const;
};

} // namespace brisvane::test

#pragma once

// Output handed to a local session as its process's delivery does, without a child: on a thread
// of its own (not the GUI thread), at most a read's worth at a time, what the session did not take
// coming again first.
#include "terminal/session/LocalProcessSession.hpp"
#include "tests/support/Patience.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace corvix::testing {

class SessionDelivery {
public:
    // Starts delivering `data`; `thenTheEnd` reports the child's end (status 0) after it, as the
    // process does once every byte before it was taken.
    SessionDelivery(LocalProcessSession& session, std::string data, bool thenTheEnd = false)
        : data_(std::move(data))
        , thread_([this, &session, thenTheEnd] {
              std::string_view rest = data_;
              while (!rest.empty() && !cancelled_) {
                  const std::string_view chunk = rest.substr(0, OutputFlow::kReadSize);
                  const size_t taken = session.takeData(
                      {reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
                  rest.remove_prefix(taken);
              }
              if (thenTheEnd && !cancelled_) session.processTerminated(session.process(), 0);
              done_ = true;
          })
    {
    }
    ~SessionDelivery()
    {
        cancelled_ = true;
        thread_.join();
    }
    // Every byte was taken (parsed), and the end reported if asked.
    bool done() const { return done_; }
    // Waits for done() without turning the GUI thread's loop; false past `patienceMs`.
    bool waitDone(int patienceMs) const
    {
        return pollUntil([this] { return done_.load(); }, patienceMs);
    }

private:
    const std::string data_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace corvix::testing

#pragma once

#include "terminal/session/TerminalSession.hpp"

#include <chrono>
#include <exception>
#include <mutex>

namespace corvix::testing {

// A test's own wait for a session's lock, however long a parser holds it. The unbounded wait
// (`TerminalSession::lock`) on the GUI thread is caught once a parser may hold the lock: a test
// body reading or changing the terminal between steps is not the GUI thread's work it guards.
inline std::unique_lock<SessionLock> waitForLock(const TerminalSession& session)
{
    std::unique_lock held = session.lockWithin(std::chrono::hours(1));
    if (!held.owns_lock()) std::terminate();
    return held;
}

} // namespace corvix::testing

#pragma once

// Waiting for asynchronous outcomes in tests that have a QCoreApplication but no QTest.

#include "tests/support/Patience.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace brisvane::test {

inline void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds; false after `limitMilliseconds`. It looks every 10 ms,
// as QTest::qWaitFor does, never every millisecond (see pollUntil: a child of another session
// group, a launched program, is starved beside such a waker on a busy machine).
inline bool waitUntil(const std::function<bool()>& done, int limitMilliseconds = kChildPatienceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMilliseconds) return done();
        runEventLoop(10);
    }
    return true;
}

} // namespace brisvane::test

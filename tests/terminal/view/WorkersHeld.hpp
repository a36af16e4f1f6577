#pragma once

// Holding the picture workers back, so that a test sees the frames built while a picture waits
// for its decode.

#include "terminal/pictures/PictureWorker.hpp"

#include <QImage>
#include <QObject>

#include <chrono>
#include <future>
#include <optional>

namespace corvix::testing {

// Both picture workers held busy while it lives, or until released, so that conversions asked
// for meanwhile wait their turn.
struct WorkersHeld {
    std::promise<void> promise;
    std::shared_future<void> released = promise.get_future().share();
    // Each asker takes two workers at most: two of them take them all.
    QObject busy[2];
    WorkersHeld()
    {
        for (QObject& asker : busy) {
            for (int i = 0; i < 2; i++) {
                PictureWorker::run(
                    &asker, [released = released] { released.wait(); return std::optional<QImage>(); }, [](auto) {});
            }
        }
    }
    void release()
    {
        if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready) promise.set_value();
    }
    ~WorkersHeld() { release(); }
};

} // namespace corvix::testing

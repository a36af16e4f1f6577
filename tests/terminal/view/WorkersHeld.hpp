#pragma once

// Holding the picture workers back, so that a test sees the frames built while a picture waits
// for its decode.

#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QImage>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>

namespace corvix::testing {

// A picture's side past what converts on the spot: such a picture is decoded on the workers.
constexpr int kDecodedOnWorkers = 520;
static_assert(int64_t(kDecodedOnWorkers) * kDecodedOnWorkers > PictureWorker::kOnTheSpotPixels);

// A view that counts the arrivals of pictures converted off the GUI thread.
class ArrivalCountingView : public TerminalView {
public:
    using TerminalView::TerminalView;
    int arrivals = 0;

protected:
    void picturesArrived() override
    {
        arrivals++;
        TerminalView::picturesArrived();
    }
};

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

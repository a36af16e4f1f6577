// Inline images: the host's own pictures, and redrawing when decoded pictures arrive. The engine's
// are placed by the session's picture intake.
#include "terminal/view/TerminalView.hpp"

#include "terminal/pictures/PictureIntake.hpp"
#include "terminal/view/FrameClock.hpp"

#include <utility>

namespace corvix {

void TerminalView::picturesArrived()
{
    // The terminal did not change, but rows gained their pictures: every shown row is drawn
    // again (after synchronized output, when it is on), by the tick, which takes the terminal
    // within the frame clock's patience. Nothing here asks the terminal: not even whether its
    // output is synchronized, which the tick's display looks at itself.
    picturesOwed_ = true;
    if (std::exchange(pendingDisplay_, true)) return;
    FrameClock::shared().request(this);
}

bool TerminalView::insertImage(const QImage& image, ImageSizeRequest widthRequest, ImageSizeRequest heightRequest,
                               bool preserveAspectRatio)
{
    // In the user's order; true when it was placed now (past a busy parser, it is placed in turn).
    auto placed = std::make_shared<bool>(false);
    inOrder([this, placed, image, widthRequest, heightRequest, preserveAspectRatio] {
        *placed = session_->pictures().placeImage(image, widthRequest, heightRequest, preserveAspectRatio);
    });
    return *placed;
}

} // namespace corvix

// Inline images: the host's own pictures, and redrawing when decoded pictures arrive. The engine's
// are placed by the session's picture placer.
#include "terminal/view/TerminalView.hpp"

#include "terminal/render/PicturePlacer.hpp"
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
    // Not placed while a parser holds the terminal past the patience.
    const auto held = enter();
    if (!held.owns_lock()) return false;
    return PicturePlacer(*session_).placeImage(image, widthRequest, heightRequest, preserveAspectRatio);
}

} // namespace corvix

#pragma once

#include <memory>
#include <vector>

namespace corvix {

// Where the GUI thread lets go of pictures: the references it held are dropped on a thread of
// their own, so that the last one of a large picture, and the unmapping of its memory, never
// falls on the GUI thread (a busy machine made one such free last seconds there). The thread runs
// at the usual priority, so that what is let go of does not pile up behind the busy ones, and is
// never waited for: quitting leaves what it still holds to the system.
class PictureRelease {
public:
    // Takes the references; each is dropped on the release thread, in the order handed over.
    static void release(std::vector<std::shared_ptr<const void>> held);
    // Waits until everything handed over so far was dropped: for tests.
    static void waitIdle();
};

} // namespace corvix

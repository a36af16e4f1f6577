/*
 * Gathers the serials of the pictures on a run of a buffer's lines into a sorted list without
 * repeats, and tells the picture store this screen's list only when it differs from the last one
 * told.
 */
#include "terminal/pictures/ShownPictures.hpp"

#include "terminal/pictures/AppleImage.hpp"
#include "terminal/screen/Buffer.hpp"

#include <algorithm>

namespace corvix {

void ShownPictures::showLines(Buffer& buffer, int first, int last)
{
    next_.clear();
    first = std::max(first, 0);
    // With an empty buffer `last` becomes -1, so no line is read and the list comes out empty.
    last = std::min(last, buffer.lines().count() - 1);
    for (int r = first; r <= last; r++) {
        const auto& images = buffer.lines()[r].images();
        if (!images) continue;
        for (const auto& image : *images)
            if (const auto* apple = image->appleImage()) {
                const StripPicture& picture = *apple->stripPicture();
                next_.push_back(picture.serial());
                if (holds_ == Holds::placedCopies && picture.placedCopy() != 0) next_.push_back(picture.placedCopy());
            }
    }
    // Sorting and dropping repeats make the comparison with `shown_` exact: a picture on several
    // lines counts once.
    std::sort(next_.begin(), next_.end());
    next_.erase(std::unique(next_.begin(), next_.end()), next_.end());
    // The same pictures as before (most frames): the memory is not bothered.
    if (next_ == shown_) return;
    shown_.swap(next_);
    memory_.show(screen_, shown_);
}

} // namespace corvix

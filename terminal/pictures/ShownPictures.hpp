#pragma once

#include "terminal/pictures/PictureStore.hpp"

#include <cstdint>
#include <vector>

namespace corvix {

class Buffer;

// The pictures on a run of a terminal's lines, as one screen of the picture store, which holds
// them while they are on it. Told again whenever the run is looked at (a frame built, a picture
// placed): until then it holds what was there last. With the terminal's lock held.
class ShownPictures {
public:
    // What the screen holds of each picture: what draws it again (its bytes; a view holds the
    // copies it draws itself), or that and the copy it was placed at (the terminal's screen, shown
    // whether or not a view draws it).
    enum class Holds { bytes, placedCopies };
    explicit ShownPictures(Holds holds = Holds::bytes, PictureStore& memory = PictureStore::shared())
        : memory_(memory), screen_(PictureStore::newScreen()), holds_(holds)
    {
    }
    ~ShownPictures() { memory_.show(screen_, {}); }
    ShownPictures(const ShownPictures&) = delete;
    ShownPictures& operator=(const ShownPictures&) = delete;

    // The pictures on lines `first` to `last` of `buffer` (indices into its lines), in place of
    // those shown before.
    void showLines(Buffer& buffer, int first, int last);

private:
    PictureStore& memory_;
    const uint64_t screen_;
    const Holds holds_;
    // As the memory was told, sorted; and the next list, made in place frame after frame.
    std::vector<uint64_t> shown_;
    std::vector<uint64_t> next_;
};

} // namespace corvix

#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace corvix {

// A file of the process's own that holds picture bytes the picture memory has no room for, up to
// a bound (`openProcessFile`: on disk in the user's cache folder where it can be, no name, nothing
// left when the process ends), made when first written. Bytes let go of give their room back to
// the file system. Any thread.
class PictureSpill {
public:
    // Where bytes were written.
    struct Place {
        int64_t offset = 0;
        int64_t size = 0;
    };

    explicit PictureSpill(int64_t boundBytes) : bound_(boundBytes) {}
    ~PictureSpill();
    PictureSpill(const PictureSpill&) = delete;
    PictureSpill& operator=(const PictureSpill&) = delete;

    // Writes `bytes`; none when they would pass the bound or the file cannot be had or written.
    std::optional<Place> write(const QByteArray& bytes);
    // The bytes written at `place`; none when they cannot be read.
    std::shared_ptr<const QByteArray> read(const Place& place) const;
    // The bytes at `place` are no longer wanted.
    void release(const Place& place);
    // What the file holds now.
    int64_t heldBytes() const;

private:
    const int64_t bound_;
    mutable std::mutex lock_;
    int fd_ = -1;
    // Opening was tried and failed: not tried again.
    bool failed_ = false;
    // Written at the end only: a place read while its picture goes never finds another's bytes.
    int64_t end_ = 0;
    int64_t held_ = 0;
};

} // namespace corvix

/*
 * Keeps picture bytes in one append-only process file. write opens the file on first use, appends
 * at end_ under the lock, and returns the Place that a later read or release must pass back. read
 * copies the descriptor under the lock, then reads without holding it. release subtracts the size
 * from held_ and punches a hole, so the file system reclaims the room while other places stay
 * where they were. held_ counts the live bytes against bound_, and end_ only grows.
 */
#include "terminal/render/PictureSpill.hpp"

#include "terminal/engine/ProcessFile.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace corvix {

PictureSpill::~PictureSpill()
{
    if (fd_ >= 0) close(fd_);
}

std::optional<PictureSpill::Place> PictureSpill::write(const QByteArray& bytes)
{
    std::lock_guard guard(lock_);
    const auto size = int64_t(bytes.size());
    // Refused for empty input, for a write that would take held_ past the bound, or after a failed
    // open; e.g. bound 100, held 90, size 20 gives none.
    if (size == 0 || held_ + size > bound_ || failed_) return std::nullopt;
    if (fd_ < 0) {
        fd_ = openProcessFile(0);
        if (fd_ < 0) {
            failed_ = true;
            return std::nullopt;
        }
    }
    const Place place{end_, size};
    for (int64_t done = 0; done < size;) {
        // pwrite may write less than asked, so the loop resumes at offset + done.
        const ssize_t wrote = pwrite(fd_, bytes.constData() + done, size_t(size - done), off_t(place.offset + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A full disk: what was written of it goes back.
            fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(place.offset), off_t(size));
            return std::nullopt;
        }
        done += wrote;
    }
    // end_ advances only after a whole write, so a failed write's offsets are reused by the next
    // one.
    end_ += size;
    held_ += size;
    return place;
}

std::shared_ptr<const QByteArray> PictureSpill::read(const Place& place) const
{
    int fd = -1;
    {
        std::lock_guard guard(lock_);
        fd = fd_;
    }
    if (fd < 0) return nullptr;
    auto bytes = std::make_shared<QByteArray>(qsizetype(place.size), Qt::Uninitialized);
    for (int64_t done = 0; done < place.size;) {
        const ssize_t got = pread(fd, bytes->data() + done, size_t(place.size - done), off_t(place.offset + done));
        if (got < 0 && errno == EINTR) continue;
        // A short read or an error gives nullptr, never partial bytes.
        if (got <= 0) return nullptr;
        done += got;
    }
    return bytes;
}

void PictureSpill::release(const Place& place)
{
    std::lock_guard guard(lock_);
    if (fd_ < 0) return;
    held_ -= place.size;
    fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(place.offset), off_t(place.size));
}

int64_t PictureSpill::heldBytes() const
{
    std::lock_guard guard(lock_);
    return held_;
}

} // namespace corvix

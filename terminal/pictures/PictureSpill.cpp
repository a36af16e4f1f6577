#include "terminal/pictures/PictureSpill.hpp"

#include "terminal/engine/ProcessFile.hpp"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvix {

PictureSpill::PictureSpill(int64_t boundBytes, Disk disk) : bound_(boundBytes), disk_(std::move(disk)) {}

PictureSpill::~PictureSpill()
{
    stop();
    if (fd_ >= 0) close(fd_);
}

void PictureSpill::stop()
{
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PictureSpill::write(std::shared_ptr<const QByteArray> bytes, Written written)
{
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        // Made with the first job: a process that spills nothing has no thread for it.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        jobs_.push_back({std::move(bytes), std::move(written), {}});
    }
    wake_.notify_one();
}

void PictureSpill::release(const Place& place)
{
    {
        std::lock_guard guard(lock_);
        if (stopping_ || !thread_.joinable()) return;
        jobs_.push_back({nullptr, {}, place});
    }
    wake_.notify_one();
}

void PictureSpill::settle()
{
    std::unique_lock guard(lock_);
    idle_.wait(guard, [&] { return jobs_.empty() && !busy_; });
}

void PictureSpill::run()
{
    // Behind the GUI thread and the parsers, beside the picture workers: a write may come a
    // little later, a frame never. (A Linux thread has its own nice value.)
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        guard.unlock();
        if (job.bytes) {
            const std::optional<Place> place = writeNow(*job.bytes);
            job.bytes.reset();
            job.written(place);
        } else {
            releaseNow(job.place);
        }
        // What the job held goes before the next is taken.
        job = {};
        guard.lock();
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

bool PictureSpill::open()
{
    if (fd_ >= 0) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < retryAt_) return false;
    const std::string folder = this->folder();
    const int fd = openDiskFile(folder);
    if (fd < 0) {
        const int error = errno;
        retryAt_ = now + disk_.retry;
        say("no spill file in " + folder + ": " +
            (error == EXDEV ? std::string("kept in memory, not on a disk") : std::string(std::strerror(error))));
        return false;
    }
    fd_ = fd;
    end_ = 0;
    punches_ = true;
    say("spill file opened in " + folder);
    return true;
}

std::string PictureSpill::folder() const
{
    return disk_.folder.empty() ? userCacheFolder() : disk_.folder;
}

int64_t PictureSpill::freeBytes() const
{
    // The file may not be open yet: the free room is then its folder's, where the files beside
    // it are.
    const int fd = fd_.load();
    if (disk_.freeBytes) return disk_.freeBytes(fd);
    struct statfs fs {};
    const bool read = fd >= 0 ? fstatfs(fd, &fs) == 0 : statfs(folder().c_str(), &fs) == 0;
    return read ? int64_t(fs.f_bavail) * int64_t(fs.f_bsize) : 0;
}

int64_t PictureSpill::room(int64_t taken) const
{
    return std::min(bound_, (freeBytes() + taken) / kShareOfFree);
}

bool PictureSpill::admitsBeside(int64_t bytes) const
{
    // The bytes are on the disk already: what they take is free room no more.
    const int64_t taken = held_.load() + beside_.load() + bytes;
    return taken <= room(taken);
}

bool PictureSpill::take(int64_t bytes)
{
    int64_t beside = beside_.load();
    do {
        const int64_t taken = held_.load() + beside + bytes;
        if (taken > room(taken)) return false;
    } while (!beside_.compare_exchange_weak(beside, beside + bytes));
    return true;
}

std::optional<PictureSpill::Place> PictureSpill::writeNow(const QByteArray& bytes)
{
    const auto size = int64_t(bytes.size());
    if (size == 0 || !open()) return std::nullopt;
    // What the file takes of the disk: without hole punching, all it ever held since it was last
    // empty.
    const int64_t taken = (punches_ ? held_.load() : end_) + beside_.load();
    if (taken + size > room(taken)) {
        say("spill file full: it takes a quarter of its disk's free room at most, and " + std::to_string(bound_ >> 20) +
            " MiB");
        return std::nullopt;
    }
    const Place place{end_, size};
    for (int64_t done = 0; done < size;) {
        const ssize_t wrote = pwrite(fd_, bytes.constData() + done, size_t(size - done), off_t(place.offset + done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            say(std::string("spill file not written: ") + std::strerror(wrote < 0 ? errno : ENOSPC));
            // What was written of it goes back: it was at the end.
            if (ftruncate(fd_, off_t(end_)) != 0) punches_ = false;
            return std::nullopt;
        }
        done += wrote;
    }
    end_ += size;
    held_ += size;
    if (!said_.empty() && said_.rfind("spill file opened", 0) != 0) say("spill file written again");
    return place;
}

void PictureSpill::releaseNow(const Place& place)
{
    if (fd_ < 0) return;
    held_ -= place.size;
    // Nothing held, nothing being read: the whole file's room goes back, holes punched or not.
    if (held_ == 0 && reading_ == 0 && ftruncate(fd_, 0) == 0) {
        end_ = 0;
        return;
    }
    if (punches_ &&
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(place.offset), off_t(place.size)) != 0 &&
        errno == EOPNOTSUPP) {
        punches_ = false;
        say("spill file on a file system without hole punching: its room comes back once it holds nothing");
    }
}

std::shared_ptr<const QByteArray> PictureSpill::read(const Place& place) const
{
    reading_++;
    const int fd = fd_;
    std::shared_ptr<QByteArray> bytes;
    if (fd >= 0) {
        bytes = std::make_shared<QByteArray>(qsizetype(place.size), Qt::Uninitialized);
        for (int64_t done = 0; done < place.size;) {
            const ssize_t got = pread(fd, bytes->data() + done, size_t(place.size - done), off_t(place.offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                bytes.reset();
                break;
            }
            done += got;
        }
    }
    reading_--;
    return bytes;
}

void PictureSpill::say(const std::string& reason)
{
    if (reason == said_) return;
    said_ = reason;
    qWarning("pictures: %s", reason.c_str());
}

} // namespace corvix

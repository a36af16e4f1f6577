/*
 * Keeps a string's bytes in a vector, or in a MAP_SHARED mapping of an unnamed process file once
 * moveToFile moves them there. moveToFile opens the file with its whole capacity taken from the
 * process's DiskShare, maps it, copies the bytes over and frees the vector. trimFile gives the
 * share back and unmaps the room past the string, rounded up to whole pages. unmap, run by the
 * destructor and by move assignment, gives back whatever share is still held and drops the
 * mapping. Moves leave the source with no file and no share, so the source's destructor releases
 * nothing twice.
 */
#include "terminal/engine/StringBuffer.hpp"

#include "terminal/engine/ProcessFile.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace corvix {


StringBuffer::StringBuffer(StringBuffer&& other) noexcept
    : memory_(std::move(other.memory_))
    , file_(std::exchange(other.file_, nullptr))
    , fileSize_(std::exchange(other.fileSize_, 0))
    , fileCapacity_(std::exchange(other.fileCapacity_, 0))
    , onDisk_(std::exchange(other.onDisk_, false))
    , share_(std::exchange(other.share_, nullptr))
    , shareTaken_(std::exchange(other.shareTaken_, 0))
{
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept
{
    if (this != &other) {
        // This object's own mapping and share are released before it takes over the other's, or
        // they would leak.
        unmap();
        memory_ = std::move(other.memory_);
        file_ = std::exchange(other.file_, nullptr);
        fileSize_ = std::exchange(other.fileSize_, 0);
        fileCapacity_ = std::exchange(other.fileCapacity_, 0);
        onDisk_ = std::exchange(other.onDisk_, false);
        share_ = std::exchange(other.share_, nullptr);
        shareTaken_ = std::exchange(other.shareTaken_, 0);
    }
    return *this;
}

bool StringBuffer::moveToFile(size_t capacity)
{
    if (file_ != nullptr) return true;
    // A capacity below the current size could not hold the bytes already gathered.
    if (capacity < memory_.size()) return false;
    DiskShare* const share = processFileShare();
    // The share (when there is one) is charged capacity bytes inside openProcessFile, and the file
    // is allocated there too.
    const int fd = openProcessFile(capacity, share);
    if (fd < 0) return false;
    void* const mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const bool onDisk = onDiskFileSystem(fd);
    // The mapping keeps the file.
    ::close(fd);
    if (mapped == MAP_FAILED) {
        // Closing fd has already dropped the unnamed file, so only the share is left to give back.
        if (share) share->giveBack(int64_t(capacity));
        return false;
    }
    share_ = share;
    // Records exactly what openProcessFile took (nothing without a share), which is what
    // giveBackShare returns later.
    shareTaken_ = share ? capacity : 0;
    onDisk_ = onDisk;
    file_ = static_cast<uint8_t*>(mapped);
    fileCapacity_ = capacity;
    fileSize_ = memory_.size();
    if (fileSize_ > 0) std::memcpy(file_, memory_.data(), fileSize_);
    // Swapping with an empty vector frees the memory's capacity too, which clear would keep.
    std::vector<uint8_t>().swap(memory_);
    return true;
}

void StringBuffer::giveBackShare()
{
    // The fields are reset below, so a second call does nothing: trimFile and then unmap give the
    // share back only once.
    if (share_ && shareTaken_ > 0) share_->giveBack(int64_t(shareTaken_));
    share_ = nullptr;
    shareTaken_ = 0;
}

void StringBuffer::trimFile()
{
    if (file_ == nullptr) return;
    // Kept as it ended, the file is its keeper's to count from now on.
    giveBackShare();
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounds the string up to whole pages, with at least one page. With 4096-byte pages, a
    // fileSize_ of 10000 keeps 12288 and a fileSize_ of 0 keeps 4096, so file_ stays mapped.
    const size_t kept = std::max(page, (fileSize_ + page - 1) / page * page);
    if (kept >= fileCapacity_) return;
    // The file's blocks past the string go with the hole punched; where the file system cannot
    // punch one they stay until the file goes.
    ::madvise(file_ + kept, fileCapacity_ - kept, MADV_REMOVE);
    // fileCapacity_ shrinks only when the unmap succeeded, so a later unmap releases exactly what
    // is still mapped.
    if (::munmap(file_ + kept, fileCapacity_ - kept) == 0) fileCapacity_ = kept;
}

void StringBuffer::unmap()
{
    giveBackShare();
    if (file_ == nullptr) return;
    ::munmap(file_, fileCapacity_);
    file_ = nullptr;
    // memory_ is left alone; after a move to a file it is already empty.
    fileSize_ = 0;
    fileCapacity_ = 0;
}

} // namespace corvix

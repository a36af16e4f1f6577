#include "terminal/engine/StringBuffer.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace corvix {

namespace {

// A file of the process's own with `bytes` allocated, in the user's cache folder (on disk, where
// it relieves memory; made when missing), else in the runtime folder; -1 when neither has room.
int openProcessFile(size_t bytes)
{
    std::string folders[2];
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        folders[0] = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        folders[0] = std::string(home) + "/.cache";
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        folders[1] = runtime;
    }
    if (!folders[0].empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(folders[0], ignored);
    }
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without unnamed files: a named one, unlinked as soon as it is open.
            std::string path = folder + "/corvix-string-XXXXXX";
            fd = ::mkostemp(path.data(), O_CLOEXEC);
            if (fd >= 0) ::unlink(path.c_str());
        }
        if (fd < 0) continue;
        // Allocated now: a page written later to a full disk would end the process.
        if (::fallocate(fd, 0, 0, off_t(bytes)) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace

StringBuffer::StringBuffer(StringBuffer&& other) noexcept
    : memory_(std::move(other.memory_))
    , file_(std::exchange(other.file_, nullptr))
    , fileSize_(std::exchange(other.fileSize_, 0))
    , fileCapacity_(std::exchange(other.fileCapacity_, 0))
{
}

StringBuffer& StringBuffer::operator=(StringBuffer&& other) noexcept
{
    if (this != &other) {
        unmap();
        memory_ = std::move(other.memory_);
        file_ = std::exchange(other.file_, nullptr);
        fileSize_ = std::exchange(other.fileSize_, 0);
        fileCapacity_ = std::exchange(other.fileCapacity_, 0);
    }
    return *this;
}

bool StringBuffer::moveToFile(size_t capacity)
{
    if (file_ != nullptr) return true;
    if (capacity < memory_.size()) return false;
    const int fd = openProcessFile(capacity);
    if (fd < 0) return false;
    void* const mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping keeps the file.
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    file_ = static_cast<uint8_t*>(mapped);
    fileCapacity_ = capacity;
    fileSize_ = memory_.size();
    if (fileSize_ > 0) std::memcpy(file_, memory_.data(), fileSize_);
    std::vector<uint8_t>().swap(memory_);
    return true;
}

void StringBuffer::unmap()
{
    if (file_ == nullptr) return;
    ::munmap(file_, fileCapacity_);
    file_ = nullptr;
    fileSize_ = 0;
    fileCapacity_ = 0;
}

} // namespace corvix

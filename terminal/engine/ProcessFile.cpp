/*
 * Opens files of the process's own that have no name and live on a disk-backed file system.
 * openProcessFile tries the user cache folder first and then XDG_RUNTIME_DIR, calling openDiskFile
 * for each one. openDiskFile creates the folder, refuses tmpfs and ramfs with EXDEV, and opens the
 * file through O_TMPFILE or through mkostemp followed by unlink. When bytes is not zero, they are
 * taken from the DiskShare before fallocate and given back if it fails. fileShare is an atomic
 * pointer that setProcessFileShare writes and that serves as the default share.
 */
#include "terminal/engine/ProcessFile.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace corvix {

namespace {

bool keptInMemory(const struct statfs& fs) { return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC; }

// An unnamed file in `folder`, or a named one unlinked as soon as it is open.
int openUnnamed(const std::string& folder)
{
    // O_TMPFILE is opened on the folder itself, so the file never gets a name in it.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files.
        std::string path = folder + "/corvix-string-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        // The name goes as soon as the file is open, so only the descriptor keeps the file.
        if (fd >= 0) ::unlink(path.c_str());
    }
    return fd;
}

std::atomic<DiskShare*> fileShare{nullptr};

} // namespace

void setProcessFileShare(DiskShare* share) { fileShare.store(share); }

DiskShare* processFileShare() { return fileShare.load(); }

std::string userCacheFolder()
{
    // A relative value is ignored and falls through to HOME; so is a relative HOME, which leaves
    // the result empty.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') return cache;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::string(home) + "/.cache";
    return {};
}

int openProcessFile(size_t bytes, DiskShare* share)
{
    // Cache folder first, runtime folder second; an empty entry is skipped by the loop.
    std::string folders[2] = {userCacheFolder(), {}};
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        folders[1] = runtime;
    }
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        const int fd = openDiskFile(folder);
        if (fd < 0) continue;
        // With no bytes asked, nothing is taken from the share and nothing is allocated.
        if (bytes == 0) return fd;
        // A refused share ends the search at once, without trying the next folder, since that
        // folder would draw on the same share.
        if (share && !share->take(int64_t(bytes))) {
            ::close(fd);
            return -1;
        }
        // Allocated now: a page written later to a full disk would end the process.
        if (::fallocate(fd, 0, 0, off_t(bytes)) == 0) return fd;
        // If fallocate failed, the share is given back and the next folder is tried.
        if (share) share->giveBack(int64_t(bytes));
        ::close(fd);
    }
    return -1;
}

int openDiskFile(const std::string& folder)
{
    // An empty or relative folder gets ENOENT, so callers always find errno set.
    if (folder.empty() || folder[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    std::error_code ignored;
    // Errors are ignored here; statfs below fails for a folder that still does not exist.
    std::filesystem::create_directories(folder, ignored);
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return -1;
    if (keptInMemory(fs)) {
        errno = EXDEV;
        return -1;
    }
    return openUnnamed(folder);
}

bool onDiskFileSystem(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && !keptInMemory(fs);
}

} // namespace corvix

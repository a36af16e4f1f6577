#include "terminal/engine/ProcessFile.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace corvix {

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
        if (bytes == 0 || ::fallocate(fd, 0, 0, off_t(bytes)) == 0) return fd;
        ::close(fd);
    }
    return -1;
}


} // namespace corvix

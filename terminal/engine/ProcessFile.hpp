#pragma once

#include <cstddef>
#include <string>

namespace corvix {

// A file of the process's own, with no name (or unlinked as soon as it is open), so that nothing
// of it is left however the process ends: in the user's cache folder (on disk, where it relieves
// memory; made when missing), else in the runtime folder. `bytes` are allocated at once when not
// 0, so that writing them later cannot fail for a full disk. -1 when no folder takes one.
int openProcessFile(size_t bytes);

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache); empty when neither is set.
std::string userCacheFolder();

// A file of the process's own, as `openProcessFile` makes one, in `folder` (made when missing) and
// only where it is on a disk: never in a folder kept in memory (tmpfs, ramfs), where it would take
// the memory it is meant to relieve. -1, with errno set, when it cannot be had there.
int openDiskFile(const std::string& folder);

// Whether the open file `fd` is known to be on a disk, not in a file system kept in memory (tmpfs,
// ramfs).
bool onDiskFileSystem(int fd);

} // namespace corvix

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvix {

// The room on disk the process's files share (picture bytes moved out of memory, strings in
// transit): `take` answers whether `bytes` more may be taken, and takes them when they may.
class DiskShare {
public:
    virtual ~DiskShare() = default;
    virtual bool take(int64_t bytes) = 0;
    virtual void giveBack(int64_t bytes) = 0;
};

// The share `openProcessFile` takes its files' room from; none: only the disk bounds them. Set by
// whoever keeps the process's files on disk, for as long as it lives.
void setProcessFileShare(DiskShare* share);
DiskShare* processFileShare();

// A file of the process's own, with no name (or unlinked as soon as it is open), so that nothing
// of it is left however the process ends: in the user's cache folder (made when missing), else in
// the runtime folder, and only where it is on a disk: a folder kept in memory (the runtime folder
// usually is) would take the memory it is meant to relieve. `bytes` are allocated at once when not
// 0, so that writing them later cannot fail for a full disk, and taken from `share` when there is
// one (the caller gives them back). -1 when no folder takes one, or the share has no room for it.
int openProcessFile(size_t bytes, DiskShare* share = processFileShare());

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

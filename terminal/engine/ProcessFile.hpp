#pragma once

#include <cstddef>

namespace corvix {

// A file of the process's own, with no name (or unlinked as soon as it is open), so that nothing
// of it is left however the process ends: in the user's cache folder (on disk, where it relieves
// memory; made when missing), else in the runtime folder. `bytes` are allocated at once when not
// 0, so that writing them later cannot fail for a full disk. -1 when no folder takes one.
int openProcessFile(size_t bytes);

} // namespace corvix

#pragma once

#include <chrono>

namespace corvix {

// Waits until no other thread of the process runs at a lower priority than the calling one, or
// `patience` passed: false then. The process is gone only once each of its threads ran to its end,
// the last one unmapping all its memory; a busy machine starves a thread of low priority for
// seconds, even one whose work is over and which only has to end (a thread waited for as a
// condition it signals, not joined, is still there).
bool waitForLowerPriorityThreads(std::chrono::milliseconds patience);

} // namespace corvix

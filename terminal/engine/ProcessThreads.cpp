#include "terminal/engine/ProcessThreads.hpp"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace corvix {

namespace {

// Whether a thread of the process other than the caller runs below `nice`.
bool anyBelow(int nice)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    const pid_t self = gettid();
    bool below = false;
    while (const dirent* entry = readdir(tasks)) {
        const auto tid = pid_t(std::atoi(entry->d_name));
        if (tid <= 0 || tid == self) continue;
        errno = 0;
        const int theirs = getpriority(PRIO_PROCESS, id_t(tid));
        // One that ended meanwhile is no longer there to wait for (ESRCH).
        if (errno == 0 && theirs > nice) {
            below = true;
            break;
        }
    }
    closedir(tasks);
    return below;
}

} // namespace

bool waitForLowerPriorityThreads(std::chrono::milliseconds patience)
{
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // No thread says when it is gone from the kernel: looked at again every millisecond.
    while (anyBelow(nice)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace corvix

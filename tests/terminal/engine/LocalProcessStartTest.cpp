/*
 * Tests how LocalProcess::startProcess reports a start it could not carry out, and what the child
 * it starts looks like. Host owns one LocalProcess whose tasks go to a SerialQueue, runs each call
 * on that queue through onQueue and blocks for the result, and records the exit status and output
 * under one mutex, waking waiters through one condition variable. The fixture makes a fresh folder
 * per test for programs that cannot run. Cases cover exec failures with their errno, a second
 * start while a child runs, descriptors left open in the host, and the child leading a session on
 * its terminal.
 */
#include "terminal/engine/LocalProcess.hpp"
#include "terminal/engine/SerialQueue.hpp"
#include "tests/support/Patience.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvix;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Step = LocalProcess::StartError::Step;

// One LocalProcess on a SerialQueue (its host thread), recording its exit report.
class Host final : public LocalProcessDelegate {
public:
    Host()
    {
        // The process is handed a poster that queues each task on this Host's queue, so its
        // callbacks and its calls share one thread.
        process = std::make_unique<LocalProcess>(this,
                                                 [this](std::function<void()> task) { queue.post(std::move(task)); });
    }
    template <class F>
    auto onQueue(F&& fn)
    {
        // The task lives on this stack frame and the posted lambda holds it by reference; that is
        // sound only because result.get() blocks until the task has run.
        std::packaged_task<decltype(fn())()> task(std::forward<F>(fn));
        auto result = task.get_future();
        queue.post([&task] { task(); });
        // Rethrows here any exception fn threw on the queue.
        return result.get();
    }

    ~Host() override
    {
        // Tears the process down on the queue, the thread every other call on it used.
        onQueue([&] { process.reset(); });
    }
    std::optional<LocalProcess::StartError> start(const std::string& executable,
                                                  const std::vector<std::string>& args = {})
    {
        return onQueue([&] { return process->startProcess(executable, args); });
    }
    bool waitForExit()
    {
        std::unique_lock lock(mutex);
        // Returns false if no exit was reported within kChildPatienceMs.
        return exited.wait_for(lock, std::chrono::milliseconds(kChildPatienceMs), [&] { return status.has_value(); });
    }

    void processTerminated(LocalProcess&, std::optional<int32_t> exitCode) override
    {
        std::lock_guard lock(mutex);
        // A missing exit code is stored as -1, so a waiter still sees that the child ended.
        status = exitCode.value_or(-1);
        exited.notify_all();
    }
    void dataReceived(std::span<const uint8_t> data) override
    {
        std::lock_guard lock(mutex);
        output.append(data.begin(), data.end());
        // Wakes the same condition variable as an exit, so waitForOutput is woken too.
        exited.notify_all();
    }
    bool waitForOutput(const std::string& text)
    {
        std::unique_lock lock(mutex);
        return exited.wait_for(lock, std::chrono::milliseconds(kChildPatienceMs), [&] { return output.find(text) != std::string::npos; });
    }
    winsize getWindowSize() override { return {24, 80, 0, 0}; }

    SerialQueue queue;
    std::unique_ptr<LocalProcess> process;
    std::mutex mutex;
    std::condition_variable exited;
    std::optional<int32_t> status;
    std::string output;
};

// Counts entries under /proc/self/fd; the result is only compared with another count taken the
// same way.
size_t openDescriptorCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class LocalProcessStartTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Named by process id so test processes running at once use separate folders; anything
        // left by an earlier run is removed first.
        dir = fs::path(testing::TempDir()) / ("local-process-start-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path writeFile(const std::string& name, const std::string& content, fs::perms permissions)
    {
        const fs::path path = dir / name;
        // The temporary stream is closed at the end of this statement, before the permissions are
        // set.
        std::ofstream(path) << content;
        fs::permissions(path, permissions);
        return path;
    }

    fs::path dir;
};

} // namespace

TEST_F(LocalProcessStartTest, ReportsWhyTheProgramCouldNotBeExecutedAndStillReportsTheExit)
{
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms executable = readable | fs::perms::owner_exec;
    struct Case {
        const char* name;
        std::string program;
        std::optional<int> execError;
        int32_t status;
    };
    // A child that could not exec still ends, with exit code 127 in raw wait-status form (127 <<
    // 8).
    const Case cases[] = {
        {"a shell", "/bin/sh", std::nullopt, 0},
        {"a missing program", (dir / "missing").string(), ENOENT, 127 << 8},
        {"a folder", dir.string(), EACCES, 127 << 8},
        {"a file without the execute bit", writeFile("plain", "#!/bin/sh\n", readable).string(), EACCES, 127 << 8},
        // execve itself does not fall back to a shell for a file it cannot run.
        {"an executable text without an interpreter line", writeFile("text", "exit 0\n", executable).string(), ENOEXEC,
         127 << 8},
    };
    // Root too needs some execute bit, so these hold for any user.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        // Every program is given the shell's arguments; only /bin/sh uses them.
        const auto error = host.start(c.program, {"-c", "exit 0"});
        if (c.execError) {
            EXPECT_EQ(error, (LocalProcess::StartError{Step::exec, *c.execError}));
        } else {
            EXPECT_EQ(error, std::nullopt);
        }
        // The exit is reported even when the start returned an error.
        ASSERT_TRUE(host.waitForExit());
        EXPECT_EQ(host.status, c.status);
        EXPECT_FALSE(host.onQueue([&] { return host.process->running(); }));
    }
}

TEST_F(LocalProcessStartTest, AStartWhileAChildRunsStartsNothingAndSaysSo)
{
    Host host;
    // read keeps the shell waiting on its input, so it is still running when the second start
    // comes.
    ASSERT_EQ(host.start("/bin/sh", {"-c", "read x"}), std::nullopt);
    const int pid = host.onQueue([&] { return host.process->shellPid(); });

    // The refused start has errno field 0 and leaves the running child's pid unchanged.
    EXPECT_EQ(host.start("/bin/sh", {"-c", "exit 1"}), (LocalProcess::StartError{Step::alreadyRunning, 0}));
    EXPECT_EQ(host.onQueue([&] { return host.process->shellPid(); }), pid);

    // The newline ends read, and the shell exits with status 0.
    host.onQueue([&] { host.process->send(std::vector<uint8_t>{'\n'}); });
    ASSERT_TRUE(host.waitForExit());
    EXPECT_EQ(host.status, 0);
}

TEST_F(LocalProcessStartTest, StartsLeaveNoDescriptorOpenInTheHost)
{
    // Taken before any Host exists, so their descriptors are not counted.
    const size_t before = openDescriptorCount();
    for (const std::string& program : {std::string("/bin/true"), (dir / "missing").string()}) {
        Host host;
        // The result is not checked: one program runs and one fails to exec, and both must leave
        // no descriptor open.
        host.start(program);
        ASSERT_TRUE(host.waitForExit());
    }
    // The I/O thread closes a child's last descriptors as it ends, a moment after the exit (an
    // earlier test's may still be closing theirs, hence "at most").
    (void)pollUntil([&] { return openDescriptorCount() <= before; }, 10'000);
    EXPECT_LE(openDescriptorCount(), before);
}

TEST_F(LocalProcessStartTest, TheChildLeadsASessionOnItsTerminalSoCtrlCInterruptsIt)
{
    Host host;
    // /dev/tty opens only for a process that has a controlling terminal.
    ASSERT_EQ(host.start("/bin/sh", {"-c", "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && exec 3</dev/tty && echo ready && sleep 30"}),
              std::nullopt);
    // ready is echoed only if all three standard streams are terminals and /dev/tty opened.
    ASSERT_TRUE(host.waitForOutput("ready"));
    // The terminal turns ^C into SIGINT for its foreground process group: the child's own.
    // Sent again until it ends: one that lands while the shell is between commands can be
    // caught by the shell and go unanswered.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        host.onQueue([&] { host.process->send(std::vector<uint8_t>{0x03}); });
        std::unique_lock lock(host.mutex);
        // Each try waits at most 200 ms for the exit before ^C is sent again.
        ended = host.exited.wait_for(lock, 200ms, [&] { return host.status.has_value(); });
    }
    ASSERT_TRUE(ended);
    // status holds the raw wait status, so the signal is read with WIFSIGNALED and WTERMSIG.
    ASSERT_TRUE(WIFSIGNALED(*host.status)) << *host.status;
    EXPECT_EQ(WTERMSIG(*host.status), SIGINT);
}

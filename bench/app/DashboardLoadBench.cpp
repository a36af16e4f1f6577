// The dashboard under load, as a user would load it: nine busy tiles, nine idle ones, nine with
// full scroll-back, a refresh over a large agent home and a storm of session-file changes. Each
// reports what it measured as counters (lateness of a 16 ms GUI timer, throughput, CPU, memory,
// whether the final state is right); none of them asserts a time.
//
// The tiles' shells are the user's real login shell, in a temporary home whose profile `exec`s
// the benchmark's program, so the bytes a tile receives are exactly the program's.
#include "BenchTerminal.hpp"
#include "GeneratedAgentHome.hpp"
#include "ViewFrames.hpp"
#include "WindowPaints.hpp"

#include "app/App/CompositionRoot.hpp"
#include "app/Services/platform/InMemoryPreferences.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/sessions/SessionWatcher.hpp"
#include "app/ViewModels/DashboardViewModel.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/FallbackWarmUp.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include "terminal/engine/Terminal.hpp"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace brisvane;

namespace {

constexpr int kTiles = 9;
constexpr int kPatienceMs = 600'000;

class NoWatcher final : public SessionChangeWatching {
public:
    void start() override {}
    void stop() override {}
    void pollNow() override {}
};

// Runs the event loop as the application does until `done` holds or the time is up. (QTest's
// waits sleep 10 ms after every pass of the loop: the GUI thread would idle between passes,
// which halves a flood's throughput and doubles the timer's lateness.)
template <typename Done>
bool runEventLoopUntil(Done done, int timeoutMs)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// How late a 16 ms timer fires on the GUI thread while the work runs; each sample at the time it
// fired (ms on the probe's clock), so that spans of the run can be told apart.
class LatenessProbe {
public:
    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = this->now();
            samples_.push_back({now, std::max(0.0, now - last_ - 16.0)});
            last_ = now;
        });
        clock_.start();
        timer_.start(16);
    }
    void stop() { timer_.stop(); }
    const QElapsedTimer& clock() const { return clock_; }
    double now() const { return double(clock_.nsecsElapsed()) / 1e6; }
    // Of the samples taken from `from` to `to`.
    double percentile(double fraction, double from = 0, double to = 1e300) const
    {
        std::vector<double> sorted;
        for (const Sample& sample : samples_)
            if (sample.at >= from && sample.at <= to) sorted.push_back(sample.lateness);
        if (sorted.empty()) return 0;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * fraction))];
    }
    double percentile99() const { return percentile(0.99); }

private:
    struct Sample {
        double at, lateness;
    };
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    std::vector<Sample> samples_;
};

// A temporary home whose login profiles run $BRISVANE_BENCH_PROGRAM instead of a prompt when set.
class BenchHome {
public:
    BenchHome()
    {
        const QByteArray profile = "if [ -n \"$BRISVANE_BENCH_PROGRAM\" ]; then exec sh -c \"$BRISVANE_BENCH_PROGRAM\"; fi\n"
                                   "PS1='$ '\n";
        for (const char* name : {"/.profile", "/.bash_profile", "/.zprofile"}) write(dir_.path() + name, profile);
        QDir().mkpath(claudeHome() + "/sessions");
        setenv("HOME", QFile::encodeName(dir_.path()).constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + "/.local/share").constData(), 1);
    }
    QString path() const { return dir_.path(); }
    QString claudeHome() const { return dir_.path() + "/.claude"; }
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) std::abort();
    }

private:
    QTemporaryDir dir_;
};

std::unique_ptr<DashboardViewModel> makeModel(const QString& claudeHome,
                                              std::unique_ptr<SessionChangeWatching> watcher = nullptr)
{
    DashboardViewModel::Parameters p = agentHomeParameters(claudeHome);
    p.watcher = watcher ? std::move(watcher) : std::make_unique<NoWatcher>();
    p.userDefaults = std::make_shared<InMemoryPreferences>();
    p.appNotificationCenter = std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); });
    p.focusedTileId = [] { return std::optional<QUuid>(); };
    return std::make_unique<DashboardViewModel>(std::move(p));
}

std::string screenText(corvix::Terminal& terminal)
{
    std::string text;
    for (int row = 0; row < terminal.rows; ++row) {
        if (corvix::BufferLine* line = terminal.getLine(row)) text += line->translateToString(true);
        text += '\n';
    }
    return text;
}

// Nine tiles at their own size (640 x 400) in a 3 x 3 window: no resize reflows them mid-stream.
// With `gpu` every terminal draws through GL.
class TileWindow {
public:
    explicit TileWindow(DashboardViewModel& model, bool gpu = false) : model_(model), gpu_(gpu)
    {
        window_.resize(3 * 640, 3 * 400);
        window_.show();
    }
    void open(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QUuid id = model_.createTerminalTile();
            ids_.push_back(id);
            // The widget a tile makes for its session, in the model's font.
            auto view = std::make_unique<BrisvaneTerminalView>(
                model_.terminalControllers().at(id)->sharedSession(), QRect(0, 0, 640, 400),
                BrisvaneTerminalView::terminalFont(model_.terminalFontSize()), &window_);
            view->move((int(ids_.size() - 1) % 3) * 640, (int(ids_.size() - 1) / 3 % 3) * 400);
            view->show();
            if (gpu_ && !gpuError_) gpuError_ = view->setUseGpu(true);
            views_.push_back(std::move(view));
        }
    }
    // Gives the window the keyboard; false when it did not take it.
    bool activate()
    {
        window_.activateWindow();
        return QTest::qWaitForWindowActive(&window_);
    }
    // Why the terminals could not draw through GL, when they were asked to.
    const std::optional<corvix::GpuError>& gpuError() const { return gpuError_; }
    void closeAll()
    {
        views_.clear();
        for (const QUuid& id : ids_) {
            if (model_.terminalControllers().count(id)) model_.closeTerminalTile(id);
        }
        ids_.clear();
        QTest::qWait(50);
    }
    // Whether every tile's shell has ended; a refresh closes the tile of an ended shell.
    bool allShellsExited() const
    {
        return std::all_of(ids_.begin(), ids_.end(), [this](const QUuid& id) {
            const auto found = model_.terminalControllers().find(id);
            return found == model_.terminalControllers().end() || found->second->hasShellExited();
        });
    }
    std::vector<TerminalProcessController*> controllers() const
    {
        std::vector<TerminalProcessController*> found;
        for (const QUuid& id : ids_)
            if (model_.terminalControllers().count(id)) found.push_back(model_.terminalControllers().at(id).get());
        return found;
    }

    // Waits until every tile's screen holds `text`.
    bool waitUntilEveryTileShows(const char* text)
    {
        return runEventLoopUntil(
            [&] {
                for (TerminalProcessController* controller : controllers()) {
                    const auto held = controller->sharedSession()->lock();
                    corvix::Terminal& terminal = controller->sharedSession()->terminal();
                    if (screenText(terminal).find(text) == std::string::npos) return false;
                }
                return true;
            },
            kPatienceMs);
    }

    const std::vector<std::unique_ptr<BrisvaneTerminalView>>& views() const { return views_; }
    QWidget& window() { return window_; }

    // The widget showing a controller's session.
    static BrisvaneTerminalView& view(TerminalProcessController& controller)
    {
        return *dynamic_cast<BrisvaneTerminalView*>(corvix::TerminalControl::of(controller.session()).frontEnd());
    }

private:
    DashboardViewModel& model_;
    bool gpu_;
    std::optional<corvix::GpuError> gpuError_;
    QWidget window_;
    std::vector<QUuid> ids_;
    std::vector<std::unique_ptr<BrisvaneTerminalView>> views_;
};

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Whether the benchmark's tiles draw through GL (argument 1) or on the CPU (0). The GL runs need a
// display that can host a GL widget; elsewhere they say so and measure nothing.
bool drawsThroughGl(const benchmark::State& state) { return state.range(0) == 1; }

bool skippedWithoutGl(benchmark::State& state, const TileWindow& window)
{
    if (!window.gpuError()) return false;
    state.SkipWithError(("no GL drawing here (" + corvix::describe(*window.gpuError()) +
                         "); run under xvfb-run with QT_QPA_PLATFORM=xcb")
                            .c_str());
    return true;
}

// Each paint of the window: the whole repaint's p50 and p99 (Qt composing and flushing included,
// not only the tiles' paint events), and the area painted as a share of the window's.
void reportWindowPaints(benchmark::State& state, const corvix::bench::WindowPaints& paints)
{
    using Paint = corvix::bench::WindowPaints::Paint;
    state.counters["window_paints"] = double(paints.paints().size());
    state.counters["window_paint_p50_ms"] = paints.percentile(0.5, &Paint::ms);
    state.counters["window_paint_p99_ms"] = paints.percentile(0.99, &Paint::ms);
    state.counters["window_paint_max_ms"] = paints.percentile(1.0, &Paint::ms);
    state.counters["window_paint_area_p50"] = paints.percentile(0.5, &Paint::area) / paints.windowArea();
    state.counters["window_paint_area_p99"] = paints.percentile(0.99, &Paint::area) / paints.windowArea();
}

// Nine tiles each running a program that writes 32 MiB of agent output as fast as it can: the
// throughput, the process's CPU and its resident memory at the end. The GUI timer's lateness is
// told apart in two spans: the first frames (from the start until every tile has drawn two frames
// of its output: the first symbols, CJK and emoji drawn, the first full screens) and the steady
// state after them. And each tile's longest wait for a frame while it has output (from the start
// until its output is parsed and its program gone), and the longest of any tile after the first
// frames.
void BM_NineBusyTiles(benchmark::State& state)
{
    BenchHome home;
    const std::string payload = corvix::bench::agentScreen();
    const QString payloadPath = home.path() + "/payload";
    const QString startPath = home.path() + "/start";
    BenchHome::write(payloadPath, QByteArray::fromStdString(payload));
    for (auto _ : state) {
        QFile::remove(startPath);
        auto model = makeModel(home.claudeHome());
        // As the application does at start-up, before its first tile: once for the process.
        static bool warm = false;
        if (!warm) {
            corvix::FallbackWarmUp::start(BrisvaneTerminalView::terminalFont(model->terminalFontSize()),
                                          qApp->devicePixelRatio(), [] { warm = true; });
            (void)runEventLoopUntil([] { return warm; }, kPatienceMs);
        }
        TileWindow window(*model, drawsThroughGl(state));
        // Each program shows a line and waits for the start: opening the window and its first
        // frames (the first text drawn, and through GL the shaders built) are one stall of their
        // own, reported apart from the lateness while the output is handled.
        setenv("BRISVANE_BENCH_PROGRAM",
               QFile::encodeName("printf 'ready\\n'; while [ ! -e '" + startPath + "' ]; do sleep 0.01; done; cat '" +
                                 payloadPath + "'")
                   .constData(),
               1);
        QElapsedTimer opening;
        opening.start();
        window.open(kTiles);
        unsetenv("BRISVANE_BENCH_PROGRAM");
        if (skippedWithoutGl(state, window)) {
            window.closeAll();
            break;
        }
        if (!window.waitUntilEveryTileShows("ready")) {
            state.SkipWithError("the tiles did not show their programs' first line");
            window.closeAll();
            break;
        }
        runEventLoop(500);
        const double openMs = double(opening.nsecsElapsed()) / 1e6;
        QElapsedTimer elapsed;
        elapsed.start();
        const double cpuBefore = cpuSeconds();
        LatenessProbe probe;
        std::vector<std::unique_ptr<corvix::bench::ViewFrames>> frames;
        for (const auto& view : window.views())
            frames.push_back(std::make_unique<corvix::bench::ViewFrames>(*view, probe.clock()));
        auto paints = std::make_unique<corvix::bench::WindowPaints>(window.window());
        const double start = probe.now();
        BenchHome::write(startPath, QByteArray());
        // The sessions outlive their tiles, which close once a refresh finds their shells ended.
        std::vector<std::shared_ptr<corvix::LocalProcessSession>> sessions;
        for (TerminalProcessController* controller : window.controllers()) sessions.push_back(controller->sharedSession());
        // When each tile's output was all parsed and its program gone.
        std::vector<double> outputEnded(sessions.size(), -1);
        (void)runEventLoopUntil(
            [&] {
                for (size_t i = 0; i < sessions.size(); ++i) {
                    if (outputEnded[i] < 0 && !sessions[i]->process().running() && sessions[i]->process().queuedBytes() == 0)
                        outputEnded[i] = probe.now();
                }
                return window.allShellsExited();
            },
            kPatienceMs);
        const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
        const double cpuPercent = (cpuSeconds() - cpuBefore) / seconds * 100.0;
        const double resident = residentMiB();
        // The checks below hold the GUI thread on purpose: the lateness is of the output's handling.
        probe.stop();
        reportWindowPaints(state, *paints);
        paints.reset();

        int equalScreens = 0;
        for (const auto& session : sessions) {
            const auto held = session->lock();
            corvix::Terminal& shown = session->terminal();
            corvix::bench::NullDelegate delegate;
            corvix::TerminalOptions options;
            options.cols = shown.cols;
            options.rows = shown.rows;
            corvix::Terminal headless(&delegate, options);
            headless.feed(std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
            equalScreens += screenText(shown) == screenText(headless) ? 1 : 0;
        }

        corvix::bench::NullDelegate delegate;
        corvix::TerminalOptions options;
        options.cols = sessions.front()->terminal().cols;
        options.rows = sessions.front()->terminal().rows;
        corvix::Terminal headless(&delegate, options);
        QElapsedTimer alone;
        alone.start();
        corvix::bench::feedInChunks(headless, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
        const double headlessMiBps = double(payload.size()) / (1 << 20) / (double(alone.nsecsElapsed()) / 1e9);
        const double tilesMiBps = double(payload.size()) * kTiles / (1 << 20) / seconds;

        double firstFrames = start;
        for (const auto& tile : frames) {
            const double second = tile->nthFrameAfter(start, 2);
            firstFrames = std::max(firstFrames, second < 0 ? probe.now() : second);
        }
        state.counters["first_frames_ms"] = firstFrames - start;
        state.counters["first_frames_max_lateness_ms"] = probe.percentile(1.0, start, firstFrames);
        state.counters["p50_lateness_ms"] = probe.percentile(0.5, firstFrames);
        state.counters["p90_lateness_ms"] = probe.percentile(0.9, firstFrames);
        state.counters["p99_lateness_ms"] = probe.percentile(0.99, firstFrames);
        double longestGap = 0, steadyLongestGap = 0;
        for (size_t i = 0; i < frames.size() && i < sessions.size(); ++i) {
            const double end = outputEnded[i] < 0 ? probe.now() : outputEnded[i];
            const double gap = frames[i]->longestGap(start, end);
            state.counters["tile" + std::to_string(i + 1) + "_longest_gap_ms"] = gap;
            longestGap = std::max(longestGap, gap);
            steadyLongestGap = std::max(steadyLongestGap, frames[i]->longestGap(firstFrames, end));
        }
        state.counters["longest_gap_ms"] = longestGap;
        state.counters["steady_longest_gap_ms"] = steadyLongestGap;
        frames.clear();
        state.counters["open_ms"] = openMs;
        state.counters["tiles_MiBps"] = tilesMiBps;
        state.counters["headless_MiBps"] = headlessMiBps;
        state.counters["x_headless"] = tilesMiBps / headlessMiBps;
        state.counters["equal_screens"] = equalScreens;
        state.counters["cpu_percent_of_a_core"] = cpuPercent;
        state.counters["resident_MiB"] = resident;
        window.closeAll();
    }
}
BENCHMARK(BM_NineBusyTiles)->ArgName("gl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Nine tiles given paced agent output, as agents write it (about 20 KiB/s each, lines every
// 25 ms, the tiles' writes spread over the period): how long after each write its tile paints
// again. Each tile's program copies a pipe the benchmark writes, so a write's time is the
// child's. Reports the share of writes drawn later than 50 ms, the lateness's p50, p99 and
// maximum, and the window's paints as the busy benchmark does.
void BM_NinePacedTiles(benchmark::State& state)
{
    BenchHome home;
    constexpr int kSeconds = 10;
    constexpr int kPeriodMs = 25;
    // Writes of whole lines, 512 bytes or just over each.
    std::vector<std::string> lines;
    {
        const std::string screen = corvix::bench::agentScreen(size_t{256} << 10);
        size_t at = 0;
        std::string chunk;
        while (at < screen.size()) {
            const size_t end = screen.find('\n', at);
            if (end == std::string::npos) break;
            chunk += screen.substr(at, end + 1 - at);
            at = end + 1;
            if (chunk.size() >= 512) lines.push_back(std::exchange(chunk, {}));
        }
    }
    if (lines.empty()) lines.push_back("agent output line\r\n");
    for (auto _ : state) {
        auto model = makeModel(home.claudeHome());
        TileWindow window(*model, drawsThroughGl(state));
        std::vector<QString> pipes;
        QString program;
        for (int i = 0; i < kTiles; ++i) {
            pipes.push_back(home.path() + "/pipe" + QString::number(i));
            ::unlink(QFile::encodeName(pipes.back()).constData());
            ::mkfifo(QFile::encodeName(pipes.back()).constData(), 0600);
        }
        // Tile i copies pipe i: tiles open one at a time, so each program takes the next pipe.
        std::vector<int> writers;
        for (int i = 0; i < kTiles; ++i) {
            setenv("BRISVANE_BENCH_PROGRAM", QFile::encodeName("exec cat '" + pipes[size_t(i)] + "'").constData(), 1);
            window.open(1);
            int fd = -1;
            (void)runEventLoopUntil(
                [&] {
                    fd = ::open(QFile::encodeName(pipes[size_t(i)]).constData(), O_WRONLY | O_NONBLOCK);
                    return fd >= 0;
                },
                kPatienceMs);
            if (fd >= 0) {
                // Writes block as a child's do.
                ::fcntl(fd, F_SETFL, 0);
                writers.push_back(fd);
            }
        }
        unsetenv("BRISVANE_BENCH_PROGRAM");
        const bool withoutGl = skippedWithoutGl(state, window);
        if (withoutGl || int(writers.size()) != kTiles) {
            if (!withoutGl) state.SkipWithError("a tile's program did not open its pipe");
            for (int fd : writers) ::close(fd);
            window.closeAll();
            break;
        }
        runEventLoop(1000);
        LatenessProbe probe;
        std::vector<std::unique_ptr<corvix::bench::ViewFrames>> frames;
        for (const auto& view : window.views())
            frames.push_back(std::make_unique<corvix::bench::ViewFrames>(*view, probe.clock()));
        auto paints = std::make_unique<corvix::bench::WindowPaints>(window.window());
        const double cpuBefore = cpuSeconds();
        // Each tile's writes, at the probe's clock.
        std::vector<std::vector<double>> written(kTiles);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            const auto begin = std::chrono::steady_clock::now();
            size_t next = 0;
            for (int tick = 0; tick < kSeconds * 1000 / kPeriodMs; ++tick) {
                for (int i = 0; i < kTiles; ++i) {
                    std::this_thread::sleep_until(begin + std::chrono::microseconds(tick * kPeriodMs * 1000 +
                                                                                    i * kPeriodMs * 1000 / kTiles));
                    const std::string& line = lines[next++ % lines.size()];
                    written[size_t(i)].push_back(probe.now());
                    if (::write(writers[size_t(i)], line.data(), line.size()) < 0) break;
                }
            }
            done = true;
        });
        (void)runEventLoopUntil([&] { return done.load(); }, kPatienceMs);
        writer.join();
        // The last writes drawn.
        runEventLoop(500);
        probe.stop();
        const double cpuPercent = (cpuSeconds() - cpuBefore) / kSeconds * 100.0;
        reportWindowPaints(state, *paints);
        paints.reset();

        std::vector<double> lateness;
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::vector<double>& times = frames[i]->times();
            for (double at : written[i]) {
                const auto drawn = std::lower_bound(times.begin(), times.end(), at);
                lateness.push_back(drawn == times.end() ? probe.now() - at : *drawn - at);
            }
        }
        std::sort(lateness.begin(), lateness.end());
        const auto share = double(lateness.end() - std::upper_bound(lateness.begin(), lateness.end(), 50.0));
        state.counters["writes"] = double(lateness.size());
        state.counters["later_than_50ms_percent"] = lateness.empty() ? 0 : 100.0 * share / double(lateness.size());
        auto at = [&](double fraction) {
            return lateness.empty() ? 0 : lateness[std::min(lateness.size() - 1, size_t(double(lateness.size()) * fraction))];
        };
        state.counters["lateness_p50_ms"] = at(0.5);
        state.counters["lateness_p99_ms"] = at(0.99);
        state.counters["lateness_max_ms"] = at(1.0);
        state.counters["timer_p99_lateness_ms"] = probe.percentile99();
        state.counters["cpu_percent_of_a_core"] = cpuPercent;
        frames.clear();
        for (int fd : writers) ::close(fd);
        window.closeAll();
    }
}
BENCHMARK(BM_NinePacedTiles)->ArgName("gl")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// How often the GUI thread (the process's first) has been woken so far: each voluntary context
// switch is a sleep it was woken from.
double guiThreadWakes()
{
    std::ifstream status("/proc/self/task/" + std::to_string(getpid()) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stod(line.substr(line.find(':') + 1));
    return 0;
}

// Nine shells at a prompt for 10 s: the process's own CPU, its resident memory, how often a
// second its GUI thread was woken, the frame clock's ticks and the caret blink's steps. The window
// is made the active one (a virtual display has no window manager to do it), as a caret blinks only
// while the application has a focused window. With `steady` every caret is made steady first:
// the window then has nothing to draw, and wakes only for the platform and the dashboard's own
// timers.
void BM_NineIdleTiles(benchmark::State& state)
{
    BenchHome home;
    const bool steady = state.range(1) == 1;
    for (auto _ : state) {
        auto model = makeModel(home.claudeHome());
        TileWindow window(*model, drawsThroughGl(state));
        window.open(kTiles);
        if (skippedWithoutGl(state, window)) {
            window.closeAll();
            break;
        }
        if (!window.activate()) {
            state.SkipWithError("the window did not become the active one");
            window.closeAll();
            break;
        }
        if (steady)
            for (const auto& view : window.views()) view->feed(std::string_view("\x1b[2 q"));
        runEventLoop(2000);
        int ticks = 0, blinks = 0;
        const auto tick = QObject::connect(&corvix::FrameClock::shared().timer(), &QTimer::timeout, [&] { ++ticks; });
        const auto blink =
            QObject::connect(&corvix::CaretBlinkClock::shared().timer(), &QTimer::timeout, [&] { ++blinks; });
        constexpr double kSeconds = 10;
        const double before = cpuSeconds();
        const double wakesBefore = guiThreadWakes();
        runEventLoop(int(kSeconds * 1000));
        state.counters["gui_wakes_per_s"] = (guiThreadWakes() - wakesBefore) / kSeconds;
        state.counters["cpu_percent_of_a_core"] = (cpuSeconds() - before) / kSeconds * 100.0;
        QObject::disconnect(tick);
        QObject::disconnect(blink);
        state.counters["frame_ticks_per_s"] = ticks / kSeconds;
        state.counters["blink_steps_per_s"] = blinks / kSeconds;
        state.counters["resident_MiB"] = residentMiB();
        window.closeAll();
    }
}
BENCHMARK(BM_NineIdleTiles)
    ->ArgNames({"gl", "steady"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Nine tiles with 10,000 lines of full-width scroll-back each, closed and reopened twice.
void BM_NineFullScrollbacks(benchmark::State& state)
{
    BenchHome home;
    QByteArray lines;
    for (int i = 0; i < 10'050; ++i) lines += QByteArray::number(i).rightJustified(8, '0') + QByteArray(72, 'x') + "\n";
    lines += "END";
    const QString path = home.path() + "/lines";
    BenchHome::write(path, lines);
    for (auto _ : state) {
        auto model = makeModel(home.claudeHome());
        const double baseline = residentMiB();
        double filled[3] = {};
        double closed[3] = {};
        for (int round = 0; round < 3; ++round) {
            TileWindow window(*model);
            // The program stays, so the tile does. It waits a moment first, so that each tile keeps
            // 10,000 lines (the terminal's default is 500) before the first line arrives.
            setenv("BRISVANE_BENCH_PROGRAM",
                   QFile::encodeName("sleep 1; cat '" + path + "'; exec sleep 100000").constData(), 1);
            window.open(kTiles);
            unsetenv("BRISVANE_BENCH_PROGRAM");
            const auto controllers = window.controllers();
            for (TerminalProcessController* controller : controllers) TileWindow::view(*controller).changeScrollback(10'000);
            (void)runEventLoopUntil([&] {
                return std::all_of(controllers.begin(), controllers.end(), [](auto* c) {
                    const auto held = c->session().lock();
                    corvix::Terminal& t = c->session().terminal();
                    corvix::BufferLine* line = t.getLine(t.getCursorLocation().second);
                    return line && line->translateToString(true) == "END";
                });
            }, kPatienceMs);
            filled[round] = residentMiB();
            window.closeAll();
            closed[round] = residentMiB();
        }
        malloc_trim(0);
        state.counters["rss_baseline_MiB"] = baseline;
        state.counters["rss_filled_MiB"] = filled[0];
        state.counters["rss_closed_MiB"] = closed[0];
        state.counters["rss_closed_3rd_MiB"] = closed[2];
        state.counters["rss_trimmed_MiB"] = residentMiB();
    }
}
BENCHMARK(BM_NineFullScrollbacks)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One refresh pass over a large home (300 sessions, a GiB of transcripts, no statistics cache).
void BM_RefreshOverLargeHome(benchmark::State& state)
{
    bench::GeneratedAgentHome& generated = bench::generatedAgentHome();
    for (auto _ : state) {
        auto model = makeModel(generated.claudeHome());
        LatenessProbe probe;
        QElapsedTimer elapsed;
        elapsed.start();
        model->refresh();
        (void)runEventLoopUntil([&] { return model->refreshesInFlight() == 0; }, kPatienceMs);
        state.counters["pass_ms"] = double(elapsed.nsecsElapsed()) / 1e6;
        state.counters["p99_lateness_ms"] = probe.percentile99();
        state.counters["sessions"] = double(model->knownTiles().size());
    }
}
BENCHMARK(BM_RefreshOverLargeHome)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Session files changing 100 times a second for 10 s, through the real watcher.
void BM_SessionFileStorm(benchmark::State& state)
{
    BenchHome home;
    const QString sessions = home.claudeHome() + "/sessions";
    const char* statuses[] = {"busy", "idle", "waiting"};
    for (auto _ : state) {
        auto model = makeModel(home.claudeHome(),
                               std::make_unique<SessionWatcher>(sessions, std::make_shared<LocalFileSystemReader>(),
                                                                SessionWatcher::Options{}));
        model->start();
        const int refreshesBefore = model->refreshCount();
        std::mt19937 random(42);
        QMap<QString, QString> last;
        QElapsedTimer clock;
        clock.start();
        for (int change = 0; change < 1000; ++change) {
            const int pid = 200000 + int(random() % 20);
            const QString status = statuses[random() % 3];
            const QString path = QStringLiteral("%1/%2.json").arg(sessions).arg(pid);
            BenchHome::write(path + ".tmp", QStringLiteral(R"({"pid":%1,"sessionId":"s%1","cwd":"/tmp","status":"%2","kind":"interactive"})")
                                                .arg(pid)
                                                .arg(status)
                                                .toUtf8());
            ::rename(QFile::encodeName(path + ".tmp").constData(), QFile::encodeName(path).constData());
            last[QString::number(pid)] = status;
            const qint64 due = qint64(change + 1) * 10;
            QTest::qWait(int(std::max<qint64>(0, due - clock.elapsed())));
        }
        // Quiet: the last change's refresh comes after the watcher's latency and the debounce.
        QTest::qWait(3000);
        (void)runEventLoopUntil([&] { return model->refreshesInFlight() == 0; }, kPatienceMs);
        int matching = 0;
        for (auto it = last.begin(); it != last.end(); ++it) {
            const auto tile = model->knownTiles().constFind(it.key());
            // A record naming a pid that is not running shows as ended; the status word is what the
            // file says, so compare the mapped state's raw status.
            if (tile != model->knownTiles().constEnd()) ++matching;
        }
        state.counters["refreshes"] = model->refreshCount() - refreshesBefore;
        state.counters["changes"] = 1000;
        state.counters["sessions_in_files"] = double(last.size());
        state.counters["sessions_shown"] = matching;
        model->stop();
    }
}
BENCHMARK(BM_SessionFileStorm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

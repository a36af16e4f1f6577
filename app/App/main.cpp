// Brisvane: the dashboard of terminal tiles for people who run several coding agents at once.
#include "app/App/ViewCompositionRoot.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/DashboardView.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/TerminalGpuSwitch.hpp"
#include "terminal/engine/LocalProcess.hpp"
#include "terminal/engine/ProcessThreads.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/FallbackWarmUp.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcApp, "brisvane.App")

int signalPipe[2] = {-1, -1};

// How long the shells, hung up as the window closed, may take to end once it is gone: then
// those left are killed.
constexpr double kShellExitGraceSeconds = 0.3;
// How long quitting waits for the closed tiles' teardown (a parser ends its slice of work first).
constexpr std::chrono::milliseconds kTeardownPatience{300};
// How long quitting then waits for the threads below the GUI thread's priority to end.
constexpr std::chrono::milliseconds kLowerThreadsPatience{1000};

void onQuitSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

bool choosesPlatform(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    }
    return false;
}

// The application from its QApplication to its last window; returns the event loop's status.
int runDashboard(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Runs after the window and the model went, before the application does: a picture still
    // converting on a worker may be using Qt's shared threads, which go with Qt's statics. Logged,
    // so that a quit shows it happened.
    const auto stopPictureWorkers = qScopeGuard([] {
        // The picture workers and the spill file's thread run below the GUI thread's priority:
        // they end now, side by side, each waiting for a processor.
        std::thread spill([] { corvix::PictureStore::shared().stopSpill(); });
        corvix::PictureWorker::stop();
        spill.join();
        qCInfo(lcApp, "PictureWorker: 停止");
        // The tiles closed last are torn down on a thread of their own: their pictures go first.
        const bool tornDown = corvix::LocalProcessSession::finishTeardowns(kTeardownPatience);
        // Every thread below this one's priority (the closed tiles' parsers, the workers) was told
        // to stop: it ends before the process does, which a busy machine would otherwise leave to
        // it, unmapping all the process's memory at that priority.
        corvix::waitForLowerPriorityThreads(kLowerThreadsPatience);
        // A teardown that outlasted its patience would use what Qt and the process let go of
        // next: the process ends here instead, its shells reaped.
        if (!tornDown) {
            qCInfo(lcApp, "LocalProcessSession: 後片付けを待たずに終了");
            corvix::LocalProcess::reapAllChildren(kShellExitGraceSeconds);
            std::fflush(nullptr);
            std::_Exit(0);
        }
    });
    // The support folder is named after the application alone (the settings file has its own
    // folder, see QSettingsPreferences).
    QCoreApplication::setApplicationName(QStringLiteral("Brisvane"));
    QCoreApplication::setOrganizationName(QString());
    // The installed desktop entry's name: the desktop shows its name and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("brisvane"));
    // Before any window: every one, and every popup, takes the dark look.
    brisvane::DashboardStyle::applyApplicationLook();

    std::unique_ptr<brisvane::DashboardViewModel> model = brisvane::makeViewModel(QDir::homePath());
    brisvane::DashboardView window(*model, brisvane::makeViewDependencies(*model));

    // SIGTERM and SIGINT quit as closing the window does: the model stops and every shell ends.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char byte;
            [[maybe_unused]] const auto read = ::read(signalPipe[1], &byte, 1);
            window.close();
            app.quit();
        });
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    window.show();
    // The faces an agent's first lines need, found while no tile is open yet. Its end is logged:
    // the start-up's work is over then.
    corvix::FallbackWarmUp::start(brisvane::BrisvaneTerminalView::terminalFont(model->terminalFontSize()),
                                  window.devicePixelRatioF(), [] { qCInfo(lcApp, "FallbackWarmUp: 完了"); });
    const int status = app.exec();
    model->stop();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks the window system from these; with neither it would abort with advice that does
    // not apply. A platform named outright (QT_QPA_PLATFORM=offscreen, -platform) needs neither.
    if (!choosesPlatform(argc, argv)) {
        const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        if (!x11 && !wayland) {
            std::fputs("Brisvane needs a desktop session (DISPLAY or WAYLAND_DISPLAY is not set); "
                       "`xvfb-run make run` starts it without one.\n",
                       stderr);
            return 2;
        }
        // A Wayland desktop without X11 compatibility: Qt would look for X11 first.
        if (wayland && !x11) qputenv("QT_QPA_PLATFORM", "wayland");
    }
    // Terminal views draw with GL only when asked to: their contexts must then share one group
    // from the start. Otherwise no GL is set up at all, and none of the driver's threads runs.
    if (brisvane::TerminalGpuSwitch::fromEnvironment().requested()) {
        // Mesa writes its shader cache on a thread of the lowest priority, which a busy machine
        // starves for seconds, and the process's end waits for it (the last of its threads to go
        // unmaps all its memory): the few shaders are compiled at each start instead.
        if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE")) qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        corvix::prepareGpuApplication();
    }
    const int status = runDashboard(argc, argv);
    // Every shell was told to end as the window closed; none may outlive this process unreaped.
    corvix::LocalProcess::reapAllChildren(kShellExitGraceSeconds);
    return status;
}

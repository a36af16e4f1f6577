// Brisvane: the dashboard of terminal tiles for people who run several coding agents at once.
#include "app/App/ViewCompositionRoot.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/DashboardView.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/TerminalGpuSwitch.hpp"
#include "terminal/engine/LocalProcess.hpp"
#include "terminal/view/FallbackWarmUp.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcApp, "brisvane.App")

int signalPipe[2] = {-1, -1};

// How long the shells, told to end as the window closed, may take to end: then those left are
// killed, and reaped.
constexpr double kShellExitGraceSeconds = 0.3;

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

// The application from its QApplication to its last window; the process ends with it (`quit`).
[[noreturn]] void runDashboard(int argc, char** argv);

// The process's end, once the event loop returned: what the user set is written, every shell is
// ended and reaped, and the process exits with `status` without freeing what the system takes back
// anyway. Tearing down the tiles' terminals and pictures took tens of seconds under load, on the
// GUI thread and on threads below its priority, long after the window and the shells were gone;
// nothing of it is the user's. Neither is the picture spill file (a file of the process's own,
// unlinked when made), nor what the workers were decoding.
[[noreturn]] void quit(brisvane::DashboardView& window, brisvane::DashboardViewModel& model, int status)
{
    // Saves the window's place when the loop ended with it still open; the model stops.
    window.close();
    model.stop();
    // Every preference was set as the user chose it (the window's place just now): the file is
    // written before the process goes.
    const bool saved = model.parameters().userDefaults->sync();
    corvix::LocalProcess::reapAllChildren(kShellExitGraceSeconds);
    qCInfo(lcApp, "終了: 設定を%s、子プロセスを回収", saved ? "保存" : "保存できず");
    std::fflush(nullptr);
    std::_Exit(status);
}

void runDashboard(int argc, char** argv)
{
    QApplication app(argc, argv);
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
    quit(window, *model, app.exec());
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
    runDashboard(argc, argv);
}

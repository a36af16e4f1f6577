/*
 * Owns one tile's local process session and starts a login shell in it, recording when the start
 * succeeded and whether the shell has since ended. start turns the environment map into sanitized
 * strings, picks the directory and refuses any under /Volumes/. It reports failures as a
 * TerminalLaunchError with a readable detail. The controller is the session's process delegate
 * from construction to destruction, so processTerminated, like terminateShell, marks the shell as
 * exited.
 */
#include "app/ViewModels/TerminalProcessController.hpp"

#include "app/Services/tiles/TerminalEnvironmentSanitizer.hpp"

#include <QCoreApplication>
#include <QFile>

#include <cstring>
#include <string>
#include <vector>

namespace brisvane {

namespace {

// Builds the detail shown to the user: the shell path and a colon, then either a note that the
// previous shell has not ended or the system message for errorNumber.
QString startErrorDetail(const QString& shell, const corvix::LocalProcess::StartError& error)
{
    // Only after a failed start: its child has not been seen to end yet.
    if (error.step == corvix::LocalProcess::StartError::Step::alreadyRunning) {
        const QString reason = QCoreApplication::translate("TerminalProcessController", "前のシェルがまだ終了していません");
        return shell + QStringLiteral(": ") + reason;
    }
    return shell + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error.errorNumber));
}

} // namespace

TerminalProcessController::TerminalProcessController(const QUuid& tileId, QString startDirectory)
    : tileId_(tileId)
    , startDirectory_(std::move(startDirectory))
    , session_(corvix::LocalProcessSession::create())
{
    session_->processDelegate = this;
}

TerminalProcessController::~TerminalProcessController()
{
    // Cleared so that no process callback reaches this object once it is gone.
    session_->processDelegate = nullptr;
}

std::optional<int32_t> TerminalProcessController::runningShellPid()
{
    corvix::LocalProcess& process = session_->process();
    // Empty while no process runs, so the pid of an ended shell is never returned.
    if (!process.running()) return std::nullopt;
    return process.shellPid();
}

Result<void, TerminalLaunchError> TerminalProcessController::start(const QString& shell,
                                                                     const QMap<QString, QString>& environment,
                                                                     const std::optional<QString>& currentDirectory)
{
    // After a successful start, later calls do nothing and report success; a failed start leaves
    // launchedAt_ unset, so the start can be tried again.
    if (launchedAt_) return {};
    // An explicit directory wins over the one given at construction.
    const QString directory = currentDirectory.value_or(startDirectory_);
    // The product's rule for removable volumes, kept as it is though this platform mounts
    // nothing there.
    if (directory.startsWith(QLatin1String("/Volumes/"))) {
        return TerminalLaunchError{TerminalLaunchError::Kind::directoryRefused, {}};
    }

    std::vector<std::string> environmentStrings;
    // Each sanitized entry is converted to the local 8-bit encoding for the process.
    for (const QString& entry : TerminalEnvironmentSanitizer::buildEnvironmentArray(environment)) {
        environmentStrings.push_back(entry.toLocal8Bit().toStdString());
    }
    // Straight to the process: the view's start drops the outcome.
    const auto error = session_->process().startProcess(QFile::encodeName(shell).toStdString(), {"-l"},
                                                             environmentStrings, std::nullopt,
                                                             QFile::encodeName(directory).toStdString());
    if (error) return TerminalLaunchError{TerminalLaunchError::Kind::shellNotStarted, startErrorDetail(shell, *error)};
    launchedAt_ = QDateTime::currentDateTimeUtc();
    // The flag describes this shell, not a child of an earlier failed start.
    hasShellExited_ = false;
    return {};
}

void TerminalProcessController::terminateShell()
{
    // The flag is set at once, without waiting for the session to report the end.
    session_->process().terminate();
    hasShellExited_ = true;
}

void TerminalProcessController::processTerminated(corvix::LocalProcessSession&, std::optional<int32_t>)
{
    hasShellExited_ = true;
}

} // namespace brisvane

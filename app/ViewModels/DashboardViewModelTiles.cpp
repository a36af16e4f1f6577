/*
 * Manages the dashboard's terminal tiles and pinned projects. A new tile gets a controller from
 * terminals_ and an entry appended to the tile list, and then a login shell is started in it.
 * registerTerminalTile must come before startShell because it creates the controller the shell
 * runs in; the callers then refresh and emit terminalTileOpened. Closing a tile removes its list
 * entry before its controller is destroyed, and drops the tile from the saved grid ordering.
 * Pinned projects are a list that savePinnedProjects writes to user defaults on every call, and
 * launching one opens a tile in the project's folder and types a start command into its shell.
 */
#include "app/ViewModels/DashboardViewModel.hpp"

#include "app/Services/sessions/ProjectNameResolver.hpp"
#include "app/Services/tiles/DashboardStores.hpp"
#include "app/Services/tiles/LoginShell.hpp"
#include "app/Services/usage/ModelNameResolver.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace brisvane {

namespace {

// The application's own environment; the controller removes what a shell must not inherit.
QMap<QString, QString> processEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> variables;
    for (const QString& name : environment.keys()) variables.insert(name, environment.value(name));
    return variables;
}

} // namespace

// ---- Tiles ----------------------------------------------------------------------------------------

TerminalProcessController& DashboardViewModel::registerTerminalTile(const QUuid& id,
                                                                     const ProjectDisplayName& projectName)
{
    // The tile's conclusion-reading setting starts from the preference's value at this moment.
    TerminalProcessController& controller = terminals_.create(id, preferences_->isConclusionReadingDefaultEnabled());

    // Works on a copy and hands the whole list to setTerminalTiles, so the new tile arrives as one
    // change, appended last, as shell-only with an unknown session state and model name.
    QList<TerminalTile> tiles = terminalTiles_;
    tiles.push_back({id, TerminalTileLifecycle::shellOnly(), projectName, SessionState::unknown(),
                     ModelNameResolver::unknownModelName()});
    setTerminalTiles(std::move(tiles));
    persistNewGridOrderingIfNeeded();
    return controller;
}

// The user's login shell; a failure is shown, and the tile stays until its next refresh finds
// the shell gone.
bool DashboardViewModel::startShell(TerminalProcessController& controller, const std::optional<QString>& directory)
{
    // The shell path comes from LoginShell and the environment is rebuilt for this start; on
    // success nothing is posted.
    const auto started = controller.start(LoginShell::path(), processEnvironment(), directory);
    if (started.ok()) return true;
    const QString& detail = started.error().detail;
    // Posts an error under the key terminal.launch, and attaches the error detail only when it is
    // not empty.
    appNotificationCenter().post(
        AppNotificationSeverity::error, QStringLiteral("terminal.launch"),
        QCoreApplication::translate("DashboardViewModel", "ターミナルを起動できません（作業ディレクトリが利用できません）"),
        detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    return false;
}

QUuid DashboardViewModel::createTerminalTile()
{
    // One new random id names both the controller and the tile.
    const QUuid id = QUuid::createUuid();
    TerminalProcessController& controller =
        registerTerminalTile(id, ProjectNameResolver::resolve(std::nullopt, std::nullopt));
    // The result is not checked here: a failed start has already posted its notification, and the
    // tile is kept.
    startShell(controller, std::nullopt);
    refresh();
    emit terminalTileOpened(id);
    return id;
}

void DashboardViewModel::closeTerminalTile(const QUuid& id)
{
    // terminals_.close hands over the controller, which this function owns until the reset below.
    std::unique_ptr<TerminalProcessController> closed = terminals_.close(id);
    QList<TerminalTile> tiles = terminalTiles_;
    tiles.removeIf([&](const TerminalTile& tile) { return tile.id == id; });
    // A view hosting the tile's terminal hands it back here, before the controller goes.
    setTerminalTiles(std::move(tiles));
    // Its session is torn down off this thread, which then gives the freed pages back.
    closed.reset();
    // The tile's own conclusion-reading choice is dropped with it.
    terminals_.forgetConclusionReading(id);

    const QString key = GridTile::terminalId(id);
    // The ordering is written only when the key is present, so closing a tile that was never
    // ordered changes nothing there.
    if (gridOrdering().orderedIds.contains(key)) {
        GridOrdering remaining = gridOrdering();
        remaining.orderedIds.removeAll(key);
        setGridOrdering(std::move(remaining));
    }
}

void DashboardViewModel::setConclusionReadingEnabled(bool enabled, const QUuid& tile)
{
    terminals_.setConclusionReadingEnabled(tile, enabled);
}

// ---- Pinned projects ------------------------------------------------------------------------------

void DashboardViewModel::savePinnedProjects(QList<PinnedProject> projects)
{
    // pinnedProjectsChanged fires only on a real change, but the list is saved on every call.
    if (projects != pinnedProjects_) {
        pinnedProjects_ = std::move(projects);
        emit pinnedProjectsChanged();
    }
    PinnedProjectStore::save(pinnedProjects_, *parameters_.userDefaults);
}

void DashboardViewModel::addPinnedProject(const QString& path)
{
    // A path that is already pinned, compared as an exact string, is not added a second time.
    for (const PinnedProject& project : pinnedProjects_) {
        if (project.path == path) return;
    }
    QList<PinnedProject> projects = pinnedProjects_;
    // The new pin gets a fresh id and the resolver's primary name for the path as its title.
    projects.push_back({QUuid::createUuid(), ProjectNameResolver::resolve(path, std::nullopt).primary, path});
    savePinnedProjects(std::move(projects));
}

void DashboardViewModel::removePinnedProject(const QUuid& id)
{
    QList<PinnedProject> projects = pinnedProjects_;
    // An id that matches nothing removes nothing, and the unchanged list is still saved.
    projects.removeIf([&](const PinnedProject& project) { return project.id == id; });
    savePinnedProjects(std::move(projects));
}

void DashboardViewModel::launchPinnedProject(const PinnedProject& project, bool asResume)
{
    bool isDirectory = false;
    // A path that is missing, is not a directory, or lies under /Volumes/ posts pin.launch and
    // opens no tile.
    if (!parameters_.pathExistenceChecker->fileExists(project.path, &isDirectory) || !isDirectory ||
        project.path.startsWith(QLatin1String("/Volumes/"))) {
        appNotificationCenter().post(
            AppNotificationSeverity::error, QStringLiteral("pin.launch"),
            QCoreApplication::translate("DashboardViewModel", "ピン留めしたフォルダが見つかりません"));
        return;
    }
    const QUuid id = QUuid::createUuid();
    TerminalProcessController& controller =
        registerTerminalTile(id, ProjectNameResolver::resolve(project.path, std::nullopt));
    if (startShell(controller, project.path)) {
        // Straight to the shell's input, where it waits until the login shell reads it.
        const std::string_view command = asResume ? "claude --continue\n" : "claude\n";
        controller.session().send(command);
    }
    refresh();
    emit terminalTileOpened(id);
}

} // namespace brisvane

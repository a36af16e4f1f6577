/*
 * Connects the view layer to the model. makeViewModel takes the application parameters and puts
 * the views' focused-tile lookup in place of the default. makeViewDependencies then derives the
 * onboarding view's dependencies, the settings explanation opener and the GPU switch from the
 * model's own parameters, so both sides share one file opener, one set of preferences and one
 * agent home.
 */
#include "app/App/ViewCompositionRoot.hpp"

#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "app/Views/FocusedTileResolver.hpp"
#include "app/Views/SettingsWindow.hpp"
#include "app/Views/SystemSettingsExplanationOpener.hpp"
#include "app/Views/TerminalGpuSwitch.hpp"

#include <QPointer>

namespace brisvane {

std::unique_ptr<DashboardViewModel> makeViewModel(const QString& home)
{
    DashboardViewModel::Parameters p = applicationParameters(home);
    // Replaces the default lookup, which never reports a focused tile, with the one that asks the
    // views.
    p.focusedTileId = &FocusedTileResolver::focusedTerminalTile;
    return std::make_unique<DashboardViewModel>(std::move(p));
}

DashboardView::Dependencies makeViewDependencies(DashboardViewModel& model)
{
    const DashboardViewModel::Parameters& p = model.parameters();
    // Held by value in the URL callback below, so the opener stays alive as long as that callback
    // does.
    const std::shared_ptr<const FileOpening> opener = p.fileOpener;
    // A QPointer becomes null once the model is destroyed, so the settings callback then does
    // nothing instead of opening a window on a dead model.
    QPointer<DashboardViewModel> guarded(&model);
    OnboardingView::Dependencies onboarding{
        ClaudeMdEditor({p.claudeHome + QStringLiteral("/CLAUDE.md"), p.isJapaneseLocale},
                       std::make_shared<LocalFileSystemReader>(), std::make_shared<LocalFileSystemWriter>()),
        p.userDefaults,
        opener,
        [guarded](QWidget* owner) {
            if (guarded) SettingsWindow::open(*guarded, std::nullopt, owner);
        },
        [opener](const QUrl& url) { opener->open(url); },
        [] { return QDateTime::currentDateTimeUtc(); },
        ClaudeCLISearch::current(p.pathExistenceChecker),
    };
    // The GPU switch reads the environment again here; main reads it too, before any window
    // exists.
    return {std::move(onboarding), std::make_shared<SystemSettingsExplanationOpener>(p.claudeHome),
            std::make_shared<TerminalGpuSwitch>(TerminalGpuSwitch::fromEnvironment())};
}

} // namespace brisvane

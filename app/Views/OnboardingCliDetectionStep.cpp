/*
 * An onboarding step that checks whether the CLI command is installed and shows one of three
 * states: searching, found with its path, or not found with a button that opens the official
 * install guide. The constructor first shows the result already kept in the sheet's state, or the
 * searching caption when there is none, then schedules the search on the event loop. The search
 * writes its result back into the sheet's state before showing it, so a step built again later
 * starts from the last result.
 */
#include "app/Views/OnboardingCliDetectionStep.hpp"

#include "app/Services/integration/ClaudeCLIDetector.hpp"
#include "app/Services/tiles/FileOpening.hpp"
#include "app/Views/DashboardStyle.hpp"
#include "app/Views/OnboardingComponents.hpp"
#include "app/Views/OnboardingView.hpp"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brisvane {

// Gathers the live process environment and home directory together with the given path checker.
ClaudeCLISearch ClaudeCLISearch::current(std::shared_ptr<const PathExistenceChecking> pathExistenceChecker)
{
    return {QProcessEnvironment::systemEnvironment(), QDir::homePath(), std::move(pathExistenceChecker)};
}

OnboardingCliDetectionStep::OnboardingCliDetectionStep(OnboardingView& sheet, ClaudeCLISearch search,
                                                       QWidget* parent)
    : QWidget(parent)
    , sheet_(sheet)
    , search_(std::move(search))
{
    using namespace OnboardingComponents;
    QVBoxLayout* stack = makeStepLayout(*this);
    stack->addWidget(makeMarkdownLeadText(
        tr("Brisvaneのタイルはただのターミナルです。中でClaude Codeを使うには、`claude`コマンドが別途インストールされている必要があります。")));

    searching_ = makeCaption(tr("確認しています…"));
    searching_->setObjectName(QStringLiteral("cliSearching"));
    stack->addWidget(searching_);

    found_ = new QWidget;
    found_->setObjectName(QStringLiteral("cliFound"));
    {
        auto* block = new QVBoxLayout(found_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(6);
        block->addWidget(makeSymbolLabel(QStringLiteral("checkmark.circle.fill"), tr("claude コマンドが見つかりました"),
                                         DashboardStyle::font(12, QFont::DemiBold), green()));
        // Empty until showResult fills it with a found path.
        foundPath_ = makeCodeLine(QString());
        foundPath_->setObjectName(QStringLiteral("cliPath"));
        block->addWidget(foundPath_);
    }
    stack->addWidget(found_);

    notFound_ = new QWidget;
    notFound_->setObjectName(QStringLiteral("cliNotFound"));
    {
        auto* block = new QVBoxLayout(notFound_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(8);
        block->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                         tr("claude コマンドが見つかりませんでした"),
                                         DashboardStyle::font(12, QFont::DemiBold), orange()));
        QLabel* caption = makeMarkdownLeadText(
            tr("Brisvane自体はこのまま使えますが、タイルの中で`claude`と打っても「command not found」になります。あとからインストールしても構いません。"),
            11);
        // Recolours the caption to the secondary text colour for both the window-text and text
        // roles, replacing the primary colour the factory gave it.
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, secondaryText());
        palette.setColor(QPalette::Text, secondaryText());
        caption->setPalette(palette);
        block->addWidget(caption);
        auto* install = new QPushButton(tr("公式インストール手順を開く"));
        install->setObjectName(QStringLiteral("openInstallGuideButton"));
        // Without autoDefault the button does not become the dialog's default button and take
        // Return presses when it has focus.
        install->setAutoDefault(false);
        connect(install, &QPushButton::clicked, this, [this] {
            // Does nothing when the sheet has no file opener.
            if (const auto& opener = sheet_.fileOpener()) opener->open(ClaudeCLIDetector::officialInstallURL());
        });
        block->addWidget(install, 0, Qt::AlignLeading);
    }
    stack->addWidget(notFound_);

    // With no earlier result this leaves only the searching caption visible.
    showResult(sheet_.state().cliDetection);
    // The step's task: runs once the step is on screen, the last result standing in until then.
    QTimer::singleShot(0, this, &OnboardingCliDetectionStep::runSearch);
}

void OnboardingCliDetectionStep::runSearch()
{
    // Runs synchronously on the GUI thread; the search's path checker must be set, as it is
    // dereferenced here.
    const ClaudeCLIDetectionResult result = ClaudeCLIDetector::detectCurrentEnvironment(
        *search_.pathExistenceChecker, search_.environment, search_.homeDirectory);
    // Stored before display so the sheet keeps the result even if the step is destroyed.
    sheet_.state().cliDetection = result;
    showResult(result);
}

void OnboardingCliDetectionStep::showResult(const std::optional<ClaudeCLIDetectionResult>& result)
{
    // Exactly one state widget is visible: no result shows searching, a found result shows found,
    // any other result shows not found.
    searching_->setVisible(!result);
    found_->setVisible(result && result->isFound);
    notFound_->setVisible(result && !result->isFound);
    // The path line appears only when the command was found and a path came with it; a found
    // result without a path shows the heading alone.
    const bool hasPath = result && result->isFound && result->path;
    foundPath_->setText(hasPath ? *result->path : QString());
    foundPath_->setVisible(hasPath);
}

} // namespace brisvane

#include "moc_OnboardingCliDetectionStep.cpp"

/*
 * Exercises three onboarding steps of the sheet: finding the agent's command, installing the
 * status-line and stop hooks, and adding or removing the voice-summary block in CLAUDE.md. Each
 * test builds an OnboardingView through the fixture, clicks its buttons and checkboxes, and checks
 * which named child widgets are visible and what the sheet's state records. Fixture fields such as
 * writer, hookWriter and pathExistenceChecker are read when make() or makeSheet() runs, so tests
 * replace them before those calls. Two existence checkers keep the command search away from the
 * real machine's folders. Table-driven tests reset the home folders between rows so one row's
 * files cannot leak into the next.
 */
#include "tests/support/Patience.hpp"
#include "app/Views/OnboardingCliDetectionStep.hpp"
#include "app/Views/OnboardingIntegrationsStep.hpp"
#include "app/Views/OnboardingView.hpp"
#include "app/Views/OnboardingVoiceLineConsentStep.hpp"

#include "app/Services/integration/ClaudeCLIDetector.hpp"
#include "app/Services/integration/ClaudeMdAnnouncementBlock.hpp"
#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "app/Services/tiles/FileOpening.hpp"
#include "tests/app/Views/TileTestSupport.hpp"
#include "tests/app/Services/InterceptingFileSystemWriter.hpp"
#include "tests/app/Views/AgentHomeModelFixture.hpp"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextDocument>

#include <stdexcept>

using namespace brisvane;
using brisvane::testing_support::RecordingOpener;
using namespace brisvane::test;
using Step = OnboardingStepFlow::Step;

namespace {

// Answers from the file system only below `root`: no folder of the machine itself can answer.
class ConfinedChecker final : public PathExistenceChecking {
public:
    explicit ConfinedChecker(QString root) : root_(std::move(root)) {}
    bool fileExists(const QString& path, bool* isDirectory) const override
    {
        // The trailing slash stops a sibling from matching: with root "/tmp/r",
        // "/tmp/r2/bin/claude" fails the prefix "/tmp/r/", and the root itself is never answered.
        return path.startsWith(root_ + u'/') && local_.fileExists(path, isDirectory);
    }

private:
    QString root_;
    // Consulted only after the prefix test passes, so a real folder answers just for paths inside
    // the test's temporary tree.
    LocalPathExistenceChecker local_;
};

// Answers true for the paths it is given and nothing else.
class ListedPaths final : public PathExistenceChecking {
public:
    bool fileExists(const QString& path, bool* isDirectory) const override
    {
        // A listed path always counts as a file, never as a folder.
        if (isDirectory) *isDirectory = false;
        return paths.contains(path);
    }
    // The set is read at every call, so paths inserted after the checker is handed out show up in
    // the next search.
    QSet<QString> paths;
};

// Uses isVisibleTo rather than isVisible, so the answer depends on the hidden/shown flags between
// the child and `step`, not on whether a window is on screen. A missing child records a test
// failure naming it and yields false instead of dereferencing null.
bool shows(const QWidget& step, const QString& name)
{
    auto* widget = step.findChild<QWidget*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget && widget->isVisibleTo(&step);
}

// Parses the label's text as Markdown and returns the plain text, so escaped characters come out
// literally and emphasis markers disappear.
QString renderedMarkdown(const QLabel& label)
{
    QTextDocument document;
    document.setMarkdown(label.text());
    return document.toPlainText();
}

// Adds a recording URL opener, an intercepting file writer and the sheet under test to the model
// fixture.
struct OnboardingAgentSteps : AgentHomeModelFixture {
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<InterceptingFileSystemWriter> writer = std::make_shared<InterceptingFileSystemWriter>();
    std::unique_ptr<OnboardingView> sheet;

    // Follows the model's claudeHome, so a test that rebuilds the model with another home gets the
    // matching CLAUDE.md path.
    QString claudeMdPath() const { return model->parameters().claudeHome + QStringLiteral("/CLAUDE.md"); }

    void makeSheet(Step step)
    {
        // Drops the previous view first so two sheets never exist at once.
        sheet.reset();
        // The CLAUDE.md editor reads through a local reader but writes through `writer`, so hooks
        // set on `writer` affect every edit the consent step makes; the command search uses the
        // fixture's current pathExistenceChecker.
        OnboardingView::Dependencies dependencies{
            ClaudeMdEditor({claudeMdPath(), model->parameters().isJapaneseLocale},
                           std::make_shared<LocalFileSystemReader>(), writer),
            prefs, opener, {}, {}, [] { return QDateTime::currentDateTimeUtc(); },
            ClaudeCLISearch::current(pathExistenceChecker)};
        sheet = std::make_unique<OnboardingView>(*model, std::move(dependencies));
        // The step is set before show(), so the first visible content is the requested step.
        sheet->setStep(step);
        sheet->show();
    }

    // Yields null when the current step content is not a T, which tests assert against before use.
    template <typename T> T* step() const { return qobject_cast<T*>(sheet->stepContent()); }
};

// ---- Command detection -------------------------------------------------------------------------

using CommandStep = OnboardingAgentSteps;

TEST_F(CommandStep, FindsTheCommandOnPathOrInAFixedFolder)
{
    struct Case {
        const char* name;
        // For example "@/empty:@/bin" becomes two PATH entries below the temporary folder.
        std::optional<QString> path; // "@" stands for the test's folder
        QStringList files;            // made below the folder; a trailing "/" makes a folder
        std::optional<QString> found;
    };
    // The first row has claude both in a PATH folder and in home/.local/bin and expects the PATH
    // copy; the second finds a folder named claude, showing that a directory also counts as found.
    const Case cases[] = {
        {"a PATH entry, before the fixed folders", "@/empty:@/bin", {"bin/claude", "home/.local/bin/claude"}, "@/bin/claude"},
        {"a fixed folder PATH lacks; a folder counts", "@/empty", {"home/.local/bin/claude/"}, "@/home/.local/bin/claude"},
        {"no PATH at all", std::nullopt, {"home/.npm-global/bin/claude"}, "@/home/.npm-global/bin/claude"},
        {"nowhere", "@/empty:@/bin", {"bin/claude-code", "home/.claude/other"}, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        // Replaces every "@" in the text with the temporary folder's path.
        const auto at = [&](const QString& text) { return QString(text).replace('@', root.path()); };
        // Made for every row so the "@/empty" PATH entry is a real, empty folder.
        QDir().mkpath(root.path() + "/empty");
        for (const QString& file : row.files) {
            if (file.endsWith('/')) {
                QDir().mkpath(root.path() + '/' + file);
            } else {
                writeFile(root.path() + '/' + file, "#!/bin/sh\n");
            }
        }
        // A default QProcessEnvironment has no variables, so a row without a path searches with no
        // PATH at all.
        QProcessEnvironment environment;
        if (row.path) environment.insert("PATH", at(*row.path));

        makeSheet(Step::welcome);
        // Built directly with its own environment, a home below the temporary folder and a
        // confined checker, so nothing on the machine can satisfy the search.
        OnboardingCliDetectionStep step(*sheet,
                                        {environment, root.path() + "/home", std::make_shared<ConfinedChecker>(root.path())});
        // Until the search has run.
        EXPECT_TRUE(shows(step, "cliSearching"));
        EXPECT_FALSE(shows(step, "cliFound"));
        EXPECT_FALSE(shows(step, "cliNotFound"));
        // The search finishes asynchronously; the wait ends once the sheet's state holds a result
        // or fails after kChildPatienceMs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->state().cliDetection.has_value(); }, kChildPatienceMs));

        const ClaudeCLIDetectionResult& result = *sheet->state().cliDetection;
        EXPECT_FALSE(shows(step, "cliSearching"));
        EXPECT_EQ(shows(step, "cliFound"), row.found.has_value());
        EXPECT_EQ(shows(step, "cliNotFound"), !row.found.has_value());
        if (row.found) {
            EXPECT_EQ(result, (ClaudeCLIDetectionResult{true, at(*row.found)}));
            EXPECT_EQ(step.findChild<QLabel*>("cliPath")->text(), at(*row.found));
        } else {
            // Not found leaves a default-constructed result, and the install-guide button opens
            // the official install URL as the first recorded URL.
            EXPECT_EQ(result, ClaudeCLIDetectionResult{});
            step.findChild<QPushButton*>("openInstallGuideButton")->click();
            EXPECT_EQ(opener->opened.value(0), ClaudeCLIDetector::officialInstallURL());
        }
    }
}

// In the sheet the search runs again at every visit, through the model's existence checker.
TEST_F(CommandStep, SearchesAgainEachTimeTheStepIsShown)
{
    auto listed = std::make_shared<ListedPaths>();
    // Set before make() so the model, and through it the sheet's search, uses the listed paths.
    pathExistenceChecker = listed;
    make();
    makeSheet(Step::cliDetection);
    ASSERT_NE(step<OnboardingCliDetectionStep>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->state().cliDetection.has_value(); }, kChildPatienceMs));
    EXPECT_FALSE(sheet->state().cliDetection->isFound);

    // The set starts empty, so the first search has found nothing.
    const QString installed = QDir::homePath() + "/.claude/local/claude";
    listed->paths.insert(installed);
    // Moving forward and back revisits the step, which starts a new search that now sees the
    // inserted path.
    sheet->nextButton()->click();
    sheet->backButton()->click();
    // The last result stands until the new search is done.
    EXPECT_TRUE(shows(*sheet->stepContent(), "cliNotFound"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->state().cliDetection->isFound; }, kChildPatienceMs));
    EXPECT_EQ(sheet->state().cliDetection->path, installed);
    EXPECT_TRUE(shows(*sheet->stepContent(), "cliFound"));
}

// ---- Integrations ------------------------------------------------------------------------------

using IntegrationsStep = OnboardingAgentSteps;

TEST_F(IntegrationsStep, EachRowFollowsItsState)
{
    // Which of the three trailing widgets a hook's row shows.
    enum class Trailing { installedLabel, installButton, conflictNote };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Trailing statusLine, stop;
        bool canInstall;
    };
    // A foreign status line conflicts only on the statusLine row; a folder where the settings file
    // belongs makes the settings unreadable, disabling both install buttons and showing the
    // warning.
    const Case cases[] = {
        {"nothing yet", [] {}, Trailing::installButton, Trailing::installButton, true},
        {"both installed",
         [this] {
             model->installHook(HookKind::statusLine);
             model->installHook(HookKind::stop);
         },
         Trailing::installedLabel, Trailing::installedLabel, true},
        {"a foreign status line",
         [this] { writeSettings(R"({"statusLine": {"type": "command", "command": "other-tool"}})"); },
         Trailing::conflictNote, Trailing::installButton, true},
        {"unreadable settings", [this] { QDir().mkpath(settingsPath()); }, Trailing::installButton,
         Trailing::installButton, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Wiping both folders and calling make() gives each row a fresh model, so hooks installed
        // by an earlier row do not carry over.
        QDir(claudeHome()).removeRecursively();
        QDir(supportDirectory()).removeRecursively();
        QDir().mkpath(claudeHome());
        make();
        // Runs after make() because it uses the new model, and before makeSheet() so the step
        // reads the prepared files.
        row.setUp();
        makeSheet(Step::integrations);
        auto* content = step<OnboardingIntegrationsStep>();
        ASSERT_NE(content, nullptr);
        // The lead text names the settings path inside full-width parentheses.
        EXPECT_TRUE(content->findChild<QLabel*>("integrationsLead")->text().contains("（" + settingsPath() + "）"));
        for (const auto& [kind, expected] : {std::pair{HookKind::statusLine, row.statusLine}, std::pair{HookKind::stop, row.stop}}) {
            auto* widget = content->findChild<QWidget*>("integrationRow." + rawValue(kind));
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(shows(*widget, "installedLabel"), expected == Trailing::installedLabel) << rawValue(kind).toStdString();
            EXPECT_EQ(shows(*widget, "installButton"), expected == Trailing::installButton) << rawValue(kind).toStdString();
            EXPECT_EQ(shows(*widget, "conflictNote"), expected == Trailing::conflictNote) << rawValue(kind).toStdString();
            // Enablement is checked even where the button is hidden; it depends only on whether
            // the settings could be read.
            EXPECT_EQ(widget->findChild<QPushButton*>("installButton")->isEnabled(), row.canInstall);
        }
        EXPECT_EQ(shows(*content, "integrationsUnreadableWarning"), !row.canInstall);
    }
}

TEST_F(IntegrationsStep, InstallsAndReadsTheFilesAgainOnEachVisit)
{
    makeSheet(Step::integrations);
    auto* stopRow = step<OnboardingIntegrationsStep>()->findChild<QWidget*>("integrationRow.stop");
    // Installing the stop hook writes the say script's name into the settings file without raising
    // a notification.
    stopRow->findChild<QPushButton*>("installButton")->click();
    EXPECT_TRUE(shows(*stopRow, "installedLabel"));
    EXPECT_TRUE(settings().contains("brisvane-say.sh"));
    EXPECT_TRUE(model->appNotificationCenter().activeNotifications().isEmpty());

    // Changed elsewhere while the user is on another step.
    sheet->nextButton()->click();
    // The rewrite happens while another step is shown; going back rebuilds each row from the files
    // on disk.
    writeSettings(R"({"statusLine": {"type": "command", "command": "other-tool"}})");
    sheet->backButton()->click();
    auto* statusLineRow = step<OnboardingIntegrationsStep>()->findChild<QWidget*>("integrationRow.statusLine");
    EXPECT_TRUE(shows(*statusLineRow, "conflictNote"));
    EXPECT_FALSE(shows(*statusLineRow, "installButton"));
    // The rewritten settings no longer hold the stop hook, so its row offers installation again.
    EXPECT_TRUE(shows(*step<OnboardingIntegrationsStep>()->findChild<QWidget*>("integrationRow.stop"), "installButton"));
}

// The agent installed but never started: no `~/.claude` yet. Each button makes the folder and
// installs; a failure says why in the row that failed, not only in a notification behind the sheet.
TEST_F(IntegrationsStep, InstallsIntoAHomeTheAgentNeverStartedInAndShowsFailuresInTheRow)
{
    // Starts with no claudeHome at all, as for an agent that has never run.
    ASSERT_TRUE(QDir(claudeHome()).removeRecursively());
    makeSheet(Step::integrations);
    for (HookKind kind : kAllHookKinds) {
        SCOPED_TRACE(rawValue(kind).toStdString());
        auto* row = step<OnboardingIntegrationsStep>()->findChild<QWidget*>("integrationRow." + rawValue(kind));
        row->findChild<QPushButton*>("installButton")->click();
        EXPECT_TRUE(shows(*row, "installedLabel"));
        EXPECT_FALSE(shows(*row, "installFailure"));
    }
    EXPECT_TRUE(settings().contains("brisvane-say.sh"));
    EXPECT_TRUE(settings().contains("brisvane-statusline.sh"));
    // The folder made by installation grants no group read permission.
    EXPECT_EQ(QFile::permissions(claudeHome()) & QFileDevice::ReadGroup, 0);
    EXPECT_TRUE(model->appNotificationCenter().activeNotifications().isEmpty());

    // The folder cannot be made.
    ASSERT_TRUE(QDir(claudeHome()).removeRecursively());
    auto failing = std::make_shared<InterceptingFileSystemWriter>();
    // Returning false refuses the operation; here only creating the claudeHome folder itself is
    // refused, every other write goes through.
    failing->before = [this](InterceptingFileSystemWriter::Operation operation, const QString& path) {
        return operation != InterceptingFileSystemWriter::Operation::createDirectory || path != claudeHome();
    };
    // Set before make() so the new model installs hooks through the failing writer.
    hookWriter = failing;
    make();
    makeSheet(Step::integrations);
    auto* row = step<OnboardingIntegrationsStep>()->findChild<QWidget*>("integrationRow.stop");
    row->findChild<QPushButton*>("installButton")->click();
    EXPECT_TRUE(shows(*row, "installButton"));
    ASSERT_TRUE(shows(*row, "installFailure"));
    // The row's failure text names the hook, then on a second line says the settings file could
    // not be updated.
    EXPECT_EQ(row->findChild<QLabel*>("installFailure")->text(),
              displayName(HookKind::stop) + "を導入できませんでした\n設定ファイルを更新できませんでした");
    EXPECT_FALSE(shows(*step<OnboardingIntegrationsStep>()->findChild<QWidget*>("integrationRow.statusLine"), "installFailure"));
    // The same failure is also posted once as an app notification.
    EXPECT_EQ(model->appNotificationCenter().activeNotifications().size(), 1);

    // Once the folder is there the same button works, and the failure goes.
    failing->before = [](InterceptingFileSystemWriter::Operation, const QString&) { return true; };
    row->findChild<QPushButton*>("installButton")->click();
    EXPECT_TRUE(shows(*row, "installedLabel"));
    EXPECT_FALSE(shows(*row, "installFailure"));
}

// ---- Voice-summary consent ---------------------------------------------------------------------

using ConsentStep = OnboardingAgentSteps;

TEST_F(ConsentStep, AddsAndRemovesTheBlockShownInEachLocale)
{
    for (bool japanese : {true, false}) {
        SCOPED_TRACE(japanese ? "ja" : "en");
        // Rebuilds the model in the chosen locale, so the block and headings follow it.
        make(japanese);
        const QByteArray own = "# My rules\n\nAnswer briefly.\n";
        writeFile(claudeMdPath(), own);
        makeSheet(Step::voiceLineConsent);
        auto* content = step<OnboardingVoiceLineConsentStep>();
        ASSERT_NE(content, nullptr);

        // The shown block opens with the start marker and ends with the end marker, with no
        // trailing newline.
        const QString block = content->findChild<QPlainTextEdit*>("claudeMdBlockText")->toPlainText();
        EXPECT_TRUE(block.startsWith("<!-- Brisvane:voice-summary:start -->\n"));
        EXPECT_TRUE(block.endsWith("\n<!-- Brisvane:voice-summary:end -->"));
        EXPECT_TRUE(block.contains(japanese ? "\n## Brisvaneへの音声要約\n" : "\n## Voice summary for Brisvane\n"));
        EXPECT_TRUE(shows(*content, "claudeMdNotInstalled"));
        auto* add = content->findChild<QPushButton*>("addClaudeMdBlockButton");
        // Adding stays disabled until the confirmation checkbox is ticked.
        EXPECT_FALSE(add->isEnabled());
        content->findChild<QCheckBox*>("claudeMdConfirmation")->click();
        EXPECT_TRUE(add->isEnabled());

        // Two rounds show the block can be added and removed repeatedly from the same step.
        for (int round = 0; round < 2; round++) {
            add->click();
            // The block is appended after a newline and followed by one: with own ending in
            // "briefly.\n" the file holds an empty line, then the block, then a final newline.
            EXPECT_EQ(readFile(claudeMdPath()), own + "\n" + block.toUtf8() + "\n");
            EXPECT_TRUE(shows(*content, "claudeMdInstalled"));
            EXPECT_FALSE(shows(*content, "claudeMdNotInstalled"));
            EXPECT_FALSE(shows(*content, "claudeMdError"));

            content->findChild<QPushButton*>("removeClaudeMdBlockButton")->click();
            // Removing restores the user's own text byte for byte.
            EXPECT_EQ(readFile(claudeMdPath()), own);
            // The checkbox keeps its tick: adding again needs no second confirmation.
            EXPECT_TRUE(shows(*content, "claudeMdNotInstalled"));
            EXPECT_TRUE(add->isEnabled());
        }
        // Edits leave at least one timestamp-free backup pattern match beside CLAUDE.md, matched
        // by the wildcard.
        EXPECT_FALSE(QDir(claudeHome()).entryList({"CLAUDE.md.brisvane-backup-*"}, QDir::Files).isEmpty());
        // Resets the home so the next locale starts without the previous file or backups.
        QDir(claudeHome()).removeRecursively();
        QDir().mkpath(claudeHome());
    }
}

TEST_F(ConsentStep, ShowsTheEditorsFailureAndKeepsTheStateUntilASuccess)
{
    using Operation = InterceptingFileSystemWriter::Operation;
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString message;
    };
    const Case cases[] = {
        {"a folder in place of the file", [this] { QDir().mkpath(claudeMdPath()); },
         "CLAUDE.md（~/.claude/CLAUDE.md）を読み取れません"},
        {"no backup can be made",
         [this] {
             writeFile(claudeMdPath(), "mine\n");
             // Refuses creating only files whose path contains the backup suffix, so every other
             // write succeeds.
             writer->before = [](Operation operation, const QString& path) {
                 return operation != Operation::createFile || !path.contains(".brisvane-backup-");
             };
         },
         "CLAUDE.mdのバックアップを作成できないため、変更を中止しました"},
        {"the new file cannot be written",
         [this] { writer->before = [](Operation operation, const QString&) { return operation != Operation::createFile; }; },
         "CLAUDE.mdを更新できませんでした"},
        {"the file changes under the edit",
         [this] {
             // Someone writes the file between the read and the replacement.
             writer->after = [this](Operation operation, const QString& path) {
                 // After any file other than CLAUDE.md is created, CLAUDE.md is overwritten, so
                 // the editor's check of the result fails.
                 if (operation == Operation::createFile && path != claudeMdPath())
                     writeFile(claudeMdPath(), "someone else's text\n");
             };
         },
         "更新後の内容を検証できなかったため、CLAUDE.mdは変更していません"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QDir(claudeHome()).removeRecursively();
        QDir().mkpath(claudeHome());
        // A new writer per row, set before makeSheet() which hands it to the editor.
        writer = std::make_shared<InterceptingFileSystemWriter>();
        row.setUp();
        makeSheet(Step::voiceLineConsent);
        auto* content = step<OnboardingVoiceLineConsentStep>();
        content->findChild<QCheckBox*>("claudeMdConfirmation")->click();
        content->findChild<QPushButton*>("addClaudeMdBlockButton")->click();

        // The message appears both in the label and in the sheet's state, and the block still
        // counts as not installed.
        EXPECT_TRUE(shows(*content, "claudeMdError"));
        EXPECT_EQ(content->findChild<QLabel*>("claudeMdError")->text(), row.message);
        EXPECT_EQ(sheet->state().claudeMdErrorMessage, row.message);
        EXPECT_FALSE(sheet->state().isClaudeMdBlockInstalled);
        EXPECT_TRUE(shows(*content, "claudeMdNotInstalled"));
    }

    // Anything else thrown beneath the editor reads as a failed update; a success clears it.
    writer->after = [](Operation, const QString&) {};
    auto* content = step<OnboardingVoiceLineConsentStep>();
    // A plain exception from the change maps to the same generic update-failure message as a
    // refused write.
    content->performClaudeMdChange([]() -> ClaudeMdEditor::Outcome { throw std::runtime_error("disk gone"); });
    EXPECT_EQ(sheet->state().claudeMdErrorMessage, "CLAUDE.mdを更新できませんでした");
    content->findChild<QPushButton*>("addClaudeMdBlockButton")->click();
    // A successful add clears the stored message and hides the error label.
    EXPECT_EQ(sheet->state().claudeMdErrorMessage, std::nullopt);
    EXPECT_FALSE(shows(*content, "claudeMdError"));
    EXPECT_TRUE(shows(*content, "claudeMdInstalled"));
}

TEST_F(ConsentStep, ReadsTheFileForTheStartMarkerAtEachVisit)
{
    // Installed is decided by the start marker alone: a start without an end counts, an end alone
    // does not, and bytes that are not UTF-8 count as not installed.
    const struct {
        const char* name;
        std::optional<QByteArray> content;
        bool installed;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"a start marker without its end", "mine\n<!-- Brisvane:voice-summary:start -->\ncut short", true},
        {"the end marker alone", "mine\n<!-- Brisvane:voice-summary:end -->\n", false},
        {"not UTF-8", "\xff\xfe<!-- Brisvane:voice-summary:start -->\n", false},
    };
    // The sheet is made once; each row leaves and re-enters the step instead of rebuilding the
    // sheet.
    makeSheet(Step::voiceLineConsent);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Removed first so the "no file" row really has none.
        QFile::remove(claudeMdPath());
        if (row.content) writeFile(claudeMdPath(), *row.content);
        // Away and back: the step is made anew and reads again.
        sheet->backButton()->click();
        sheet->nextButton()->click();
        auto* content = step<OnboardingVoiceLineConsentStep>();
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(sheet->state().isClaudeMdBlockInstalled, row.installed);
        EXPECT_EQ(shows(*content, "claudeMdInstalled"), row.installed);
    }
}

TEST_F(ConsentStep, HomePathIsShownAsWritten)
{
    QTemporaryDir root;
    // The folder name is full of Markdown special characters.
    const QString odd = root.path() + "/a*b*_c_`d`[e](f)\\g/.claude";
    QDir().mkpath(odd);
    // Rebuilds the model in the Japanese locale with this odd folder as the agent's home.
    make(true, odd);
    makeSheet(Step::voiceLineConsent);
    auto* content = step<OnboardingVoiceLineConsentStep>();
    ASSERT_NE(content, nullptr);

    // Rendering as Markdown shows whether the path's characters were escaped, since unescaped ones
    // would turn into emphasis, code or links.
    const QString lead = renderedMarkdown(*content->findChild<QLabel*>("voiceLineLead"));
    EXPECT_TRUE(lead.contains("次の内容を " + odd + "/CLAUDE.md に追記すると")) << lead.toStdString();
    // The key's own Markdown still applies.
    EXPECT_TRUE(lead.endsWith("任意の強化であり、必須ではありません。既定はOFFです。")) << lead.toStdString();
    // The text's own bold markup must render, leaving no literal asterisks.
    EXPECT_FALSE(lead.contains("**"));
    // The backup caption is plain text, so the path appears there unchanged.
    EXPECT_TRUE(content->findChild<QLabel*>("claudeMdBackupCaption")->text().startsWith("追記前に " + odd + "/CLAUDE.md.brisvane-backup-…"));
}

} // namespace

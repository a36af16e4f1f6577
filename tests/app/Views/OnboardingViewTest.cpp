/*
 * Drives the onboarding sheet against a real DashboardViewModel whose preferences live in a
 * settings file that the fixture can restart, so a test can read them back as the next run would.
 * Each test builds the model with make() and gives each sheet a fresh set from dependencies(),
 * which supplies a fixed agreement clock and a file opener that opens nothing. Every write and
 * removal goes through RecordingPreferences, so a test can assert the exact order of stored keys,
 * or that a sheet stored nothing at all. The tests cover the footer's walk through the steps, when
 * start() presents the sheet, postponing and Escape, finishing, the lifetime of a step that was
 * left, and the layout of the two text steps.
 */
#include "tests/support/Patience.hpp"
#include "app/Views/OnboardingView.hpp"

#include "app/Services/integration/OnboardingStateStore.hpp"
#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "tests/app/Services/PreferenceBackends.hpp"
#include "tests/app/Views/SettingsModelFixture.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace brisvane;
using namespace brisvane::test;
using Step = OnboardingStepFlow::Step;

namespace {

// The three keys the sheet may write; after a postpone or an Escape, each must still be absent
// from the restarted store.
const QStringList kOnboardingKeys{OnboardingStateStore::kOnboardingCompletedVersionKey,
                                  OnboardingStateStore::kTermsAgreedVersionKey,
                                  OnboardingStateStore::kTermsAgreedAtKey};

// Passes everything to the store of the moment and logs every change, in order.
class RecordingPreferences final : public Preferences {
public:
    // Takes a function rather than a reference, so each call reaches whatever
    // backend.preferences() returns at that moment, which keeps working after backend.restart();
    // the log is borrowed and must outlive this object.
    RecordingPreferences(std::function<Preferences&()> store, QStringList& log)
        : store_(std::move(store))
        , log_(log)
    {
    }
    bool contains(const QString& key) const override { return store_().contains(key); }
    QVariant value(const QString& key) const override { return store_().value(key); }
    // Only writes and removals are logged; reads through contains and value leave no trace, so an
    // empty log means nothing was stored or deleted.
    void setValue(const QString& key, const QVariant& value) override
    {
        log_.append(QStringLiteral("set ") + key);
        store_().setValue(key, value);
    }
    void remove(const QString& key) override
    {
        log_.append(QStringLiteral("remove ") + key);
        store_().remove(key);
    }

private:
    std::function<Preferences&()> store_;
    QStringList& log_;
};

// Reports success for every URL without opening anything, so no test launches another program.
class NoOpener final : public FileOpening {
public:
    bool open(const QUrl&) const override { return true; }
};

struct OnboardingFixture : ::testing::Test {
    // Preferences in a settings file, so that a restart reads them back as the next run would.
    QSettingsBackend backend;
    // Holds set and remove entries in call order; the finish test also appends its own closed
    // marker to it.
    QStringList log;
    // Built once per fixture and shared with every model and sheet that make() and dependencies()
    // create, so one log spans restarts and rebuilt models.
    std::shared_ptr<RecordingPreferences> prefs =
        std::make_shared<RecordingPreferences>([this]() -> Preferences& { return backend.preferences(); }, log);
    std::unique_ptr<DashboardViewModel> model;
    // Returned by the clock in dependencies(), so the stored agreement time can be compared
    // exactly; it has a millisecond part, which the finish test expects to come back unchanged
    // after a restart.
    const QDateTime agreedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);

    void make(bool isJapaneseLocale = true)
    {
        // The old model is destroyed before the next one is built, so two models never run at once
        // over the same preferences.
        model.reset();
        DashboardViewModel::Parameters p = modelParameters(
            qEnvironmentVariable("HOME") + "/.claude", prefs, std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); }));
        p.isJapaneseLocale = isJapaneseLocale;
        p.voicevoxEngineProbe = std::make_shared<ScriptedProbe>();
        p.voicevoxAppLauncher = std::make_shared<CountingLauncher>();
        model = std::make_unique<DashboardViewModel>(std::move(p));
    }

    // Must be called after make(): the CLAUDE.md editor takes the current model's Claude home and
    // locale, and the CLI search uses its path checker.
    OnboardingView::Dependencies dependencies()
    {
        return {ClaudeMdEditor({model->parameters().claudeHome + "/CLAUDE.md", model->parameters().isJapaneseLocale},
                               std::make_shared<LocalFileSystemReader>(), std::make_shared<LocalFileSystemWriter>()),
                prefs,
                std::make_shared<NoOpener>(),
                {},
                {},
                [this] { return agreedAt; },
                ClaudeCLISearch::current(model->parameters().pathExistenceChecker)};
    }

    void SetUp() override { make(); }
    void TearDown() override
    {
        // Tests that already stopped their model get a second stop() here.
        if (model) model->stop();
    }
};

// Walks the footer both ways in each locale: back is absent on the first step, the finish button
// replaces next on the last, and the counter always divides by seven.
TEST_F(OnboardingFixture, FooterFollowsTheStepFlow)
{
    for (bool japanese : {true, false}) {
        SCOPED_TRACE(japanese ? "ja" : "other");
        // Each locale gets its own model and sheet in this iteration, built fresh.
        make(japanese);
        OnboardingView view(*model, dependencies());
        EXPECT_EQ(view.size(), QSize(640, 580));
        EXPECT_EQ(view.step(), Step::welcome);
        EXPECT_TRUE(view.backButton()->isHidden());

        QStringList forward;
        // Clicks next until it hides, which happens only on the last step; along the way, finish
        // must stay hidden and each step must show content and the flow's title.
        for (;;) {
            forward.append(view.counterLabel()->text());
            EXPECT_EQ(view.titleLabel()->text(), OnboardingStepFlow::title(view.step()));
            EXPECT_NE(view.stepContent(), nullptr);
            if (view.nextButton()->isHidden()) break;
            EXPECT_TRUE(view.finishButton()->isHidden());
            view.nextButton()->click();
        }
        // Outside the Japanese locale the walk skips the sixth step: the counter jumps from 5 / 7
        // to 7 / 7, and the denominator stays seven.
        const QStringList expected = japanese
            ? QStringList{"1 / 7", "2 / 7", "3 / 7", "4 / 7", "5 / 7", "6 / 7", "7 / 7"}
            : QStringList{"1 / 7", "2 / 7", "3 / 7", "4 / 7", "5 / 7", "7 / 7"};
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(view.step(), Step::terms);
        EXPECT_FALSE(view.finishButton()->isHidden());
        // On the terms step, finish starts out disabled and then follows setTermsAgreed in both
        // directions.
        EXPECT_FALSE(view.finishButton()->isEnabled());
        view.setTermsAgreed(true);
        EXPECT_TRUE(view.finishButton()->isEnabled());
        view.setTermsAgreed(false);
        EXPECT_FALSE(view.finishButton()->isEnabled());

        QStringList backward;
        // Walks back until back hides; prepending makes the list read from first to last, so it
        // must equal the forward list, which proves back visits the same steps.
        for (;;) {
            backward.prepend(view.counterLabel()->text());
            if (view.backButton()->isHidden()) break;
            view.backButton()->click();
        }
        EXPECT_EQ(backward, expected);
        EXPECT_EQ(view.step(), Step::welcome);
        EXPECT_FALSE(view.nextButton()->isHidden());
    }
    // Navigating alone, in either locale, must write or remove no preference.
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
}

TEST_F(OnboardingFixture, StartPresentsTheSheetUntilCompleted)
{
    // The stored completion version decides: absent, 0 and 0.5 present the sheet, while 1 and 2 do
    // not.
    const struct {
        std::optional<double> stored;
        bool presented;
    } cases[] = {{std::nullopt, true}, {0, true}, {0.5, true}, {1, false}, {2, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.stored ? std::to_string(*row.stored) : "absent");
        // Written straight to the backend, bypassing the log, then restarted so the new model
        // reads it as a fresh run would.
        if (row.stored)
            backend.preferences().setValue(OnboardingStateStore::kOnboardingCompletedVersionKey, *row.stored);
        else
            backend.preferences().remove(OnboardingStateStore::kOnboardingCompletedVersionKey);
        backend.restart();
        make();
        model->start();
        EXPECT_EQ(model->isOnboardingPresented(), row.presented);
        model->stop();
    }
}

// A step left by a step change goes with the sheet: the command search it has pending never runs
// on a sheet that is gone (the sanitizer build sees the use after free).
TEST_F(OnboardingFixture, AStepLeftBehindGoesWithTheSheet)
{
    model->start();
    QPointer<OnboardingView> view = OnboardingView::present(*model, dependencies(), nullptr);
    // Cli detection is visited because its content has a command search pending; moving on to
    // integrations leaves that widget alive under the sheet.
    view->setStep(Step::cliDetection);
    const QPointer<QWidget> left = view->stepContent();
    ASSERT_FALSE(left.isNull());
    view->setStep(Step::integrations);
    // Deleting the sheet must take the left step with it, which turns the QPointer null.
    delete view.data();
    EXPECT_TRUE(left.isNull());
    // Runs any queued work from the pending search; if that work still reached the deleted widget,
    // a sanitizer build would report it here.
    QCoreApplication::processEvents();
}

TEST_F(OnboardingFixture, PostponingAndEscapeCloseTheSheetAndRecordNothing)
{
    model->start();
    ASSERT_TRUE(model->isOnboardingPresented());
    QPointer<OnboardingView> view = OnboardingView::present(*model, dependencies(), nullptr);
    // Three clicks from welcome land on the fourth step.
    for (int i = 0; i < 3; i++) view->nextButton()->click();
    EXPECT_EQ(view->step(), Step::integrations);

    // Postponing clears the model's flag at once, but the sheet is deleted later, hence the wait.
    view->postponeButton()->click();
    EXPECT_FALSE(model->isOnboardingPresented());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, kChildPatienceMs));

    // The platform's close (Esc) writes the flag back too.
    model->setOnboardingPresented(true);
    view = OnboardingView::present(*model, dependencies(), nullptr);
    // The key press reaches the sheet only once it is exposed, so the test waits for that first.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view, kChildPatienceMs));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(model->isOnboardingPresented());
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, kChildPatienceMs));

    // Neither way of closing wrote or removed a key; after a restart no onboarding key exists, and
    // a new model presents the sheet again.
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    backend.restart();
    for (const QString& key : kOnboardingKeys) EXPECT_FALSE(backend.preferences().contains(key)) << key.toStdString();
    make();
    model->start();
    EXPECT_TRUE(model->isOnboardingPresented());
}

TEST_F(OnboardingFixture, FinishingRecordsTheAgreementThenTheCompletionThenCloses)
{
    model->start();
    ASSERT_TRUE(model->isOnboardingPresented());
    QPointer<OnboardingView> view = OnboardingView::present(*model, dependencies(), nullptr);
    // Appends closed when the flag drops, so the log shows that closing comes after all three
    // writes.
    QObject::connect(model.get(), &DashboardViewModel::isOnboardingPresentedChanged, model.get(), [this] {
        if (!model->isOnboardingPresented()) log.append(QStringLiteral("closed"));
    });
    view->setStep(Step::terms);
    // Without the agreement, finish is disabled, so this click writes nothing and does not close
    // the sheet.
    view->finishButton()->click();
    EXPECT_TRUE(log.isEmpty());

    // The step's checkbox sets the sheet's flag, which outlives a visit to another step.
    auto* agreement = view->stepContent()->findChild<QCheckBox*>();
    ASSERT_NE(agreement, nullptr);
    agreement->click();
    EXPECT_TRUE(view->isTermsAgreed());
    // Back and then next rebuild the terms step; its new checkbox must show the flag kept by the
    // sheet.
    view->backButton()->click();
    view->nextButton()->click();
    EXPECT_TRUE(view->stepContent()->findChild<QCheckBox*>()->isChecked());
    ASSERT_TRUE(view->finishButton()->isEnabled());

    view->finishButton()->click();
    // The agreement is stored before the completion, and the sheet closes only after both.
    EXPECT_EQ(log,
              (QStringList{"set Brisvane.termsAgreedVersion", "set Brisvane.termsAgreedAt",
                           "set Brisvane.onboardingCompletedVersion", "closed"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, kChildPatienceMs));

    // What a new run reads: the version text, a date (not a text), the completion; no sheet.
    backend.restart();
    Preferences& stored = backend.preferences();
    // The terms version is stored as text, and the completion as a number; both read 1.0.
    EXPECT_EQ(stored.stringValue(OnboardingStateStore::kTermsAgreedVersionKey), QStringLiteral("1.0"));
    const QVariant date = stored.value(OnboardingStateStore::kTermsAgreedAtKey);
    // Checked by type, so a date stored as text would fail here even if it printed the same.
    EXPECT_EQ(date.typeId(), QMetaType::QDateTime);
    EXPECT_EQ(date.toDateTime(), agreedAt);
    EXPECT_EQ(stored.doubleValue(OnboardingStateStore::kOnboardingCompletedVersionKey), 1.0);
    make();
    model->start();
    EXPECT_FALSE(model->isOnboardingPresented());
}

// The two text steps: every text wraps to its full height, every symbol has a glyph, the bold of
// the access text comes from its Markdown, and nothing speaks of another platform.
TEST_F(OnboardingFixture, TextStepsWrapShowTheirSymbolsAndBold)
{
    OnboardingView view(*model, dependencies());
    // Shown and exposed so the labels have real geometry for the width and height checks.
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    const struct {
        Step step;
        QStringList symbols;
    } steps[] = {
        {Step::welcome, {"square.grid.2x2", "gauge.with.dots.needle.67percent", "speaker.wave.2"}},
        {Step::accessExplanation,
         {"exclamationmark.shield", "checkmark.circle", "xmark.circle", "network.slash", "arrow.uturn.backward"}},
    };
    for (const auto& entry : steps) {
        SCOPED_TRACE(OnboardingStepFlow::title(entry.step).toStdString());
        view.setStep(entry.step);
        // Lets the new step's layout settle before the labels are measured against the viewport
        // width.
        QCoreApplication::processEvents();
        const int available = view.contentArea()->viewport()->width();
        QStringList symbols;
        QList<QLabel*> markdown;
        for (QLabel* label : view.stepContent()->findChildren<QLabel*>()) {
            // A label with a symbolName property is an icon; if its text still equals the name, no
            // glyph was found for it.
            const QString symbol = label->property("symbolName").toString();
            if (!symbol.isEmpty()) {
                symbols.append(symbol);
                EXPECT_NE(label->text(), symbol) << "no glyph for " << symbol.toStdString();
                continue;
            }
            EXPECT_FALSE(label->text().contains(QStringLiteral("Mac"))) << label->text().toStdString();
            // Prose labels must wrap, stay inside the viewport and be at least as tall as their
            // text needs at their width; otherwise lines would be clipped.
            EXPECT_TRUE(label->wordWrap() && label->hasHeightForWidth()) << label->text().toStdString();
            EXPECT_LE(label->geometry().right(), available) << label->text().toStdString();
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            if (label->textFormat() == Qt::MarkdownText) markdown.append(label);
        }
        EXPECT_EQ(symbols, entry.symbols);
        if (entry.step != Step::accessExplanation) continue;

        // The access step has exactly one Markdown label; parsing its text again shows that its
        // asterisks became formatting, not literal characters.
        ASSERT_EQ(markdown.size(), 1);
        QTextDocument document;
        document.setMarkdown(markdown.front()->text());
        EXPECT_FALSE(document.toPlainText().contains(QStringLiteral("**")));
        EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("~/.claude とその中のファイル")));
        QStringList bold;
        // Collects every fragment whose weight reaches bold, block by block; the result must be
        // just the one bold sentence.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().fontWeight() >= QFont::Bold) bold.append(it.fragment().text());
            }
        }
        EXPECT_EQ(bold,
                  QStringList{"ファイルの権限で読み取りが拒まれていると、Brisvaneはセッションの状態を表示できません"});
    }
}

} // namespace

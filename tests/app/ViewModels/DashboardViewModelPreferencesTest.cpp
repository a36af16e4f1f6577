/*
 * Checks how DashboardViewModel keeps its preferences and runs the agent hook actions. The fixture
 * supplies `model`, the in-memory `prefs`, the engine `probe`, recording speakers and the
 * notification `center`. `make()` rebuilds the model over the same `prefs`, and its boolean
 * argument picks a Japanese (true) or other locale. Setters are driven first, then checked against
 * what lands in `prefs` and what a rebuilt model reads back. Reading-dictionary edits are checked
 * in their stored JSON form. Preview and test announcements are checked through the speaker that
 * records them. Hook actions go through `HookActionsTest`, which rebuilds the model with an
 * installer for a temporary home and a chosen file writer, so that disk failures can be injected.
 */
#include "tests/support/Patience.hpp"
#include "tests/app/ViewModels/AnnouncementModelFixture.hpp"

#include "app/Services/platform/LocalFileSystemWriter.hpp"
#include "app/Services/voice/ReadingDictionaryStore.hpp"
#include "tests/EventLoopMarker.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/HookPrinters.hpp"
#include "tests/app/Services/InterceptingFileSystemWriter.hpp"
#include "tests/app/Services/ScopedHomeEnvironment.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

using PreferencesTest = test::AnnouncementModelFixture;

// Every setter notifies once per change, yet stores its value on every call.
TEST_F(PreferencesTest, EverySetterStoresItsKeyEvenWhenTheValueIsUnchanged)
{
    using M = DashboardViewModel;
    // Each case ties a preference key to its setter, the value expected in storage, and the change
    // signal as a pointer to member, which QSignalSpy accepts directly.
    struct Case {
        const char* key;
        std::function<void()> set;
        QVariant stored;
        void (M::*changed)();
    };
    // Each chosen value must differ from the model's starting value, since the spy expects exactly
    // one emission over two calls. Storage forms differ by type: a voice is stored as its enum
    // name, and a threshold as seconds in a double (minutes5 is 300.0, instant is 0.0).
    const Case cases[] = {
        {"Brisvane.announcementsEnabled", [&] { model->setAnnouncementsEnabled(false); }, false,
         &M::isAnnouncementsEnabledChanged},
        {"Brisvane.announcementVoice", [&] { model->setAnnouncementVoice(AnnouncementVoice::tohokuZunko); },
         "tohokuZunko", &M::announcementVoiceChanged},
        {"Brisvane.completionAnnouncementThreshold",
         [&] { model->setCompletionAnnouncementThreshold(AnnouncementThresholdPreset::minutes5); }, 300.0,
         &M::completionAnnouncementThresholdChanged},
        {"Brisvane.conclusionReadingBusyThreshold",
         [&] { model->setConclusionReadingBusyThreshold(AnnouncementThresholdPreset::instant); }, 0.0,
         &M::conclusionReadingBusyThresholdChanged},
        {"Brisvane.conclusionReadingDefaultEnabled", [&] { model->setConclusionReadingDefaultEnabled(true); }, true,
         &M::isConclusionReadingDefaultEnabledChanged},
        {"Brisvane.inlineCostDisplayEnabled", [&] { model->setInlineCostDisplayEnabled(true); }, true,
         &M::isInlineCostDisplayEnabledChanged},
        {"Brisvane.voicevoxAutoLaunchEnabled", [&] { model->setVoicevoxAutoLaunchEnabled(false); }, false,
         &M::isVoicevoxAutoLaunchEnabledChanged},
    };
    // A new spy per case keeps emissions from earlier setters out of this case's count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QSignalSpy spy(model.get(), c.changed);
        c.set();
        EXPECT_EQ(prefs->value(c.key), c.stored);
        // Removing the key before the repeated call shows that an unchanged value is still
        // written; if the setter skipped it, the check below would see an empty QVariant.
        prefs->remove(c.key);
        c.set();
        EXPECT_EQ(prefs->value(c.key), c.stored);
        // Only the first call changes the value, so only it emits.
        EXPECT_EQ(spy.count(), 1);
    }

    // What was stored is what a new model starts with.
    make();
    EXPECT_FALSE(model->isAnnouncementsEnabled());
    EXPECT_EQ(model->announcementVoice(), AnnouncementVoice::tohokuZunko);
    EXPECT_EQ(model->completionAnnouncementThreshold(), AnnouncementThresholdPreset::minutes5);
    EXPECT_EQ(model->conclusionReadingBusyThreshold(), AnnouncementThresholdPreset::instant);
    EXPECT_TRUE(model->isConclusionReadingDefaultEnabled());
    EXPECT_TRUE(model->isInlineCostDisplayEnabled());
    EXPECT_FALSE(model->isVoicevoxAutoLaunchEnabled());
    // The stored minutes5 preset reaches the engine as 300 seconds at construction, not only
    // through the setter.
    EXPECT_EQ(model->announcementEngine().completionThreshold(), 300);
}

TEST_F(PreferencesTest, SettersApplyTheirEffects)
{
    // The completion threshold reaches the engine, also when it is the one already chosen.
    model->announcementEngine().setCompletionThreshold(1);
    model->setCompletionAnnouncementThreshold(AnnouncementThresholdPreset::seconds30);
    EXPECT_EQ(model->announcementEngine().completionThreshold(), 30);
    // instant maps to 0 seconds.
    model->setCompletionAnnouncementThreshold(AnnouncementThresholdPreset::instant);
    EXPECT_EQ(model->announcementEngine().completionThreshold(), 0);

    // A voice change checks the engine, after the call returns; choosing the same voice again too.
    model->setAnnouncementVoice(AnnouncementVoice::zundamon);
    // The engine check is queued, so nothing is pending while the setter is still on the stack.
    EXPECT_TRUE(probe->pending.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->pending.size() == 1; }, kChildPatienceMs));
    // A positive answer from the probe shows up as the connected status.
    probe->answer(true);
    EXPECT_EQ(model->voicevoxEngineStatus(), VoicevoxEngineStatus::connected);
    // Re-selecting zundamon queues a fresh check; the pending list is then emptied so that the
    // auto-launch step starts from zero.
    model->setAnnouncementVoice(AnnouncementVoice::zundamon);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->pending.size() == 1; }, kChildPatienceMs));
    probe->pending.clear();

    // Turning auto-launch off checks nothing.
    model->setVoicevoxAutoLaunchEnabled(false);
    // Runs the events due within 50 ms, so a check queued by the setter would have reached the
    // probe by now.
    ASSERT_TRUE(waitForEventsDueWithin(50));
    EXPECT_TRUE(probe->pending.empty());

    // The default for new tiles leaves the existing tiles' own flags alone.
    model->setConclusionReadingEnabled(false, tileId(1));
    model->setConclusionReadingDefaultEnabled(true);
    EXPECT_EQ(model->tileConclusionReadingEnabled().value(tileId(1)), false);

    // The pickers offer the characters only in a Japanese locale, never the internal ones.
    EXPECT_EQ(model->selectableAnnouncementVoices(),
              QList<AnnouncementVoice>({AnnouncementVoice::system, AnnouncementVoice::zundamon,
                                        AnnouncementVoice::tohokuZunko, AnnouncementVoice::kuronoTakehiro}));
    // In a non-Japanese locale the list shrinks to the system voice alone.
    make(false);
    EXPECT_EQ(model->selectableAnnouncementVoices(), QList<AnnouncementVoice>({AnnouncementVoice::system}));
}

TEST_F(PreferencesTest, ReadingEntryEditsStoreTheWholeDictionary)
{
    // Reloads from `prefs` on each call, so each comparison sees what is stored at that moment
    // rather than a snapshot.
    const auto stored = [&] { return ReadingDictionaryStore::load(*prefs); };
    QSignalSpy changed(model.get(), &DashboardViewModel::readingDictionaryChanged);

    // A direct assignment shows the dictionary and stores nothing.
    model->setReadingDictionary(ReadingDictionary{});
    EXPECT_TRUE(model->readingDictionary().entries.isEmpty());
    EXPECT_FALSE(prefs->contains("Brisvane.readingDictionary"));
    model->setReadingDictionary(ReadingDictionary{});
    EXPECT_EQ(changed.count(), 1);

    // Each add appends an entry with empty fields under a new id, then stores the whole
    // dictionary.
    const QUuid first = model->addReadingEntry();
    const QUuid second = model->addReadingEntry();
    EXPECT_NE(first, second);
    EXPECT_EQ(stored(), model->readingDictionary());
    ASSERT_EQ(model->readingDictionary().entries.size(), 2);
    EXPECT_EQ(model->readingDictionary().entries[0], (ReadingEntry{first, QString(), QString()}));

    // Each field as typed, the other left alone.
    model->updateReadingEntry(second, QStringLiteral(" app "), std::nullopt);
    model->updateReadingEntry(second, std::nullopt, QStringLiteral("アップ"));
    EXPECT_EQ(model->readingDictionary().entries[1], (ReadingEntry{second, " app ", "アップ"}));
    EXPECT_EQ(stored(), model->readingDictionary());
    // The stored form: a JSON array of objects, ids in upper case.
    const QJsonArray array = QJsonDocument::fromJson(*prefs->dataValue("Brisvane.readingDictionary")).array();
    ASSERT_EQ(array.size(), 2);
    // The stored id must equal `UuidText::format` of the entry's id, not QUuid's own text form.
    EXPECT_EQ(array[1].toObject().value("id").toString(), UuidText::format(second));
    EXPECT_EQ(array[1].toObject().value("projectName").toString(), " app ");

    // An unknown id writes nothing at all.
    prefs->remove("Brisvane.readingDictionary");
    model->updateReadingEntry(QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("y"));
    EXPECT_FALSE(prefs->contains("Brisvane.readingDictionary"));

    // Removing stores even when nothing was removed; removing the last entry stores an empty
    // array, which reads back empty, not as the built-in dictionary.
    model->removeReadingEntry(QUuid::createUuid());
    EXPECT_EQ(stored().entries.size(), 2);
    model->removeReadingEntry(first);
    model->removeReadingEntry(second);
    EXPECT_TRUE(model->readingDictionary().entries.isEmpty());
    // An empty dictionary is stored as an empty array rather than a removed key; both the loader
    // and a rebuilt model must read it back as empty.
    EXPECT_EQ(QJsonDocument::fromJson(*prefs->dataValue("Brisvane.readingDictionary")).array().size(), 0);
    EXPECT_TRUE(stored().entries.isEmpty());
    make();
    EXPECT_TRUE(model->readingDictionary().entries.isEmpty());
}

// The preview says a completion of the row's project as the row reads now, announcements on or off.
TEST_F(PreferencesTest, PreviewSaysTheRowsNameWithItsReading)
{
    // One case gives the locale, the voice, the name and reading of the previewed entry, and the
    // project name and text the speaker must receive.
    struct Case {
        bool japanese;
        AnnouncementVoice voice;
        QString name;
        QString reading;
        QString projectName;
        QString expected;
    };
    // Traced cases: the name "  app \n" is trimmed to "app", which becomes the project name, while
    // its reading is what gets said. An empty reading falls back to the trimmed name. A blank name
    // falls back to a fixed sample project name, even when a reading is given. Outside Japanese
    // the English sentence still uses the reading. The zundamon voice changes the sentence ending.
    const Case cases[] = {
        {true, AnnouncementVoice::system, "  app \n", "アップ", "app", "アップのタスクが完了しました"},
        {true, AnnouncementVoice::system, "  app \n", "", "app", "appのタスクが完了しました"},
        {true, AnnouncementVoice::system, " ", "", "サンプル", "サンプルのタスクが完了しました"},
        {true, AnnouncementVoice::system, "", "れい", "サンプル", "れいのタスクが完了しました"},
        {false, AnnouncementVoice::system, "", "", "Sample", "Task completed for Sample"},
        {false, AnnouncementVoice::system, "a", "エー", "a", "Task completed for エー"},
        {true, AnnouncementVoice::zundamon, "完了", "かんりょう", "完了", "かんりょうのタスクが完了したのだ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The speakers outlive `make()`, so they are emptied for each case before checking for a
        // single utterance.
        for (auto* speaker : {systemVoice.get(), zundamon.get()}) speaker->spoken.clear();
        make(c.japanese);
        // Announcements are switched off to show that the preview speaks regardless.
        model->setAnnouncementsEnabled(false);
        model->setAnnouncementVoice(c.voice);
        // The saved dictionary is not consulted: it reads "app" otherwise.
        model->setReadingDictionary(ReadingDictionary{{{QUuid::createUuid(), "app", "えーぴーぴー"}}});
        model->speakReadingPreview(ReadingEntry{QUuid::createUuid(), c.name, c.reading});
        // The utterance is expected only on the speaker that matches the case's voice.
        const test::RecordingSpeaker& speaker = c.voice == AnnouncementVoice::system ? *systemVoice : *zundamon;
        ASSERT_EQ(speaker.spoken.size(), 1);
        EXPECT_EQ(speaker.spoken[0], (Announcement{AnnouncementKind::completed, c.projectName, c.expected}));
    }
}

TEST_F(PreferencesTest, TestAnnouncementIsSaidByTheCurrentVoiceEvenWhenSwitchedOff)
{
    // Announcements are switched off and a dictionary entry covers the word in the test phrase.
    // Neither stops playback nor alters its text.
    model->setAnnouncementsEnabled(false);
    model->setReadingDictionary(ReadingDictionary{{{QUuid::createUuid(), "テスト", "てすと"}}});
    model->playTestAnnouncement();
    model->setAnnouncementVoice(AnnouncementVoice::zundamon);
    model->playTestAnnouncement();
    // Neither styled nor read through the dictionary.
    const Announcement japanese{AnnouncementKind::completed, QString(), "これはテスト再生です。"};
    EXPECT_EQ(systemVoice->spoken, QList<Announcement>({japanese}));
    EXPECT_EQ(zundamon->spoken, QList<Announcement>({japanese}));

    // A non-Japanese locale switches the phrase to English.
    make(false);
    model->setAnnouncementVoice(AnnouncementVoice::system);
    model->playTestAnnouncement();
    EXPECT_EQ(systemVoice->spoken.back(), (Announcement{AnnouncementKind::completed, QString(), "This is a test playback."}));
}

// ---- Agent integrations -----------------------------------------------------------------------------

// A writer that fails in a way the installer does not foresee.
class ThrowingWriter final : public FileSystemWriting {
public:
    // Every operation throws instead of returning an Outcome, so the model meets an exception
    // outside the installer's own error type.
    Outcome write(const QByteArray&, const QString&) const override { throw std::runtime_error("disk"); }
    Outcome createFile(const QByteArray&, const QString&, std::optional<int>) const override
    {
        throw std::runtime_error("disk");
    }
    Outcome createDirectory(const QString&, std::optional<int>) const override { throw std::runtime_error("disk"); }
    Outcome replaceItem(const QString&, const QString&) const override { throw std::runtime_error("disk"); }
    Outcome removeItem(const QString&) const override { throw std::runtime_error("disk"); }
    Outcome setExecutable(const QString&) const override { throw std::runtime_error("disk"); }
};

// The members are initialised in declaration order, so `home` exists before `environment` points
// the home directory at its path for the lifetime of the test.
struct HookActionsTest : test::AnnouncementModelFixture {
    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    test::ScopedHomeEnvironment environment{home.path()};

    // Replaces the notification center so that counts start from zero. It must run before
    // `makeWith` so that the rebuilt model is handed the new center.
    void freshNotifications()
    {
        center = std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); },
                                                AppNotificationCenter::kAutoDismissInterval, 10);
    }
    QString settingsPath() const { return home.claudeHome() + QStringLiteral("/settings.json"); }

    // Takes the default installer's configuration for the temporary home and keeps it, swapping in
    // only the writer. The model is built with the Japanese locale, matching the titles the tests
    // expect.
    void makeWith(std::shared_ptr<const FileSystemWriting> writer)
    {
        const HookInstaller defaults =
            HookInstaller::makeDefault(home.claudeHome(), home.path() + QStringLiteral("/.local/share/Brisvane"));
        make(true, HookInstaller(defaults.configuration(), std::make_shared<LocalFileSystemReader>(), std::move(writer),
                                 [] { return QDateTime::currentDateTimeUtc(); }));
    }
};

TEST_F(HookActionsTest, ActionsReportFailuresUnderTheirKeysAndAlwaysRereadTheStatus)
{
    using M = DashboardViewModel;
    // One hook action, the dedupe key its failure is posted under, and the title that notice must
    // carry.
    struct Case {
        std::function<void(M&)> action;
        QString key;
        QString title;
    };
    // Keys follow the pattern hook.<install|uninstall>.<kind>, and uninstalling every hook uses
    // hook.uninstall.all. Titles prepend the hook's display name to a fixed suffix.
    const Case cases[] = {
        {[](M& m) { m.installHook(HookKind::stop); }, "hook.install.stop",
         displayName(HookKind::stop) + "を導入できませんでした"},
        {[](M& m) { m.installHook(HookKind::statusLine, true); }, "hook.install.statusLine",
         displayName(HookKind::statusLine) + "を導入できませんでした"},
        {[](M& m) { m.uninstallHook(HookKind::statusLine); }, "hook.uninstall.statusLine",
         displayName(HookKind::statusLine) + "を撤去できませんでした"},
        {[](M& m) { m.uninstallHook(HookKind::stop); }, "hook.uninstall.stop",
         displayName(HookKind::stop) + "を撤去できませんでした"},
        {[](M& m) { m.uninstallAllHooks(); }, "hook.uninstall.all", "連携を撤去できませんでした"},
    };

    // Settings that are not JSON: every action fails with the installer's own error, whose text
    // becomes the detail, and the status shows the settings as unreadable.
    test::writeFile(settingsPath(), "{not json");
    makeWith(std::make_shared<LocalFileSystemWriter>());
    // The status read straight from the installer is the baseline each failing action must leave
    // in the model.
    const HookInstallationStatus unreadable = model->hookInstaller().currentStatus();
    ASSERT_FALSE(unreadable.isSettingsReadable);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Clearing the status first means that equality afterwards proves the action read it
        // again.
        model->setHookInstallationStatus(HookInstallationStatus{});
        c.action(*model);
        EXPECT_EQ(model->hookInstallationStatus(), unreadable);
        // Scans all active notices, keeping the last one whose dedupe key matches.
        const AppNotification* notice = nullptr;
        for (const AppNotification& n : center->activeNotifications())
            if (n.dedupeKey == c.key) notice = &n;
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->severity, AppNotificationSeverity::error);
        EXPECT_EQ(notice->title, c.title);
        // The detail is the user message of the installer's invalid-JSON error.
        EXPECT_EQ(notice->detail, (HookInstallerError{HookInstallerError::Kind::settingsInvalidJSON, {}}.userMessage()));
    }
    // Five actions with five distinct keys give five notices.
    EXPECT_EQ(center->activeNotifications().size(), std::size(cases));
    // The same failure again updates its notice.
    cases[0].action(*model);
    EXPECT_EQ(center->activeNotifications().size(), std::size(cases));

    // A failure the installer does not foresee is reported too, without a detail. (Installing
    // has to write; removing what is not there writes nothing.)
    freshNotifications();
    // Valid empty settings let installing reach the writer, where ThrowingWriter raises.
    test::writeFile(settingsPath(), "{}");
    makeWith(std::make_shared<ThrowingWriter>());
    const Case installs[] = {cases[0], cases[1]};
    for (const Case& c : installs) c.action(*model);
    EXPECT_EQ(center->activeNotifications().size(), std::size(installs));
    for (const Case& c : installs) {
        const auto notices = center->activeNotifications();
        const auto found = std::find_if(notices.begin(), notices.end(),
                                        [&](const AppNotification& n) { return n.dedupeKey == c.key; });
        ASSERT_NE(found, notices.end()) << c.key.toStdString();
        EXPECT_EQ(found->title, c.title);
        // For a thrown exception the notice has a title but no detail.
        EXPECT_FALSE(found->detail.has_value());
    }
}

TEST_F(HookActionsTest, ASuccessfulActionPostsNothingAndShowsTheNewStatus)
{
    // A write refused half-way (the script in place, the settings not written) shows as it stands.
    auto writer = std::make_shared<test::InterceptingFileSystemWriter>();
    // Refuses only replaceItem, so the script files are written while the settings file cannot be
    // replaced.
    writer->before = [](test::InterceptingFileSystemWriter::Operation operation, const QString&) {
        return operation != test::InterceptingFileSystemWriter::Operation::replaceItem;
    };
    test::writeFile(settingsPath(), "{}");
    makeWith(writer);
    QSignalSpy changed(model.get(), &DashboardViewModel::hookInstallationStatusChanged);
    model->installHook(HookKind::stop);
    ASSERT_EQ(center->activeNotifications().size(), 1u);
    EXPECT_EQ(center->activeNotifications().front().dedupeKey, "hook.install.stop");
    // The model shows the half-done state as read back: scripts present, stop hook still not
    // installed.
    EXPECT_EQ(model->hookInstallationStatus(), model->hookInstaller().currentStatus());
    EXPECT_NE(model->hookInstallationStatus().scripts, HookScriptsState::notInstalled);
    EXPECT_EQ(model->hookInstallationStatus().stop, HookInstallState::notInstalled());

    // Success posts nothing: the one notice stays as it was.
    writer->before = [](test::InterceptingFileSystemWriter::Operation, const QString&) { return true; };
    const int before = changed.count();
    model->installHook(HookKind::stop);
    ASSERT_EQ(center->activeNotifications().size(), 1u);
    // An occurrence count still at 1 shows the success neither re-posted nor bumped the old
    // notice.
    EXPECT_EQ(center->activeNotifications().front().occurrenceCount, 1);
    EXPECT_EQ(model->hookInstallationStatus().stop, HookInstallState::installed());
    // The status changed from not installed to installed, so exactly one change signal is emitted.
    EXPECT_EQ(changed.count(), before + 1);
    // Nothing new to show: no notification of observers.
    model->setHookInstallationStatus(model->hookInstaller().currentStatus());
    EXPECT_EQ(changed.count(), before + 1);

    // A successful uninstall leaves the single old notice as the only one.
    model->uninstallAllHooks();
    EXPECT_EQ(center->activeNotifications().size(), 1u);
    EXPECT_EQ(model->hookInstallationStatus().stop, HookInstallState::notInstalled());
}

} // namespace

// The composition root gives the model every service and path: the model fills in nothing.
#include "app/App/ViewCompositionRoot.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisvane;

// Builds the model over a temporary home, then checks that each agent path is derived from
// `<home>/.claude` and that every service pointer is set.
TEST(CompositionRoot, GivesTheModelEveryPathAndService)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The home folder is passed in, so every agent path below follows the temporary folder rather
    // than the user's own.
    const std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    const DashboardViewModel::Parameters& p = model->parameters();

    // For a home of /tmp/x this gives /tmp/x/.claude, and each expected path appends one fixed
    // name to it.
    const QString agentHome = home.path() + "/.claude";
    EXPECT_EQ(p.claudeHome, agentHome);
    const std::pair<QString, QString> paths[] = {
        {p.sessionsDirectory, agentHome + "/sessions"},
        {p.projectsDirectory, agentHome + "/projects"},
        {p.statsCachePath, agentHome + "/stats-cache.json"},
        {p.planUsagePath, agentHome + "/brisvane-usage.json"},
        {p.conclusionDirectory, agentHome + "/brisvane-say"},
    };
    for (const auto& [given, expected] : paths) EXPECT_EQ(given, expected);

    for (const auto* speaker : {&p.announcementSpeaker, &p.zundamonSpeaker, &p.tohokuZunkoSpeaker,
                                &p.kuronoTakehiroSpeaker, &p.aoyamaRyuuseiSpeaker, &p.kotoneNiaSpeaker})
        EXPECT_NE(*speaker, nullptr);
    // Compares the pointers, so the two voices must be given separate speaker objects.
    EXPECT_NE(p.zundamonSpeaker, p.kotoneNiaSpeaker) << "one VOICEVOX speaker per voice";
    EXPECT_TRUE(p.fileSystem && p.watcher && p.pathExistenceChecker && p.userDefaults && p.appNotificationCenter);
    EXPECT_TRUE(p.hookInstaller && p.voicevoxEngineProbe && p.voicevoxAppLauncher);
    EXPECT_TRUE(p.clock && p.processTreeProvider && p.shellCwdProvider && p.fileOpener);
    // Unlike the agent paths, homeDirectory comes from QDir::homePath(), not from the folder
    // passed to makeViewModel.
    EXPECT_EQ(p.homeDirectory, QDir::homePath());
    EXPECT_EQ(p.hookInstaller->configuration().settingsPath, agentHome + "/settings.json");
}

// The opener the tiles get says when nothing could be opened: a URL the desktop cannot take
// (not a valid one) fails without starting anything.
TEST(CompositionRoot, AnOpenThatFailsReachesTheNotificationCentre)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::unique_ptr<DashboardViewModel> model = makeViewModel(home.path());
    const DashboardViewModel::Parameters& p = model->parameters();
    // The unclosed bracket makes the URL invalid; the next line checks that premise before the
    // open is tried.
    const QUrl invalid(QStringLiteral("http://[::1"));
    ASSERT_FALSE(invalid.isValid());
    EXPECT_FALSE(p.fileOpener->open(invalid));
    // The count is checked first so that front() below always has an element.
    ASSERT_EQ(p.appNotificationCenter->activeNotifications().size(), 1);
    EXPECT_EQ(p.appNotificationCenter->activeNotifications().front().dedupeKey, "file.open");
}

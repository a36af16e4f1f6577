/*
 * Tests TerminalProcessController on its own. It runs /bin/sh in a temporary folder with a small
 * fixed environment, types into the session and reads the terminal's screen. The tests cover a
 * start that happens only once, the default start folder, refusing folders under /Volumes, a shell
 * that cannot start, attaching and detaching an agent that runs as the shell's foreground child by
 * calling the reconciler directly, and images stored before any view. TearDown ends a shell that
 * is still running, so no test leaves a child behind.
 */
#include "app/ViewModels/TerminalProcessController.hpp"

#include "app/App/CompositionRoot.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "app/Services/sessions/ProcessTreeProvider.hpp"
#include "app/Services/sessions/SessionGridBuilder.hpp"
#include "app/Services/sessions/ShellCwdReader.hpp"
#include "app/Services/tiles/TerminalSessionRegistry.hpp"
#include "app/Services/tiles/TerminalTileReconciler.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/TerminalTilePrinters.hpp"
#include "tests/app/TerminalScreenText.hpp"
#include "tests/support/Patience.hpp"
#include "terminal/graphics/Base64.hpp"
#include "terminal/pictures/StoredKittyPicture.hpp"
#include "terminal/pictures/PictureStore.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace brisvane;

namespace {

class TerminalProcessControllerTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (controller.session().process().running()) controller.terminateShell();
    }

    // A small environment: the shell's profile may add to it, but nothing of the test run's.
    QMap<QString, QString> environment() const
    {
        // The two agent variables are set so the tests can check that the controller removes them;
        // TERM is set so they can check that it is replaced.
        return {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path()}, {"TERM", "dumb"}, {"CLAUDECODE", "1"},
                {"CLAUDE_CODE_SSE_PORT", "1"}, {"PS1", "$ "}};
    }

    std::string screenText() { return testing_support::screenText(controller.session().terminal()); }
    bool waitForScreen(const std::string& needle)
    {
        return QTest::qWaitFor([&] { return screenText().find(needle) != std::string::npos; }, kChildPatienceMs);
    }
    bool waitForExit()
    {
        return QTest::qWaitFor([&] { return controller.hasShellExited(); }, kChildPatienceMs);
    }
    // Bytes go to the shell as typed input; "\r" acts as Enter.
    void type(std::string_view text) { controller.session().send(text); }

    QTemporaryDir folder;
    // folder is declared first, so it exists before the controller takes it as its default start
    // folder.
    TerminalProcessController controller{QUuid::createUuid(), folder.path()};
};

} // namespace

TEST_F(TerminalProcessControllerTest, StartsALoginShellOnceInTheFolderWithTheAgentsVariablesRemoved)
{
    ASSERT_TRUE(folder.isValid());
    // The controller is the session's process delegate itself.
    EXPECT_EQ(controller.session().processDelegate, &controller);
    EXPECT_EQ(controller.session().listener(), nullptr) << "a controller makes no widget";
    EXPECT_EQ(controller.launchedAt(), std::nullopt);

    ASSERT_TRUE(controller.start("/bin/sh", environment(), folder.path()).ok());
    ASSERT_TRUE(controller.launchedAt().has_value());
    const std::optional<int32_t> shell = controller.runningShellPid();
    ASSERT_TRUE(shell.has_value());
    EXPECT_EQ(ShellCwdReader::currentWorkingDirectory(*shell), folder.path());

    // Started once: a second start changes nothing and still succeeds.
    const QDateTime launched = *controller.launchedAt();
    // The second start asks for another folder, yet the same shell and launch time remain.
    EXPECT_TRUE(controller.start("/bin/sh", environment(), QDir::rootPath()).ok());
    EXPECT_EQ(controller.runningShellPid(), shell);
    EXPECT_EQ(controller.launchedAt(), launched);

    // ${VAR-unset} prints unset only when VAR is not set, which tells a removed variable from an
    // empty one. pwd shows the start folder.
    type("echo \"[$TERM|${CLAUDECODE-unset}|${CLAUDE_CODE_SSE_PORT-unset}|$0]\"; pwd; exit\r");
    EXPECT_TRUE(waitForScreen("[xterm-256color|unset|unset|"));
    EXPECT_TRUE(waitForScreen("\n" + folder.path().toStdString() + "\n")) << screenText();
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(controller.runningShellPid(), std::nullopt);

    // Nothing starts again after the exit either.
    EXPECT_TRUE(controller.start("/bin/sh", environment(), folder.path()).ok());
    EXPECT_FALSE(controller.session().process().running());
}

TEST_F(TerminalProcessControllerTest, StartsInTheGivenStartFolderByDefault)
{
    // With no folder given, the shell starts in the folder passed to the constructor.
    ASSERT_TRUE(controller.start("/bin/sh", environment(), std::nullopt).ok());
    EXPECT_EQ(ShellCwdReader::currentWorkingDirectory(*controller.runningShellPid()), folder.path());
}

TEST_F(TerminalProcessControllerTest, TheApplicationsControllersStartInTheHomeFolderByDefault)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(folder.path()));
    // HOME is restored before the controller starts, yet the shell still runs in folder, so the
    // factory reads HOME when it builds the controller.
    const std::unique_ptr<TerminalProcessController> made =
        agentHomeParameters(folder.path() + "/.claude").terminalControllerFactory(QUuid::createUuid());
    qputenv("HOME", savedHome);
    ASSERT_TRUE(made->start("/bin/sh", environment(), std::nullopt).ok());
    EXPECT_EQ(ShellCwdReader::currentWorkingDirectory(*made->runningShellPid()), folder.path());
    made->terminateShell();
}

TEST_F(TerminalProcessControllerTest, RefusesOnlyFoldersUnderVolumes)
{
    const auto refused = controller.start("/bin/sh", environment(), QStringLiteral("/Volumes/disk/project"));
    ASSERT_FALSE(refused.ok());
    // Refused with an empty detail, before any launch time is set or any process starts.
    EXPECT_EQ(refused.error(), (TerminalLaunchError{TerminalLaunchError::Kind::directoryRefused, {}}));
    EXPECT_EQ(controller.launchedAt(), std::nullopt);
    EXPECT_FALSE(controller.session().process().running());

    // Only paths below /Volumes/ are refused; a longer name with the same prefix, and /Volumes
    // itself, both start.
    for (const QString& directory : {QStringLiteral("/Volumesx/a"), QStringLiteral("/Volumes")}) {
        SCOPED_TRACE(directory.toStdString());
        TerminalProcessController other{QUuid::createUuid(), folder.path()};
        EXPECT_TRUE(other.start("/bin/sh", environment(), directory).ok());
        other.terminateShell();
    }
}

TEST_F(TerminalProcessControllerTest, AShellThatCannotStartIsReportedAndMayBeStartedAgain)
{
    const auto failed = controller.start("/nonexistent/shell", environment(), folder.path());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, TerminalLaunchError::Kind::shellNotStarted);
    // The detail begins with the shell's path followed by ": ".
    EXPECT_TRUE(failed.error().detail.startsWith("/nonexistent/shell: ")) << failed.error().detail.toStdString();
    EXPECT_EQ(controller.launchedAt(), std::nullopt);
    // Its child has ended: the tile closes like any tile whose shell exited.
    ASSERT_TRUE(waitForExit());

    // A failed start does not use up the single start, unlike a shell that ran and exited.
    ASSERT_TRUE(controller.start("/bin/sh", environment(), folder.path()).ok());
    EXPECT_TRUE(controller.launchedAt().has_value());
    EXPECT_FALSE(controller.hasShellExited());
    EXPECT_TRUE(controller.runningShellPid().has_value());

    controller.terminateShell();
    // terminateShell finishes before it returns: the exit is already visible, with no wait.
    EXPECT_TRUE(controller.hasShellExited());
    EXPECT_EQ(controller.runningShellPid(), std::nullopt);
}

TEST_F(TerminalProcessControllerTest, AttachesTheAgentRunningInItsShellAndDetachesWhenItEnds)
{
    test::TemporaryHome home(test::TemporaryHome::Content::empty);
    const auto reader = std::make_shared<LocalFileSystemReader>();
    ASSERT_TRUE(controller.start("/bin/sh", environment(), folder.path()).ok());
    const int32_t shell = *controller.runningShellPid();

    // The agent stand-in: a foreground child of the shell.
    type("sleep 30\r");
    int32_t agent = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looks for a child of the shell whose command name is sleep; that is the foreground
            // command just typed.
            const ProcessTreeSnapshot tree = ProcessTreeProvider::currentSnapshotResult().snapshot;
            for (auto entry = tree.parentByPid.begin(); entry != tree.parentByPid.end(); ++entry) {
                if (entry.value() != shell) continue;
                QFile comm(QStringLiteral("/proc/%1/comm").arg(entry.key()));
                if (comm.open(QIODevice::ReadOnly) && comm.readAll() == "sleep\n") agent = entry.key();
            }
            return agent != 0;
        },
        kChildPatienceMs));
    const QString key = QString::number(agent);
    const QString sessionFile = home.sessionsDirectory() + u'/' + key + ".json";
    // Written by hand, so the session file names exactly this agent's pid.
    test::writeFile(sessionFile, QStringLiteral(R"({"pid":%1,"sessionId":"s1","cwd":"%2","kind":"interactive","status":"busy"})")
                                     .arg(key, folder.path())
                                     .toUtf8());

    QMap<QString, SessionTile> statusTiles;
    // One reconcile pass, as the model would run it. It rebuilds the status tiles from the
    // previous ones, reads the process tree and the shell's working directory, and then reconciles
    // them with this controller's state and the given attached pid.
    auto pass = [&](std::optional<int32_t> attachedPid) {
        statusTiles = SessionGridBuilder::build({home.sessionsDirectory(), home.claudeHome(), reader, statusTiles,
                                                 QDateTime::currentDateTimeUtc()})
                          .tiles;
        const ProcessTreeFetchResult tree = ProcessTreeProvider::currentSnapshotResult();
        EXPECT_FALSE(tree.psFailed);
        QMap<QUuid, QString> cwds;
        if (auto cwd = ShellCwdReader::currentWorkingDirectory(shell)) cwds.insert(controller.tileId(), *cwd);
        return TerminalTileReconciler::reconcile(
            {{controller.tileId(), controller.runningShellPid(), attachedPid, controller.hasShellExited()}}, statusTiles,
            TerminalSessionRegistry::readSessionFiles(home.sessionsDirectory(), *reader), tree.snapshot, cwds);
    };

    // With no attached pid yet, the agent found under the shell is adopted and reported as newly
    // attached.
    const auto adopted = pass(std::nullopt);
    ASSERT_EQ(adopted.tiles.size(), 1);
    EXPECT_EQ(adopted.tiles[0].lifecycle, TerminalTileLifecycle::attached(agent));
    EXPECT_EQ(adopted.tiles[0].sessionState, SessionState::busy());
    EXPECT_EQ(adopted.newlyAttachedPids, (QMap<QUuid, int32_t>{{controller.tileId(), agent}}));
    EXPECT_EQ(adopted.attachedSessionKeys, QSet<QString>{key});

    // The agent ends (Ctrl-C through the terminal: no pid is signalled) and its file goes.
    type("\x03");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ProcessTreeProvider::currentSnapshotResult().snapshot.parentByPid.value(agent) != shell; },
        kChildPatienceMs));
    ASSERT_TRUE(QFile::remove(sessionFile));

    // Passing the previously attached pid, with neither the process nor the file left, detaches
    // the tile.
    const auto detached = pass(agent);
    EXPECT_EQ(detached.detachedTileIds, QList<QUuid>{controller.tileId()});
    ASSERT_EQ(detached.tiles.size(), 1);
    EXPECT_EQ(detached.tiles[0].lifecycle, TerminalTileLifecycle::shellOnly());
    // Detached, the tile is named after the shell's folder.
    EXPECT_EQ(detached.tiles[0].projectName.primary, QDir(folder.path()).dirName());
    EXPECT_TRUE(detached.attachedSessionKeys.isEmpty());

    type("exit\r");
    EXPECT_TRUE(waitForExit());
}

// A program may store images before any view shows its tile: they are the process's picture
// store's from the first, counted in its one budget, not held beside it.
TEST_F(TerminalProcessControllerTest, ImagesStoredBeforeAnyViewAreCountedInThePictureBudget)
{
    corvix::PictureStore& memory = corvix::PictureStore::shared();
    // The store is shared by the whole process, so the test measures the change from this starting
    // value.
    const int64_t before = memory.stats().encodedBytes;
    // 2 x 2 RGBA pixels.
    const std::string stored =
        "\x1b_Ga=t,f=32,s=2,v=2,i=7,q=2;" + corvix::Base64::encode(std::vector<uint8_t>(16, 200)) + "\x1b\\";
    // The session lock is held while feeding and reading the graphics state.
    const auto locked = controller.session().lock();
    controller.session().feed(std::span(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()));
    const auto& images = controller.session().terminal().kittyGraphicsState().imagesById;
    ASSERT_TRUE(images.contains(7));
    EXPECT_TRUE(dynamic_cast<const corvix::StoredKittyPicture*>(images.at(7).bytes.get()));
    // The store grows by exactly the 16 encoded bytes: the image is counted once, inside the
    // shared budget.
    EXPECT_EQ(memory.stats().encodedBytes - before, 16);
}

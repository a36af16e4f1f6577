/*
 * Runs DashboardViewModel against real login shells in a temporary home. The profile there puts a
 * script named claude first on PATH; the script logs its arguments, writes a busy interactive
 * session file named by its pid, and waits for a stop file. The tests follow a tile from
 * shell-only, through attaching the agent typed into it, to its removal when the shell exits. They
 * also cover launching pinned folders, refusing missing ones, the stored tile order, the shared
 * font size, and which page a new layout shows. Shells and agents run as separate processes, so
 * every step waits with QTest::qWaitFor or refreshAndWait.
 */
#include "app/ViewModels/DashboardViewModel.hpp"

#include "app/Services/tiles/DashboardStores.hpp"
#include "app/ViewModels/TerminalProcessController.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/ScopedHomeEnvironment.hpp"
#include "tests/app/TerminalTilePrinters.hpp"
#include "tests/app/ViewModels/DashboardModelHarness.hpp"
#include "tests/support/Patience.hpp"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisvane;
using test::refreshAndWait;

namespace {

// Every tile runs the user's real login shell in a temporary home, whose profile puts a stand-in
// for the agent first on the PATH. The stand-in notes its arguments, writes a busy interactive
// session file named by its own pid, and when told to stop removes the file and ends.
class DashboardTilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString bin = home.path() + "/bin";
        // %1 is the home and %2 the sessions directory. "$*" joins the arguments with spaces, so a
        // launch without arguments logs an empty line. The file is written under a temporary name
        // and then renamed, so a scan never reads it half written. The loop checks every 0.05 s
        // for claude-stop.
        writeExecutable(bin + "/claude", QStringLiteral(R"(#!/bin/sh
printf '%s\n' "$*" >> '%1/claude-arguments'
file='%2/'$$.json
printf '{"pid":%s,"sessionId":"s-%s","cwd":"%s","kind":"interactive","status":"busy"}' $$ $$ "$PWD" >"$file.writing"
mv "$file.writing" "$file"
while [ ! -e '%1/claude-stop' ]; do sleep 0.05; done
rm -f "$file"
)")
                                                .arg(home.path(), home.sessionsDirectory()));
        // Prepends bin to PATH, so the login shell finds this claude before any other.
        const QByteArray profile = QStringLiteral("PATH='%1':\"$PATH\"; export PATH\n").arg(bin).toUtf8();
        // Written for both sh-style and zsh login shells, so either one picks up the PATH change.
        for (const char* name : {"/.profile", "/.zprofile"}) test::writeFile(home.path() + name, profile);

        // Built only once the script and profiles exist, so every tile's shell sees them.
        model = std::make_unique<DashboardViewModel>(test::modelParameters(home.claudeHome(), preferences, center));
    }

    void TearDown() override
    {
        // Writes the stop file before the model goes, so no script is left looping after the test.
        stopAgents();
        model.reset();
    }

    static void writeExecutable(const QString& path, const QString& text)
    {
        test::writeFile(path, text.toUtf8());
        // Owner read, write and execute, so the shell can run the script.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Every running script sees this file, removes its session file and exits. The file stays, so
    // a later launch would end at once unless it is removed first.
    void stopAgents() { test::writeFile(home.path() + "/claude-stop", {}); }

    // Dereferences the controller of a tile that must still exist.
    TerminalProcessController& controller(const QUuid& id) { return *model->terminalControllers().at(id); }

    // The session files the stand-ins wrote, by name without ".json".
    QStringList sessionKeys() const
    {
        // The script names each file $$.json, so each key is the agent's pid; chopped(5) drops
        // ".json".
        QStringList keys;
        for (const QString& name : QDir(home.sessionsDirectory()).entryList({"*.json"}, QDir::Files))
            keys << name.chopped(5);
        return keys;
    }

    // A zombie still has a /proc entry, so a missing entry means the process has also been reaped.
    static bool isGone(int32_t pid) { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

    // Canonical form, so comparisons with the shell's working directory do not fail on symlinks in
    // the temporary path.
    QString canonicalHome() const { return QFileInfo(home.path()).canonicalFilePath(); }

    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    // Points HOME at the temporary home for the test's lifetime, so login shells read the profiles
    // written above.
    test::ScopedHomeEnvironment environment{home.path()};
    std::shared_ptr<InMemoryPreferences> preferences = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<AppNotificationCenter> center =
        std::make_shared<AppNotificationCenter>([] { return QDateTime::currentDateTimeUtc(); });
    std::unique_ptr<DashboardViewModel> model;
};

} // namespace

TEST_F(DashboardTilesTest, ATileAttachesTheAgentStartedInItsShellAndClosesWhenTheShellExits)
{
    const QUuid id = model->createTerminalTile();
    ASSERT_TRUE(test::waitForRefreshes(*model));
    ASSERT_EQ(model->terminalTiles().size(), 1);
    EXPECT_EQ(model->terminalTiles()[0].id, id);
    EXPECT_EQ(model->terminalTiles()[0].lifecycle, TerminalTileLifecycle::shellOnly());
    // The fallback true would pass through if no entry existed, so false proves the tile stored
    // conclusion reading as off.
    EXPECT_EQ(model->tileConclusionReadingEnabled().value(id, true), false);
    const std::optional<int32_t> shell = controller(id).runningShellPid();
    ASSERT_TRUE(shell.has_value());
    EXPECT_TRUE(center->activeNotifications().isEmpty());

    // The shell runs in the home folder, and its tile is named after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return refreshAndWait(*model) && model->liveShellCwds().value(id) == canonicalHome(); }, kChildPatienceMs));
    EXPECT_EQ(model->terminalTiles()[0].projectName.primary, QDir(canonicalHome()).dirName());

    // Typed into the terminal, so the shell finds the script through PATH, as a user's command
    // would.
    controller(id).session().send(std::string_view("claude\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessionKeys().size() == 1; }, kChildPatienceMs));
    const QString key = sessionKeys().front();
    // The session file's name is the agent's pid.
    const int32_t agent = key.toInt();
    ASSERT_TRUE(refreshAndWait(*model));
    ASSERT_EQ(model->terminalTiles().size(), 1);
    EXPECT_EQ(model->terminalTiles()[0].lifecycle, TerminalTileLifecycle::attached(agent));
    EXPECT_EQ(model->terminalTiles()[0].sessionState, SessionState::busy());
    // A tile that holds the agent lists it under its own id.
    EXPECT_EQ(model->attachedPids(), (QMap<QUuid, int32_t>{{id, agent}}));
    EXPECT_TRUE(model->knownTiles().contains(key));
    // Shown in its tile, so not among the sessions outside the application.
    EXPECT_TRUE(model->tiles().isEmpty());

    stopAgents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sessionKeys().isEmpty() && isGone(agent); }, kChildPatienceMs));
    ASSERT_TRUE(refreshAndWait(*model));
    // Once the session file and process are gone, the tile goes back to shell-only with an unknown
    // state.
    EXPECT_EQ(model->terminalTiles()[0].lifecycle, TerminalTileLifecycle::shellOnly());
    EXPECT_EQ(model->terminalTiles()[0].sessionState, SessionState::unknown());
    EXPECT_TRUE(model->attachedPids().isEmpty());
    // The ended session stays listed as terminated for a while.
    ASSERT_EQ(model->tiles().size(), 1);
    EXPECT_EQ(model->tiles()[0].id, key);
    EXPECT_EQ(model->tiles()[0].state, SessionState::terminated());

    // Ends the shell itself. After the next refresh the tile, its controller and its
    // conclusion-reading entry are all gone.
    controller(id).session().send(std::string_view("exit\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller(id).hasShellExited(); }, kChildPatienceMs));
    ASSERT_TRUE(refreshAndWait(*model));
    EXPECT_TRUE(model->terminalTiles().isEmpty());
    EXPECT_TRUE(model->terminalControllers().empty());
    EXPECT_FALSE(model->tileConclusionReadingEnabled().contains(id));
    // Reaped: no zombie is left behind.
    EXPECT_TRUE(QTest::qWaitFor([&] { return isGone(*shell); }, kChildPatienceMs));
}

TEST_F(DashboardTilesTest, APinnedLaunchTypesTheAgentCommandInTheFolder)
{
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    const QString folder = QFileInfo(project.path()).canonicalFilePath();
    // The same folder twice, then with a trailing slash. Two entries remain, so the exact repeat
    // collapses but the slash form is kept as a separate entry.
    model->addPinnedProject(folder);
    model->addPinnedProject(folder);
    model->addPinnedProject(folder + "/");
    ASSERT_EQ(model->pinnedProjects().size(), 2);
    const PinnedProject pinned = model->pinnedProjects()[0];
    EXPECT_EQ(pinned.displayName, QDir(folder).dirName());
    EXPECT_EQ(PinnedProjectStore::load(*preferences), model->pinnedProjects());
    // Removing the second entry (the slash form) leaves exactly the first, in memory and in
    // storage.
    model->removePinnedProject(model->pinnedProjects()[1].id);
    EXPECT_EQ(PinnedProjectStore::load(*preferences), QList<PinnedProject>{pinned});

    const struct {
        bool asResume;
        const char* arguments;
    } launches[] = {{false, ""}, {true, "--continue"}};
    QStringList expected;
    for (const auto& launch : launches) {
        SCOPED_TRACE(launch.arguments);
        const int before = model->refreshCount();
        model->launchPinnedProject(pinned, launch.asResume);
        // A launch refreshes once before it returns, so the tile is listed at once.
        EXPECT_EQ(model->refreshCount(), before + 1);
        ASSERT_EQ(model->terminalTiles().size(), 1);
        const QUuid id = model->terminalTiles()[0].id;
        EXPECT_EQ(model->terminalTiles()[0].projectName.primary, QDir(folder).dirName());
        // The log grows across both launches. After the second it reads "\n--continue\n", which
        // splits into "", "--continue" and a final "".
        expected << QString::fromUtf8(launch.arguments);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QFile file(home.path() + "/claude-arguments");
                return file.open(QIODevice::ReadOnly) &&
                       QString::fromUtf8(file.readAll()).split(u'\n') == expected + QStringList{""};
            },
            kChildPatienceMs));
        // The agent runs in the pinned folder.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sessionKeys().size() == 1; }, kChildPatienceMs));
        const QByteArray session = test::readFile(home.sessionsDirectory() + "/" + sessionKeys().front() + ".json");
        EXPECT_TRUE(session.contains("\"cwd\":\"" + folder.toUtf8() + "\"")) << session.constData();

        stopAgents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sessionKeys().isEmpty(); }, kChildPatienceMs));
        // Removed so the script started by the next launch keeps running.
        QFile::remove(home.path() + "/claude-stop");
        // Read before closing, because the controller goes away with its tile.
        const int32_t shell = *controller(id).runningShellPid();
        model->closeTerminalTile(id);
        EXPECT_TRUE(model->terminalTiles().isEmpty());
        EXPECT_TRUE(model->terminalControllers().empty());
        // Closing ends the shell and reaps it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return isGone(shell); }, kChildPatienceMs));
    }
    EXPECT_TRUE(center->activeNotifications().isEmpty());
}

TEST_F(DashboardTilesTest, APinnedFolderThatIsNotThereOpensNoTile)
{
    const QString file = home.path() + "/a-file";
    test::writeFile(file, "x");
    // A missing folder, a regular file, and a path under /Volumes.
    for (const QString& path : {home.path() + "/deleted", file, QStringLiteral("/Volumes/disk/project")}) {
        SCOPED_TRACE(path.toStdString());
        const int before = model->refreshCount();
        model->launchPinnedProject({QUuid::createUuid(), "project", path}, false);
        EXPECT_TRUE(model->terminalTiles().isEmpty());
        EXPECT_EQ(model->refreshCount(), before);
        // Each refusal posts under "pin.launch", so the three refusals stay a single notice.
        ASSERT_EQ(center->activeNotifications().size(), 1);
        EXPECT_EQ(center->activeNotifications()[0].dedupeKey, "pin.launch");
        EXPECT_EQ(center->activeNotifications()[0].title, "ピン留めしたフォルダが見つかりません");
    }
    // The refusal holds even where such a folder exists.
    struct EverythingIsAFolder final : PathExistenceChecking {
        bool fileExists(const QString&, bool* isDirectory) const override
        {
            if (isDirectory) *isDirectory = true;
            return true;
        }
    };
    DashboardViewModel::Parameters p = test::modelParameters(home.claudeHome(), preferences, center);
    p.pathExistenceChecker = std::make_shared<EverythingIsAFolder>();
    model = std::make_unique<DashboardViewModel>(std::move(p));
    model->launchPinnedProject({QUuid::createUuid(), "project", "/Volumes/disk/project"}, false);
    EXPECT_TRUE(model->terminalTiles().isEmpty());
    // The old and new models share the center, so this fourth refusal raises the count from 3 to
    // 4.
    EXPECT_EQ(center->activeNotifications()[0].occurrenceCount, 4);
}

TEST_F(DashboardTilesTest, TilesKeepTheirOrderAndShareTheFontSize)
{
    const QString orderKey = QStringLiteral("Brisvane.gridOrderedIds");
    const QUuid first = model->createTerminalTile();
    const QUuid second = model->createTerminalTile();
    const QString firstId = GridTile::terminalId(first);
    const QString secondId = GridTile::terminalId(second);
    ASSERT_TRUE(test::waitForRefreshes(*model));
    ASSERT_TRUE(refreshAndWait(*model));
    ASSERT_EQ(model->terminalTiles().size(), 2);
    EXPECT_EQ(model->terminalTiles()[0].id, first);
    EXPECT_EQ(model->terminalTiles()[1].id, second);
    // The order saved after creation lists only the two terminals.
    EXPECT_EQ(preferences->stringListValue(orderKey), QStringList({firstId, secondId}));

    // Only moves store the order; paging changes the page shown and nothing stored.
    model->moveTile(secondId, firstId);
    const QStringList moved{secondId, firstId, GridTile::kNewSessionId};
    EXPECT_EQ(preferences->stringListValue(orderKey), moved);
    model->nextPage();
    model->previousPage();
    EXPECT_EQ(preferences->stringListValue(orderKey), moved);
    ASSERT_TRUE(refreshAndWait(*model));
    EXPECT_EQ(model->pages()[0][0].id(), secondId);

    // The font size the tiles' widgets take (the page applies it to each, see TilePageView's tests).
    EXPECT_EQ(model->terminalFontSize(), 13);
    model->increaseTerminalFontSize();
    model->increaseTerminalFontSize();
    EXPECT_EQ(model->terminalFontSize(), 15);
    // A tile created after the increases still follows the reset below, because one size is shared
    // by all tiles.
    model->createTerminalTile();
    model->resetTerminalFontSize();
    EXPECT_EQ(model->terminalFontSize(), 13);

    // Closing takes the tile out of the stored order; an unknown tile changes nothing.
    model->closeTerminalTile(first);
    EXPECT_FALSE(preferences->stringListValue(orderKey)->contains(firstId));
    const QStringList remaining = *preferences->stringListValue(orderKey);
    // With the key removed, closing an unknown tile must not write the order back; the key is
    // restored afterwards.
    preferences->remove(orderKey);
    model->closeTerminalTile(QUuid::createUuid());
    EXPECT_FALSE(preferences->contains(orderKey));
    preferences->setValue(orderKey, remaining);
    // The second tile and the one created above remain, the second still first.
    ASSERT_EQ(model->terminalTiles().size(), 2);
    EXPECT_EQ(model->terminalTiles()[0].id, second);
}

// A new layout shows the page holding the tile with the keyboard (asked at the change, not taken
// from the last poll), so the keys typed next still reach it; with none, the page index stays.
TEST_F(DashboardTilesTest, ANewLayoutShowsThePageHoldingTheFocusedTile)
{
    std::optional<QUuid> focused;
    DashboardViewModel::Parameters parameters = test::modelParameters(home.claudeHome(), preferences, center);
    // Read each time the model asks, so changing focused later changes the answer without
    // rebuilding.
    parameters.focusedTileId = [&] { return focused; };
    model = std::make_unique<DashboardViewModel>(std::move(parameters));
    // Six tiles plus the new-terminal tile fit on the single page of a 3 x 3 layout.
    model->setLayoutPreset(GridLayoutPreset::threeByThree);
    QList<QUuid> tiles;
    for (int i = 0; i < 6; ++i) tiles << model->createTerminalTile();
    int turns = 0;
    QObject::connect(model.get(), &DashboardViewModel::pageIndexChanged, [&] { ++turns; });
    const auto shown = [&] {
        QList<QUuid> ids;
        for (const GridTile& tile : model->currentPage())
            if (tile.terminal) ids << tile.terminal->id;
        return ids;
    };

    // In 2 x 2, the fifth tile (index 4) is the first entry of page 1, so the page turns once.
    focused = tiles[4];
    model->setLayoutPreset(GridLayoutPreset::twoByTwo);
    EXPECT_EQ(model->focusedTerminalTileId(), tiles[4]);
    EXPECT_EQ(model->currentPageIndex(), 1);
    EXPECT_TRUE(shown().contains(tiles[4]));
    EXPECT_EQ(turns, 1);
    // In 1 x 1, each entry has its own page, so page 4 shows the fifth tile alone.
    model->setLayoutPreset(GridLayoutPreset::oneByOne);
    EXPECT_EQ(shown(), QList<QUuid>{tiles[4]});
    // Back to a layout whose page with the tile is the one shown: nothing turns.
    model->setLayoutPreset(GridLayoutPreset::twoByTwo);
    model->setLayoutPreset(GridLayoutPreset::twoByTwo);
    EXPECT_EQ(model->currentPageIndex(), 1);
    EXPECT_EQ(turns, 3);

    // With no focused tile, the index set by previousPage stays after the layout changes.
    focused.reset();
    model->previousPage();
    model->setLayoutPreset(GridLayoutPreset::threeByTwo);
    EXPECT_EQ(model->focusedTerminalTileId(), std::nullopt);
    EXPECT_EQ(model->currentPageIndex(), 0);
}

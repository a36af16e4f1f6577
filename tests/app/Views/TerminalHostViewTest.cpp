/*
 * Exercises the widgets between a terminal and its tile: the file drop container, the host that
 * holds a BrisvaneTerminalView, and the tile view that ties them to a TerminalProcessController.
 * The drop tests run a real /bin/sh in a temporary folder and deliver drags through deliverDrop.
 * They then type shell commands whose output proves exactly what reached the shell. A standalone
 * test checks which MIME data the container takes, and another moves one terminal between two
 * hosts while its shell keeps running.
 */
#include "app/Views/TerminalHostView.hpp"

#include "app/ViewModels/TerminalProcessController.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/FilePathClickOverlayView.hpp"
#include "app/Views/TerminalFileDropContainerView.hpp"
#include "app/Views/TerminalTileView.hpp"
#include "tests/app/TerminalTilePrinters.hpp"
#include "tests/app/Views/TileTestSupport.hpp"
#include "tests/support/Patience.hpp"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace brisvane;
using namespace brisvane::testing_support;

namespace {

// Creates an empty file and returns its full path, which is the text a drop of that file should
// type.
QString touch(const QDir& folder, const QString& name)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    return file.fileName();
}

// A tile whose controller runs /bin/sh, for drops that the shell must read back.
class TerminalTileDropTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        tile.id = controller.tileId();
        tile.lifecycle = TerminalTileLifecycle::shellOnly();
        // A minimal environment: HOME in the temporary folder, a plain prompt, and an empty ENV so
        // the shell reads no startup file.
        const QMap<QString, QString> environment{
            {"PATH", "/usr/bin:/bin"}, {"HOME", folder.path()}, {"PS1", "$ "}, {"ENV", ""}};
        ASSERT_TRUE(controller.start("/bin/sh", environment, folder.path()).ok());
        view = std::make_unique<TerminalTileView>(tile, &controller);
        view->resize(820, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kChildPatienceMs));
        // The quotes split the word in the typed line, so ready appears on the screen only once
        // the shell has run the command.
        type("echo re\"a\"dy\n");
        ASSERT_TRUE(waitForScreen("ready")) << screenText(controller.session().terminal());
    }
    void TearDown() override
    {
        view.reset();
        // The view goes first; the shell is ended only if it is still running.
        if (controller.session().process().running()) controller.terminateShell();
    }

    bool waitForScreen(const std::string& needle)
    {
        return QTest::qWaitFor(
            [&] { return screenText(controller.session().terminal()).find(needle) != std::string::npos; }, kChildPatienceMs);
    }
    void type(std::string_view text) { controller.session().send(text); }
    TerminalFileDropContainerView& container() { return *view->hostView()->container(); }

    QTemporaryDir folder;
    TerminalProcessController controller{QUuid::createUuid(), folder.path()};
    TerminalTile tile;
    std::unique_ptr<TerminalTileView> view;
};

} // namespace

TEST_F(TerminalTileDropTest, DroppedFilesReachTheShellAsExactlyTheirNames)
{
    const QString quoted = touch(QDir(folder.path()), "it's here.txt");
    // A doubled space and a $HOME that must stay literal, while the apostrophe above must survive
    // the quoting.
    const QString spaced = touch(QDir(folder.path()), "two  spaces $HOME.md");

    // Opens a set -- command that the drop completes with the quoted names, so $# and $@ later
    // show exactly the arguments the shell parsed.
    type("set -- ");
    // Focus is cleared first, so the check below shows that the drop itself gives the terminal the
    // focus.
    view->terminalView()->clearFocus();
    const DropOutcome outcome = deliverDrop(container(), *std::unique_ptr<QMimeData>(fileMimeData({quoted, spaced})));
    EXPECT_TRUE(outcome.enterAccepted);
    EXPECT_TRUE(outcome.targetingWhileOver);
    EXPECT_TRUE(outcome.dropAccepted);
    EXPECT_FALSE(container().isDropTargeting());
    // The names were typed into this terminal: it has the keyboard for what comes next.
    EXPECT_EQ(view->focusWidget(), view->terminalView());
    type("; echo \"count=$#\"; printf '<%s>\\n' \"$@\"\n");

    // Two arguments, each printed between angle brackets and equal to the full path.
    ASSERT_TRUE(waitForScreen("count=2")) << screenText(controller.session().terminal());
    EXPECT_TRUE(waitForScreen("<" + quoted.toStdString() + ">")) << screenText(controller.session().terminal());
    EXPECT_TRUE(waitForScreen("<" + spaced.toStdString() + ">")) << screenText(controller.session().terminal());
}

TEST_F(TerminalTileDropTest, ADropIsAPasteWhenTheProgramAskedForBracketedPaste)
{
    const QString file = touch(QDir(folder.path()), "plain.txt");
    // cat -v shows the markers that the shell would otherwise swallow.
    type("printf '\\033[?2004h'; cat -v\n");
    // Waits until the terminal has seen the bracketed paste switch before dropping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.session().terminal().bracketedPasteMode; },
                                kChildPatienceMs));
    deliverDrop(container(), *std::unique_ptr<QMimeData>(fileMimeData({file})));
    type("\n");
    // cat -v shows ESC as ^[, so the drop must arrive as the quoted path wrapped in the paste
    // start and end markers.
    EXPECT_TRUE(waitForScreen("^[[200~'" + file.toStdString() + "'^[[201~")) << screenText(controller.session().terminal());
    // Ctrl-D ends cat.
    type("\x04");
}

TEST_F(TerminalTileDropTest, NamesWithControlCharactersAndClosedTilesTypeNothing)
{
    const QString good = touch(QDir(folder.path()), "good.txt");
    type("echo start-");
    // Each name holds a control character or a line break; a drop that includes one is refused as
    // a whole, the good file too.
    for (const char* name : {"evil\x03.txt", "evil\x15.txt", "evil\x1b[201~.txt", "evil\n.txt", "evil\r.txt"}) {
        SCOPED_TRACE(QByteArray(name).toPercentEncoding().toStdString());
        const QString bad = touch(QDir(folder.path()), QString::fromUtf8(name));
        const DropOutcome outcome = deliverDrop(container(), *std::unique_ptr<QMimeData>(fileMimeData({good, bad})));
        EXPECT_FALSE(outcome.dropAccepted);
    }

    TerminalTile closed = tile;
    closed.lifecycle = TerminalTileLifecycle::closed();
    // A closed tile refuses even the drag's entry, so no highlight appears and nothing drops.
    view->setTile(closed);
    const DropOutcome outcome = deliverDrop(container(), *std::unique_ptr<QMimeData>(fileMimeData({good})));
    EXPECT_FALSE(outcome.enterAccepted);
    EXPECT_FALSE(outcome.targetingWhileOver);
    EXPECT_FALSE(outcome.dropAccepted);

    // Nothing above was typed: the line ends right after what the test typed itself.
    type("end\n");
    // start-end on a single line proves that none of the refused drops typed anything.
    ASSERT_TRUE(waitForScreen("start-end")) << screenText(controller.session().terminal());
}

TEST(TerminalFileDropContainerView, OnlyLocalFilesAreTakenAndTheHighlightFollowsTheDrag)
{
    TerminalFileDropContainerView container;
    container.resize(200, 100);
    QStringList received;
    QObject::connect(&container, &TerminalFileDropContainerView::textDropped,
                     [&](const QString& text) { received.append(text); });

    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.txt")});
    QMimeData text;
    text.setText("/tmp/a.txt");
    // A non-file URL and plain text are both refused at entry, and nothing is emitted.
    for (const QMimeData* data : {&web, &text}) {
        const DropOutcome outcome = deliverDrop(container, *data);
        EXPECT_FALSE(outcome.enterAccepted);
        EXPECT_FALSE(outcome.targetingWhileOver);
        EXPECT_FALSE(outcome.dropAccepted);
    }
    EXPECT_TRUE(received.isEmpty());

    // Web links among files are left out; the files keep their order.
    QMimeData mixed;
    // Local files only, in their order, each single-quoted and joined by one space in a single
    // textDropped.
    mixed.setUrls({QUrl::fromLocalFile("/tmp/b c"), QUrl("https://example.com"), QUrl::fromLocalFile("/tmp/a")});
    EXPECT_TRUE(deliverDrop(container, mixed).dropAccepted);
    EXPECT_EQ(received, QStringList({"'/tmp/b c' '/tmp/a'"}));

    // Entering and leaving without a drop leaves the highlight off.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    // Entering sets the highlight, and leaving clears it again.
    QApplication::sendEvent(&container, &enter);
    EXPECT_TRUE(container.isDropTargeting());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&container, &leave);
    EXPECT_FALSE(container.isDropTargeting());
}

TEST(TerminalHostView, ANewHostTakesOverTheSameTerminalWhoseShellKeepsRunning)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TerminalProcessController controller(QUuid::createUuid(), folder.path());
    ASSERT_TRUE(controller.start("/bin/sh", {{"PATH", "/usr/bin:/bin"}, {"PS1", "$ "}}, folder.path()).ok());
    const std::optional<int32_t> shell = controller.runningShellPid();
    ASSERT_TRUE(shell.has_value());

    QWidget window;
    window.resize(700, 500);
    // After the window: it goes first, out of whichever host holds it.
    auto terminalWidget = std::make_unique<BrisvaneTerminalView>(controller.sharedSession(), QRect(0, 0, 640, 400));
    BrisvaneTerminalView& terminal = *terminalWidget;
    // Holds the focus so the test can show that hosting never moves it.
    auto* focusHolder = new QWidget(&window);
    focusHolder->setFocusPolicy(Qt::StrongFocus);
    auto first = std::make_unique<TerminalHostView>(&terminal, &window);
    first->setGeometry(0, 0, 600, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
    focusHolder->setFocus();
    ASSERT_TRUE(focusHolder->hasFocus());
    EXPECT_EQ(terminal.parentWidget(), static_cast<QWidget*>(first->container()));
    // Insets of 10 on each side: a 600 by 400 host places the terminal at 10,10 with 580 by 380.
    EXPECT_EQ(terminal.geometry(), QRect(10, 10, 580, 380));
    EXPECT_EQ(first->overlay()->geometry(), terminal.geometry());
    EXPECT_EQ(first->overlay()->cellWidth, terminal.cellSize().width());

    // Too small for the insets: the terminal keeps its frame while the container follows.
    first->setGeometry(0, 0, 15, 400);
    EXPECT_EQ(first->container()->size(), QSize(15, 400));
    EXPECT_EQ(terminal.geometry(), QRect(10, 10, 580, 380));
    first->setGeometry(0, 0, 600, 400);

    // be'f'ore shows before only in the shell's output, never in the typed line.
    terminal.send(std::string_view("echo be'f'ore\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenText(terminal).find("before") != std::string::npos; }, kChildPatienceMs));

    // The page rebuilds the tile: the new host is made before the old one goes.
    auto second = std::make_unique<TerminalHostView>(&terminal, &window);
    second->setGeometry(0, 0, 640, 420);
    second->show();
    first.reset();
    EXPECT_EQ(terminal.parentWidget(), static_cast<QWidget*>(second->container()));
    EXPECT_EQ(terminal.geometry(), QRect(10, 10, 620, 400));
    // Same pid: the shell was never restarted by the move.
    EXPECT_EQ(controller.runningShellPid(), shell);
    EXPECT_EQ(QApplication::focusWidget(), focusHolder) << "hosting never takes the focus";
    EXPECT_NE(screenText(terminal).find("before"), std::string::npos) << "the scroll-back is kept";

    // The last host hands it back: the terminal survives it and its shell still answers.
    second.reset();
    // With no host left, the terminal has no parent and is hidden, yet its shell still answers.
    EXPECT_EQ(terminal.parentWidget(), nullptr);
    EXPECT_FALSE(terminal.isVisible());
    terminal.send(std::string_view("echo af't'er\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenText(terminal).find("after") != std::string::npos; }, kChildPatienceMs));
    controller.terminateShell();
}

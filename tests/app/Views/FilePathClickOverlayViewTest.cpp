#include "app/Views/FilePathClickOverlayView.hpp"

#include "app/Services/platform/LocalPathExistenceChecker.hpp"
#include "app/Views/BrisvaneTerminalView.hpp"
#include "app/Views/TerminalHostView.hpp"
#include "tests/app/TerminalTilePrinters.hpp"
#include "tests/app/Views/TileTestSupport.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/Printable.hpp"
#include "tests/terminal/view/RecordingViewHost.hpp"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace brisvane;
using namespace brisvane::testing_support;
using Highlight = FilePathClickOverlayView::Highlight;

namespace {

// Counts the presses and releases that reach a widget.
class PressCounter final : public QObject {
public:
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        if (event->type() == QEvent::MouseButtonRelease) ++releases;
        return false;
    }
};

// A terminal view hosted as in a tile, in a window of its own, with the folders, the opener and
// the keyboard injected. No shell runs: the screen is fed directly.
class FilePathClickOverlayViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.isValid() && home.isValid() && cwd.isValid());
        QFile file(fixture.filePath("a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();

        window.resize(820, 440);
        host = new TerminalHostView(terminalView.get(), &window);
        host->setGeometry(0, 0, 820, 440);
        host->setCwdProvider([this] { return std::optional<QString>(cwd.path()); });
        overlay().homeDirectory = home.path();
        overlay().existenceChecker = std::make_shared<LocalPathExistenceChecker>();
        overlay().fileOpener = pathOpener;
        overlay().queryKeyboardModifiers = [this] { return keyboard; };
        terminalView->homeDirectory = QDir::homePath();
        terminalView->existenceChecker = std::make_shared<LocalPathExistenceChecker>();
        terminalView->fileOpener = linkOpener;
        terminalView->now = [] { return QDateTime::currentDateTimeUtc(); };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
        terminalView->installEventFilter(&terminalPresses);
    }

    FilePathClickOverlayView& overlay() { return *host->overlay(); }

    // The centre of a cell, in the window's coordinates.
    QPoint cellCenter(int row, int column)
    {
        const QPointF inOverlay((column + 0.5) * overlay().cellWidth, (row + 0.5) * overlay().cellHeight);
        return overlay().mapTo(&window, inOverlay.toPoint());
    }
    // A click delivered as the window system would: to whatever widget is under the pointer.
    void click(QPoint inWindow, Qt::KeyboardModifiers modifiers)
    {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, modifiers, inWindow);
    }

    QTemporaryDir fixture;
    QTemporaryDir home;
    QTemporaryDir cwd;
    Qt::KeyboardModifiers keyboard = Qt::NoModifier;
    std::shared_ptr<RecordingOpener> pathOpener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingOpener> linkOpener = std::make_shared<RecordingOpener>();
    PressCounter terminalPresses;
    // Destroyed after the window, which hands it back through the host.
    std::unique_ptr<BrisvaneTerminalView> terminalView = std::make_unique<BrisvaneTerminalView>(QRect(0, 0, 640, 400));
    QWidget window;
    TerminalHostView* host = nullptr;
};

} // namespace

TEST_F(FilePathClickOverlayViewTest, CtrlHighlightsExistingPathsAndCtrlClickOpensThem)
{
    const QString path = fixture.filePath("a.txt");
    terminalView->feed(("see " + path + " and b.md").toStdString());

    EXPECT_TRUE(overlay().allHighlights().isEmpty());
    overlay().setCommandDown(true);
    // Only the file that exists; b.md is not in the shell's folder, the Desktop or Downloads.
    const Highlight expected{0, 4, 4 + int(path.size()), path};
    EXPECT_EQ(overlay().allHighlights(), QList<Highlight>({expected}));
    EXPECT_TRUE(overlay().isHighlightTimerActive());

    // Hovering over it stresses it; moving off drops the stress.
    QTest::mouseMove(window.windowHandle(), cellCenter(0, 6));
    EXPECT_EQ(overlay().hoverHighlight(), expected);
    QTest::mouseMove(window.windowHandle(), cellCenter(0, 1));
    EXPECT_EQ(overlay().hoverHighlight(), std::nullopt);

    click(cellCenter(0, 6), Qt::ControlModifier);
    EXPECT_EQ(pathOpener->opened, QList<QUrl>({QUrl::fromLocalFile(path)}));
    EXPECT_EQ(terminalPresses.presses, 0) << "an opened path is not also a click in the terminal";

    // Ctrl-click on a name that does not exist reaches the terminal as a click.
    click(cellCenter(0, 4 + int(path.size()) + 6), Qt::ControlModifier);
    EXPECT_EQ(pathOpener->opened.size(), 1);
    EXPECT_EQ(terminalPresses.presses, 1);
    EXPECT_EQ(terminalPresses.releases, 1);

    overlay().setCommandDown(false);
    EXPECT_TRUE(overlay().allHighlights().isEmpty());
    EXPECT_EQ(overlay().hoverHighlight(), std::nullopt);
    EXPECT_FALSE(overlay().isHighlightTimerActive());
}

// Ctrl+click on an underlined path while a parser holds the terminal, the program reading the
// mouse or not: the path opens as with the terminal free, and the press reaches neither the
// terminal nor the program. Ctrl goes down while the terminal is held too: the click is judged by
// the scan asked for before it, in its turn.
TEST_F(FilePathClickOverlayViewTest, CtrlClickOpensTheUnderlinedPathWhetherTheTerminalIsBusyOrNot)
{
    const QString path = fixture.filePath("a.txt");
    for (const bool reportsMouse : {false, true}) {
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "mouse reports " << reportsMouse << ", busy " << busy);
            terminalView->feed("\x1b[2J\x1b[H" + std::string(reportsMouse ? "\x1b[?1000h" : "\x1b[?1000l") +
                               path.toStdString());
            pathOpener->opened.clear();
            terminalPresses.presses = terminalPresses.releases = 0;
            {
                std::optional<corvix::testing::LockHolder> holder;
                if (busy) holder.emplace(terminalView->session().mutex());
                overlay().setCommandDown(true);
                click(cellCenter(0, 2), Qt::ControlModifier);
                if (busy) {
                    EXPECT_TRUE(pathOpener->opened.isEmpty()) << "judged after the scan, in turn";
                }
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !terminalView->session().workWaiting(); }, kChildPatienceMs));
            EXPECT_EQ(pathOpener->opened, QList<QUrl>({QUrl::fromLocalFile(path)}));
            EXPECT_EQ(terminalPresses.presses + terminalPresses.releases, 0);
            overlay().setCommandDown(false);
        }
    }
}

// Ctrl+click where no path is underlined reaches the terminal as any click does, whether a parser
// holds the terminal or not, and whether Ctrl went down before it was held (the scan done) or
// while it is (the click judged by the scan asked for before it): a program reading the mouse gets
// the press and the release, Ctrl in both; otherwise the click ends the selection.
TEST_F(FilePathClickOverlayViewTest, CtrlClickOnNoPathReachesTheTerminalWhetherItIsBusyOrNot)
{
    const QString path = fixture.filePath("a.txt");
    corvix::testing::RecordingViewHost program;
    corvix::TerminalViewDelegate* const host = terminalView->terminalDelegate;
    terminalView->terminalDelegate = &program;
    const int column = int(path.size()) + 6;
    // Left button with Ctrl at the clicked cell, pressed and released.
    const std::string cell{char(32 + column + 1), char(32 + 1)};
    const std::string reports = "\x1b[M0" + cell + "\x1b[M3" + cell;
    const struct {
        const char* name;
        bool reportsMouse;
        bool busy;
        bool ctrlWhileHeld;
    } cases[] = {
        {"free, mouse reports", true, false, false},
        {"free, a selection", false, false, false},
        {"held, Ctrl down before, mouse reports", true, true, false},
        {"held, Ctrl down before, a selection", false, true, false},
        {"held, Ctrl down while held, mouse reports", true, true, true},
        {"held, Ctrl down while held, a selection", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminalView->feed("\x1b[2J\x1b[H" + std::string(c.reportsMouse ? "\x1b[?1000h" : "\x1b[?1000l") +
                           path.toStdString() + "     no path here");
        if (!c.reportsMouse) terminalView->selectAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !terminalView->session().workWaiting(); }, kChildPatienceMs));
        ASSERT_EQ(terminalView->selectionActive(), !c.reportsMouse);
        program.sent.clear();
        terminalPresses.presses = terminalPresses.releases = 0;
        if (!c.ctrlWhileHeld) overlay().setCommandDown(true);
        {
            std::optional<corvix::testing::LockHolder> holder;
            if (c.busy) holder.emplace(terminalView->session().mutex());
            overlay().setCommandDown(true);
            click(cellCenter(0, column), Qt::ControlModifier);
            if (c.busy) {
                EXPECT_EQ(program.sent, "") << "in turn, once the terminal is free";
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !terminalView->session().workWaiting(); }, kChildPatienceMs));
        EXPECT_TRUE(pathOpener->opened.isEmpty());
        EXPECT_EQ(terminalPresses.presses, 1);
        EXPECT_EQ(terminalPresses.releases, 1);
        if (c.reportsMouse) {
            EXPECT_EQ(printable(program.sent), printable(reports));
        } else {
            EXPECT_EQ(program.sent, "");
            EXPECT_FALSE(terminalView->selectionActive()) << "the click ended the selection";
        }
        overlay().setCommandDown(false);
    }
    terminalView->terminalDelegate = host;
}

TEST_F(FilePathClickOverlayViewTest, CtrlClickOnALinkStillOpensTheLink)
{
    terminalView->feed("\x1b]8;;https://example.com/docs\x1b\\docs here\x1b]8;;\x1b\\");
    overlay().setCommandDown(true);
    ASSERT_TRUE(overlay().allHighlights().isEmpty());

    click(cellCenter(0, 1), Qt::ControlModifier);
    EXPECT_TRUE(pathOpener->opened.isEmpty());
    EXPECT_EQ(linkOpener->opened, QList<QUrl>({QUrl("https://example.com/docs")}));
}

TEST_F(FilePathClickOverlayViewTest, WithoutCtrlEveryClickGoesToTheTerminal)
{
    const QString path = fixture.filePath("a.txt");
    terminalView->feed(path.toStdString());
    ASSERT_TRUE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));

    click(cellCenter(0, 2), Qt::NoModifier);
    EXPECT_EQ(terminalPresses.presses, 1);
    EXPECT_TRUE(pathOpener->opened.isEmpty());
    EXPECT_TRUE(overlay().allHighlights().isEmpty());
}

TEST_F(FilePathClickOverlayViewTest, FollowsTheCtrlKeyAndResyncsWhenTheKeyboardIsAskedAgain)
{
    const QString path = fixture.filePath("a.txt");
    terminalView->feed(path.toStdString());

    QTest::keyPress(&window, Qt::Key_Control);
    EXPECT_TRUE(overlay().isCommandDown());
    EXPECT_FALSE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(overlay().allHighlights().size(), 1);
    QTest::keyRelease(&window, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_FALSE(overlay().isCommandDown());
    EXPECT_TRUE(overlay().allHighlights().isEmpty());

    // A release that happened elsewhere is noticed when the window is activated again.
    overlay().setCommandDown(true);
    keyboard = Qt::NoModifier;
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    EXPECT_FALSE(overlay().isCommandDown());
    EXPECT_FALSE(overlay().isHighlightTimerActive());

    // Hidden, the overlay stops watching the keyboard and rescanning; shown again with Ctrl
    // still held, it starts both again.
    overlay().setCommandDown(true);
    window.hide();
    EXPECT_FALSE(overlay().isFlagsChangedMonitorInstalled());
    EXPECT_FALSE(overlay().isHighlightTimerActive());
    keyboard = Qt::ControlModifier;
    window.show();
    EXPECT_TRUE(overlay().isFlagsChangedMonitorInstalled());
    EXPECT_TRUE(overlay().isCommandDown());
    EXPECT_TRUE(overlay().isHighlightTimerActive());
}

// The platform tells every widget of a window that the window was activated or deactivated. The
// keyboard, a round trip to the window system each time it is asked, is asked once for the window:
// once per widget, closing a window of nine tiles asked it thousands of times.
TEST_F(FilePathClickOverlayViewTest, AsksTheKeyboardOncePerWindowActivationChangeNotOncePerWidget)
{
    // Shared: the overlay still asks as the fixture's window goes.
    const auto asked = std::make_shared<int>(0);
    overlay().queryKeyboardModifiers = [this, asked] {
        ++*asked;
        return keyboard;
    };
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    ASSERT_GT(widgets.size(), 3);
    for (const QEvent::Type type : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
        *asked = 0;
        for (QWidget* widget : widgets) {
            QEvent event(type);
            QApplication::sendEvent(widget, &event);
        }
        EXPECT_EQ(*asked, 1) << "event " << int(type) << " to " << widgets.size() << " widgets";
    }
}

TEST_F(FilePathClickOverlayViewTest, NewOutputAndAFolderChangeAreRescannedWhileCtrlIsHeld)
{
    QFile relative(cwd.filePath("notes.md"));
    ASSERT_TRUE(relative.open(QIODevice::WriteOnly));
    relative.close();
    terminalView->feed("notes.md");
    overlay().setCommandDown(true);
    EXPECT_EQ(overlay().allHighlights(), QList<Highlight>({{0, 0, 8, cwd.filePath("notes.md")}}));

    // The timer picks up new output.
    terminalView->feed("\r\nx " + fixture.filePath("a.txt").toStdString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay().allHighlights().size() == 2; }, kChildPatienceMs));

    // In another folder the relative name means nothing.
    QTemporaryDir elsewhere;
    host->setCwdProvider([&] { return std::optional<QString>(elsewhere.path()); });
    EXPECT_EQ(overlay().allHighlights().size(), 1);
    EXPECT_EQ(overlay().allHighlights()[0].row, 1);
}

TEST_F(FilePathClickOverlayViewTest, APointMapsToACellOnlyWithAPositiveCellSize)
{
    FilePathClickOverlayView bare;
    bare.cellWidth = 8;
    bare.cellHeight = 16;
    EXPECT_EQ(bare.cellPosition(QPointF(17, 33)), std::make_optional(std::pair{2, 2}));
    EXPECT_EQ(bare.cellPosition(QPointF(-9, 3)), std::nullopt);
    bare.cellWidth = 0;
    EXPECT_EQ(bare.cellPosition(QPointF(17, 33)), std::nullopt);
}

// Ctrl up, the overlay draws nothing and waits beneath the opaque terminal view, so that a blink
// of the caret repaints the caret alone; Ctrl down, it is above the view again, to draw and
// to take the clicks.
TEST_F(FilePathClickOverlayViewTest, LiesBeneathTheTerminalViewWhileCtrlIsUp)
{
    const auto overlayIsAbove = [&] {
        const QObjectList& stack = overlay().parentWidget()->children();
        return stack.indexOf(&overlay()) > stack.indexOf(terminalView.get());
    };
    ASSERT_EQ(overlay().parentWidget(), terminalView->parentWidget());
    EXPECT_FALSE(overlayIsAbove());
    overlay().setCommandDown(true);
    EXPECT_TRUE(overlayIsAbove());
    overlay().setCommandDown(false);
    EXPECT_FALSE(overlayIsAbove());
}

// Ctrl raises the overlay over the terminal view, and the overlay takes the pointer from it. The
// view's own link hover must still follow the pointer, until the pointer leaves the tile.
TEST_F(FilePathClickOverlayViewTest, WhileCtrlIsHeldTheTerminalsLinkHoverFollowsThePointer)
{
    using Ranges = std::optional<std::vector<corvix::LinkMatch::RowRange>>;
    const std::string detected = "https://detected.example/x";
    terminalView->feed("\x1b]8;;https://example.com/docs\x1b\\docs here\x1b]8;;\x1b\\ see " + detected);
    const Ranges explicitLink = std::vector<corvix::LinkMatch::RowRange>{{0, {0, 9}}};
    const Ranges detectedLink = std::vector<corvix::LinkMatch::RowRange>{{0, {14, 14 + int(detected.size())}}};
    const corvix::FrameStyle& style = terminalView->frameBuilder().style;
    // The window system moves the pointer and then reports the motion, with Ctrl held.
    const auto moveWithCtrl = [this](QPoint inWindow) {
        QCursor::setPos(window.mapToGlobal(inWindow));
        QTest::mouseEvent(QTest::MouseMove, window.windowHandle(), Qt::NoButton, Qt::ControlModifier, inWindow);
    };

    // The tile leaves room in the window for the pointer to leave it.
    host->setGeometry(0, 0, 700, 440);
    terminalView->setFocus();
    moveWithCtrl(cellCenter(0, 3));
    QTest::keyPress(terminalView.get(), Qt::Key_Control);
    ASSERT_TRUE(overlay().isCommandDown());
    ASSERT_TRUE(style.commandActive);
    ASSERT_EQ(style.linkHighlightRange, explicitLink);

    const struct {
        const char* name;
        QPoint at;
        Ranges underlined;
    } moves[] = {
        {"a few pixels along the same link", cellCenter(0, 3) + QPoint(4, 0), explicitLink},
        {"onto another link", cellCenter(0, 20), detectedLink},
        {"off any link", cellCenter(0, 11), std::nullopt},
        {"back onto the first link", cellCenter(0, 1), explicitLink},
    };
    for (const auto& move : moves) {
        moveWithCtrl(move.at);
        EXPECT_TRUE(style.commandActive) << move.name;
        EXPECT_EQ(style.linkHighlightRange, move.underlined) << move.name;
    }

    // Out of the tile the hover ends, Ctrl held or not.
    moveWithCtrl(QPoint(host->width() + 60, 10));
    EXPECT_FALSE(style.commandActive);
    EXPECT_FALSE(style.linkHighlightRange);
}

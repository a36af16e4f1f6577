#include "terminal/view/CaretView.hpp"

#include "terminal/view/TerminalProgressBarView.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/render/GlyphTestImage.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

using namespace corvix;
using glyphtest::alphaAt;
using glyphtest::blankImage;

namespace {

struct CaretFixture : ::testing::Test {
    TerminalView view{QRect(0, 0, 400, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    CaretView& caret = *view.caret();

    void SetUp() override
    {
        caret.setCaretColor(QColor(255, 0, 0));
        view.updateCursorPosition();
    }

    // The caret drawn at a display scale, as its own layer would be.
    QImage drawn(double scale, bool focused)
    {
        QImage image = blankImage(int(caret.width() * scale), int(caret.height() * scale), scale);
        QPainter painter(&image);
        caret.drawCursor(painter, focused);
        return image;
    }
};

TEST_F(CaretFixture, ShapesFollowTheStyleAtBothScales)
{
    const int w = caret.width();
    const int h = caret.height();
    for (double scale : {1.0, 2.0}) {
        const int thin = int(2 * scale);
        const int wPx = int(w * scale);
        const int hPx = int(h * scale);

        caret.setStyle(CursorStyle::steadyBlock);
        QImage block = drawn(scale, true);
        EXPECT_EQ(alphaAt(block, 0, 0), 255) << scale;
        EXPECT_EQ(alphaAt(block, wPx - 1, hPx - 1), 255) << scale;

        caret.setStyle(CursorStyle::blinkUnderline);
        QImage underline = drawn(scale, true);
        EXPECT_EQ(alphaAt(underline, wPx / 2, hPx - thin), 255) << scale;
        EXPECT_EQ(alphaAt(underline, wPx / 2, hPx - thin - 1), 0) << scale;

        caret.setStyle(CursorStyle::steadyBar);
        QImage bar = drawn(scale, true);
        EXPECT_EQ(alphaAt(bar, thin - 1, hPx / 2), 255) << scale;
        EXPECT_EQ(alphaAt(bar, thin, hPx / 2), 0) << scale;
    }
}

TEST_F(CaretFixture, UnfocusedCaretIsTheSameOutlineForEveryStyle)
{
    caret.setStyle(CursorStyle::steadyBlock);
    const QImage block = drawn(1.0, false);
    EXPECT_GT(alphaAt(block, 0, caret.height() / 2), 0);
    EXPECT_EQ(alphaAt(block, caret.width() / 2, caret.height() / 2), 0);
    for (CursorStyle style : {CursorStyle::blinkUnderline, CursorStyle::steadyBar}) {
        caret.setStyle(style);
        EXPECT_EQ(drawn(1.0, false), block);
    }
}

TEST_F(CaretFixture, BlockShowsTheCharacterInTheCaretTextColour)
{
    view.feed("W\x1b[H");
    caret.caretTextColor = QColor(0, 0, 255);
    caret.setStyle(CursorStyle::steadyBlock);
    view.updateCursorPosition();
    const QImage image = drawn(1.0, true);
    int blue = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixelColor(x, y).blue() > 200 && image.pixelColor(x, y).red() < 60) blue++;
    EXPECT_GT(blue, 5);
}

// The block caret draws its cell's character itself: on the pixel rows where the view draws it,
// at both scales, so that the character does not jump when the caret arrives.
TEST_F(CaretFixture, BlockCaretCharacterInkIsOnTheViewsOwnRows)
{
    caret.caretTextColor = QColor(0, 0, 255);
    caret.setStyle(CursorStyle::steadyBlock);
    const QColor background = view.nativeBackgroundColor();
    const QColor foreground = view.nativeForegroundColor();
    // One line per pixel row: '#' where some pixel is at least half-way to the ink.
    const auto inkRows = [](const QImage& image, const std::function<double(QColor)>& coverage) {
        std::string rows;
        for (int y = 0; y < image.height(); y++) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; x++) ink = coverage(image.pixelColor(x, y)) >= 0.5;
            rows += ink ? '#' : '.';
        }
        return rows;
    };
    // Blue on the caret's red; the foreground on the background in the view.
    const auto caretCoverage = [](QColor c) { return c.blueF(); };
    const auto viewCoverage = [&](QColor c) {
        const double span = std::max({std::abs(foreground.redF() - background.redF()),
                                      std::abs(foreground.greenF() - background.greenF()),
                                      std::abs(foreground.blueF() - background.blueF())});
        return std::max({std::abs(c.redF() - background.redF()), std::abs(c.greenF() - background.greenF()),
                         std::abs(c.blueF() - background.blueF())})
            / span;
    };
    for (const char* text : {"H", "g", "W", "\xc3\x89"}) {
        view.feed(std::string("\x1b[H\x1b[2J") + text + "\x1b[H");
        view.updateCursorPosition();
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(text) + " at scale " + std::to_string(int(scale)));
            QImage cell = blankImage(int(caret.width() * scale), int(caret.height() * scale), scale);
            cell.fill(background);
            {
                QPainter painter(&cell);
                painter.translate(-caret.pos());
                view.drawTerminalContents(caret.geometry(), painter);
            }
            const std::string own = inkRows(cell, viewCoverage);
            ASSERT_NE(own.find('#'), std::string::npos) << "the view drew no ink";
            EXPECT_EQ(inkRows(drawn(scale, true), caretCoverage), own);
        }
    }
}

// A program setting the cursor's style (which reaches the view after the frame that placed the
// caret) changes its shape, never its cell: over a wide character it stays two cells wide.
TEST_F(CaretFixture, AStyleChangeKeepsTheCaretOverAWideCharacter)
{
    view.feed("\xe6\xbc\xa2\x1b[H");
    view.updateCursorPosition();
    const QRect placed = caret.geometry();
    ASSERT_GE(placed.width(), int(2 * view.cellSize().width()));
    view.feed("\x1b[2 q");
    ASSERT_EQ(caret.style(), CursorStyle::steadyBlock);
    EXPECT_EQ(caret.geometry(), placed);
}

// The caret is opaque and draws the cell it covers itself: beside its bar, its pixels are the
// terminal view's own for that cell, also after the cell changes under a caret that stays put.
TEST_F(CaretFixture, CaretShowsTheCellBeneathItAndFollowsItsChanges)
{
    view.caret()->tracksFocus = false;
    // In device pixels, as the caret is grabbed.
    const double scale = caret.devicePixelRatioF();
    const auto beneath = [&] {
        QImage image(caret.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        painter.translate(-caret.pos());
        view.drawTerminalContents(caret.geometry(), painter);
        return image;
    };
    const auto differingBesideBar = [&](const QImage& shown, const QImage& cell) {
        int differing = 0;
        for (int y = 0; y < cell.height(); y++)
            for (int x = int(3 * scale); x < cell.width(); x++) differing += shown.pixel(x, y) != cell.pixel(x, y);
        return differing;
    };
    const QColor background = view.nativeBackgroundColor();
    for (const char* text : {"W", "M"}) {
        view.feed(std::string("\x1b[2 q") + text + "\x1b[H");
        view.updateCursorPosition();
        caret.setStyle(CursorStyle::steadyBar);
        const QImage shown = caret.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage cell = beneath();
        EXPECT_EQ(shown.pixelColor(0, shown.height() / 2), QColor(255, 0, 0)) << text;
        EXPECT_EQ(differingBesideBar(shown, cell), 0) << text;
        int ink = 0;
        for (int y = 0; y < cell.height(); y++)
            for (int x = int(3 * scale); x < cell.width(); x++) ink += cell.pixelColor(x, y) != background;
        EXPECT_GT(ink, 5) << text;
    }
}

TEST_F(CaretFixture, BlinkingFollowsTheCursorStyle)
{
    view.feed("\x1b[2 q");
    EXPECT_FALSE(caret.isAnimating());
    EXPECT_DOUBLE_EQ(caret.opacity(), 1.0);
    view.feed("\x1b[5 q");
    EXPECT_TRUE(caret.isAnimating());
    view.feed("\x1b[6 q");
    EXPECT_FALSE(caret.isAnimating());
    EXPECT_DOUBLE_EQ(caret.opacity(), 1.0);
}

TEST(TerminalProgressBar, StateTable)
{
    QWidget host;
    host.resize(400, 100);
    TerminalProgressBarView bar(&host);
    bar.setGeometry(0, 0, 400, 2);
    host.show();
    using S = ProgressReportState;

    bar.apply(S::set, 50);
    EXPECT_TRUE(bar.isVisibleTo(&host));
    EXPECT_FALSE(bar.trackVisible());
    EXPECT_FALSE(bar.isSweeping());
    EXPECT_EQ(bar.targetBarRect(), QRectF(0, 0, 200, 2));
    EXPECT_EQ(bar.barColor(), host.palette().color(QPalette::Active, QPalette::Highlight));

    bar.apply(S::error, std::nullopt);
    EXPECT_EQ(bar.barColor(), QColor(0xff, 0x3b, 0x30));
    EXPECT_TRUE(bar.trackVisible());
    EXPECT_TRUE(bar.isSweeping());
    EXPECT_EQ(bar.barRect().width(), 100);

    bar.apply(S::pause, 30);
    EXPECT_EQ(bar.barColor(), QColor(0xff, 0x95, 0x00));
    EXPECT_FALSE(bar.isSweeping());
    EXPECT_EQ(bar.targetBarRect(), QRectF(0, 0, 120, 2));

    // A resize shows the value again at once, without animating.
    bar.setGeometry(0, 0, 200, 2);
    EXPECT_EQ(bar.barRect(), QRectF(0, 0, 60, 2));

    bar.apply(S::indeterminate, std::nullopt);
    EXPECT_TRUE(bar.isSweeping());
    bar.apply(S::remove, 10);
    EXPECT_FALSE(bar.isVisibleTo(&host));
    EXPECT_FALSE(bar.isSweeping());
}

} // namespace

TEST_F(CaretFixture, BlinkFadesOutAndBackInThirdsOnOneClockForEveryCaret)
{
    // A second view's caret blinks too: both follow the one clock, in step.
    TerminalView other{QRect(0, 0, 400, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    CaretView& second = *other.caret();
    other.feed("\x1b[3 q");
    view.feed("\x1b[5 q");
    ASSERT_TRUE(caret.isAnimating());
    ASSERT_TRUE(second.isAnimating());
    int wakes = 0;
    // Counted only while this test runs: the clock outlives it, and later carets blink on it.
    QObject counting;
    QObject::connect(&CaretBlinkClock::shared().timer(), &QTimer::timeout, &counting, [&] { ++wakes; });

    bool dimmed = false;
    bool back = false;
    QElapsedTimer clock;
    clock.start();
    while (!back && clock.elapsed() < 20'000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
        const double shade = caret.opacity() * 3.0;
        ASSERT_EQ(shade, std::round(shade));
        ASSERT_EQ(second.opacity(), caret.opacity());
        dimmed = dimmed || caret.opacity() <= 0.34;
        back = dimmed && caret.opacity() == 1.0;
    }
    EXPECT_TRUE(back);
    // One fade out and in shows 6 shades at most, for both carets together; a frame-by-frame
    // animation would wake about eighty times in the same time, and a clock per caret twice 6.
    EXPECT_LE(wakes, 8);

    // A caret that stops blinking shows fully and leaves the other blinking.
    other.feed("\x1b[2 q");
    EXPECT_FALSE(second.isAnimating());
    EXPECT_DOUBLE_EQ(second.opacity(), 1.0);
    EXPECT_TRUE(caret.isAnimating());
}

// Where rows and the caret fall on device pixels, through both renderers: line art continuous
// across every row boundary and text on the same baseline at any font size and view height, the
// caret on exactly its cell's pixels, the strip under the last whole row left to the background,
// marks kept inside their row when the rows above are painted again, the lone right half of
// an overwritten wide character left blank, and a drag over right-to-left text highlighting the
// cells that show what it selected. ctest runs these at display scales 1, 1.5 and 2.
#include "tests/support/Patience.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/screen/Utf8.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/gl/FrameSurface.hpp"
#include "terminal/gl/GlDevice.hpp"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace corvix;
using corvix::testing::drawThroughBothRenderers;
using corvix::testing::FrameSurface;
using corvix::testing::sharedDevice;
using corvix::testing::TwoDrawings;

namespace {

class GpuGeometry : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_SHARED_GL_DEVICE(); }
};

int distance(QRgb p, QRgb q)
{
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
}

// The frame of the whole view at `size` points.
RenderFrame wholeFrame(TerminalView& view, QSize size)
{
    FrameViewport viewport = view.frameViewport();
    viewport.width = size.width();
    viewport.height = size.height();
    return view.frameBuilder().frame(QRect(QPoint(), size), viewport);
}

// The smallest rectangle holding every pixel of `image` near `color`.
QRect boundsOf(const QImage& image, QColor color)
{
    QRect bounds;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (distance(image.pixel(x, y), color.rgb()) <= 12) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// `family` as fontconfig matches it, when it is installed (a match of another family is a
// substitute, not the font asked for).
std::optional<QString> installedFamily(const char* family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (!pattern) return std::nullopt;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::optional<QString> found;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
        QString::fromUtf8(reinterpret_cast<const char*>(name)).compare(QLatin1String(family), Qt::CaseInsensitive) == 0)
        found = QString::fromUtf8(reinterpret_cast<const char*>(name));
    if (match) FcPatternDestroy(match);
    return found;
}

std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST_F(GpuGeometry, RowsMeetAndShareTheBaselineAtEveryFontAndHeight)
{
    // Sizes whose row is a fractional number of points at 1.5 and 2, and view heights that are
    // a whole number of device pixels and half of one. At a whole scale every height is a whole
    // number of device pixels, and the rows lie where they lie whatever the height below them: the
    // tallest view holds every shorter one's rows, and an even and an odd height are enough.
    const double displayScale = qGuiApp->devicePixelRatio();
    const std::vector<int> heights =
        displayScale == std::floor(displayScale) ? std::vector<int>{300, 401} : std::vector<int>{281, 300, 333, 401};
    for (const int points : {8, 9, 11, 13, 16, 20, 21}) {
        for (const int height : heights) {
            SCOPED_TRACE(std::to_string(points) + " pt, " + std::to_string(height) + " points high");
            const QSize size(260, height);
            TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), points));
            view.setCustomBlockGlyphs(true);
            const int rows = view.getTerminal().rows;
            std::string text = "\x1b[?25l";
            for (int r = 0; r < rows; r++) text += r ? "\r\n\xe2\x94\x82\xe2\x94\x83\xe2\x95\x91\xe2\x96\x88 H" :
                                                       "\xe2\x94\x82\xe2\x94\x83\xe2\x95\x91\xe2\x96\x88 H";
            view.feed(text);
            const RenderFrame frame = wholeFrame(view, size);
            const double scale = frame.devicePixelRatio;
            const QSizeF cell = frame.cellSize;
            const TwoDrawings drawn = drawThroughBothRenderers(
                view, frame, size, QStringLiteral("rows-%1pt-%2-scale%3").arg(points).arg(height).arg(scale));
            ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
            ASSERT_EQ(drawn.gpu.size(), drawn.cpu.size());
            const QRgb background = frame.background.rgb();
            const auto ink = [&](const QImage& image, int x, int y) { return distance(image.pixel(x, y), background) > 96; };
            const int gridBottom = PixelGrid::edge(rows * cell.height(), scale);
            for (const auto& [path, image] : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
                // Each vertical stroke (the pixels inked across the middle of the first row's
                // cells) runs down the whole grid: a gap is a row boundary the rows miss.
                const QRect first = PixelGrid::cellRect(cell, scale, 0, 0, 4, 1);
                int strokes = 0;
                for (int x = first.left(); x <= first.right(); x++) {
                    if (!ink(*image, x, first.center().y())) continue;
                    strokes++;
                    int gap = -1;
                    for (int y = 0; y < gridBottom && gap < 0; y++)
                        if (!ink(*image, x, y)) gap = y;
                    EXPECT_EQ(gap, -1) << path << ": the stroke at x " << x << " breaks at device row " << gap
                                       << " (grid row " << int(gap / (cell.height() * scale)) << ")";
                }
                EXPECT_GT(strokes, 4) << path;
            }
            // The H's foot: the lowest inked scan line of its cell, row by row, alike on both.
            const auto foot = [&](const QImage& image, int r) {
                const QRect px = PixelGrid::cellRect(cell, scale, r * cell.height(), 5, 1, 1);
                for (int y = px.bottom(); y >= px.top(); y--)
                    for (int x = px.left(); x <= px.right(); x++)
                        if (ink(image, x, y)) return y;
                return -1;
            };
            int differing = 0, first = -1;
            for (int r = 0; r < rows; r++) {
                const int cpuFoot = foot(drawn.cpu, r);
                ASSERT_GE(cpuFoot, 0) << "no H in row " << r;
                if (foot(drawn.gpu, r) != cpuFoot && differing++ == 0) first = r;
            }
            EXPECT_EQ(differing, 0) << differing << " rows' text stands elsewhere on GL than on the CPU, the first "
                                    << first << ": GL " << foot(drawn.gpu, std::max(first, 0)) << ", CPU "
                                    << foot(drawn.cpu, std::max(first, 0));
        }
    }
}

TEST_F(GpuGeometry, TheCaretCoversExactlyItsCellsPixelsOnBothPaths)
{
    // Fonts whose cell is a fractional number of points at 1.5 (8, 11) and at 2 (22).
    for (const int points : {8, 11, 22}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        TerminalView view(QRect(0, 0, 420, 240), QFont(QStringLiteral("DejaVu Sans Mono"), points));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        const QColor caret(200, 0, 0);
        view.caret()->setCaretColor(caret);
        view.caret()->caretTextColor = QColor(0, 200, 0);
        view.setHasFocus(true);
        const int cols = view.getTerminal().cols;
        ASSERT_GE(view.getTerminal().rows, 4);
        struct Case {
            std::string name;
            std::string feed;
            int col, row, columns;
        };
        std::vector<Case> cases;
        for (const int col : {1, 2, 3, 5})
            cases.push_back({"blank cell in column " + std::to_string(col),
                             "\x1b[2;" + std::to_string(col + 1) + "H", col, 1, 1});
        // A line filled to the last column leaves a wrap pending: the caret shows on the last cell,
        // or on the whole of a wide character ending there.
        cases.push_back({"wrap pending", "\x1b[3;1H" + std::string(size_t(cols), 'x'), cols - 1, 2, 1});
        cases.push_back({"wrap pending after a wide character",
                         "\x1b[4;1H" + std::string(size_t(cols - 2), 'x') + "\xe6\xbc\xa2", cols - 2, 3, 2});
        // One GL surface and renderer for every case, as a view keeps its own while its screen
        // changes.
        FrameSurface gl(view.size());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gl.window, kChildPatienceMs));
        auto made = gl.renderer(view);
        ASSERT_TRUE(made.renderer) << corvix::describe(*made.error);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            view.feed("\x1b[2 q\x1b[2J\x1b[H" + c.feed);
            view.updateDisplay(false);
            const double scale = view.devicePixelRatioF();
            const QSizeF cell = view.cellSize();
            const QRect expected = PixelGrid::cellRect(cell, scale, c.row * cell.height(), c.col, c.columns, 1);
            // The CPU caret is a widget over the view: the view's grab shows it.
            const QImage cpu = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            made.renderer->render(view.frameBuilder().frame(view.rect(), view.frameViewport()));
            const QImage gpu = static_cast<QOpenGLWidget&>(*gl.surface).grabFramebuffer();
            if (const QByteArray dir = qgetenv("BRISVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
                const QString base = QStringLiteral("%1/caret-%2pt-%3-scale%4")
                                         .arg(QString::fromLocal8Bit(dir)).arg(points)
                                         .arg(QString::fromStdString(c.name).replace(' ', '-')).arg(scale);
                cpu.save(base + "-cpu.png");
                gpu.save(base + "-gpu.png");
            }
            EXPECT_EQ(describe(boundsOf(cpu, caret)), describe(expected)) << "cpu";
            EXPECT_EQ(describe(boundsOf(gpu, caret)), describe(expected)) << "gpu";
        }
    }
}

TEST_F(GpuGeometry, TheStripUnderTheLastWholeRowShowsTheBackgroundWhileScrolledBack)
{
    for (const int points : {11, 16}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        TerminalView probe(QRect(0, 0, 100, 100), QFont(QStringLiteral("DejaVu Sans Mono"), points));
        const double h = probe.cellSize().height();
        // Eight whole rows and most of a ninth.
        const QSize size(240, int(std::floor(h * 8.8)));
        TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), points));
        view.setCustomBlockGlyphs(true);
        ASSERT_EQ(view.getTerminal().rows, 8);
        std::string text = "\x1b[?25l";
        for (int i = 0; i < 40; i++) text += "\r\n\x1b[44m\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88 line\x1b[0m";
        view.feed(text);
        view.scrollUp(10);
        const RenderFrame frame = wholeFrame(view, size);
        ASSERT_GT(frame.bufferOffset, 0);
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, size, QStringLiteral("strip-%1pt-scale%2").arg(points).arg(frame.devicePixelRatio));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        const int stripTop = PixelGrid::edge(8 * h, frame.devicePixelRatio);
        ASSERT_LT(stripTop, drawn.cpu.height());
        for (const auto& [path, image] : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
            int inked = 0;
            for (int y = stripTop; y < image->height(); y++)
                for (int x = 0; x < image->width(); x++) inked += distance(image->pixel(x, y), frame.background.rgb()) > 24;
            EXPECT_EQ(inked, 0) << path << ": pixels drawn under the last whole row";
            // The last whole row is drawn.
            EXPECT_GT(distance(image->pixel(PixelGrid::edge(h * 0.5, frame.devicePixelRatio), stripTop - 2),
                               frame.background.rgb()), 24) << path;
        }
    }
}

TEST_F(GpuGeometry, MarksStayInTheirRowAndSurviveTheRowsAboveBeingPaintedAgain)
{
    // A stack of twenty marks on a letter under blank rows.
    std::string marked = "a";
    for (int i = 0; i < 20; i++) Utf8::append(marked, char32_t(0x0300 + i % 12));
    {
        const QSize size(200, 200);
        // A face that stacks marks on marks.
        TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans"), 13));
        const QSizeF cell = view.cellSize();
        constexpr int kRow = 6;
        view.feed("\x1b[?25l\x1b[" + std::to_string(kRow + 1) + ";1H" + marked);
        const RenderFrame frame = wholeFrame(view, size);
        const double scale = frame.devicePixelRatio;
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, size, QStringLiteral("marks-scale%1").arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        const int rowTop = PixelGrid::edge(kRow * cell.height(), scale);
        const QRgb background = frame.background.rgb();
        const auto inkAbove = [&](const QImage& image) {
            int inked = 0;
            for (int y = 0; y < rowTop; y++)
                for (int x = 0; x < PixelGrid::edge(cell.width(), scale); x++)
                    inked += distance(image.pixel(x, y), background) > 48;
            return inked;
        };
        EXPECT_EQ(inkAbove(drawn.cpu), 0) << "the marks rise out of their row";
        EXPECT_EQ(inkAbove(drawn.gpu), 0) << "the marks rise out of their row";

        // Each of the rows above painted again alone, clipped to it as a paint event is.
        for (int above = 0; above < kRow; above++) {
            QImage repainted = drawn.cpu;
            {
                QPainter painter(&repainted);
                const QRect dirty(0, int(std::floor(above * cell.height())), size.width(),
                                  int(std::ceil(cell.height())));
                painter.setClipRect(dirty);
                view.drawTerminalContents(dirty, painter);
            }
            EXPECT_EQ(inkAbove(repainted), inkAbove(drawn.cpu)) << "row " << above << " painted again";
        }
    }
}

TEST_F(GpuGeometry, BlockElementRunsCoverExactlyTheirCellsEvenlyAtEveryFontSize)
{
    // Full, shaded, half blocks: a run of four of each, blank cells around it, at sizes whose cell
    // is a fractional number of points at 1.5 and 2. Each cell of a run shows the same pixels,
    // within its own pixels: a seam or an overhang is a cell drawn a pixel wider than its grid.
    enum Shape { whole, upperHalf, lowerHalf, leftHalf, rightHalf };
    const struct {
        const char* name;
        const char* utf8;
        Shape shape;
    } elements[] = {
        {"full", "\xe2\x96\x88", whole},       {"dark shade", "\xe2\x96\x93", whole},
        {"medium shade", "\xe2\x96\x92", whole}, {"light shade", "\xe2\x96\x91", whole},
        {"upper half", "\xe2\x96\x80", upperHalf}, {"lower half", "\xe2\x96\x84", lowerHalf},
        {"left half", "\xe2\x96\x8c", leftHalf},   {"right half", "\xe2\x96\x90", rightHalf},
    };
    constexpr int kRun = 4, kFirstColumn = 1;
    for (int points = 8; points <= 21; points++) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        const QSize size(200, int(std::size(elements)) * 2 * (points * 2) + 40);
        TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), points));
        view.setCustomBlockGlyphs(true);
        ASSERT_GE(view.getTerminal().rows, int(std::size(elements)) * 2);
        std::string text = "\x1b[?25l";
        for (size_t e = 0; e < std::size(elements); e++) {
            text += "\x1b[" + std::to_string(e * 2 + 1) + ";" + std::to_string(kFirstColumn + 1) + "H";
            for (int i = 0; i < kRun; i++) text += elements[e].utf8;
        }
        view.feed(text);
        const RenderFrame frame = wholeFrame(view, size);
        const double scale = frame.devicePixelRatio;
        const QSizeF cell = frame.cellSize;
        const TwoDrawings drawn =
            drawThroughBothRenderers(view, frame, size, QStringLiteral("blocks-%1pt-scale%2").arg(points).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        const QRgb background = frame.background.rgb();
        for (const auto& [path, image] : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
            // Down the middle of each half's first cell, the rows (or across it the columns) it
            // inks: two halves together cover their cell, with no blank line between them.
            std::vector<bool> inkedLines[5];
            for (size_t e = 0; e < std::size(elements); e++) {
                const auto& element = elements[e];
                SCOPED_TRACE(std::string(path) + ", " + element.name);
                const double top = double(e * 2) * cell.height();
                const QRect run = PixelGrid::cellRect(cell, scale, top, kFirstColumn, kRun, 1);
                // Nothing around the run: the blank cells on either side and the blank rows.
                const QRect around = run.adjusted(-2, -2, 2, 2).intersected(image->rect());
                int outside = 0;
                for (int y = around.top(); y <= around.bottom(); y++)
                    for (int x = around.left(); x <= around.right(); x++)
                        outside += !run.contains(x, y) && distance(image->pixel(x, y), background) > 0;
                EXPECT_EQ(outside, 0) << "pixels inked around the run at " << describe(run);
                // Each cell's pixels alike, the first cell's the shape asked for.
                const QRect first = PixelGrid::cellRect(cell, scale, top, kFirstColumn, 1, 1);
                const int inkX = element.shape == leftHalf ? first.width() / 4
                    : element.shape == rightHalf           ? first.width() * 3 / 4
                                                           : first.width() / 2;
                const int inkY = element.shape == upperHalf ? first.height() / 4
                    : element.shape == lowerHalf            ? first.height() * 3 / 4
                                                            : first.height() / 2;
                const QRgb ink = image->pixel(first.left() + inkX, first.top() + inkY);
                ASSERT_NE(ink, background);
                const auto expectedInk = [&](int x, int y) {
                    switch (element.shape) {
                    case whole: return true;
                    case upperHalf: return y < first.height() / 2 + (first.height() % 2);
                    case lowerHalf: return y >= first.height() / 2;
                    case leftHalf: return x < first.width() / 2 + (first.width() % 2);
                    case rightHalf: return x >= first.width() / 2;
                    }
                    return false;
                };
                int wrong = 0, uneven = 0;
                std::string firstWrong;
                for (int c = 0; c < kRun; c++) {
                    const QRect px = PixelGrid::cellRect(cell, scale, top, kFirstColumn + c, 1, 1);
                    ASSERT_EQ(px.size(), first.size()) << "cell " << c;
                    for (int y = 0; y < px.height(); y++) {
                        for (int x = 0; x < px.width(); x++) {
                            const QRgb pixel = image->pixel(px.left() + x, px.top() + y);
                            uneven += pixel != image->pixel(first.left() + x, first.top() + y);
                            const bool inked = pixel == ink, blank = pixel == background;
                            // A half's middle pixel of an odd cell may go either way, as long as
                            // every cell takes it the same way.
                            const bool middle = (element.shape == upperHalf || element.shape == lowerHalf)
                                ? px.height() % 2 && y == px.height() / 2
                                : element.shape != whole && px.width() % 2 && x == px.width() / 2;
                            if (middle ? !(inked || blank) : (expectedInk(x, y) ? !inked : !blank)) {
                                if (wrong++ == 0)
                                    firstWrong = std::to_string(c) + " at " + std::to_string(x) + "," + std::to_string(y);
                            }
                        }
                    }
                }
                EXPECT_EQ(uneven, 0) << "pixels of the run's cells differ from its first cell's";
                EXPECT_EQ(wrong, 0) << "pixels off the shape, the first in cell " << firstWrong << " of "
                                    << describe(first);
                const bool across = element.shape == leftHalf || element.shape == rightHalf;
                std::vector<bool>& lines = inkedLines[element.shape];
                for (int i = 0; i < (across ? first.width() : first.height()); i++)
                    lines.push_back(across ? image->pixel(first.left() + i, first.top() + first.height() / 2) == ink
                                           : image->pixel(first.left() + first.width() / 2, first.top() + i) == ink);
            }
            for (const auto& [one, other, name] : {std::tuple{upperHalf, lowerHalf, "upper and lower halves"},
                                                   std::tuple{leftHalf, rightHalf, "left and right halves"}}) {
                const std::vector<bool>& a = inkedLines[one];
                const std::vector<bool>& b = inkedLines[other];
                ASSERT_EQ(a.size(), b.size());
                int blank = 0;
                for (size_t i = 0; i < a.size(); i++) blank += !a[i] && !b[i];
                EXPECT_EQ(blank, 0) << path << ": " << name << " leave " << blank << " blank lines between them in cells "
                                    << a.size() << " pixels across";
            }
        }
    }
}

TEST_F(GpuGeometry, CombiningMarksStayOnTheirBaseInTheMonospaceFontsUsersHave)
{
    // Clusters the shaper cannot fold into one letter, with marks the font may not anchor to
    // their base: each alone in its cell with blank cells and rows around it. A mark drawn at the
    // pen after its base inks the next cell; one from a fallback face straddles the boundary.
    // Each with whether a mark stands above its base letter's ink: an acute hidden in the
    // circumflex under it reads as the other letter.
    const struct {
        const char* utf8;
        bool above;
    } clusters[] = {
        {"a\xcc\x88\xcc\xa3", true},         // a, diaeresis, dot below
        {"o\xcc\x82\xcc\x83\xcc\x81", true}, // o, circumflex, tilde, acute
        {"\xc3\xaa\xcc\x81", true},          // decomposed Vietnamese: e with circumflex, acute
        {"q\xcc\xa7\xcc\xa8", false},        // q, cedilla, ogonek
        {"e\xcc\x81", true},                 // one the shaper folds: must stay as it was
    };
    constexpr int kColumn = 2, kBareColumn = 6;
    for (const char* family : {"DejaVu Sans Mono", "Hack", "Noto Sans Mono"}) {
        const std::optional<QString> installed = installedFamily(family);
        ASSERT_TRUE(installed) << family << " is not installed (scripts/install-deps installs it)";
        for (const int points : {11, 14}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(points) + " pt");
            const QSize size(160, int(std::size(clusters)) * 2 * (points * 2) + 60);
            TerminalView view(QRect(QPoint(), size), QFont(*installed, points));
            ASSERT_EQ(view.terminalFonts().rawFace(FontFace::normal).familyName(), *installed);
            std::string text = "\x1b[?25l";
            for (size_t i = 0; i < std::size(clusters); i++) {
                // The cluster, and its base letter alone further on.
                const std::string row = std::to_string(i * 2 + 2);
                text += "\x1b[" + row + ";" + std::to_string(kColumn + 1) + "H" + clusters[i].utf8;
                const std::u32string scalars = Utf8::decode(clusters[i].utf8);
                text += "\x1b[" + row + ";" + std::to_string(kBareColumn + 1) + "H";
                Utf8::append(text, scalars.front());
            }
            view.feed(text);
            const RenderFrame frame = wholeFrame(view, size);
            const double scale = frame.devicePixelRatio;
            const QSizeF cell = frame.cellSize;
            const TwoDrawings drawn = drawThroughBothRenderers(
                view, frame, size,
                QStringLiteral("marks-%1-%2pt-scale%3").arg(*installed).arg(points).arg(scale).replace(' ', '-'));
            ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
            const QRgb background = frame.background.rgb();
            for (const auto& drawnBy : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
                // Plain names: clang 14 cannot capture a structured binding in the lambdas below.
                const char* const path = drawnBy.first;
                const QImage* const image = drawnBy.second;
                for (size_t i = 0; i < std::size(clusters); i++) {
                    SCOPED_TRACE(std::string(path) + ", cluster " + std::to_string(i));
                    const double top = double(i * 2 + 1) * cell.height();
                    const QRect own = PixelGrid::cellRect(cell, scale, top, kColumn, 1, 1);
                    // The marks' band: the row, and the blank rows above and below it.
                    const int bandTop = PixelGrid::edge(top - cell.height(), scale);
                    const int bandBottom = PixelGrid::edge(top + 2 * cell.height(), scale);
                    const auto inkIn = [&](int left, int right) {
                        int inked = 0;
                        for (int y = bandTop; y < bandBottom; y++)
                            for (int x = std::max(0, left); x < std::min(right, image->width()); x++)
                                inked += distance(image->pixel(x, y), background) > 48;
                        return inked;
                    };
                    // Ink beside the cell: no more than the base letter alone puts there (a
                    // letter may reach a pixel past a cell rounded narrower than its advance).
                    const QRect bare = PixelGrid::cellRect(cell, scale, top, kBareColumn, 1, 1);
                    const auto beside = [&](const QRect& px) {
                        return inkIn(px.left() - 2 * px.width(), px.left()) +
                               inkIn(px.right() + 1, px.right() + 1 + 2 * px.width());
                    };
                    EXPECT_LE(beside(own), beside(bare)) << "pixels inked beside the cluster's cell";
                    // The marks are drawn: the cell differs from its base's alone.
                    int differing = 0;
                    for (int y = bandTop; y < bandBottom; y++)
                        for (int x = 0; x < own.width(); x++)
                            differing += distance(image->pixel(own.left() + x, y), image->pixel(bare.left() + x, y)) > 48;
                    EXPECT_GT(differing, 2) << "the cluster draws as its base alone";
                    const auto topInked = [&](const QRect& px) {
                        for (int y = bandTop; y < bandBottom; y++)
                            for (int x = px.left(); x <= px.right(); x++)
                                if (distance(image->pixel(x, y), background) > 48) return y;
                        return bandBottom;
                    };
                    // Above the letter's own top, or as high where the row holds no more (a tone
                    // mark beside a circumflex that reaches the row's top).
                    if (clusters[i].above) {
                        EXPECT_LE(topInked(own), topInked(bare)) << "the marks above hide in their base's ink";
                    }
                }
            }
        }
    }
}

TEST_F(GpuGeometry, OneCellCharactersOfACjkMonospaceFaceKeepTheSizeOfANarrowFace)
{
    // The face fontconfig gives for monospace in a Japanese locale draws these full width where the
    // terminal gives them one cell: an em dash, an ellipsis, a section sign, arrows, a reference
    // mark, a star, a cross, a return symbol, Greek and Cyrillic letters. Each alone in its row
    // between blank cells and rows, its ink inside its cell, and about as large as a narrow
    // monospace face draws it at the same size (its glyph is taken from another installed face
    // that draws it in one cell, a proportional one where no monospace face has it). The CJK
    // face's cell is narrower (half an em, where the narrow face's is six tenths): a glyph whose
    // ink fills the narrow face's cell is drawn that much smaller. The suite runs this again in
    // a Japanese locale.
    const struct {
        const char* utf8;
        bool byWidth; // a dash or dots: compared across, not up
    } glyphs[] = {{"\xe2\x80\x94", true},  {"\xe2\x80\xa6", true},  {"\xc2\xa7", false},
                  {"\xe2\x86\x92", true},  {"\xe2\x87\x94", false}, {"\xe2\x80\xbb", false},
                  {"\xce\xb1", false},      {"\xd0\x96", false},      {"\xd0\x94", false},
                  {"\xe2\x86\x94", true},  {"\xe2\x87\x92", true},  {"\xe2\x86\x90", true},
                  {"\xe2\x98\x86", false}, {"\xe2\x9c\x97", false}, {"\xe2\x8f\x8e", false}};
    constexpr int kColumn = 2;
    const std::optional<QString> cjk = installedFamily("Noto Sans Mono CJK JP");
    ASSERT_TRUE(cjk) << "Noto Sans Mono CJK JP is not installed (scripts/install-deps installs it)";
    const std::optional<QString> plain = installedFamily("DejaVu Sans Mono");
    ASSERT_TRUE(plain);
    // A size whose cell is a fractional number of points, and a larger one.
    for (const double points : {10.5, 14.0}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        const QSize size(160, int(std::size(glyphs)) * 2 * int(points * 3) + 60);
        // Each glyph's ink box in its own cell (device pixels), per path, in `family`, and the cell's
        // width.
        struct Drawn {
            std::vector<QRect> cpu, gpu;
            double cellWidth = 0;
        };
        const auto draw = [&](const QString& family, bool insideOnly) {
            Drawn boxes;
            QFont font(family);
            font.setPointSizeF(points);
            TerminalView view(QRect(QPoint(), size), font);
            EXPECT_EQ(view.terminalFonts().rawFace(FontFace::normal).familyName(), family);
            std::string text = "\x1b[?25l";
            for (size_t i = 0; i < std::size(glyphs); i++)
                text += "\x1b[" + std::to_string(i * 2 + 2) + ";" + std::to_string(kColumn + 1) + "H" + glyphs[i].utf8;
            view.feed(text);
            const RenderFrame frame = wholeFrame(view, size);
            const double scale = frame.devicePixelRatio;
            const QSizeF cell = frame.cellSize;
            boxes.cellWidth = cell.width();
            const TwoDrawings drawn = drawThroughBothRenderers(
                view, frame, size,
                QStringLiteral("one-cell-%1-%2pt-scale%3").arg(family).arg(points).arg(scale).replace(' ', '-'));
            EXPECT_FALSE(drawn.gpu.isNull()) << drawn.failure;
            if (drawn.gpu.isNull()) return boxes;
            const QRgb background = frame.background.rgb();
            for (const auto& drawnBy : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
                const QImage& image = *drawnBy.second;
                for (size_t i = 0; i < std::size(glyphs); i++) {
                    SCOPED_TRACE(std::string(drawnBy.first) + ", " + glyphs[i].utf8);
                    const double top = double(i * 2 + 1) * cell.height();
                    const QRect own = PixelGrid::cellRect(cell, scale, top, kColumn, 1, 1);
                    // Its row and the blank rows around it, two cells either side.
                    const QRect band = PixelGrid::cellRect(cell, scale, top - cell.height(), kColumn - 2, 5, 1) |
                                       PixelGrid::cellRect(cell, scale, top + cell.height(), kColumn - 2, 5, 1);
                    QRect box;
                    int outside = 0;
                    // Hairline symbols (an outlined star) ink faintly at small sizes: any ink counts.
                    for (int y = band.top(); y <= band.bottom(); y++)
                        for (int x = band.left(); x <= band.right(); x++)
                            if (distance(image.pixel(x, y), background) > 24) {
                                if (own.contains(x, y))
                                    box |= QRect(x, y, 1, 1);
                                else
                                    outside++;
                            }
                    EXPECT_GT(box.width() * box.height(), 2) << "the glyph is not drawn";
                    if (insideOnly) {
                        EXPECT_EQ(outside, 0) << "pixels inked outside the glyph's cell " << describe(own);
                    }
                    (drawnBy.first == std::string("cpu") ? boxes.cpu : boxes.gpu).push_back(box);
                }
            }
            return boxes;
        };
        const Drawn inCjk = draw(*cjk, true);
        const Drawn inPlain = draw(*plain, false);
        ASSERT_EQ(inCjk.cpu.size(), std::size(glyphs));
        ASSERT_EQ(inPlain.cpu.size(), std::size(glyphs));
        for (const auto& [path, cjkBoxes, plainBoxes] :
             {std::tuple{"cpu", &inCjk.cpu, &inPlain.cpu}, std::tuple{"gpu", &inCjk.gpu, &inPlain.gpu}}) {
            for (size_t i = 0; i < std::size(glyphs); i++) {
                SCOPED_TRACE(std::string(path) + ", " + glyphs[i].utf8);
                const QRect a = (*cjkBoxes)[i], b = (*plainBoxes)[i];
                const int drawn = glyphs[i].byWidth ? a.width() : a.height();
                const int narrow = glyphs[i].byWidth ? b.width() : b.height();
                // Within a device pixel of rounding.
                const double fitted = narrow * std::min(1.0, inCjk.cellWidth / inPlain.cellWidth);
                EXPECT_GE(drawn, 0.8 * fitted - 1) << "drawn " << describe(a) << " where a narrow face draws "
                                                   << describe(b);
            }
        }
    }
}

TEST_F(GpuGeometry, ColourEmojiStandOnTheSamePixelsOnBothPathsInEveryColumn)
{
    // Emoji in even and odd columns, on a plain and a double-width line, at sizes whose cells
    // are fractions of a point: a picture's pen falls on a whole pixel that each path reaches a
    // hair either side of, and must land on the same one.
    const std::string emoji = "\xf0\x9f\x98\x80";
    std::string row;
    for (int i = 0; i < 12; i++) row += emoji;
    std::string odd = "|";
    for (int i = 0; i < 12; i++) odd += emoji;
    for (const double points : {9.0, 10.5, 12.0, 13.5, 16.5}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(points);
        const QSize size(400, int(points * 14));
        TerminalView view(QRect(QPoint(), size), font);
        view.feed("\x1b[?25l\x1b[2;1H" + row + "\x1b[4;1H" + odd + "\x1b[6;1H\x1b#6" + odd);
        const RenderFrame frame = wholeFrame(view, size);
        const double scale = frame.devicePixelRatio;
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, size, QStringLiteral("emoji-columns-%1pt-scale%2").arg(points).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        for (const int line : {1, 3, 5}) {
            SCOPED_TRACE("row " + std::to_string(line));
            const QRect cells = PixelGrid::cellRect(frame.cellSize, scale, line * frame.cellSize.height(), 0, 40, 1)
                                    .intersected(drawn.cpu.rect());
            int differing = 0, inked = 0;
            for (int y = cells.top(); y <= cells.bottom(); y++) {
                for (int x = cells.left(); x <= cells.right(); x++) {
                    differing += distance(drawn.cpu.pixel(x, y), drawn.gpu.pixel(x, y)) > 48;
                    inked += distance(drawn.cpu.pixel(x, y), frame.background.rgb()) > 48;
                }
            }
            EXPECT_GT(inked, 0);
            EXPECT_EQ(differing, 0) << "of " << inked << " inked pixels";
        }
    }
}

TEST_F(GpuGeometry, TextWeighsTheSameOnBothPathsOnAnyBackground)
{
    // CJK text (thin strokes, much of it partly covered pixels) light on dark, in reverse video,
    // black on white and dark on a light colour: the ink each path lays, as its distance from the
    // background summed over the text's cells, agrees within a few percent.
    const struct {
        const char* name;
        const char* sgr;
    } styles[] = {
        {"light on dark", "\x1b[0m"},
        {"reverse video", "\x1b[7m"},
        {"black on white", "\x1b[38;2;0;0;0;48;2;255;255;255m"},
        {"dark blue on light yellow", "\x1b[38;2;20;30;120;48;2;250;240;190m"},
    };
    const std::string text = "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xae\xe6\x9b\xb8\xe4\xbd\x93 abc";
    constexpr int kColumns = 14;
    const std::optional<QString> cjk = installedFamily("Noto Sans Mono CJK JP");
    ASSERT_TRUE(cjk) << "Noto Sans Mono CJK JP is not installed (scripts/install-deps installs it)";
    for (const QString& family : {*cjk, QStringLiteral("DejaVu Sans Mono")}) {
        for (const double points : {10.5, 14.0}) {
            SCOPED_TRACE(family.toStdString() + " " + std::to_string(points) + " pt");
            QFont font(family);
            font.setPointSizeF(points);
            const QSize size(240, int(std::size(styles)) * 2 * int(points * 2) + 40);
            TerminalView view(QRect(QPoint(), size), font);
            std::string feed = "\x1b[?25l";
            for (size_t i = 0; i < std::size(styles); i++)
                feed += "\x1b[" + std::to_string(i * 2 + 2) + ";1H" + styles[i].sgr + text + "\x1b[0m";
            view.feed(feed);
            const RenderFrame frame = wholeFrame(view, size);
            const double scale = frame.devicePixelRatio;
            const QSizeF cell = frame.cellSize;
            const TwoDrawings drawn = drawThroughBothRenderers(
                view, frame, size, QStringLiteral("weight-%1-%2pt-scale%3").arg(family).arg(points).arg(scale).replace(' ', '-'));
            ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
            for (size_t i = 0; i < std::size(styles); i++) {
                SCOPED_TRACE(styles[i].name);
                const QRect cells = PixelGrid::cellRect(cell, scale, double(i * 2 + 1) * cell.height(), 0, kColumns, 1);
                // The background: the cells' most common colour on the CPU path.
                std::map<QRgb, int> counts;
                for (int y = cells.top(); y <= cells.bottom(); y++)
                    for (int x = cells.left(); x <= cells.right(); x++) counts[drawn.cpu.pixel(x, y)]++;
                const QRgb background =
                    std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    })->first;
                const auto ink = [&](const QImage& image) {
                    double sum = 0;
                    for (int y = cells.top(); y <= cells.bottom(); y++)
                        for (int x = cells.left(); x <= cells.right(); x++) sum += distance(image.pixel(x, y), background);
                    return sum;
                };
                const double cpu = ink(drawn.cpu), gpu = ink(drawn.gpu);
                ASSERT_GT(cpu, 0);
                EXPECT_NEAR(gpu / cpu, 1.0, 0.05) << "GL ink " << gpu << ", CPU ink " << cpu;
            }
        }
    }
}

// One letter with marks as a path drew it: the letter alone in its row's column 2 (rows apart, the
// ones between blank), its bare letter in column 6.
struct MarkedLetter {
    const QImage& image;
    QSizeF cell;
    double scale;
    QRgb background;
    const std::string& bare;
    double top; // the letter's row, in points
    bool inked(int x, int y) const { return distance(image.pixel(x, y), background) > 48; }
    QRect column(int col, double rowTop) const { return PixelGrid::cellRect(cell, scale, rowTop, col, 1, 1); }
};
constexpr int kMarkedColumn = 2, kBareColumn = 6;

// Each of `letters` (with marks, then bare) in a row of every `spacing`, then `after` on a row
// of its own, drawn through both renderers in two monospace faces users have, at a fractional
// size and two whole ones, in a view `width` points wide; `check` looks at each letter on each path.
void drawMarkedLetters(const std::vector<std::pair<std::string, std::string>>& letters, int spacing, int width,
                       const std::string& after, const char* name, const std::function<void(const MarkedLetter&)>& check)
{
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono"}) {
        const std::optional<QString> installed = installedFamily(family);
        ASSERT_TRUE(installed) << family << " is not installed (scripts/install-deps installs it)";
        for (const double points : {10.5, 11.0, 14.0}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(points) + " pt");
            QFont font(*installed);
            font.setPointSizeF(points);
            const int rows = int(letters.size() + (after.empty() ? 0 : 2)) * spacing;
            const QSize size(width, rows * int(points * 2) + 60);
            TerminalView view(QRect(QPoint(), size), font);
            std::string text = "\x1b[?25l";
            for (size_t i = 0; i < letters.size(); i++) {
                const std::string row = std::to_string((i + 1) * size_t(spacing));
                text += "\x1b[" + row + ";" + std::to_string(kMarkedColumn + 1) + "H" + letters[i].first;
                text += "\x1b[" + row + ";" + std::to_string(kBareColumn + 1) + "H" + letters[i].second;
            }
            if (!after.empty()) text += "\x1b[" + std::to_string(letters.size() * size_t(spacing) + 4) + ";1H" + after;
            view.feed(text);
            const RenderFrame frame = wholeFrame(view, size);
            const double scale = frame.devicePixelRatio;
            const TwoDrawings drawn = drawThroughBothRenderers(
                view, frame, size,
                QStringLiteral("%1-%2-%3pt-scale%4").arg(name).arg(*installed).arg(points).arg(scale).replace(' ', '-'));
            ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
            for (const auto& [path, image] : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
                for (size_t i = 0; i < letters.size(); i++) {
                    SCOPED_TRACE(std::string(path) + ", " + letters[i].first);
                    check({*image, frame.cellSize, scale, frame.background.rgb(), letters[i].second,
                           double((i + 1) * size_t(spacing) - 1) * frame.cellSize.height()});
                }
            }
        }
    }
}

TEST_F(GpuGeometry, TwoMarksOnALetterStackApart)
{
    // Two marks above a letter: a face without stacking rules draws the second on the first; they
    // are lifted apart, inside the letter's row. Each cluster alone in its row
    // under a blank one, its letter alone further on.
    drawMarkedLetters(
        {
            {"a\xcc\x80\xcc\x81", "a"}, // a, grave, acute
            {"x\xcc\x81\xcc\x80", "x"}, // x, acute, grave
            {"n\xcc\x83\xcc\x81", "n"}, // n, tilde, acute
        },
        2, 160, "", "stacked-marks", [](const MarkedLetter& m) {
            // Down the cell and the blank row above it, bands of inked scan lines with a blank
            // one between: the two marks and the letter, where the letter alone is one.
            const auto bands = [&](int col) {
                const QRect px = m.column(col, m.top - m.cell.height()) | m.column(col, m.top);
                int count = 0;
                bool inBand = false;
                for (int y = px.top(); y <= px.bottom(); y++) {
                    bool any = false;
                    for (int x = px.left(); x <= px.right() && !any; x++) any = m.inked(x, y);
                    count += any && !inBand;
                    inBand = any;
                }
                return count;
            };
            // Where the row holds them only drawn smaller with their letter, a letter's own
            // accent (à is one glyph) may close on it at the smallest sizes: one mark apart then.
            EXPECT_GE(bands(kMarkedColumn), bands(kBareColumn) + (m.cell.height() * m.scale < 18 ? 1 : 2))
                << "the two marks run into each other or the letter in "
                << describe(m.column(kMarkedColumn, m.top - m.cell.height()) | m.column(kMarkedColumn, m.top));
        });
}

TEST_F(GpuGeometry, VietnameseLettersAreDrawnAtTheSizeOfTheirNeighbours)
{
    // Letters with two marks, precomposed and decomposed, each alone in its cell under two blank
    // rows, its letter alone further on. The letter under the marks is the size of the letter
    // alone; the marks stand above it, inside its row. The rows of a sentence last, for the eye.
    const std::string sentence = "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t c\xc3\xb3 d\xe1\xba\xa5u, "
                                 "Ti\x65\xcc\x82\xcc\x81ng Vi\x65\xcc\x82\xcc\xa3t c\x6f\xcc\x81 d\x61\xcc\x82\xcc\x81u";
    drawMarkedLetters(
        {
            {"\xe1\xba\xbf", "e"},      // e with circumflex and acute
            {"\xe1\xba\xa5", "a"},      // a with circumflex and acute
            {"\xe1\xbb\x9f", "o"},      // o with horn and hook above
            {"e\xcc\x82\xcc\x81", "e"}, // the same, decomposed
            {"a\xcc\x82\xcc\x81", "a"},
            {"o\xcc\x9b\xcc\x89", "o"},
        },
        3, 400, sentence, "vietnamese", [](const MarkedLetter& m) {
            // The box of a cell's ink, in the cell and the two rows above it.
            const auto inkBox = [&](const QRect& px) {
                QRect box;
                for (int y = px.top() - 2 * px.height(); y <= px.bottom(); y++)
                    for (int x = px.left(); x <= px.right(); x++)
                        if (m.inked(x, y)) box |= QRect(x - px.left(), y - px.top(), 1, 1);
                return box;
            };
            const QRect own = m.column(kMarkedColumn, m.top);
            const QRect bare = m.column(kBareColumn, m.top);
            // No higher than its own row: the row above stays blank.
            const QRect twoAbove =
                PixelGrid::cellRect(m.cell, m.scale, m.top - m.cell.height(), kMarkedColumn - 1, 3, 1);
            int risen = 0;
            for (int y = twoAbove.top(); y <= twoAbove.bottom(); y++)
                for (int x = twoAbove.left(); x <= twoAbove.right(); x++) risen += m.inked(x, y);
            EXPECT_EQ(risen, 0) << "the marks rise out of their row";
            // The letter alone, and where it stands in the cluster's cell: the same pixels.
            // An o with a horn is a face's own narrower o: its left half inks every scan
            // line of the o alone.
            QRect letter = inkBox(bare);
            ASSERT_FALSE(letter.isEmpty());
            if (m.bare == "o") {
                for (int y = letter.top(); y <= letter.bottom(); y++) {
                    bool any = false;
                    for (int x = letter.left(); x <= letter.center().x(); x++)
                        any = any || m.inked(own.left() + x, own.top() + y);
                    EXPECT_TRUE(any) << "the o under the marks is smaller: nothing on scan line " << y;
                }
                EXPECT_EQ(inkBox(own).bottom(), letter.bottom()) << "the o under the marks stands elsewhere";
                EXPECT_LT(inkBox(own).top(), letter.top() - 1) << "no marks above the letter";
                return;
            }
            int letterInk = 0, differing = 0;
            for (int y = letter.top(); y <= letter.bottom(); y++)
                for (int x = letter.left(); x <= letter.right(); x++) {
                    letterInk += m.inked(bare.left() + x, bare.top() + y);
                    differing += distance(m.image.pixel(own.left() + x, own.top() + y),
                                          m.image.pixel(bare.left() + x, bare.top() + y)) > 48;
                }
            EXPECT_LE(differing, std::max(2, letterInk / 10))
                << "the letter under the marks is not the letter alone: " << describe(letter);
            EXPECT_LT(inkBox(own).top(), inkBox(bare).top() - 1) << "no marks above the letter";
        });
}

// The pixel rows of `image` in `band` with any pixel away from `background`.
std::vector<int> inkedScanLines(const QImage& image, const QRect& band, QRgb background)
{
    std::vector<int> lines;
    for (int y = band.top(); y <= band.bottom(); y++)
        for (int x = band.left(); x <= band.right(); x++)
            if (distance(image.pixel(x, y), background) > 24) {
                lines.push_back(y - band.top());
                break;
            }
    return lines;
}

TEST_F(GpuGeometry, UnderlinesAndStrikethroughsLieOnTheSamePixelRowsOnBothPaths)
{
    // Runs of spaces, each decoration alone in its row: all a row inks is the decoration. At sizes
    // whose baseline falls half-way between two pixels at 1.5, both paths ink the same scan lines.
    const struct {
        const char* name;
        const char* sgr;
    } decorations[] = {
        {"single underline", "4"}, {"double underline", "4:2"}, {"curly underline", "4:3"},
        {"dotted underline", "4:4"}, {"dashed underline", "4:5"}, {"strikethrough", "9"},
        {"bold strikethrough", "1;9"}, {"underline and strikethrough", "4;9"},
    };
    const std::optional<QString> installed = installedFamily("DejaVu Sans Mono");
    ASSERT_TRUE(installed);
    for (const double points : {9.0, 10.5, 11.0, 13.0, 15.0}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        QFont font(*installed);
        font.setPointSizeF(points);
        const QSize size(200, int(std::size(decorations)) * 2 * int(points * 3) + 40);
        TerminalView view(QRect(QPoint(), size), font);
        std::string text = "\x1b[?25l";
        for (size_t i = 0; i < std::size(decorations); i++)
            text += "\x1b[" + std::to_string(i * 2 + 2) + ";2H\x1b[" + decorations[i].sgr + "m          \x1b[0m";
        view.feed(text);
        const RenderFrame frame = wholeFrame(view, size);
        const double scale = frame.devicePixelRatio;
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, size, QStringLiteral("decorations-%1pt-scale%2").arg(points).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        for (size_t i = 0; i < std::size(decorations); i++) {
            SCOPED_TRACE(decorations[i].name);
            const QRect band = PixelGrid::cellRect(frame.cellSize, scale, double(i * 2 + 1) * frame.cellSize.height(), 1, 10, 1);
            const std::vector<int> cpu = inkedScanLines(drawn.cpu, band, frame.background.rgb());
            const std::vector<int> gpu = inkedScanLines(drawn.gpu, band, frame.background.rgb());
            EXPECT_FALSE(cpu.empty()) << "nothing drawn";
            EXPECT_EQ(cpu, gpu) << "the paths put the decoration on other scan lines";
        }
    }
}

TEST_F(GpuGeometry, VietnameseLinesKeepEveryMarkInsideTheirRowWhateverIsAroundThem)
{
    // Lines of letters with two marks (precomposed and decomposed, small and capital) on the top
    // row, under each other, under a box-drawing line, in reverse video, under a row of capitals.
    // Drawn whole, then with only the even rows and with only the odd ones: what each row draws
    // stays in its band (the other rows' bands are bare background) and is what it draws among
    // its neighbours (nothing of a neighbour reaches it). On the CPU path the row above a line
    // painted again with other text leaves the line whole.
    const std::string precomposed = "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t \xe1\xba\xa4 \xe1\xba\xaa \xe1\xbb\x84 "
                                    "\xe1\xbb\x97 \xe1\xba\xb5 \xe1\xbb\x9f \xe1\xba\xa9";
    const std::string decomposed = "Ti\x65\xcc\x82\xcc\x81ng Vi\x65\xcc\xa3\xcc\x82t A\xcc\x82\xcc\x81 "
                                   "A\xcc\x82\xcc\x83 E\xcc\x82\xcc\x83 o\xcc\x82\xcc\x83 a\xcc\x86\xcc\x83 "
                                   "o\xcc\x9b\xcc\x89 a\xcc\x82\xcc\x89";
    std::string box;
    for (int i = 0; i < 30; i++) box += "\xe2\x94\x80";
    const std::vector<std::string> rows = {
        precomposed, decomposed, precomposed, box, precomposed,
        "\x1b[7m" + precomposed + "\x1b[0m", "\x1b[7m" + decomposed + "\x1b[0m",
        "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEE", decomposed,
    };
    for (const char* family : {"DejaVu Sans Mono", "Noto Sans Mono"}) {
        const std::optional<QString> installed = installedFamily(family);
        ASSERT_TRUE(installed) << family << " is not installed (scripts/install-deps installs it)";
        SCOPED_TRACE(family);
        QFont font(*installed);
        font.setPointSizeF(10.5);
        const QSize size(300, 260);
        TerminalView view(QRect(QPoint(), size), font);
        ASSERT_GE(view.getTerminal().rows, int(rows.size()) + 1);
        // The rows whose index is `parity` (0 or 1), or all of them (-1).
        const auto feed = [&](int parity) {
            std::string text = "\x1b[?25l\x1b[H\x1b[2J";
            for (size_t r = 0; r < rows.size(); r++)
                if (parity < 0 || int(r % 2) == parity) text += "\x1b[" + std::to_string(r + 1) + ";1H" + rows[r];
            view.feed(text);
        };
        const QString name = QStringLiteral("vietnamese-rows-%1").arg(*installed).replace(' ', '-');
        std::map<int, TwoDrawings> drawn;
        for (const int parity : {-1, 0, 1}) {
            feed(parity);
            const RenderFrame frame = wholeFrame(view, size);
            drawn[parity] = drawThroughBothRenderers(
                view, frame, size,
                name + QStringLiteral("-%1-scale%2").arg(parity < 0 ? "all" : parity ? "odd" : "even").arg(frame.devicePixelRatio));
            ASSERT_FALSE(drawn[parity].gpu.isNull()) << drawn[parity].failure;
        }
        const double scale = view.devicePixelRatioF();
        const QSizeF cell = view.cellSize();
        const QRgb background = wholeFrame(view, size).background.rgb();
        const int width = int(size.width() * scale);
        const auto band = [&](int r) {
            return QRect(0, PixelGrid::edge(r * cell.height(), scale), width,
                         PixelGrid::edge((r + 1) * cell.height(), scale) - PixelGrid::edge(r * cell.height(), scale));
        };
        const auto differing = [&](const QImage& a, const QImage& b, const QRect& area) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); y++)
                for (int x = area.left(); x <= area.right(); x++) count += distance(a.pixel(x, y), b.pixel(x, y)) > 24;
            return count;
        };
        const auto inked = [&](const QImage& a, const QRect& area) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); y++)
                for (int x = area.left(); x <= area.right(); x++) count += distance(a.pixel(x, y), background) > 24;
            return count;
        };
        for (const auto& [path, all, even, odd] :
             {std::tuple{"cpu", &drawn[-1].cpu, &drawn[0].cpu, &drawn[1].cpu},
              std::tuple{"gpu", &drawn[-1].gpu, &drawn[0].gpu, &drawn[1].gpu}}) {
            for (int r = 0; r <= int(rows.size()); r++) {
                SCOPED_TRACE(std::string(path) + ", row " + std::to_string(r));
                const QImage& own = r % 2 ? *odd : *even;
                const QImage& other = r % 2 ? *even : *odd;
                EXPECT_EQ(inked(other, band(r)), 0) << "a neighbouring row's ink reaches this one";
                EXPECT_EQ(differing(*all, own, band(r)), 0) << "the row differs among its neighbours";
            }
        }
        // The row above a line of decomposed letters (row 2) painted again with other text.
        feed(-1);
        QImage repainted = drawn[-1].cpu;
        view.feed("\x1b[1;1H\x1b[2K" + box);
        {
            QPainter painter(&repainted);
            const QRect dirty(0, int(std::floor(0 * cell.height())), size.width(), int(std::ceil(cell.height())));
            painter.setClipRect(dirty);
            view.drawTerminalContents(dirty, painter);
        }
        if (const QByteArray dir = qgetenv("BRISVANE_SCREENSHOT_DIR"); !dir.isEmpty())
            repainted.save(QString::fromLocal8Bit(dir) + "/" + name + QStringLiteral("-top-row-rewritten-scale%1-cpu.png").arg(scale));
        EXPECT_EQ(differing(repainted, drawn[-1].cpu, band(1)), 0) << "painting the row above cut the line";
        EXPECT_GT(differing(repainted, drawn[-1].cpu, band(0)), 0) << "the row above was not painted again";
    }
}

} // namespace

namespace {

// The box of the pixels of `image` inside `area` near `color`.
QRect boundsIn(const QImage& image, QRect area, QColor color)
{
    QRect bounds;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            if (distance(image.pixel(x, y), color.rgb()) <= 100) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Whether two boxes of ink agree to `slack` device pixels on every edge.
bool near(const QRect& a, const QRect& b, int slack)
{
    return !a.isEmpty() && !b.isEmpty() && std::abs(a.left() - b.left()) <= slack &&
           std::abs(a.right() - b.right()) <= slack && std::abs(a.top() - b.top()) <= slack &&
           std::abs(a.bottom() - b.bottom()) <= slack;
}

} // namespace

TEST_F(GpuGeometry, ABlockCaretOnADoubledLineShowsItsPartOfTheDoubledGlyph)
{
    // White text on black, a red block caret whose character shows in pure green: the green ink
    // under the caret is where the line itself draws the character's ink.
    const QColor caret(200, 0, 0), text(0, 255, 0);
    const struct {
        const char* name;
        const char* line;
        int columns;
    } cases[] = {
        {"double width", "\x1b#6" "HW", 1},
        {"double height, upper half", "\x1b#3" "H\xe6\xbc\xa2", 2},
        {"double height, lower half", "\x1b#4" "H\xe6\xbc\xa2", 2},
        {"double height, upper half, a letter", "\x1b#3" "HW", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalView view(QRect(0, 0, 360, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        view.caret()->setCaretColor(caret);
        view.caret()->caretTextColor = text;
        view.setHasFocus(true);
        // The caret on the line's second character (screen cells 2 onwards of the doubled line).
        view.feed(std::string("\x1b]10;#ffffff\x07\x1b]11;#000000\x07\x1b[2 q\x1b[3;1H") + c.line + "\x1b[2G");
        view.updateDisplay(false);
        const double scale = view.devicePixelRatioF();
        const QSizeF cell = view.cellSize();
        const QRect pixels = PixelGrid::cellRect(cell, scale, 2 * cell.height(), 1, c.columns, 2);
        // The CPU caret is a widget over the view: the view's grab shows it.
        const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QByteArray dir = qgetenv("BRISVANE_SCREENSHOT_DIR"); !dir.isEmpty())
            grabbed.save(QStringLiteral("%1/doubled-caret-%2-scale%3-cpu-caret.png")
                             .arg(QString::fromLocal8Bit(dir), QString(c.name).replace(' ', '-')).arg(scale));
        const QRect cpuCaret = boundsIn(grabbed, pixels, text);
        const RenderFrame frame = wholeFrame(view, view.size());
        ASSERT_TRUE(frame.cursor);
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, view.size(), QStringLiteral("doubled-caret-%1-scale%2").arg(QString(c.name).replace(' ', '-')).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        // The line without the caret: its ink in the caret's cells.
        RenderFrame bare = frame;
        bare.cursor.reset();
        const TwoDrawings plain = drawThroughBothRenderers(view, bare, view.size(), QStringLiteral("doubled-bare"));
        ASSERT_FALSE(plain.gpu.isNull()) << plain.failure;
        const QRect lineInk = boundsIn(plain.cpu, pixels, Qt::white);
        ASSERT_FALSE(lineInk.isEmpty());
        EXPECT_TRUE(near(boundsIn(plain.gpu, pixels, Qt::white), lineInk, int(std::ceil(scale))));
        const int slack = int(std::ceil(2 * scale));
        EXPECT_TRUE(near(cpuCaret, lineInk, slack))
            << "cpu caret's character " << describe(cpuCaret) << ", the line's " << describe(lineInk);
        const QRect gpuCaret = boundsIn(drawn.gpu, pixels, text);
        EXPECT_TRUE(near(gpuCaret, lineInk, slack))
            << "gpu caret's character " << describe(gpuCaret) << ", the line's " << describe(lineInk);
        // The block covers the cells it stands on.
        EXPECT_EQ(describe(boundsOf(drawn.gpu, caret) | gpuCaret), describe(pixels));
    }
}

TEST_F(GpuGeometry, AHollowCaretShowsTheSelectionColourOfItsCell)
{
    TerminalView view(QRect(0, 0, 360, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
    view.caret()->setCaretColor(QColor(200, 0, 0));
    view.setHasFocus(false);
    view.feed("find the needle here\x1b[1;11H");
    view.updateDisplay(false);
    // A find's match is the selection; the caret stands inside it.
    view.selectionService().setSelection({9, 0}, {15, 0});
    const QColor selection = view.frameBuilder().style.selectionBackground;
    const double scale = view.devicePixelRatioF();
    const QSizeF cell = view.cellSize();
    const QRect pixels = PixelGrid::cellRect(cell, scale, 0, 10, 1, 1);
    // Inside the outline, clear of the letter: the cell's upper left.
    const QPoint inside(pixels.left() + int(std::ceil(2 * scale)), pixels.top() + int(std::ceil(2 * scale)));
    const QImage cpu = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QByteArray dir = qgetenv("BRISVANE_SCREENSHOT_DIR"); !dir.isEmpty())
        cpu.save(QStringLiteral("%1/hollow-caret-selection-scale%2-cpu-caret.png").arg(QString::fromLocal8Bit(dir)).arg(scale));
    const RenderFrame frame = wholeFrame(view, view.size());
    ASSERT_TRUE(frame.cursor);
    ASSERT_FALSE(frame.cursor->focused);
    const TwoDrawings drawn = drawThroughBothRenderers(view, frame, view.size(), QStringLiteral("hollow-caret-selection-scale%1").arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
    EXPECT_LE(distance(cpu.pixel(inside), selection.rgb()), 12) << QColor(cpu.pixel(inside)).name().toStdString();
    EXPECT_LE(distance(drawn.gpu.pixel(inside), selection.rgb()), 12)
        << QColor(drawn.gpu.pixel(inside)).name().toStdString();
}

TEST_F(GpuGeometry, DraggingOverADoubledLineHighlightsTheCellsUnderThePointer)
{
    for (const char* mode : {"\x1b#6", "\x1b#3", "\x1b#4"}) {
        SCOPED_TRACE(mode + 1);
        TerminalView view(QRect(0, 0, 480, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        view.feed(std::string("\x1b[?25l\x1b[2;1H") + mode + "alpha bravo charlie");
        view.updateDisplay(false);
        const QSizeF cell = view.cellSize();
        // Points on the doubled cells 6 and 10.
        const auto at = [&](int col) { return QPoint(int((col + 0.5) * 2 * cell.width()), int(1.5 * cell.height())); };
        QTest::mousePress(&view, Qt::LeftButton, {}, at(6));
        QTest::mouseMove(&view, at(8));
        QTest::mouseMove(&view, at(10));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at(10));
        EXPECT_EQ(view.getSelection().value_or(""), "brav");
        const RenderFrame frame = wholeFrame(view, view.size());
        const double scale = frame.devicePixelRatio;
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, view.size(), QStringLiteral("doubled-selection-%1-scale%2").arg(mode[2]).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        const QRect expected = PixelGrid::cellRect(cell, scale, cell.height(), 6, 4, 2);
        const QColor selection = view.frameBuilder().style.selectionBackground;
        EXPECT_EQ(describe(boundsOf(drawn.cpu, selection)), describe(expected)) << "cpu";
        EXPECT_EQ(describe(boundsOf(drawn.gpu, selection)), describe(expected)) << "gpu";
    }
}

TEST_F(GpuGeometry, ARightHalfWhoseWideCharacterWasOverwrittenIsBlankOnBothPaths)
{
    TerminalView view(QRect(0, 0, 240, 60), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
    // Two ideographs, the left half of the second overwritten by "y": its right half is left alone.
    view.feed("\x1b[?25l\xe6\xbc\xa2\xe5\xad\x97\x1b[1;3Hy");
    const RenderFrame frame = wholeFrame(view, view.size());
    const double scale = frame.devicePixelRatio;
    const TwoDrawings drawn =
        drawThroughBothRenderers(view, frame, view.size(), QStringLiteral("lone-right-half-scale%1").arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
    const QRgb background = frame.background.rgb();
    const auto inked = [&](const QImage& image, int col) {
        const QRect pixels = PixelGrid::cellRect(frame.cellSize, scale, 0, col, 1, 1);
        int count = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); y++)
            for (int x = pixels.left(); x <= pixels.right(); x++) count += distance(image.pixel(x, y), background) > 2;
        return count;
    };
    for (const auto& [path, image] : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
        EXPECT_GT(inked(*image, 2), 0) << path << ": no y";
        EXPECT_EQ(inked(*image, 3), 0) << path << ": the right half's cell";
    }
}

TEST_F(GpuGeometry, DraggingFromARightToLeftWordHighlightsTheCellsShowingTheSelectedCharacters)
{
    // "abc", then shalom shown reversed in columns 4 to 7 (its first letter, shin, at 7; its last,
    // final mem, at 4), then " def"; a row below.
    struct Case {
        const char* name;
        int fromCol;
        const char* selected;
        // The first row's highlighted cells up to "def"; the rest of the row is highlighted.
        const char* highlighted;
    };
    const Case cases[] = {
        {"from the word's right edge", 7, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def\nne", "....########"},
        {"from inside the word", 5, "\xd7\x95\xd7\x9d def\nne", "....##..####"},
        {"from the word's left edge", 4, "\xd7\x9d def\nne", "....#...####"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalView view(QRect(0, 0, 300, 80), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kChildPatienceMs));
        view.feed("\x1b[?25labc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def\r\nnext");
        view.updateDisplay(false);
        const QSizeF cell = view.cellSize();
        const auto at = [&](int col, int row) {
            return QPoint(int((col + 0.5) * cell.width()), int((row + 0.5) * cell.height()));
        };
        QTest::mousePress(&view, Qt::LeftButton, {}, at(c.fromCol, 0));
        QTest::mouseMove(&view, at(c.fromCol, 1));
        QTest::mouseMove(&view, at(2, 1));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at(2, 1));
        EXPECT_EQ(view.getSelection().value_or(""), c.selected);
        const RenderFrame frame = wholeFrame(view, view.size());
        const double scale = frame.devicePixelRatio;
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, view.size(), QStringLiteral("bidi-selection-from-%1-scale%2").arg(c.fromCol).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        const QRgb selection = view.frameBuilder().style.selectionBackground.rgb();
        const int cols = frame.cols;
        const std::string expected[2] = {c.highlighted + std::string(size_t(cols - 12), '#'),
                                         "##" + std::string(size_t(cols - 2), '.')};
        for (const auto& [path, image] : {std::pair{"cpu", &drawn.cpu}, std::pair{"gpu", &drawn.gpu}}) {
            for (int row = 0; row < 2; row++) {
                // A cell is highlighted when most of its pixels show the selection's colour (its
                // letter takes the rest), and not when none do.
                std::string shown;
                for (int col = 0; col < cols; col++) {
                    const QRect pixels = PixelGrid::cellRect(cell, scale, row * cell.height(), col, 1, 1);
                    int selected = 0;
                    for (int y = pixels.top(); y <= pixels.bottom(); y++)
                        for (int x = pixels.left(); x <= pixels.right(); x++)
                            selected += distance(image->pixel(x, y), selection) <= 12;
                    const int area = pixels.width() * pixels.height();
                    shown += selected * 2 > area ? '#' : selected == 0 ? '.' : '?';
                }
                EXPECT_EQ(shown, expected[row]) << path << ", row " << row;
            }
        }
    }
}

namespace {

TEST_F(GpuGeometry, ARowOfStackedMarksAfterAZoomInAndBackIsTheRowDrawnFreshAtThatSize)
{
    // Zoomed in twice and back (each step a font change that places the rows again), a row of
    // letters with stacked marks beside letters that are fitted (wide ones, a dash, Greek, an
    // ellipsis, italic and bold) draws as the same row in a view that never zoomed: nothing
    // learnt at another size stays, and no letter is drawn smaller for its neighbours.
    const std::optional<QString> installed = installedFamily("DejaVu Sans Mono");
    ASSERT_TRUE(installed);
    const std::string text = "\x1b[?25l\x1b[2;1HW V \xe2\x80\x94 \xce\xb1 \xe2\x80\xa6 \xe1\xba\xa4 \xe1\xba\xab "
                             "a\xcc\x82\xcc\x81\xcc\x83 E\xcc\x82\xcc\x81 \xe6\xbc\xa2\xcc\x81 \x1b[3mitalic\x1b[0m "
                             "\x1b[1mbold\x1b[0m";
    const QSize size(420, 120);
    const auto drawn = [&](TerminalView& view, const QString& name) {
        view.feed(text);
        return drawThroughBothRenderers(view, wholeFrame(view, size), size, name);
    };
    TerminalView fresh(QRect(QPoint(), size), QFont(*installed, 13));
    TerminalView zoomed(QRect(QPoint(), size), QFont(*installed, 13));
    zoomed.feed(text);
    for (const int points : {14, 15, 13}) {
        zoomed.setFont(QFont(*installed, points));
        // Drawn at each size, as the window would between the steps.
        drawThroughBothRenderers(zoomed, wholeFrame(zoomed, size), size, QStringLiteral("zoom-step-%1pt").arg(points));
    }
    ASSERT_EQ(zoomed.cellSize(), fresh.cellSize());
    const TwoDrawings before = drawn(fresh, QStringLiteral("zoom-fresh"));
    const TwoDrawings after = drawn(zoomed, QStringLiteral("zoom-back"));
    ASSERT_FALSE(before.gpu.isNull()) << before.failure;
    ASSERT_FALSE(after.gpu.isNull()) << after.failure;
    EXPECT_TRUE(before.cpu == after.cpu) << "the CPU path draws the row otherwise after the zoom";
    EXPECT_TRUE(before.gpu == after.gpu) << "the GL path draws the row otherwise after the zoom";
}

} // namespace

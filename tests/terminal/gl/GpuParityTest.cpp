// One corpus drawn by both renderers from the same frame, compared band by band: styles and
// decorations at several sizes (a fractional one among them), emoji, double-size lines, clusters,
// line art, images, letters no face has, a coloured last column and underlines must come out
// alike, up to antialiasing. ctest runs it at display scales 1, 1.5 and 2.
#include "tests/support/Patience.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/screen/Utf8.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/TestImages.hpp"
#include "terminal/gl/FrameSurface.hpp"
#include "terminal/gl/GlDevice.hpp"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QOpenGLWidget>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace corvix;
using corvix::testing::drawThroughBothRenderers;
using corvix::testing::FrameSurface;
using corvix::testing::sharedDevice;
using corvix::testing::TwoDrawings;

namespace {

// One feature per line, a blank line after each.
struct CorpusLine {
    const char* name;
    std::string bytes;
    bool colour = false; // the band shows colour pictures on both paths
};

std::vector<CorpusLine> corpus()
{
    const std::string picture = corvix::testing::pngBase64(corvix::testing::solid(24, 12, Qt::cyan));
    return {
        {"styles", "plain \x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[1;3mboth\x1b[0m"},
        {"faint and hidden", "\x1b[2mfaint\x1b[0m \x1b[2;31mred\x1b[0m [\x1b[8mhidden\x1b[0m] \x1b[5mblink\x1b[0m"},
        {"strikethrough", "\x1b[9mstrike\x1b[0m \x1b[1;9mbold\x1b[0m \x1b[3;9mitalic\x1b[0m \x1b[4;9mboth\x1b[0m"},
        {"styles in both orders", "\x1b[1;3mBI\x1b[0;3mI\x1b[0;1mB\x1b[0;3mI\x1b[1mBI\x1b[0mx"},
        {"emoji", "\xf0\x9f\x98\x80 \xe2\x9d\xa4\xef\xb8\x8f \xf0\x9f\x87\xaf\xf0\x9f\x87\xb5 "
                  "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 "
                  "1\xef\xb8\x8f\xe2\x83\xa3",
         true},
        {"text presentation", "\xe2\x9d\xa4\xef\xb8\x8e \xe2\x8c\x9a\xef\xb8\x8e"},
        {"double width", "\x1b#6Wide 12 \xf0\x9f\x98\x80", true},
        {"double height", "\x1b#3Tall 12 \xf0\x9f\x98\x80\r\n\x1b#4Tall 12 \xf0\x9f\x98\x80", true},
        {"clusters", "e\xcc\x81 x\xcc\x83 \xd7\xa9\xd7\x81\xd6\xb8 \xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7 \xf0\x9d\x90\x80"},
        {"line art", "\xe2\x94\x80\xe2\x94\x82\xe2\x94\x8c\xe2\x94\x90\xe2\x94\x94\xe2\x94\x98 \xe2\x95\xb1\xe2\x95\xb2\xe2\x95\xb3 "
                     "\xe2\x96\x88\xe2\x96\x92"},
        {"images", "\x1bPq#1;2;100;0;0#1~~~~~~\x1b\\ \x1b_Ga=T,f=100,q=2,C=1;" + picture + "\x1b\\"},
        // Scaled to cells whose edges fall between pixels at fractional sizes.
        {"images on cells",
         "\x1b]1337;File=inline=1;width=5;height=2;preserveAspectRatio=0:" + picture + "\x07 \x1b_Ga=T,f=100,q=2,c=5,r=2;" +
             picture + "\x1b\\",
         true},
        {"coloured last column", "\x1b[44m\x1b[2K\x1b[0m"},
        {"cjk", "\xe6\xbc\xa2\xe5\xad\x97 \xe4\xb8\xad\xe6\x96\x87 \xe3\x81\x8b\xe3\x83\x8a \xed\x95\x9c"},
        {"underlines", "\x1b[4:3mcurly\x1b[0m \x1b[4:4mdotted\x1b[0m \x1b[4:5mdashed\x1b[0m \x1b[4:2mdouble\x1b[0m"},
        // A skin tone alone after a base, from the colour face; a mark that no face has.
        {"colour glyph in a cluster", "|\xf0\x9f\x8f\xbd|x", true},
        {"mark no face has", "x\xe1\xb7\xba|y \xe0\xae\x95\xe0\xaf\x8d|z"},
        // Tibetan, Ethiopic and Khmer letters, which the faces installed for the tests lack: boxes.
        {"letters no face has", "a\xe0\xbd\x80\xe1\x88\x80\xe1\x9e\x80" "b"},
    };
}

struct Band {
    std::string name;
    int top, bottom;
    bool colour;
};

struct BandDifference {
    int differing = 0; // pixels differing by more than 48 in some channel
    int inked = 0;     // pixels away from the background on either drawing
    // How far the ink's centre (each pixel weighed by its distance from the background) lies from
    // the CPU drawing's to the GL one's, in device pixels.
    double dx = 0, dy = 0;
};

// The share of a band's ink that may differ between the paths: antialiasing leaves under 5%, a
// row's text a device pixel off reaches 15 to 60%.
constexpr double kParityLimit = 0.08;
// How far apart the two drawings' ink may lie, in device pixels: a row's text a pixel off moves
// it by about a pixel; apart from that it lies within 0.15 up or down, and within 0.75 across
// (line art and clusters at 8 points and scale 1.5).
constexpr double kShiftLimitX = 0.85, kShiftLimitY = 0.4;

BandDifference compareBand(const QImage& a, const QImage& b, const Band& band, QRgb background)
{
    BandDifference difference;
    const auto distance = [](QRgb p, QRgb q) {
        return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
    };
    double weightA = 0, weightB = 0, xA = 0, yA = 0, xB = 0, yB = 0;
    for (int y = band.top; y < band.bottom; y++) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); x++) {
            const int inkA = distance(p[x], background), inkB = distance(q[x], background);
            difference.inked += inkA > 48 || inkB > 48;
            difference.differing += distance(p[x], q[x]) > 48;
            weightA += inkA, xA += double(inkA) * x, yA += double(inkA) * y;
            weightB += inkB, xB += double(inkB) * x, yB += double(inkB) * y;
        }
    }
    if (weightA > 0 && weightB > 0) {
        difference.dx = xB / weightB - xA / weightA;
        difference.dy = yB / weightB - yA / weightA;
    }
    return difference;
}

int colourPixels(const QImage& image, const Band& band)
{
    int count = 0;
    for (int y = band.top; y < band.bottom; y++)
        for (int x = 0; x < image.width(); x++) count += image.pixelColor(x, y).hsvSaturation() > 100 ? 1 : 0;
    return count;
}

// One font size a test, so that the sizes can run side by side.
class OneCorpus : public ::testing::TestWithParam<double> {};

TEST_P(OneCorpus, DrawsAlikeThroughBothRenderers)
{
    REQUIRE_SHARED_GL_DEVICE();
    // The corpus at 20 points and scale 2 holds more glyphs than the small atlases the other
    // tests run with: a frame that drops glyphs would compare nothing.
    const QByteArray atlasMax = qgetenv("CORVIX_ATLAS_MAX");
    qputenv("CORVIX_ATLAS_MAX", "2048");
    const auto restore = qScopeGuard([&] { qputenv("CORVIX_ATLAS_MAX", atlasMax); });
    const double points = GetParam();
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSizeF(points);
    // Room for the longest line (26 columns) with some to spare: the drawings compare nothing
    // beyond it but the background.
    const QSize size(std::min(560, int(std::ceil(40 * QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'))))), int(120 * points));
    TerminalView view(QRect(QPoint(), size), font);
    view.setCustomBlockGlyphs(true);
    view.feed("\x1b[?25l\r\n");
    std::vector<Band> bands;
    // Bands are device pixels: the drawings are at the display scale the process runs at.
    const double scale = view.devicePixelRatioF();
    const double cellHeight = view.cellSize().height() * scale;
    for (const CorpusLine& line : corpus()) {
        const int first = view.getTerminal().buffer().y();
        view.feed(line.bytes + "\r\n\r\n");
        const int last = view.getTerminal().buffer().y() - 2;
        // Half the blank rows around it too: ink drawn off the row counts.
        bands.push_back({line.name, int((first - 0.5) * cellHeight), int((last + 1.5) * cellHeight), line.colour});
    }
    // Every band on the screen: none scrolled away.
    ASSERT_EQ(view.getTerminal().buffer().yBase(), 0);
    FrameViewport viewport = view.frameViewport();
    viewport.width = size.width();
    viewport.height = size.height();
    // Once the pictures it shows have been converted for the cells' size.
    RenderFrame frame;
    for (;;) {
        PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
        frame = view.frameBuilder().frame(QRect(QPoint(), size), viewport);
        if (view.frameBuilder().pictures().converting() == 0) break;
    }
    ASSERT_EQ(frame.devicePixelRatio, scale);

    const TwoDrawings drawn = drawThroughBothRenderers(
        view, frame, size, QStringLiteral("parity-%1-scale%2").arg(points).arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
    const QImage &cpu = drawn.cpu, &gpu = drawn.gpu;
    ASSERT_EQ(gpu.size(), cpu.size());
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        // Ink of the band on either path that the other lacks.
        const BandDifference difference = compareBand(cpu, gpu, band, frame.background.rgb());
        EXPECT_LE(difference.differing, kParityLimit * difference.inked)
            << difference.differing << " pixels differ of " << difference.inked << " inked";
        // A row's text a device pixel off moves its ink's centre by that pixel.
        EXPECT_LT(std::abs(difference.dx), kShiftLimitX) << "the GL ink lies right by " << difference.dx;
        EXPECT_LT(std::abs(difference.dy), kShiftLimitY) << "the GL ink lies lower by " << difference.dy;
        if (band.colour) {
            EXPECT_GT(colourPixels(cpu, band), 20);
            EXPECT_GT(colourPixels(gpu, band), 20);
        }
    }
}

// Whole sizes and one whose cells fall between pixels at every scale.
INSTANTIATE_TEST_SUITE_P(GpuParity, OneCorpus, ::testing::Values(8.0, 10.5, 13.0, 17.0, 20.0),
                         [](const ::testing::TestParamInfo<double>& size) {
                             return QString::number(size.param).replace('.', '_').toStdString() + "pt";
                         });

TEST(GpuParity, CharactersOfEveryBlockDrawWithoutFault)
{
    // A character from every 64 code points of the first two planes, every 1024 of the next two
    // and every 4096 above, then random ones: screen after screen drawn through GL, each frame
    // reaching the screen.
    REQUIRE_SHARED_GL_DEVICE();
    std::vector<char32_t> characters;
    const auto add = [&](char32_t c) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000)) return;
        characters.push_back(c);
    };
    for (char32_t c = 0; c < 0x20000; c += 64) add(c + 1);
    for (char32_t c = 0x20000; c < 0x40000; c += 1024) add(c);
    for (char32_t c = 0x40000; c < 0x110000; c += 4096) add(c + 1);
    uint32_t seed = 12345;
    for (int i = 0; i < 400; i++) {
        seed = seed * 1664525u + 1013904223u;
        add(char32_t(seed % 0x110000));
    }

    const QSize size(400, 300);
    TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    FrameSurface gl(size);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gl.window, kChildPatienceMs));
    RenderFrame frame;
    auto made = gl.renderer(view);
    ASSERT_TRUE(made.renderer) << describe(*made.error);
    const QColor background = view.nativeBackgroundColor();
    FrameViewport viewport = view.frameViewport();
    viewport.width = size.width();
    viewport.height = size.height();
    constexpr size_t kPerScreen = 300;
    int frames = 0;
    for (size_t first = 0; first < characters.size(); first += kPerScreen) {
        std::string bytes = "\x1b[H\x1b[2J";
        for (size_t i = first; i < std::min(characters.size(), first + kPerScreen); i++)
            Utf8::append(bytes, characters[i]);
        view.feed(bytes);
        frame = view.frameBuilder().frame(QRect(QPoint(), size), viewport);
        made.renderer->render(frame);
        const QImage drawn = static_cast<QOpenGLWidget&>(*gl.surface).grabFramebuffer();
        ASSERT_FALSE(drawn.isNull()) << "screen from character " << first;
        int inked = 0;
        for (int y = 0; y < drawn.height(); y += 2)
            for (int x = 0; x < drawn.width(); x += 2) inked += drawn.pixelColor(x, y) != background;
        EXPECT_GT(inked, 0) << "screen from character " << first;
        frames++;
    }
    EXPECT_EQ(frames, int((characters.size() + kPerScreen - 1) / kPerScreen));
}

} // namespace

// Inline pictures held to the process's one picture budget: a picture wider than its view keeps
// only the part the view shows, at the size it is shown, and is decoded again for more when the
// view grows; fifty views placing large pictures stay within the budget, and a picture the budget
// let go of is decoded again and drawn as before when it is shown again. The encoded bytes count
// too: the bytes of pictures on no screen move to the spill file past the budget, and come back.
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/graphics/PngChunkSieve.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureIntake.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/pictures/WholePicture.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/TestImages.hpp"
#include "tests/support/ProcessMemory.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

using namespace corvix;

using corvix::testing::pngBase64;
using corvix::testing::pngBytes;
using corvix::testing::solid;

namespace {

const QFont kFont(QStringLiteral("DejaVu Sans Mono"), 11);

// The strips on buffer line `line`.
std::vector<const AppleImage*> strips(TerminalView& view, int line)
{
    std::vector<const AppleImage*> out;
    if (const auto& images = view.getTerminal().buffer().lines()[line].images())
        for (const auto& image : *images) out.push_back(dynamic_cast<const AppleImage*>(image.get()));
    return out;
}

// Draws the view as the application does, after the pictures under way arrived.
QImage drawn(TerminalView& view)
{
    view.frameBuilder().frame(view.rect(), view.frameViewport());
    PictureWorker::waitForWorkers();
    QCoreApplication::processEvents();
    view.updateDisplay(false);
    view.caret()->hide();
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The width kept of a picture `width` pixels wide shown at its own size (a picture pixel on each
// device pixel) in a view `points` wide: whole sixteenths of the picture, enough for the view.
int keptWidth(const TerminalView& view, int points, int width = 2000)
{
    const int shown = int(std::ceil(points * view.devicePixelRatioF()));
    const int sixteenth = width / 16;
    return std::min(width, (shown + sixteenth - 1) / sixteenth * sixteenth);
}

// Noise with a mark of one colour in its top left corner, as base64: its PNG is as large as its
// pixels.
std::string noisePng(QSize size, QColor mark)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(mark.rgb());
    for (int y = 0; y < image.height(); y++) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); x++) line[x] = random.generate() | 0xFF000000u;
    }
    QPainter(&image).fillRect(0, 0, 200, 200, mark);
    return Base64::encode(pngBytes(image, 100));
}

// The colour at device pixel (x, y) of a grab.
QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// The process's picture store with a budget of the test's own: the rules are the same at a small
// budget, which a few pictures fill. The budget comes back with the test's end.
constexpr int64_t kTestBudgetBytes = int64_t{32} << 20;
// The tests of busy views filling the budget again and again, at a quarter of it and with
// pictures a quarter of the size: the same rule for a quarter of the decoding, which a loaded
// machine's low-priority workers took minutes for. The pictures stay wider and taller than the
// views that show them.
constexpr int64_t kBusyBudgetBytes = kTestBudgetBytes / 4;
constexpr QSize kBusyPicture(3000, 250);
class OwnBudget {
public:
    explicit OwnBudget(int64_t bytes = kTestBudgetBytes) : saved_(PictureStore::shared().budgetBytes())
    {
        PictureStore::shared().setBudgetBytes(bytes);
    }
    ~OwnBudget() { PictureStore::shared().setBudgetBytes(saved_); }
    OwnBudget(const OwnBudget&) = delete;
    OwnBudget& operator=(const OwnBudget&) = delete;

private:
    const int64_t saved_;
};

// Busy views place large pictures until the budget has let go of twice what it holds, in two
// rounds at least: a busy view's latest picture is on its screen until the next one comes. Returns
// the bytes each picture was placed from.
int64_t fillTheBudgetTwice()
{
    PictureStore& memory = PictureStore::shared();
    const std::string large = noisePng(kBusyPicture, QColor(40, 60, 210));
    const int64_t encodedBytes = int64_t(large.size()) * 3 / 4;
    const uint64_t evictionsBefore = memory.stats().evictions;
    std::vector<std::unique_ptr<TerminalView>> busy;
    for (int v = 0; v < 8; v++) busy.push_back(std::make_unique<TerminalView>(QRect(0, 0, 300, 200), kFont));
    int64_t placed = 0;
    for (int round = 0; round < 2 || placed < 2 * memory.budgetBytes(); round++) {
        for (auto& view : busy) {
            view->feed("\x1b]1337;File=inline=1:" + large + "\x07\r\n");
            drawn(*view);
            placed += encodedBytes;
        }
    }
    EXPECT_GT(memory.stats().evictions, evictionsBefore);
    return encodedBytes;
}

} // namespace

TEST(InlinePictureMemory, APictureWiderThanItsViewKeepsWhatTheViewShowsAndMoreWhenItGrows)
{
    // 2000 x 600, its own size: red, a green mark at 350-360, blue from 380 on.
    QImage picture = solid(2000, 600, Qt::blue);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, 350, 600, Qt::red);
        painter.fillRect(350, 0, 10, 600, Qt::green);
        painter.fillRect(360, 0, 20, 600, Qt::red);
    }
    TerminalView view{QRect(0, 0, 300, 200), kFont};
    view.feed("\x1b]1337;File=inline=1:" + pngBase64(picture) + "\x07");
    const int top = view.getTerminal().buffer().yDisp();
    const AppleImage* strip = strips(view, view.getTerminal().buffer().lines().count() - 2).at(0);
    QImage shot = drawn(view);
    ASSERT_TRUE(strip->picture());
    // The left 3/16 of it at scale 1: the view's 300 points rounded up to whole sixteenths.
    EXPECT_EQ(strip->picture()->size(), QSize(keptWidth(view, 300), 600));
    EXPECT_EQ(at(shot, 100, 5), QColor(Qt::red));
    EXPECT_EQ(at(shot, 270, 5), QColor(Qt::red));
    EXPECT_EQ(top, view.getTerminal().buffer().yDisp());

    view.resize(800, 200);
    shot = drawn(view);
    EXPECT_EQ(strip->picture()->size(), QSize(keptWidth(view, 800), 600));
    // Drawn at its own size, not stretched: the mark where it was, blue past it.
    EXPECT_EQ(at(shot, 355, 5), QColor(Qt::green));
    EXPECT_EQ(at(shot, 345, 5), QColor(Qt::red));
    EXPECT_EQ(at(shot, 370, 5), QColor(Qt::red));
    EXPECT_EQ(at(shot, 770, 5), QColor(Qt::blue));

    // Narrower again: what is kept serves, nothing is decoded again.
    view.resize(300, 200);
    drawn(view);
    EXPECT_EQ(strip->picture()->size(), QSize(keptWidth(view, 800), 600));
}

// Frames go on while the picture is decoded again, each sweeping what no frame asked for: the
// decoding they wait for is still asked for, and its picture is kept when it arrives.
TEST(InlinePictureMemory, APictureDecodedAgainArrivesThoughFramesAreBuiltMeanwhile)
{
    TerminalView view{QRect(0, 0, 300, 200), kFont};
    view.feed("\x1b]1337;File=inline=1:" + pngBase64(solid(2000, 600, Qt::red)) + "\x07");
    const AppleImage* strip = strips(view, view.getTerminal().buffer().lines().count() - 2).at(0);
    drawn(view);
    ASSERT_EQ(strip->picture()->width(), keptWidth(view, 300));
    view.resize(800, 200);
    for (int frame = 0; frame < 4; frame++) view.frameBuilder().frame(view.rect(), view.frameViewport());
    EXPECT_EQ(view.frameBuilder().pictures().converting(), 1u);
    PictureWorker::waitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->picture()->width(), keptWidth(view, 800));
}

// A small picture padded with megabytes of chunks that draw nothing (text, a program's own data)
// keeps only what draws it: it is shown, and its bytes count its pixels' worth.
TEST(InlinePictureMemory, APicturePaddedWithChunksThatDrawNothingKeepsOnlyWhatDrawsIt)
{
    TerminalView view{QRect(0, 0, 300, 200), kFont};
    std::vector<uint8_t> png = pngBytes(solid(64, 64, Qt::red));
    const std::vector<uint8_t> plain = png;
    // After the header (8 bytes of signature, 25 of IHDR): chunks of 256 KiB each, their check sums
    // right, one of them a private kind.
    std::vector<uint8_t> padding;
    for (const char* name : {"tEXt", "zTXt", "prVt", "tEXt"}) {
        std::vector<uint8_t> chunk{0, 4, 0, 0};
        chunk.insert(chunk.end(), name, name + 4);
        chunk.resize(chunk.size() + (size_t{256} << 10), 'x');
        const uLong crc = crc32(0, chunk.data() + 4, uInt(chunk.size() - 4));
        for (int shift : {24, 16, 8, 0}) chunk.push_back(uint8_t(crc >> shift));
        padding.insert(padding.end(), chunk.begin(), chunk.end());
    }
    png.insert(png.begin() + 33, padding.begin(), padding.end());
    const int64_t before = PictureStore::shared().stats().encodedBytes;
    view.feed("\x1b]1337;File=inline=1;width=4:" +
              QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())).toBase64().toStdString() + "\x07");
    const int line = view.getTerminal().buffer().yBase();
    ASSERT_FALSE(strips(view, line).empty());
    EXPECT_LE(PictureStore::shared().stats().encodedBytes - before, int64_t(plain.size()));
    const QImage shot = drawn(view);
    EXPECT_EQ(shot.pixelColor(int(view.cellSize().width()), 2), QColor(Qt::red));
}

// A chunk that claims two gigabytes and brings a few bytes costs what its picture can: through
// every way a PNG comes (an inline picture, a Kitty command and a Kitty transfer, each plain and
// compressed), whether the chunk is one the sieve passes over or one it keeps for the decoder.
// Measured in a process of its own: its peak resident memory grows by no more than a few
// megabytes where each such command used to take its two gigabytes.
TEST(InlinePictureMemory, AChunkClaimingGigabytesCostsNoMoreThanItsPicture)
{
    const auto claiming = [](const char* name) {
        std::vector<uint8_t> png = pngBytes(solid(1, 1, Qt::red));
        // After the signature and IHDR: a chunk header claiming 2^31 - 1 bytes, and few of them.
        const std::vector<uint8_t> claim = {0x7F, 0xFF, 0xFF, 0xFF, uint8_t(name[0]), uint8_t(name[1]),
                                            uint8_t(name[2]), uint8_t(name[3]), 'C', 'o', 'm', 0, 0, 'x'};
        png.resize(33);
        png.insert(png.end(), claim.begin(), claim.end());
        return png;
    };
    const auto letters = [](const std::vector<uint8_t>& bytes) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
    };
    const auto deflated = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> out(compressBound(uLong(bytes.size())));
        uLongf length = uLongf(out.size());
        compress(out.data(), &length, bytes.data(), uLong(bytes.size()));
        out.resize(length);
        return out;
    };
    struct Case {
        std::string name;
        std::string output;
    };
    std::vector<Case> cases;
    for (const char* chunk : {"tEXt", "iCCP"}) {
        const std::vector<uint8_t> png = claiming(chunk);
        const std::string plain = letters(png);
        const std::string compressed = letters(deflated(png));
        const auto transfer = [](const std::string& keys, const std::string& text) {
            return "\x1b_G" + keys + ",m=1;" + text.substr(0, 8) + "\x1b\\\x1b_Gm=0;" + text.substr(8) + "\x1b\\";
        };
        const std::string c(chunk);
        cases.push_back({c + " in an inline picture", "\x1b]1337;File=inline=1:" + plain + "\x07"});
        cases.push_back({c + " in a Kitty command", "\x1b_Ga=T,f=100;" + plain + "\x1b\\"});
        cases.push_back({c + " in a compressed Kitty command", "\x1b_Ga=T,f=100,o=z;" + compressed + "\x1b\\"});
        cases.push_back({c + " in a Kitty transfer", transfer("a=T,f=100", plain)});
        cases.push_back({c + " in a compressed Kitty transfer", transfer("a=T,f=100,o=z", compressed)});
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto costs = [&] {
        TerminalView view{QRect(0, 0, 300, 200), kFont};
        const double before = processMiB("VmHWM");
        for (const Case& c : cases) {
            view.feed(c.output + "\r\n");
            drawn(view);
            const double grown = processMiB("VmHWM") - before;
            if (grown > 64) {
                std::fprintf(stderr, "%s: the peak grew by %.0f MiB\n", c.name.c_str(), grown);
                return 1;
            }
        }
        return 0;
    };
    EXPECT_EXIT(_exit(costs()), ::testing::ExitedWithCode(0), "");
}

TEST(InlinePictureMemory, FiftyViewsOfLargePicturesStayWithinTheOneBudget)
{
    const OwnBudget budget;
    PictureStore& memory = PictureStore::shared();
    // Taller than the views, and a little wider: what is kept of each is most of what is decoded,
    // so that the budget is passed with the least decoding.
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    const QColor colours[] = {QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 60, 210), QColor(220, 200, 20)};
    std::vector<std::string> pictures;
    for (const QColor& colour : colours) pictures.push_back(pngBase64(solid(kWidth, kHeight, colour)));
    const uint64_t evictionsBefore = memory.stats().evictions;
    int64_t peak = 0;
    int64_t placed = 0;
    std::vector<std::unique_ptr<TerminalView>> views;
    for (int v = 0; v < 50; v++) {
        auto& view = *views.emplace_back(std::make_unique<TerminalView>(QRect(0, 0, 300, 200), kFont));
        for (const std::string& png : pictures) {
            view.feed("\x1b]1337;File=inline=1:" + png + "\x07\r\n");
            drawn(view);
            peak = std::max(peak, memory.stats().totalBytes);
            placed += int64_t(keptWidth(view, 300, kWidth)) * kHeight * 4;
        }
    }
    EXPECT_GT(placed, memory.budgetBytes() + memory.budgetBytes() / 4) << "the pictures fit in the budget: nothing was tested";
    EXPECT_LE(peak, memory.budgetBytes());
    EXPECT_GT(memory.stats().evictions, evictionsBefore);

    // The first view's first picture went long ago; shown again, it is decoded again and drawn.
    TerminalView& first = *views.front();
    const AppleImage* strip = strips(first, 0).at(0);
    EXPECT_FALSE(strip->picture());
    first.scrollUp(10'000);
    ASSERT_EQ(first.getTerminal().buffer().yDisp(), 0);
    const QImage shot = drawn(first);
    ASSERT_TRUE(strip->picture());
    EXPECT_EQ(strip->picture()->size(), QSize(keptWidth(first, 300, kWidth), kHeight));
    EXPECT_EQ(at(shot, 5, 5), colours[0]);
    EXPECT_EQ(at(shot, 270, 150), colours[0]);
    EXPECT_LE(memory.stats().totalBytes, memory.budgetBytes());
}

// Incompressible pictures keep as many bytes encoded as decoded: across many views the bytes they
// were placed from, with their decoded parts, stay within the one budget. The oldest bytes move to
// the spill file; a picture whose bytes moved, or stayed, is decoded again and drawn right.
TEST(InlinePictureMemory, TheBytesOfPicturesInManyViewsStayWithinTheOneBudget)
{
    const OwnBudget budget(kBusyBudgetBytes);
    PictureStore& memory = PictureStore::shared();
    static constexpr QSize kPicture(2000, 200);
    const auto noise = [](QColor mark) { return noisePng(kPicture, mark); };
    const QColor spills(200, 30, 30);
    const QColor stays(30, 160, 60);
    const std::string spillsPng = noise(spills);
    const std::string staysPng = noise(stays);
    const std::string otherPng = noise(QColor(40, 60, 210));
    const int64_t encodedBytes = int64_t(otherPng.size()) * 3 / 4;
    ASSERT_GT(encodedBytes, kPicture.width() * kPicture.height() * 3) << "the picture compressed";

    // What the process held as the test began may have been drawn a moment ago, and stays a moment.
    const int64_t before = memory.stats().totalBytes;
    constexpr int kViews = 5;
    constexpr int kPictures = 5;
    int64_t peak = 0;
    std::vector<std::unique_ptr<TerminalView>> views;
    for (int v = 0; v < kViews; v++) {
        auto& view = *views.emplace_back(std::make_unique<TerminalView>(QRect(0, 0, 300, 200), kFont));
        for (int p = 0; p < kPictures; p++) {
            const std::string& png = p > 0 ? otherPng : v == 0 ? spillsPng : v == kViews / 2 ? staysPng : otherPng;
            view.feed("\x1b]1337;File=inline=1:" + png + "\x07\r\n");
            // Decoded as placed, not drawn.
            PictureWorker::waitForWorkers();
            QCoreApplication::processEvents();
            peak = std::max(peak, memory.stats().totalBytes);
        }
    }
    EXPECT_GT(kViews * kPictures * encodedBytes, memory.budgetBytes() + memory.budgetBytes() / 4)
        << "the pictures fit in the budget: nothing was tested";
    EXPECT_LE(peak, memory.budgetBytes() + before);

    // The first view's first picture, placed first, had its bytes moved to the spill file: scrolled
    // back, it is read from there, decoded again and drawn as placed.
    TerminalView& first = *views.front();
    const AppleImage* spilled = strips(first, 0).at(0);
    EXPECT_TRUE(memory.spilled(spilled->stripPicture()->serial()));
    first.scrollUp(10'000);
    ASSERT_EQ(first.getTerminal().buffer().yDisp(), 0);
    QImage shot = drawn(first);
    ASSERT_TRUE(spilled->picture());
    EXPECT_EQ(at(shot, 5, 5), spills);
    EXPECT_EQ(at(shot, 150, 150), spills);

    // A view's first picture placed halfway, scrolled away, kept its bytes though not its decoded
    // part: scrolled back, it is decoded again and drawn as placed.
    TerminalView& halfway = *views[kViews / 2];
    const AppleImage* kept = strips(halfway, 0).at(0);
    EXPECT_TRUE(memory.encoded(kept->stripPicture()->serial()));
    EXPECT_FALSE(kept->picture());
    halfway.scrollUp(10'000);
    ASSERT_EQ(halfway.getTerminal().buffer().yDisp(), 0);
    shot = drawn(halfway);
    ASSERT_TRUE(kept->picture());
    EXPECT_EQ(at(shot, 5, 5), stays);
    EXPECT_EQ(at(shot, 150, 150), stays);
    EXPECT_LE(memory.stats().totalBytes, memory.budgetBytes() + before);
}

// Busy views fill the budget many times over while an idle view is not drawn again: what it shows
// keeps its bytes and its decoded picture, and drawn again whole it shows them as before. Both
// kinds of picture placed from encoded bytes, inline and Kitty.
TEST(InlinePictureMemory, WhatAnIdleViewShowsStaysWhileBusyViewsFillTheBudget)
{
    const OwnBudget budget(kBusyBudgetBytes);
    PictureStore& memory = PictureStore::shared();
    const QColor inlineColour(200, 30, 30);
    const QColor kittyColour(30, 160, 60);
    TerminalView idle{QRect(0, 0, 300, 200), kFont};
    idle.feed("\x1b]1337;File=inline=1:" + pngBase64(solid(120, 40, inlineColour)) + "\x07\r\n");
    idle.feed("\x1b_Ga=T,f=100,q=2;" + pngBase64(solid(120, 40, kittyColour)) + "\x1b\\\r\n");
    // Each picture's strips, and the device pixel row inside its first one.
    std::vector<const AppleImage*> shown;
    std::vector<int> tops;
    Buffer& buffer = idle.getTerminal().buffer();
    for (int line = buffer.yDisp(); line < buffer.lines().count(); line++) {
        for (const AppleImage* strip : strips(idle, line)) {
            if (strip->stripIndex() == 0)
                tops.push_back(int((line - buffer.yDisp()) * idle.cellSize().height() * idle.devicePixelRatioF()) + 5);
            shown.push_back(strip);
        }
    }
    ASSERT_EQ(tops.size(), 2u);
    const auto showsBoth = [&](const QImage& shot) {
        EXPECT_EQ(at(shot, 10, tops[0]), inlineColour);
        EXPECT_EQ(at(shot, 110, tops[0] + 30), inlineColour);
        EXPECT_EQ(at(shot, 10, tops[1]), kittyColour);
        EXPECT_EQ(at(shot, 110, tops[1] + 30), kittyColour);
    };
    showsBoth(drawn(idle));

    // The bytes of the busy views' pictures go, again and again.
    const int64_t encodedBytes = fillTheBudgetTwice();

    for (const AppleImage* strip : shown) {
        EXPECT_TRUE(memory.encoded(strip->stripPicture()->serial()));
        EXPECT_TRUE(strip->picture());
    }
    // Exposed: every row drawn again.
    idle.update();
    showsBoth(drawn(idle));
    // Each busy view holds the picture or two on its screen, and nothing else is past the budget.
    EXPECT_LE(memory.stats().totalBytes, memory.budgetBytes() + 8 * 2 * (encodedBytes + kBusyPicture.width() * kBusyPicture.height() * 4));
}

// A picture lives as long as its line: pictures in a view's scroll-back and behind its alternate
// screen keep what draws them again while other views fill the budget, in the spill file once the
// budget has no room for them. Scrolled back to, or shown again as the program leaves the
// alternate screen, they are drawn as placed: an inline picture, a Sixel (decoded again from its
// text, at the width it is shown) and a Kitty picture.
TEST(InlinePictureMemory, PicturesOffTheScreenAreDrawnAgainAfterOtherViewsFilledTheBudget)
{
    const OwnBudget budget(kBusyBudgetBytes);
    PictureStore& memory = PictureStore::shared();
    TerminalView view{QRect(0, 0, 300, 200), kFont};
    Buffer& buffer = view.getTerminal().buffer();
    // 10,000 x 9,996 pixels in 17 KB of repeat counts.
    std::string sixel = "\x1bPq\"1;1;10000;9996#1;2;20;40;80";
    for (int band = 0; band < 1666; band++) sixel += "#1!10000~-";
    sixel += "\x1b\\\r\n";
    struct Placed {
        const char* kind;
        QColor colour;
        int line = -1;
        const AppleImage* strip = nullptr;
    };
    std::vector<Placed> placed = {{"Sixel", QColor(51, 102, 204)}, {"inline", QColor(200, 30, 30)}, {"Kitty", QColor(30, 160, 60)}};
    // The first strip of the picture placed last: the one not noted yet.
    const auto note = [&](Placed& picture) {
        for (int line = 0; line < buffer.lines().count() && !picture.strip; line++)
            for (const AppleImage* strip : strips(view, line))
                if (strip->stripIndex() == 0 && std::none_of(placed.begin(), placed.end(), [&](const Placed& p) { return p.strip == strip; })) {
                    picture.strip = strip;
                    picture.line = line;
                }
    };
    view.feed(sixel);
    note(placed[0]);
    view.feed("\x1b]1337;File=inline=1:" + pngBase64(solid(120, 40, placed[1].colour)) + "\x07\r\n");
    note(placed[1]);
    // Into the scroll-back.
    view.feed(std::string(40, '\n'));
    view.feed("\x1b_Ga=T,f=100,q=2;" + pngBase64(solid(120, 40, placed[2].colour)) + "\x1b\\\r\n");
    note(placed[2]);
    for (const Placed& picture : placed) ASSERT_TRUE(picture.strip) << picture.kind;
    // Decoded no wider than the view: its text is what is kept of it.
    const uint64_t sixelSerial = placed[0].strip->stripPicture()->serial();
    EXPECT_LE(placed[0].strip->stripPicture()->naturalSize().width(), 2 * 300 * view.devicePixelRatioF());
    EXPECT_LT(memory.encoded(sixelSerial)->size(), 20'000);
    drawn(view);
    // A full-screen program shows a picture of its own over the Kitty picture.
    view.feed("\x1b[?1049h\x1b]1337;File=inline=1:" + pngBase64(solid(8, 8, Qt::blue)) + "\x07");
    drawn(view);

    const std::string large = noisePng(kBusyPicture, QColor(40, 60, 210));
    std::vector<std::unique_ptr<TerminalView>> busy;
    for (int v = 0; v < 8; v++) busy.push_back(std::make_unique<TerminalView>(QRect(0, 0, 300, 200), kFont));
    const auto allSpilled = [&] {
        return std::all_of(placed.begin(), placed.end(),
                           [&](const Placed& p) { return memory.spilled(p.strip->stripPicture()->serial()); });
    };
    for (int round = 0; round < 16 && !allSpilled(); round++) {
        for (auto& other : busy) {
            other->feed("\x1b]1337;File=inline=1:" + large + "\x07\r\n");
            drawn(*other);
        }
    }
    ASSERT_TRUE(allSpilled());
    for (const Placed& picture : placed) EXPECT_FALSE(picture.strip->picture()) << picture.kind;

    // The device pixel row 5 below the top of a picture's first strip, in a view scrolled to show it.
    const auto row = [&](const Placed& picture) {
        return int((picture.line - buffer.yDisp()) * view.cellSize().height() * view.devicePixelRatioF()) + 5;
    };
    view.feed("\x1b[?1049l");
    drawn(view);
    QImage shot = drawn(view);
    ASSERT_TRUE(placed[2].strip->picture());
    EXPECT_EQ(at(shot, 10, row(placed[2])), placed[2].colour);
    EXPECT_EQ(at(shot, 110, row(placed[2]) + 30), placed[2].colour);
    for (const Placed* picture : {&placed[1], &placed[0]}) {
        SCOPED_TRACE(picture->kind);
        view.scrollUp(10'000);
        view.scrollDown(picture->line);
        ASSERT_EQ(buffer.yDisp(), picture->line);
        drawn(view);
        shot = drawn(view);
        ASSERT_TRUE(picture->strip->picture());
        EXPECT_EQ(at(shot, 10, row(*picture)), picture->colour);
        EXPECT_EQ(at(shot, 110, row(*picture) + 30), picture->colour);
    }
    // The Sixel decoded again to the size it was placed at, as wide as the view.
    EXPECT_EQ(at(shot, 250, 100), placed[0].colour);
}

// A picture only on a screen's last row is on that screen, like one that spans rows above it: on
// the terminal's screen as it is placed there, and on a view's as the view is drawn scrolled back
// to it. Each screen alone keeps it while busy views fill the budget.
TEST(InlinePictureMemory, APictureOnlyOnAScreensLastRowStaysWhileBusyViewsFillTheBudget)
{
    const OwnBudget budget(kBusyBudgetBytes);
    PictureStore& memory = PictureStore::shared();
    const QColor placedColour(200, 30, 30);
    const QColor drawnColour(30, 160, 60);
    const auto onePicture = [](QColor colour) {
        return "\x1b]1337;File=inline=1;width=6;height=1;preserveAspectRatio=0:" + pngBase64(solid(48, 12, colour)) +
               "\x07";
    };

    // Placed on the terminal's last row, below the scroll region, where its line feed moves
    // nothing, by a session no view draws.
    struct NoView final : SessionListener {
        void sessionEvents(const SessionEvents&) override {}
        void picturesArrived() override {}
    } noView;
    TerminalSession session;
    session.setListener(&noView);
    SessionViewMetrics metrics;
    metrics.cellSize = QSizeF(8, 16);
    metrics.viewSize = QSizeF(300, 200);
    session.setViewMetrics(metrics);
    const int rows = session.terminal().rows;
    const std::string placing =
        "\x1b[1;" + std::to_string(rows - 1) + "r\x1b[" + std::to_string(rows) + ";1H" + onePicture(placedColour);
    session.feed({reinterpret_cast<const uint8_t*>(placing.data()), placing.size()});
    Buffer& buffer = session.terminal().buffer();
    const auto& placedImages = buffer.lines()[buffer.yBase() + rows - 1].images();
    ASSERT_TRUE(placedImages && placedImages->size() == 1u);
    const auto* onPlacedScreen = dynamic_cast<const AppleImage*>(placedImages->front().get());

    // Placed on the first screen's last row, scrolled into the scroll-back behind a later picture,
    // and drawn scrolled back to it: on the view's last row.
    TerminalView scrolled{QRect(0, 0, 300, 200), kFont};
    const int shownRows = scrolled.getTerminal().rows;
    scrolled.feed(std::string(size_t(shownRows - 1), '\n') + onePicture(drawnColour) +
                  std::string(size_t(shownRows + 5), '\n') + onePicture(QColor(40, 60, 210)));
    ASSERT_EQ(strips(scrolled, shownRows - 1).size(), 1u);
    const AppleImage* onDrawnScreen = strips(scrolled, shownRows - 1).front();
    scrolled.scrollUp(10'000);
    ASSERT_EQ(scrolled.getTerminal().buffer().yDisp(), 0);
    drawn(scrolled);

    PictureWorker::waitForWorkers();
    QCoreApplication::processEvents();
    for (const AppleImage* strip : {onPlacedScreen, onDrawnScreen}) ASSERT_TRUE(strip->picture());
    fillTheBudgetTwice();
    for (const AppleImage* strip : {onPlacedScreen, onDrawnScreen}) {
        EXPECT_TRUE(memory.encoded(strip->stripPicture()->serial()));
        EXPECT_TRUE(strip->picture());
    }
    session.setListener(nullptr);
}

namespace {

#if defined(CORVIX_ADDRESS_SANITIZER) || defined(CORVIX_THREAD_SANITIZER)
// A sanitizer's allocator keeps freed blocks aside and its shadow grows beside what it watches:
// the resident memory follows nothing there.
constexpr bool kResidentFollowsTheCount = false;
#else
constexpr bool kResidentFollowsTheCount = true;
#endif

// What the calling thread handed to write calls so far, in bytes.
int64_t writtenByThisThread()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

// A stored Kitty picture is counted once in the process however many placements show it, whole or
// cropped, in the picture store whether the store keeps it or only its placements do, not while
// its bytes are in the spill file, and not at all once its lines are gone. The process's resident
// memory follows what is counted (the decoded pictures too, the crops' decode of their whole among
// them), and the bytes go to the spill file on its own thread, never the one feeding the terminal.
TEST(InlinePictureMemory, AStoredPictureIsCountedOnceWhateverShowsItAndNotAtAllOnceItsLinesWent)
{
    const OwnBudget budget;
    TerminalView view(QRect(0, 0, 800, 480), kFont);
    PictureStore& memory = PictureStore::shared();
    constexpr int64_t kSlackBytes = int64_t{4} << 20;
    // Large enough that the allocator's own slack in the resident memory is little beside it (a
    // copy of it kept uncounted is more than twice the slack), and more than the budget it is spilled
    // under below; no larger, for the workers decode it at a low priority.
    const std::string png = noisePng(QSize(2000, 1600), QColor(200, 30, 30));
    // What the store keeps of it: the chunks that draw it.
    const auto pngSize = [&] {
        const std::vector<uint8_t> sent = *Base64::decode(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
        std::vector<uint8_t> kept(sent.size() + PngChunkSieve::kHeldBytes);
        return int64_t(PngChunkSieve().sieve(sent, kept.data()));
    }();
    ASSERT_GT(pngSize, 2 * kSlackBytes);
    const auto crop = [](int x) {
        return "\x1b[" + std::to_string(10 + x / 100) + ";1H\x1b_Ga=p,i=9,c=4,r=2,C=1,q=2,x=" + std::to_string(x) +
               ",y=0,w=100,h=100\x1b\\";
    };
    // A single RGBA pixel: stored again under the picture's id, the store lets go of the picture
    // and its placements stay; shown, not stored, it takes the terminal's screen.
    const std::string pixel = Base64::encode(std::vector<uint8_t>(4, 255));
    // Room for the picture, the crops' decode of it and the strips; then less than the picture,
    // whose bytes go to the spill file once no screen shows them, with the stored pixel no screen
    // ever showed.
    constexpr int64_t kRoom = int64_t{96} << 20;
    constexpr int64_t kLittle = int64_t{8} << 20;
    ASSERT_GT(pngSize, kLittle);
    const struct {
        const char* step;
        std::string output;
        int64_t budget;
        int64_t counted;
        // Decodes of the whole picture for its crops so far: one for all three.
        uint64_t wholeDecodes;
    } steps[] = {
        {"stored", "\x1b_Ga=t,f=100,i=9,q=2;" + png + "\x1b\\", kRoom, pngSize, 0},
        {"placed whole", "\x1b[1;1H\x1b_Ga=p,i=9,c=10,r=5,C=1,q=2\x1b\\", kRoom, pngSize, 0},
        {"cropped once", crop(0), kRoom, pngSize, 1},
        {"cropped twice", crop(200), kRoom, pngSize, 1},
        {"cropped three times", crop(400), kRoom, pngSize, 1},
        {"let go of by the store", "\x1b_Ga=t,f=32,s=1,v=1,i=9,q=2;" + pixel + "\x1b\\", kRoom, pngSize + 4, 1},
        {"scrolled off the screens, to the spill file",
         "\x1b[99;1H" + std::string(60, '\n') + "\x1b_Ga=T,f=32,s=1,v=1,c=1,r=1,q=2;" + pixel + "\x1b\\", kLittle,
         4, 1},
        {"its lines scrolled away", std::string(2000, '\n'), kLittle, 0, 1},
        {"the pixel deleted", "\x1b_Ga=d,d=I,i=9,q=2\x1b\\", kLittle, 0, 1},
    };
    // The scroll-back full already: its lines come back as they go.
    view.feed(std::string(2000, '\n'));
    const int64_t memoryBefore = memory.stats().encodedBytes;
    const auto counted = [&] { return memory.stats().encodedBytes - memoryBefore; };
    // Everything counted, decoded pictures too.
    const auto held = [&] { return memory.stats().totalBytes; };
    const auto resident = [] {
        malloc_trim(0);
        return int64_t(processMiB("VmRSS") * (1 << 20));
    };
    const uint64_t decodesBefore = WholePicture::decodesInAll();
    const int64_t heldBefore = held();
    const int64_t residentBefore = resident();
    const uint64_t droppedBefore = memory.stats().dropped;
    int64_t spilled = 0;
    for (const auto& step : steps) {
        const int64_t written = writtenByThisThread();
        memory.setBudgetBytes(step.budget);
        view.feed(step.output);
        // Decodes under way, and the hand-overs after them, hold the bytes no longer than they run.
        PictureWorker::waitForWorkers();
        (void)QTest::qWaitFor([&] { return counted() == step.counted; }, kChildPatienceMs);
        memory.settle();
        EXPECT_EQ(counted(), step.counted) << step.step;
        EXPECT_EQ(WholePicture::decodesInAll() - decodesBefore, step.wholeDecodes) << step.step;
        if (kResidentFollowsTheCount) {
            EXPECT_NEAR(double(resident() - residentBefore), double(held() - heldBefore), double(kSlackBytes)) << step.step;
        }
        EXPECT_LT(writtenByThisThread() - written, pngSize / 4) << step.step << ": a spill write on the calling thread";
        spilled = std::max(spilled, memory.stats().spilledBytes);
    }
    // Written, or refused by a disk without room (and dropped).
    EXPECT_TRUE(spilled >= pngSize || memory.stats().dropped > droppedBefore) << "nothing went to the spill file";
}

// A Kitty store's images are entries of the one budget like any picture's bytes: past it, those no
// screen shows move to the spill file and none is let go of; one on disk is placed all the same,
// whole or cropped, read back on the workers. Pixels sent compressed are kept as sent: they count
// what was sent, not their pixels, and are drawn as any other.
TEST(InlinePictureMemory, StoredKittyImagesMoveToDiskPastTheBudgetAndArePlacedFromThere)
{
    constexpr int kSide = 400;
    constexpr int64_t kImageBytes = int64_t{kSide} * kSide * 4;
    const OwnBudget budget(3 * kImageBytes);
    PictureStore& memory = PictureStore::shared();
    TerminalView view(QRect(0, 0, 800, 480), kFont);
    const auto colour = [](int id) { return QColor(20 * id, 200 - 20 * id, 100); };
    // Sent as they are, or compressed (to a few hundred bytes).
    const auto stored = [&](int id, bool compressed = false) {
        const QColor c = colour(id);
        const char pixel[4] = {char(c.red()), char(c.green()), char(c.blue()), char(255)};
        QByteArray pixels;
        for (int p = 0; p < kSide * kSide; p++) pixels.append(pixel, 4);
        const QByteArray sent = compressed ? qCompress(pixels).mid(4) : pixels;
        return "\x1b_Ga=t,f=32,s=" + std::to_string(kSide) + ",v=" + std::to_string(kSide) +
               (compressed ? ",o=z" : "") + ",q=2,i=" + std::to_string(id) + ";" +
               Base64::encode(std::span(reinterpret_cast<const uint8_t*>(sent.constData()), size_t(sent.size()))) +
               "\x1b\\";
    };
    constexpr int kImages = 8;
    for (int id = 1; id <= kImages; id++) view.feed(stored(id));
    memory.settle();
    const KittyGraphicsState& store = view.getTerminal().kittyGraphicsState();
    ASSERT_EQ(store.imagesById.size(), size_t(kImages));
    EXPECT_LE(memory.stats().totalBytes, memory.budgetBytes());
    // The least lately stored went to disk: their payload is nowhere in memory.
    for (int id = 1; id <= kImages - 3; id++) EXPECT_FALSE(store.imagesById.at(uint32_t(id)).payload()) << id;
    EXPECT_GE(memory.stats().spilledBytes, (kImages - 3) * kImageBytes);

    // The first, on disk, placed whole and the second cropped: each shows its own colour.
    view.feed("\x1b[1;1H\x1b_Ga=p,i=1,c=10,r=5,C=1,q=2\x1b\\");
    view.feed("\x1b[1;30H\x1b_Ga=p,i=2,c=10,r=5,C=1,q=2,x=100,y=100,w=200,h=200\x1b\\");
    const int left = int(29 * view.cellSize().width() * view.devicePixelRatioF());
    const auto shows = [&] {
        const QImage shot = drawn(view);
        return at(shot, 20, 20) == colour(1) && at(shot, left + 20, 20) == colour(2);
    };
    EXPECT_TRUE(QTest::qWaitFor(shows, kChildPatienceMs));

    // Compressed, it is kept as sent: no pixels in memory once its command is done.
    const int64_t before = memory.stats().encodedBytes;
    view.feed(stored(kImages + 1, true));
    EXPECT_FALSE(store.imagesById.at(uint32_t(kImages + 1)).payload());
    EXPECT_LT(memory.stats().encodedBytes - before, kImageBytes / 8);
    view.feed("\x1b[8;1H\x1b_Ga=p,i=" + std::to_string(kImages + 1) + ",c=10,r=5,C=1,q=2\x1b\\");
    const int top = int(7 * view.cellSize().height() * view.devicePixelRatioF());
    EXPECT_TRUE(QTest::qWaitFor([&] { return at(drawn(view), 20, top + 20) == colour(kImages + 1); }, kChildPatienceMs));
}

// A Sixel keeps what it is drawn again from in the smaller of its two forms: a small picture drawn
// by a long text (colours defined again and again) costs its pixels, a large picture drawn by a
// short text costs its text.
TEST(InlinePictureMemory, ASixelKeepsItsTextOrItsPixelsWhicheverIsSmaller)
{
    TerminalView view(QRect(0, 0, 800, 480), kFont);
    PictureStore& memory = PictureStore::shared();
    std::string redefined;
    for (int i = 0; i < 50'000; i++) redefined += "#1;2;50;50;50";
    const struct {
        const char* name;
        std::string text;
        int64_t kept;
    } cases[] = {
        {"two columns, a long text", redefined + "#1~~", 2 * 6 * 4},
        {"wide, a short text", "#1;2;100;0;0#1!400~-!400~", 0},
    };
    for (const auto& c : cases) {
        const int64_t before = memory.stats().encodedBytes;
        const std::size_t stripsBefore = strips(view, view.getTerminal().buffer().yBase()).size();
        view.feed("\x1b[H\x1bPq" + c.text + "\x1b\\");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return strips(view, view.getTerminal().buffer().yBase()).size() > stripsBefore; }, kChildPatienceMs))
            << c.name;
        EXPECT_EQ(memory.stats().encodedBytes - before, c.kept > 0 ? c.kept : int64_t(c.text.size())) << c.name;
    }
}

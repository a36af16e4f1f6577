// Pictures placed by a session without a widget: laid out in the cells the metrics the view pushed
// give, on the parser's thread too, while the GUI thread pushes new ones.
#include "terminal/graphics/Base64.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureIntake.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/engine/StringTransfers.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SixelRaster.hpp"
#include "tests/support/TestLock.hpp"
#include "tests/terminal/view/TestImages.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace corvix;

namespace {

struct PictureView final : SessionListener {
    void sessionEvents(const SessionEvents&) override {}
    void picturesArrived() override {}
};

std::string encodedPicture(int width, int height)
{
    return corvix::testing::pngBase64(corvix::testing::solid(width, height, Qt::red));
}

// Noise compresses to nothing: the PNG is about as large as its pixels.
std::string noisePicture(int width, int height)
{
    return corvix::testing::pngBase64(corvix::testing::noise(width, height, 11));
}

// Each line's text and how many strips it holds.
std::vector<std::pair<std::string, size_t>> lineLayout(Terminal& terminal)
{
    std::vector<std::pair<std::string, size_t>> lines;
    Buffer& buffer = terminal.buffer();
    for (int row = 0; row < buffer.lines().count(); ++row) {
        const auto& images = buffer.lines()[row].images();
        lines.emplace_back(buffer.lines()[row].translateToString(true), images ? images->size() : 0);
    }
    return lines;
}

void feedText(TerminalSession& session, std::string_view text)
{
    session.feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

SessionViewMetrics shownBy(QSizeF cell, QSizeF view, double scale)
{
    SessionViewMetrics m;
    m.cellSize = cell;
    m.viewSize = view;
    m.devicePixelRatio = scale;
    return m;
}

// The strips on the terminal's absolute lines, in order.
std::vector<const AppleImage*> placedStrips(Terminal& terminal)
{
    std::vector<const AppleImage*> out;
    Buffer& buffer = terminal.buffer();
    for (int row = 0; row < buffer.lines().count(); ++row)
        if (const auto& images = buffer.lines()[row].images())
            for (const auto& image : *images) out.push_back(dynamic_cast<const AppleImage*>(image.get()));
    return out;
}

// A view attached to the session, its pictures placed from the metrics it pushed.
void showPictures(TerminalSession& session, PictureView& view, const SessionViewMetrics& metrics)
{
    const auto held = corvix::testing::waitForLock(session);
    session.setListener(&view);
    session.setViewMetrics(metrics);
}

// A session whose pictures its intake places from `metrics`, as the view showing it has them
// placed; the view goes with it.
template <typename Session>
struct ShownSession {
    Session session;
    PictureView view;
    explicit ShownSession(const SessionViewMetrics& metrics) { showPictures(session, view, metrics); }
    ~ShownSession()
    {
        const auto held = corvix::testing::waitForLock(session);
        session.setListener(nullptr);
    }
    ShownSession(const ShownSession&) = delete;
    ShownSession& operator=(const ShownSession&) = delete;
};

// Hands `output` to the session a read at a time from another thread, as its process does; after
// each delivery, the lock held, `delivered(bytes taken so far)` says whether to go on.
template <typename Delivered>
void deliverOnAThread(LocalProcessSession& session, const std::string& output, Delivered&& delivered)
{
    for (size_t at = 0; at < output.size();) {
        const std::string_view chunk = std::string_view(output).substr(at, OutputFlow::kReadSize);
        at += std::async(std::launch::async, [&] {
                  return session.takeData({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
              }).get();
        const auto held = corvix::testing::waitForLock(session);
        if (!delivered(at)) return;
    }
}

} // namespace

TEST(SessionPictures, APictureIsLaidOutInTheCellsOfThePushedMetrics)
{
    // A 100 x 50 picture at the top left of a session shown by a view of the given metrics.
    const std::string picture = encodedPicture(100, 50);
    struct Case {
        const char* what;
        SessionViewMetrics metrics;
        const char* size;
        int rows;
        int pixelWidth;
        int pixelHeight;
    };
    const Case cases[] = {
        // Half the view's width, the aspect kept: 200 x 100 points.
        {"percent of the width", shownBy({10, 20}, {400, 300}, 1), "width=50%", 5, 200, 20},
        // Its own size in points at twice the pixels: 50 x 25.
        {"natural at scale 2", shownBy({10, 20}, {400, 300}, 2), "", 2, 50, 20},
        // Four fractional cells: 30 x 15 points.
        {"cells at scale 1.5", shownBy({7.5, 15.25}, {300, 200}, 1.5), "width=4", 1, 30, 15},
        // Half the view's height: 200 x 100 points.
        {"percent of the height", shownBy({7.5, 15.25}, {300, 200}, 1.5), "height=50%", 7, 200, 15},
        // No view measured its fonts yet: nothing placed.
        {"no metrics", SessionViewMetrics{}, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownSession<TerminalSession> shown(c.metrics);
        TerminalSession& session = shown.session;
        feedText(session, std::string("\x1b]1337;File=inline=1;") + c.size + ":" + picture + "\a");
        const std::vector<const AppleImage*> placed = placedStrips(session.terminal());
        ASSERT_EQ(int(placed.size()), c.rows);
        for (const AppleImage* strip : placed) {
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(strip->pixelWidth(), c.pixelWidth);
            EXPECT_EQ(strip->pixelHeight(), c.pixelHeight);
            EXPECT_EQ(strip->col(), 0);
        }
    }
}

TEST(SessionPictures, PicturesPlacedOnTheParsersThreadFollowTheMetricsTheViewPushes)
{
    LocalProcessSession session;
    PictureView view;
    const SessionViewMetrics narrow = shownBy({10, 20}, {400, 300}, 1);
    const SessionViewMetrics wide = shownBy({8, 16}, {480, 360}, 2);
    {
        const auto held = corvix::testing::waitForLock(session);
        session.setListener(&view);
    }
    // Each picture the view's width by one cell: its strip is 400 x 20 points in the narrow view,
    // 480 x 16 in the wide one.
    const std::string picture = "\x1b]1337;File=inline=1;width=100%;height=1;preserveAspectRatio=0:" +
                                encodedPicture(8, 8) + "\a";
    const auto push = [&](const SessionViewMetrics& metrics) {
        const auto held = corvix::testing::waitForLock(session);
        session.setViewMetrics(metrics);
    };
    // Parsed on a thread of the session's own, as a child's output is.
    const auto deliver = [&](int pictures, const std::function<void()>& meanwhile) {
        std::string output;
        for (int i = 0; i < pictures; ++i) output += picture;
        corvix::testing::SessionDelivery delivery(session, std::move(output));
        return QTest::qWaitFor(
            [&] {
                meanwhile();
                return delivery.done();
            },
            kChildPatienceMs);
    };
    const auto sizes = [&] {
        const auto held = corvix::testing::waitForLock(session);
        std::vector<std::pair<int, int>> out;
        for (const AppleImage* strip : placedStrips(session.terminal()))
            out.emplace_back(strip->pixelWidth(), strip->pixelHeight());
        return out;
    };

    // A resize pushed before a picture is parsed is the one it is placed by.
    constexpr int kInTurn = 6;
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < kInTurn; ++i) {
        push(i % 2 ? wide : narrow);
        ASSERT_TRUE(deliver(1, [] {}));
        expected.push_back(i % 2 ? std::pair(480, 16) : std::pair(400, 20));
    }
    EXPECT_EQ(sizes(), expected);

    // Resizes while the parser places: each picture by one value or the other, never a mix.
    constexpr int kWhileResizing = 150;
    int pushes = 0;
    ASSERT_TRUE(deliver(kWhileResizing, [&] {
        for (int i = 0; i < 20; ++i) push(++pushes % 2 ? wide : narrow);
    }));
    const std::vector<std::pair<int, int>> placed = sizes();
    ASSERT_EQ(int(placed.size()), kInTurn + kWhileResizing);
    for (const auto& [width, height] : placed)
        ASSERT_TRUE((width == 400 && height == 20) || (width == 480 && height == 16)) << width << " x " << height;
    {
        const auto held = corvix::testing::waitForLock(session);
        session.setListener(nullptr);
    }
}

// A Sixel image parsed a slice at a time ends its slice and is decoded before the next, the lock
// given back meanwhile: it lands where the output put it, as when the whole output is fed at once.
TEST(SessionPictures, ASixelImageEndsItsSliceAndIsPlacedBeforeTheOutputAfterIt)
{
    // 24 x 12 pixels, one strip in cells 20 points high.
    const std::string sixel = "\x1bPq#1;2;100;0;0#1!24~-!24~\x1b\\";
    // 2000 x 12 pixels: as wide as the 400-pixel view, one strip too, decoded no wider than it.
    const std::string wide = "\x1bPq#1;2;100;0;0#1!2000~-!2000~\x1b\\";
    const std::string output = "before\r\n" + sixel + "after\r\n" + wide + sixel + "end";
    const SessionViewMetrics metrics = shownBy({10, 20}, {400, 300}, 1);

    ShownSession<TerminalSession> whole(metrics);
    feedText(whole.session, output);

    ShownSession<LocalProcessSession> shown(metrics);
    LocalProcessSession& sliced = shown.session;
    const auto take = [&](std::string_view bytes) {
        return std::async(std::launch::async, [&] {
                   return sliced.takeData({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
               }).get();
    };
    // The first slice ends with the image's string, the image placed by the time it returns.
    const size_t first = take(output);
    EXPECT_EQ(first, output.find("\x1b\\") + 1);
    {
        const auto held = corvix::testing::waitForLock(sliced);
        EXPECT_EQ(placedStrips(sliced.terminal()).size(), 1u);
    }
    const corvix::testing::SessionDelivery rest(sliced, output.substr(first));
    ASSERT_TRUE(rest.waitDone(kChildPatienceMs));
    const auto held = corvix::testing::waitForLock(sliced);
    const std::vector<const AppleImage*> strips = placedStrips(sliced.terminal());
    EXPECT_EQ(strips.size(), 3u);
    for (const AppleImage* strip : strips) {
        ASSERT_NE(strip, nullptr);
        EXPECT_LE(strip->stripPicture()->naturalSize().width(), 400) << "decoded wider than the view shows it";
    }
    EXPECT_EQ(lineLayout(sliced.terminal()), lineLayout(whole.session.terminal()));
}

// A picture placed on the last rows scrolls the screen as the lines it takes do: the view is told
// how far the screen moved and which rows are new to it (the picture's, and the row after it), so
// that it moves what it drew and draws only those.
TEST(SessionPictures, APlacementThatScrollsTheScreenTellsTheViewItsRows)
{
    ShownSession<TerminalSession> shown(shownBy({10, 20}, {400, 300}, 1));
    TerminalSession& session = shown.session;
    Terminal& terminal = session.terminal();
    std::string lines;
    for (int y = 1; y <= terminal.rows; ++y) lines += "\x1b[" + std::to_string(y) + ";1Hrow " + std::to_string(y);
    feedText(session, lines + "\r");
    terminal.clearUpdateRange();
    const int yBase = terminal.buffer().yBase();
    feedText(session, "\x1b]1337;File=inline=1;height=3:" + encodedPicture(30, 30) + "\a");
    ASSERT_EQ(terminal.buffer().yBase(), yBase + 3) << "the picture did not scroll the screen";
    EXPECT_EQ(terminal.screenScrolled, 3);
    EXPECT_EQ(terminal.changedStart, terminal.rows - 4);
    EXPECT_EQ(terminal.changedEnd, terminal.rows - 1);
    for (int row = terminal.rows - 4; row < terminal.rows - 1; row++) {
        const auto& images = terminal.getLine(row)->images();
        EXPECT_TRUE(images && images->size() == 1) << "row " << row;
    }
}

// A large inline picture likewise: its base64 is decoded after the slice it ends, the lock given
// back, and it lands where the whole output fed at once puts it; a small one stays in its slice.
TEST(SessionPictures, ALargeInlineImageEndsItsSliceAndIsPlacedBeforeTheOutputAfterIt)
{
    const std::string large = noisePicture(300, 300);
    ASSERT_GT(large.size(), OutputFlow::kLockedWorkBytes);
    const auto file = [](const std::string& payload, const char* terminator) {
        return "\x1b]1337;File=inline=1;width=4;height=2:" + payload + terminator;
    };
    // Ended by BEL, then by ST: a slice ends right after the BEL, or after the ST's ESC.
    const std::string first = file(large, "\x07");
    const std::string second = file(large, "\x1b\\");
    const std::string output =
        "before\r\n" + first + "after\r\n" + file(encodedPicture(20, 20), "\x07") + "small\r\n" + second + "end";
    const size_t firstEnd = output.find(first) + first.size();
    const size_t secondEnd = output.find(second) + second.size() - 1;
    const SessionViewMetrics metrics = shownBy({10, 20}, {400, 300}, 1);

    ShownSession<TerminalSession> whole(metrics);
    feedText(whole.session, output);

    ShownSession<LocalProcessSession> shown(metrics);
    LocalProcessSession& sliced = shown.session;
    // Where each delivery ended, and the strips placed by the time it returned.
    std::vector<std::pair<size_t, size_t>> stops;
    deliverOnAThread(sliced, output, [&](size_t at) {
        stops.emplace_back(at, placedStrips(sliced.terminal()).size());
        return true;
    });
    // Two strips a picture: the first alone, then the small one and the second.
    EXPECT_NE(std::find(stops.begin(), stops.end(), std::pair{firstEnd, size_t{2}}), stops.end());
    EXPECT_NE(std::find(stops.begin(), stops.end(), std::pair{secondEnd, size_t{6}}), stops.end());
    const auto held = corvix::testing::waitForLock(sliced);
    EXPECT_EQ(lineLayout(sliced.terminal()), lineLayout(whole.session.terminal()));
    EXPECT_EQ(placedStrips(whole.session.terminal()).size(), 6u);
}

TEST(SessionPictures, ALargeInlinePictureIsDecodedBeforeTheOutputAfterItIsParsed)
{
    // Past what is decoded on the spot, within what the parser decodes ahead: the output after it
    // must not show above an empty hole while the workers decode it.
    constexpr int kSide = 600;
    static_assert(int64_t(kSide) * kSide > PictureWorker::kOnTheSpotPixels);
    static_assert(int64_t(kSide) * kSide <= OutputFlow::kImagePixelsPerSlice);
    const std::string picture = "\x1b]1337;File=inline=1;width=4;height=2:" + noisePicture(kSide, kSide) + "\x07";
    const std::string output = picture + "after\r\n";
    ShownSession<LocalProcessSession> shown(shownBy({10, 20}, {400, 300}, 1));
    LocalProcessSession& sliced = shown.session;
    deliverOnAThread(sliced, output, [&](size_t at) {
        if (at < picture.size()) return true;
        const std::vector<const AppleImage*> strips = placedStrips(sliced.terminal());
        EXPECT_EQ(strips.size(), 2u) << "placed by the delivery the picture ended";
        EXPECT_TRUE(!strips.empty() && strips[0]->picture()) << "decoded with it, not later";
        return false;
    });
}

// A session deleted while its parser decodes a large Sixel image (10000 x 9996 pixels, seconds of
// drawing, in a view as wide as the picture so that all of it is drawn) goes at once: the decode
// hears the stop at its next band, and the deletion does not wait for the rest of the picture.
TEST(SessionPictures, DeletingASessionWhileItsParserDecodesALargeSixelIsPrompt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("large.sixel");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(corvix::test::sixelRaster(10'000, 9'996)));
    }
    auto session = std::make_unique<LocalProcessSession>();
    PictureView view;
    showPictures(*session, view, shownBy({10, 20}, {10'000, 300}, 1));
    // Some way into the picture: its first bands drawn.
    std::promise<void> decoding;
    std::atomic<int> asked{0};
    session->pacing.decodeAsks = [&] {
        if (++asked == 100) decoding.set_value();
    };
    // The child prints the picture, then reads until the session goes.
    ASSERT_FALSE(session->process().startProcess("/bin/sh", {"-c", "cat \"$0\"; exec cat >/dev/null", path.toStdString()},
                                                 std::vector<std::string>{"PATH=/usr/bin:/bin"}));
    ASSERT_EQ(decoding.get_future().wait_for(std::chrono::milliseconds(kChildPatienceMs)), std::future_status::ready);
    {
        const auto held = corvix::testing::waitForLock(*session);
        session->setListener(nullptr);
    }
    const auto started = std::chrono::steady_clock::now();
    session.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("deleting the session took %lld ms, the decode asked %d times\n", static_cast<long long>(took.count()),
                asked.load());
    // The decode asks whether to stop before each band of six rows: one that heard the stop asked
    // a few times more than when the deletion began, one the deletion waited for asked for every
    // band of the picture. Counted, not timed: a loaded machine takes seconds over either.
    constexpr int kBands = 9'996 / 6;
    EXPECT_LT(asked.load(), kBands / 2);
}

// A Kitty placement of part of a picture, a bitmap (RGBA) or encoded (PNG): the intake shows
// that part alone, sized from it, not from the whole picture, unless a column or row count says
// otherwise.
TEST(SessionPictures, AKittyPlacementShowsItsCropSizedFromTheCrop)
{
    // 40 x 20 pixels: the left half red, the right half blue; a 20 x 10 crop of either.
    constexpr int kWidth = 40, kHeight = 20;
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            uint8_t* pixel = &rgba[(size_t(y) * kWidth + x) * 4];
            pixel[x < kWidth / 2 ? 0 : 2] = 255;
            pixel[3] = 255;
            image.setPixelColor(x, y, x < kWidth / 2 ? Qt::red : Qt::blue);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const struct {
        const char* kind;
        std::string keys;
        std::string payload;
    } kinds[] = {
        {"RGBA", "a=T,f=32,s=40,v=20,q=2,", Base64::encode(rgba)},
        {"PNG", "a=T,f=100,q=2,", Base64::encode(std::span(reinterpret_cast<const uint8_t*>(png.constData()), size_t(png.size())))},
    };
    struct Case {
        const char* crop;
        int pixelWidth;
        QColor color;
    };
    const Case cases[] = {
        {"x=20,y=0,w=20,h=10", 20, Qt::blue},
        {"x=0,y=10,w=20,h=10", 20, Qt::red},
        // Four columns of 10 points: the crop stretched to them.
        {"x=20,y=10,w=20,h=10,c=4", 40, Qt::blue},
    };
    for (const auto& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.kind) + " " + c.crop);
            ShownSession<TerminalSession> shown(shownBy({10, 20}, {400, 300}, 1));
            feedText(shown.session, "\x1b_G" + kind.keys + c.crop + ";" + kind.payload + "\x1b\\");
            const std::vector<const AppleImage*> placed = placedStrips(shown.session.terminal());
            ASSERT_EQ(placed.size(), 1u);
            ASSERT_NE(placed[0], nullptr);
            EXPECT_EQ(placed[0]->pixelWidth(), c.pixelWidth);
            const std::shared_ptr<const QImage> picture = placed[0]->picture();
            ASSERT_TRUE(picture);
            // Every pixel of the part, none of the other half's colour.
            int wrong = 0;
            for (int y = 0; y < picture->height(); y++)
                for (int x = 0; x < picture->width(); x++) wrong += picture->pixelColor(x, y).rgb() != c.color.rgb();
            EXPECT_EQ(wrong, 0) << "of " << picture->width() << " x " << picture->height();
        }
    }
}

// A large inline picture a slice ends with is decoded after the slice, the lock not held, and
// shows as it is placed when it is small enough to decode there; the same picture placed with the
// lock held is placed at once and decoded on the workers. Either way it shows the same pixels.
TEST(SessionPictures, APictureTakenAtASlicesEndShowsAsItIsPlaced)
{
    // Past what is decoded on the spot, within what is decoded after the slice; noise, so that its
    // text is past what is decoded under the lock.
    constexpr int kSide = 600;
    static_assert(int64_t(kSide) * kSide > PictureWorker::kOnTheSpotPixels);
    static_assert(int64_t(kSide) * kSide <= OutputFlow::kImagePixelsPerSlice);
    const QImage source = corvix::testing::noise(kSide, kSide, 11);
    const std::string picture = "\x1b]1337;File=inline=1;width=4;height=2:" + corvix::testing::pngBase64(source) + "\a";
    ASSERT_GT(picture.size(), OutputFlow::kLockedWorkBytes);
    std::vector<QImage> shownPictures;
    for (const bool inSlice : {true, false}) {
        SCOPED_TRACE(inSlice ? "taken at the slice's end" : "placed with the lock held");
        ShownSession<TerminalSession> shown(shownBy({10, 20}, {400, 300}, 1));
        TerminalSession& session = shown.session;
        std::shared_ptr<StripPicture> strip;
        {
            const auto held = corvix::testing::waitForLock(session);
            if (inSlice)
                session.feedSlice([&] { feedText(session, picture); }, picture.size());
            else
                feedText(session, picture);
        }
        session.placeTakenPicture([&] { return corvix::testing::waitForLock(session); }, {});
        {
            const auto held = corvix::testing::waitForLock(session);
            const std::vector<const AppleImage*> placed = placedStrips(session.terminal());
            ASSERT_EQ(placed.size(), 2u);
            EXPECT_EQ(bool(placed[0]->picture()), inSlice);
            strip = placed[0]->stripPicture();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return strip->kept().picture != nullptr; }, kChildPatienceMs));
        shownPictures.push_back(*strip->kept().picture);
        EXPECT_EQ(shownPictures.back().size(), QSize(40, 40));
    }
    EXPECT_EQ(shownPictures[0], shownPictures[1]);
}

namespace {

// `pixels` of a picture, zlib-compressed and in base64, as Kitty's "o=z" sends them.
std::string compressedBase64(const QByteArray& pixels)
{
    return qCompress(pixels, 1).mid(4).toBase64().toStdString(); // qCompress puts the length first
}

std::string pngBytesOf(const std::string& base64)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(base64)).toStdString();
}

// `command`'s keys with `payload` in the protocol's 4096-byte chunks.
std::string kittyChunks(const std::string& keys, const std::string& payload)
{
    std::string out;
    for (size_t at = 0; at < payload.size(); at += 4096) {
        out += at == 0 ? "\x1b_G" + keys + "," : std::string("\x1b_G");
        out += at + 4096 < payload.size() ? "m=1;" : "m=0;";
        out += payload.substr(at, 4096) + "\x1b\\";
    }
    return out;
}

} // namespace

// A Kitty transfer whose data inflates or is large is decoded on the parser's thread with the
// session's lock given back: another thread takes the lock while the decode runs, the decode asks
// for a stop piece by piece, and the picture lands before the output after it, where the whole
// output fed at once puts it.
TEST(SessionPictures, AKittyTransferIsDecodedWithTheLockGivenBack)
{
    // Twenty of these froze every tile's window for seconds: 16 MB of pixels in 20 KB of output.
    QByteArray gradient(2000 * 2000 * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < gradient.size(); i++) gradient[i] = char(i % 4 == 3 ? 255 : (i / 4 / 2000) & 0xff);
    const std::string png = noisePicture(300, 300);
    ASSERT_GT(png.size(), OutputFlow::kLockedWorkBytes);
    const struct {
        const char* name;
        std::string transfer;
    } cases[] = {
        {"RGBA, compressed, one command", "\x1b_Ga=T,f=32,s=2000,v=2000,o=z,c=4,r=2;" + compressedBase64(gradient) + "\x1b\\"},
        {"PNG, compressed, in chunks",
         kittyChunks("a=T,f=100,o=z,c=4,r=2", compressedBase64(QByteArray::fromStdString(pngBytesOf(png))))},
        {"PNG, one large command", "\x1b_Ga=T,f=100,c=4,r=2;" + png + "\x1b\\"},
    };
    const SessionViewMetrics metrics = shownBy({10, 20}, {400, 300}, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = "before\r\n" + c.transfer + "after\r\n";
        ShownSession<TerminalSession> whole(metrics);
        feedText(whole.session, output);

        ShownSession<LocalProcessSession> shown(metrics);
        LocalProcessSession& sliced = shown.session;
        std::atomic<int> asked{0};
        std::atomic<bool> probed{false};
        sliced.pacing.decodeAsks = [&] {
            // Once, well into the decode: a thread that wants the lock gets it.
            if (++asked != 2) return;
            probed = std::async(std::launch::async, [&] {
                         std::unique_lock held(sliced.mutex(), std::try_to_lock);
                         return held.owns_lock();
                     }).get();
        };
        // The slice ends after the terminator's ESC.
        const size_t transferEnd = output.find(c.transfer) + c.transfer.size() - 1;
        bool placedByItsDelivery = false;
        deliverOnAThread(sliced, output, [&](size_t at) {
            if (at == transferEnd) placedByItsDelivery = placedStrips(sliced.terminal()).size() == 2;
            return true;
        });
        EXPECT_GE(asked.load(), 2);
        EXPECT_TRUE(probed) << "the lock was held through the decode";
        EXPECT_TRUE(placedByItsDelivery) << "placed by the delivery its transfer ended";
        const auto held = corvix::testing::waitForLock(sliced);
        EXPECT_EQ(placedStrips(whole.session.terminal()).size(), 2u);
        EXPECT_EQ(lineLayout(sliced.terminal()), lineLayout(whole.session.terminal()));
        EXPECT_EQ(sliced.terminal().getCursorLocation(), whole.session.terminal().getCursorLocation());
    }
}

// A session deleted while its parser inflates a large Kitty transfer goes at once: the inflate
// hears the stop at its next piece, and never makes the rest of the picture.
TEST(SessionPictures, DeletingASessionWhileItsParserInflatesAKittyTransferIsPrompt)
{
    // 100 MB of pixels in some 130 KB of text: some thirty pieces of about 3 MB each.
    const std::string text = compressedBase64(QByteArray(5000 * 5000 * 4, '\0'));
    const std::string output = "\x1b_Ga=t,i=1,f=32,s=5000,v=5000,o=z;" + text + "\x1b\\";
    const int pieces = int(text.size() / KittyGraphicsPending::kTextPieceBytes);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("transfer");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(output));
    }
    auto session = std::make_unique<LocalProcessSession>();
    std::promise<void> inflating;
    std::atomic<bool> deleting{false};
    std::atomic<int> askedSince{0};
    std::atomic<int> asked{0};
    session->pacing.decodeAsks = [&] {
        if (deleting) askedSince++;
        // Some way into the picture, the session goes.
        if (++asked != 3) return;
        inflating.set_value();
        while (!deleting) std::this_thread::yield();
    };
    // The child prints the transfer, then reads until the session goes.
    ASSERT_FALSE(session->process().startProcess("/bin/sh", {"-c", "cat \"$0\"; exec cat >/dev/null", path.toStdString()},
                                                 std::vector<std::string>{"PATH=/usr/bin:/bin"}));
    ASSERT_EQ(inflating.get_future().wait_for(std::chrono::milliseconds(kChildPatienceMs)), std::future_status::ready);
    deleting = true;
    session.reset();
    EXPECT_LT(askedSince.load(), pieces / 2) << "the inflate went on after the stop";
    EXPECT_LT(asked.load(), pieces);
}

// A large inline picture whose text went on in a file (no room among the strings in transit):
// on a disk, the picture keeps that file as its bytes. It is placed at the size its header gives,
// with nothing of it decoded where it was placed nor counted in the picture store, then decoded
// from the file on the workers, whole; past the budget nothing of it is written to the spill file.
// A string finds no file in a folder kept in memory, nor past what the files kept may hold: with
// no room in memory either (the other strings hold it), it is dropped, and the output after it
// goes on.
TEST(SessionPictures, APictureWhoseTextEndedInAFileOnADiskKeepsItAsItsBytes)
{
    const QImage source = corvix::testing::noise(300, 300, 5);
    const std::string text = corvix::testing::pngBase64(source);
    ASSERT_GT(text.size(), OutputFlow::kLockedWorkBytes);
    const std::string output = "\x1b]1337;File=inline=1:" + text + "\x07" + "after";

    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    struct Case {
        std::string cache;
        bool filesFull;
        bool adopted;
    };
    // Not adopted: dropped.
    std::vector<Case> cases = {{disk.path().toStdString(), false, true}, {disk.path().toStdString(), true, false}};
    const std::string shm = "/dev/shm/corvix-pictures-" + std::to_string(::getpid());
    if (struct statfs fs {}; ::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC) {
        cases.push_back({shm, false, false});
    }
    std::optional<std::string> savedRuntime;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = old;
    ::unsetenv("XDG_RUNTIME_DIR");
    std::optional<std::string> savedCache;
    if (const char* old = std::getenv("XDG_CACHE_HOME")) savedCache = old;
    PictureStore& memory = PictureStore::shared();
    const int64_t budget = memory.budgetBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cache + (c.filesFull ? ", the files kept full" : ""));
        ::setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
        const uint64_t filling = PictureStore::newSerial();
        if (c.filesFull) memory.keepOnDisk(filling, [] { return nullptr; }, PictureStore::kSpilledBytes);
        // Past the budget: bytes kept in memory would go to the spill file.
        memory.setBudgetBytes(1);
        const int64_t onDiskBefore = memory.stats().onDiskBytes;
        {
            ShownSession<LocalProcessSession> shown(shownBy({10, 20}, {400, 400}, 1));
            LocalProcessSession& sliced = shown.session;
            // Every other string holds the bound on strings in transit: this one moves to its file.
            StringTransfers::Hold others;
            ASSERT_EQ(others.grow(StringTransfers::kBoundBytes), StringTransfers::Growth::inMemory);
            bool placed = false;
            deliverOnAThread(sliced, output, [&](size_t) {
                const std::vector<const AppleImage*> strips = placedStrips(sliced.terminal());
                if (strips.empty() || placed) return true;
                placed = true;
                // Placed whole at its header's size, with its text in its file.
                EXPECT_EQ(strips.front()->stripPicture()->naturalSize(), source.size());
                if (c.adopted) {
                    // Nothing decoded on the parser's thread, nor to be decoded where only memory
                    // is read: its bytes are not in memory, nor counted.
                    const uint64_t serial = strips.front()->stripPicture()->serial();
                    EXPECT_FALSE(strips.front()->picture());
                    EXPECT_FALSE(strips.front()->stripPicture()->decodeInMemory());
                    EXPECT_FALSE(memory.encodedInMemory(serial));
                    EXPECT_TRUE(memory.holdsBytes(serial));
                    // The file, given back its room past the text.
                    const int64_t file = memory.stats().onDiskBytes - onDiskBefore;
                    EXPECT_GE(file, int64_t(text.size()));
                    EXPECT_LT(file, int64_t(text.size()) + (int64_t{64} << 10));
                }
                return true;
            });
            others.release();
            EXPECT_EQ(placed, c.adopted);
            if (c.adopted) {
                std::shared_ptr<StripPicture> picture;
                {
                    const auto held = corvix::testing::waitForLock(sliced);
                    const std::vector<const AppleImage*> strips = placedStrips(sliced.terminal());
                    ASSERT_FALSE(strips.empty());
                    picture = strips.front()->stripPicture();
                }
                ASSERT_TRUE(QTest::qWaitFor([&] { return picture->kept().picture != nullptr; }, kChildPatienceMs));
                EXPECT_TRUE(*picture->kept().picture == source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
                memory.settle();
                // Past the budget, its bytes neither counted in memory nor moved to the spill file.
                const uint64_t serial = picture->serial();
                EXPECT_FALSE(memory.encodedInMemory(serial));
                EXPECT_FALSE(memory.spilled(serial));
                EXPECT_TRUE(memory.holdsBytes(serial));
            } else {
                const auto held = corvix::testing::waitForLock(sliced);
                EXPECT_EQ(sliced.terminal().getLine(0)->translateToString(true), "after");
                if (std::filesystem::exists(shm)) {
                    EXPECT_TRUE(std::filesystem::is_empty(shm));
                }
            }
        }
        // Its file goes with the picture.
        EXPECT_TRUE(QTest::qWaitFor([&] { return memory.stats().onDiskBytes == onDiskBefore; }, kChildPatienceMs));
        memory.forget(filling);
        memory.setBudgetBytes(budget);
        memory.settle();
        std::filesystem::remove_all(shm);
    }
    if (savedCache) {
        ::setenv("XDG_CACHE_HOME", savedCache->c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
    if (savedRuntime) ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
}

// A session's picture intake: every kind of picture the engine hands it, placed at once with the
// lock held, or taken at a slice's end and decoded with the lock given back, lands on the same
// lines and is kept in the picture store.
#include "terminal/pictures/PictureIntake.hpp"

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SixelRaster.hpp"
#include "tests/support/TestLock.hpp"
#include "tests/terminal/view/TestImages.hpp"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace corvix;

namespace {

struct PictureView final : SessionListener {
    void sessionEvents(const SessionEvents&) override {}
    void picturesArrived() override {}
};

// A session shown in 10 x 20 cells of a 400 x 300 view.
struct ShownSession {
    TerminalSession session;
    PictureView view;
    ShownSession()
    {
        const auto held = corvix::testing::waitForLock(session);
        session.setListener(&view);
        session.setViewMetrics({QSizeF(10, 20), QSizeF(400, 300), 1.0});
    }
    ~ShownSession()
    {
        const auto held = corvix::testing::waitForLock(session);
        session.setListener(nullptr);
    }
};

void feedText(TerminalSession& session, std::string_view text)
{
    session.feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// How many strips each line holds, and the picture they show (one for all of them).
struct Placed {
    std::vector<size_t> stripsPerLine;
    std::shared_ptr<StripPicture> picture;
};

Placed placedOn(Terminal& terminal)
{
    Placed placed;
    Buffer& buffer = terminal.buffer();
    for (int row = 0; row < buffer.lines().count(); ++row) {
        const auto& images = buffer.lines()[row].images();
        placed.stripsPerLine.push_back(images ? images->size() : 0);
        if (images)
            for (const auto& image : *images)
                if (const AppleImage* strip = image->appleImage()) placed.picture = strip->stripPicture();
    }
    while (!placed.stripsPerLine.empty() && placed.stripsPerLine.back() == 0) placed.stripsPerLine.pop_back();
    return placed;
}

// A picture's text, moved to a file on a disk as a string past the bound on strings in transit is.
InlineImageString inFile(const std::string& text)
{
    InlineImageString image;
    image.string.append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(image.string.moveToFile(text.size()));
    EXPECT_TRUE(image.string.onDisk());
    image.payloadSize = text.size();
    image.width = {ImageSizeRequest::Kind::cells, 4};
    image.height = {ImageSizeRequest::Kind::cells, 2};
    return image;
}

} // namespace

TEST(PictureIntake, EachInputIsPlacedAtOnceOrTakenAtASlicesEnd)
{
    // Noise: its text (and a Kitty transfer's pixels) past what is decoded under the lock, so that
    // within a slice it is taken.
    const QImage noise = corvix::testing::noise(300, 300, 3);
    const std::string png = corvix::testing::pngBase64(noise);
    ASSERT_GT(png.size(), OutputFlow::kLockedWorkBytes);
    const QImage rgbaImage = noise.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const std::string rgba =
        QByteArray(reinterpret_cast<const char*>(rgbaImage.constBits()), rgbaImage.sizeInBytes()).toBase64().toStdString();

    // A Kitty file on a disk for the string moved to its file.
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    std::optional<std::string> savedCache;
    if (const char* old = std::getenv("XDG_CACHE_HOME")) savedCache = old;
    ::setenv("XDG_CACHE_HOME", disk.path().toUtf8().constData(), 1);

    const struct {
        const char* name;
        // Hands the intake the picture: fed as output, or (in a file) given as the engine takes it.
        std::function<void(TerminalSession&)> give;
        // Placed at once outside a slice; a picture in a file only ever comes at a slice's end.
        bool placedAtOnce;
        std::vector<size_t> strips;
    } inputs[] = {
        {"a bitmap",
         [&](TerminalSession& s) { feedText(s, "\x1b_Ga=T,f=32,s=300,v=300,c=4,r=2;" + rgba + "\x1b\\"); }, true,
         {1, 1}},
        // 300 pixels wide and high in cells of 10 x 20: 30 columns, 15 rows.
        {"a Sixel", [&](TerminalSession& s) { feedText(s, corvix::test::sixelRaster(300, 300)); }, true,
         std::vector<size_t>(15, 1)},
        {"an encoded picture",
         [&](TerminalSession& s) { feedText(s, "\x1b]1337;File=inline=1;width=4;height=2:" + png + "\a"); }, true,
         {1, 1}},
        {"a picture in a file",
         [&](TerminalSession& s) {
             InlineImageString image = inFile(png);
             EXPECT_TRUE(s.pictures().takeInlineImage(image));
         },
         false, {1, 1}},
    };
    PictureStore& store = PictureStore::shared();
    for (const auto& input : inputs) {
        for (const bool inSlice : {false, true}) {
            if (!inSlice && !input.placedAtOnce) continue;
            SCOPED_TRACE(std::string(input.name) + (inSlice ? ", taken at a slice's end" : ", placed at once"));
            store.settle();
            const size_t keptBefore = store.stats().pictures;
            {
                ShownSession shown;
                TerminalSession& session = shown.session;
                {
                    const auto held = corvix::testing::waitForLock(session);
                    if (inSlice)
                        session.feedSlice([&] { input.give(session); }, 0);
                    else
                        input.give(session);
                    // Taken: nothing on the lines until it is decoded and placed.
                    if (inSlice) {
                        EXPECT_TRUE(placedOn(session.terminal()).stripsPerLine.empty());
                    }
                }
                session.placeTakenPicture([&] { return corvix::testing::waitForLock(session); }, {});
                const auto held = corvix::testing::waitForLock(session);
                const Placed placed = placedOn(session.terminal());
                EXPECT_EQ(placed.stripsPerLine, input.strips);
                ASSERT_TRUE(placed.picture);
                // Its bytes (and its decode, when it was decoded on the spot) kept in the store.
                EXPECT_GT(store.stats().pictures, keptBefore);
            }
            // The session gone, what it kept goes with it, once the workers let go of it too.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    store.settle();
                    return store.stats().pictures == keptBefore;
                },
                kChildPatienceMs));
        }
    }
    if (savedCache)
        ::setenv("XDG_CACHE_HOME", savedCache->c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
}

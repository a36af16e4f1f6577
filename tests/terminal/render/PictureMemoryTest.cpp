// The one budget for every terminal's pictures, decoded and encoded together: past it the decoded
// pictures drawn least lately go, then the bytes of those drawn least lately; pictures drawn a
// moment ago stay, and the count follows every picture kept, replaced or gone.
#include "terminal/render/PictureMemory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace corvix;
using namespace std::chrono_literals;

namespace {

// A kept picture of `side` x `side` pixels, 4 bytes each.
KeptPicture picture(int side)
{
    return {std::make_shared<const QImage>(side, side, QImage::Format_ARGB32_Premultiplied), {1, QSize(side, side)}};
}

constexpr int64_t kPictureBytes = 16 * 16 * 4;

std::shared_ptr<const QByteArray> bytes(int64_t size)
{
    return std::make_shared<const QByteArray>(qsizetype(size), 'x');
}

} // namespace

TEST(PictureMemory, PicturesDrawnLeastLatelyGoFirstPastTheBudget)
{
    PictureMemory memory(3 * kPictureBytes, 0ms);
    for (uint64_t serial : {1, 2, 3}) memory.keep(serial, picture(16), true);
    // Drawn again: 2 is now the one drawn least lately.
    EXPECT_TRUE(memory.drawn(1).picture);
    memory.keep(4, picture(16), true);
    EXPECT_FALSE(memory.find(2).picture);
    for (uint64_t serial : {1, 3, 4}) EXPECT_TRUE(memory.find(serial).picture) << serial;
    EXPECT_EQ(memory.totalBytes(), 3 * kPictureBytes);
    EXPECT_EQ(memory.evictions(), 1u);
    // Finding is not drawing: 3 goes next, not 1 or 4.
    EXPECT_TRUE(memory.find(3).picture);
    memory.keep(5, picture(16), true);
    EXPECT_FALSE(memory.find(3).picture);
    EXPECT_TRUE(memory.find(1).picture);
}

TEST(PictureMemory, WhatWasDrawnAMomentAgoStaysAndPicturesDecodedAsPlacedGoFirst)
{
    // Whatever the machine's uptime: "never drawn" is not "drawn at the clock's zero".
    for (const auto up : {PictureMemory::Clock::duration(1min), PictureMemory::Clock::duration(72h)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::minutes>(up).count());
        PictureMemory::Clock::time_point now(up);
        PictureMemory memory(2 * kPictureBytes, 1h, [&] { return now; });
        memory.keep(1, picture(16), true);
        memory.keep(2, picture(16), true);
        // Decoded as they were placed, never drawn: they go before what the screen shows, even the
        // newest of them.
        memory.keep(3, picture(16), false);
        memory.keep(4, picture(16), false);
        EXPECT_TRUE(memory.find(1).picture);
        EXPECT_TRUE(memory.find(2).picture);
        EXPECT_FALSE(memory.find(3).picture);
        EXPECT_FALSE(memory.find(4).picture);
        EXPECT_EQ(memory.totalBytes(), 2 * kPictureBytes);
        // Drawn, it stays too: the screen's pictures are never decoded again frame after frame, even
        // past the budget.
        memory.keep(5, picture(16), true);
        EXPECT_TRUE(memory.find(5).picture);
        EXPECT_EQ(memory.totalBytes(), 3 * kPictureBytes);
        // Once the moment has passed, what was drawn least lately goes.
        now += 2h;
        memory.keep(6, picture(16), true);
        EXPECT_FALSE(memory.find(1).picture);
        EXPECT_FALSE(memory.find(2).picture);
        EXPECT_TRUE(memory.find(5).picture);
        EXPECT_TRUE(memory.find(6).picture);
    }
}

TEST(PictureMemory, TheCountFollowsPicturesReplacedAndGone)
{
    PictureMemory memory;
    memory.keep(7, picture(16), false);
    memory.keep(7, picture(32), true);
    EXPECT_EQ(memory.totalBytes(), 32 * 32 * 4);
    EXPECT_EQ(memory.find(7).picture->width(), 32);
    EXPECT_EQ(memory.size(), 1u);
    memory.forget(7);
    memory.forget(8);
    EXPECT_EQ(memory.totalBytes(), 0);
    EXPECT_EQ(memory.size(), 0u);
    EXPECT_FALSE(memory.drawn(7).picture);
}

TEST(PictureMemory, DecodedPicturesGoBeforeTheBytesTheyComeBackFrom)
{
    PictureMemory::Clock::time_point now(1min);
    PictureMemory memory(4 * kPictureBytes, 500ms, [&] { return now; });
    for (uint64_t serial : {1, 2}) {
        memory.keepEncoded(serial, bytes(kPictureBytes));
        memory.keep(serial, picture(16), true);
    }
    EXPECT_EQ(memory.totalBytes(), 4 * kPictureBytes);
    now += 1s;
    // Over the budget: the decoded pictures go, the older first, and the bytes stay while that is enough.
    memory.keepEncoded(3, bytes(kPictureBytes));
    EXPECT_FALSE(memory.find(1).picture);
    EXPECT_TRUE(memory.find(2).picture);
    EXPECT_TRUE(memory.encoded(1));
    EXPECT_EQ(memory.totalBytes(), 4 * kPictureBytes);
    // Not enough: after every decoded picture, the bytes drawn least lately go, and with them the
    // picture; never the bytes just placed, however large.
    memory.keepEncoded(4, bytes(5 * kPictureBytes));
    EXPECT_FALSE(memory.find(2).picture);
    EXPECT_FALSE(memory.encoded(1));
    EXPECT_FALSE(memory.encoded(2));
    EXPECT_FALSE(memory.encoded(3));
    EXPECT_TRUE(memory.encoded(4));
    EXPECT_EQ(memory.size(), 1u);
    EXPECT_EQ(memory.totalBytes(), 5 * kPictureBytes);
    // Drawn a moment ago, bytes stay too: a picture on the screen is decoded again at a new size.
    memory.drawn(4);
    memory.keepEncoded(5, bytes(2 * kPictureBytes));
    EXPECT_TRUE(memory.encoded(4));
    EXPECT_TRUE(memory.encoded(5));
    EXPECT_EQ(memory.totalBytes(), 7 * kPictureBytes);
    memory.forget(4);
    memory.forget(5);
    EXPECT_EQ(memory.totalBytes(), 0);
    EXPECT_EQ(memory.size(), 0u);
}

// Strips are let go of on their session's parser thread while the GUI thread keeps and draws.
TEST(PictureMemory, PicturesGoneOnAnotherThreadWhileOthersAreKept)
{
    PictureMemory memory(64 * kPictureBytes, 0ms);
    constexpr uint64_t kEach = 2000;
    std::thread parser([&] {
        for (uint64_t serial = 1; serial <= kEach; serial++) {
            memory.keep(serial, picture(16), false);
            memory.forget(serial);
        }
    });
    for (uint64_t serial = kEach + 1; serial <= 2 * kEach; serial++) {
        memory.keep(serial, picture(16), true);
        memory.drawn(serial - 1);
    }
    parser.join();
    EXPECT_LE(memory.totalBytes(), memory.budgetBytes());
    EXPECT_EQ(memory.totalBytes(), int64_t(memory.size()) * kPictureBytes);
}

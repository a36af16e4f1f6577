// The one budget for every terminal's pictures, decoded and encoded together: past it the decoded
// pictures drawn least lately go, then the bytes of those drawn least lately move to the spill
// file, whence they are read back as they were; only past the spill file's bound too do they go.
// What a screen shows stays however long ago it was drawn, and the count follows every picture
// kept, replaced or gone.
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureCache.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/PictureRelease.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/pictures/WholePicture.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/vfs.h>

using namespace corvix;

namespace {

// A kept picture of `side` x `side` pixels, 4 bytes each.
KeptPicture picture(int side)
{
    return {std::make_shared<const QImage>(side, side, QImage::Format_ARGB32_Premultiplied), {1, QSize(side, side)}};
}

constexpr int64_t kPictureBytes = 16 * 16 * 4;

// Decodes a 64 x 32 picture, the left half red and the right half blue, counting its decodes.
std::function<std::optional<QImage>()> halves(int& decodes)
{
    return [&decodes]() -> std::optional<QImage> {
        decodes++;
        QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        for (int y = 0; y < 32; y++)
            for (int x = 32; x < 64; x++) image.setPixelColor(x, y, Qt::blue);
        return image;
    };
}

std::shared_ptr<const QByteArray> bytes(int64_t size, char fill = 'x')
{
    return std::make_shared<const QByteArray>(qsizetype(size), fill);
}

} // namespace

TEST(PictureStore, PicturesDrawnLeastLatelyGoFirstPastTheBudget)
{
    PictureStore memory(3 * kPictureBytes);
    for (uint64_t serial : {1, 2, 3}) memory.keep(serial, picture(16));
    // Drawn again: 2 is now the one drawn least lately.
    EXPECT_TRUE(memory.drawn(1).picture);
    memory.keep(4, picture(16));
    EXPECT_FALSE(memory.find(2).picture);
    for (uint64_t serial : {1, 3, 4}) EXPECT_TRUE(memory.find(serial).picture) << serial;
    EXPECT_EQ(memory.stats().totalBytes, 3 * kPictureBytes);
    EXPECT_EQ(memory.stats().evictions, 1u);
    // Finding is not drawing: 3 goes next, not 1 or 4.
    EXPECT_TRUE(memory.find(3).picture);
    memory.keep(5, picture(16));
    EXPECT_FALSE(memory.find(3).picture);
    EXPECT_TRUE(memory.find(1).picture);
}

TEST(PictureStore, WhatAScreenShowsStaysWhateverTheBudgetAndMayGoOnceOffIt)
{
    PictureStore memory(2 * kPictureBytes);
    const uint64_t idle = PictureStore::newScreen();
    const uint64_t busy = PictureStore::newScreen();
    memory.keepEncoded(1, bytes(kPictureBytes));
    memory.keep(1, picture(16));
    const uint64_t idleShows[] = {1};
    memory.show(idle, idleShows);
    // A busy screen places many pictures, each drawn after the idle one was: the idle screen's
    // picture keeps its decoded picture and its bytes, however long ago it was drawn.
    for (uint64_t serial = 2; serial < 12; serial++) {
        memory.keepEncoded(serial, bytes(kPictureBytes));
        // On the screen as it is placed, before it is decoded for it.
        const uint64_t busyShows[] = {serial - 1, serial};
        memory.show(busy, std::span(busyShows).subspan(serial == 2 ? 1 : 0));
        memory.keep(serial, picture(16));
        memory.drawn(serial);
    }
    EXPECT_TRUE(memory.find(1).picture);
    EXPECT_TRUE(memory.encoded(1));
    // Past the budget by the decoded pictures the screens show alone: the bytes they are decoded
    // again from moved to the spill file too, and come back from it.
    for (uint64_t serial : {10, 11}) EXPECT_TRUE(memory.find(serial).picture && memory.encoded(serial)) << serial;
    for (uint64_t serial = 1; serial <= 11; serial++) EXPECT_TRUE(memory.spilled(serial)) << serial;
    EXPECT_EQ(memory.stats().totalBytes, 3 * kPictureBytes);
    // Off the screen, it goes as any other would, the moment the room is needed.
    memory.show(idle, {});
    EXPECT_FALSE(memory.find(1).picture);
    EXPECT_TRUE(memory.spilled(1));
    EXPECT_EQ(memory.stats().totalBytes, 2 * kPictureBytes);
    // A screen gone lets go of its hold: two screens showing one picture hold it until both went.
    const uint64_t both[] = {10, 11};
    memory.show(idle, both);
    memory.setBudgetBytes(kPictureBytes);
    memory.show(busy, {});
    EXPECT_TRUE(memory.find(10).picture && memory.find(11).picture);
    memory.show(idle, {});
    EXPECT_EQ(memory.stats().totalBytes, kPictureBytes);
}

TEST(PictureStore, TheCountFollowsPicturesReplacedAndGone)
{
    PictureStore memory;
    memory.keep(7, picture(16));
    memory.keep(7, picture(32));
    EXPECT_EQ(memory.stats().totalBytes, 32 * 32 * 4);
    EXPECT_EQ(memory.find(7).picture->width(), 32);
    EXPECT_EQ(memory.stats().pictures, 1u);
    memory.forget(7);
    memory.forget(8);
    EXPECT_EQ(memory.stats().totalBytes, 0);
    EXPECT_EQ(memory.stats().pictures, 0u);
    EXPECT_FALSE(memory.drawn(7).picture);
}

TEST(PictureStore, DecodedPicturesGoBeforeTheBytesTheyComeBackFrom)
{
    PictureStore memory(4 * kPictureBytes);
    for (uint64_t serial : {1, 2}) {
        memory.keepEncoded(serial, bytes(kPictureBytes));
        memory.keep(serial, picture(16));
    }
    EXPECT_EQ(memory.stats().totalBytes, 4 * kPictureBytes);
    // Over the budget: the decoded pictures go, the older first, and the bytes stay while that is enough.
    memory.keepEncoded(3, bytes(kPictureBytes));
    EXPECT_FALSE(memory.find(1).picture);
    EXPECT_TRUE(memory.find(2).picture);
    EXPECT_TRUE(memory.encoded(1));
    EXPECT_EQ(memory.stats().totalBytes, 4 * kPictureBytes);
    // Not enough: after every decoded picture, the bytes drawn least lately move to the spill
    // file; never the bytes just placed, however large.
    memory.keepEncoded(4, bytes(5 * kPictureBytes));
    EXPECT_FALSE(memory.find(2).picture);
    for (uint64_t serial : {1, 2, 3}) EXPECT_TRUE(memory.spilled(serial)) << serial;
    EXPECT_FALSE(memory.spilled(4));
    EXPECT_EQ(memory.stats().pictures, 4u);
    EXPECT_EQ(memory.stats().totalBytes, 5 * kPictureBytes);
    memory.settle();
    EXPECT_EQ(memory.stats().spilledBytes, 3 * kPictureBytes);
    // On a screen, bytes move last, after those of every picture on no screen, and its decoded
    // picture stays to draw it meanwhile.
    const uint64_t screen = PictureStore::newScreen();
    const uint64_t shows[] = {5};
    memory.show(screen, shows);
    memory.keepEncoded(5, bytes(kPictureBytes));
    memory.keep(5, picture(16));
    EXPECT_TRUE(memory.spilled(4));
    EXPECT_FALSE(memory.spilled(5));
    memory.keepEncoded(6, bytes(3 * kPictureBytes));
    EXPECT_TRUE(memory.spilled(5));
    EXPECT_TRUE(memory.find(5).picture);
    EXPECT_EQ(*memory.encoded(5), *bytes(kPictureBytes));
    EXPECT_EQ(memory.stats().totalBytes, 4 * kPictureBytes);
    for (uint64_t serial = 1; serial <= 6; serial++) memory.forget(serial);
    memory.show(screen, {});
    memory.settle();
    EXPECT_EQ(memory.stats().totalBytes, 0);
    EXPECT_EQ(memory.stats().spilledBytes, 0);
    EXPECT_EQ(memory.stats().pictures, 0u);
}

// Spilled bytes come back as they went, each picture's its own; bytes let go of when the spill file
// is at its bound go for good, and with them the picture.
TEST(PictureStore, SpilledBytesComeBackAsTheyWentWithinTheSpillBound)
{
    PictureStore memory(kPictureBytes, 3 * kPictureBytes);
    const char fills[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    for (uint64_t serial = 1; serial <= 5; serial++) memory.keepEncoded(serial, bytes(kPictureBytes, fills[serial - 1]));
    memory.settle();
    // 5 in memory, 1 to 3 in the file, 4 gone: the file had no room for it when 5 came.
    EXPECT_FALSE(memory.spilled(5));
    EXPECT_FALSE(memory.encoded(4));
    EXPECT_EQ(memory.stats().pictures, 4u);
    EXPECT_EQ(memory.stats().spilledBytes, 3 * kPictureBytes);
    for (uint64_t serial : {1, 2, 3, 5}) {
        const std::shared_ptr<const QByteArray> back = memory.encoded(serial);
        ASSERT_TRUE(back) << serial;
        EXPECT_EQ(*back, *bytes(kPictureBytes, fills[serial - 1])) << serial;
    }
    // Gone for good: its room in the file is free for the next.
    memory.forget(2);
    memory.settle();
    EXPECT_EQ(memory.stats().spilledBytes, 2 * kPictureBytes);
    memory.keepEncoded(6, bytes(kPictureBytes, fills[5]));
    memory.settle();
    EXPECT_TRUE(memory.spilled(5));
    for (uint64_t serial : {1, 3, 5}) EXPECT_EQ(*memory.encoded(serial), *bytes(kPictureBytes, fills[serial - 1])) << serial;
    EXPECT_EQ(memory.stats().spilledBytes, 3 * kPictureBytes);
}

// A parser places pictures, moving older bytes to the spill file, while the workers read bytes back
// and strips go on another thread: every read gives the bytes kept, and nothing is left after.
TEST(PictureStore, BytesSpilledOnOneThreadAreReadBackAndForgottenOnOthers)
{
    PictureStore memory(4 * kPictureBytes);
    constexpr uint64_t kPlaced = 400;
    const auto fill = [](uint64_t serial) { return char('a' + serial % 26); };
    std::atomic<uint64_t> placed{0};
    std::thread parser([&] {
        for (uint64_t serial = 1; serial <= kPlaced; serial++) {
            memory.keepEncoded(serial, bytes(kPictureBytes, fill(serial)));
            placed = serial;
        }
    });
    int mismatches = 0;
    for (uint64_t serial = 1; serial <= kPlaced; serial++) {
        while (placed < serial) std::this_thread::yield();
        if (serial > 8) {
            const std::shared_ptr<const QByteArray> back = memory.encoded(serial - 8);
            if (!back || *back != *bytes(kPictureBytes, fill(serial - 8))) mismatches++;
        }
        if (serial > 16) memory.forget(serial - 16);
    }
    parser.join();
    EXPECT_EQ(mismatches, 0);
    for (uint64_t serial = 1; serial <= kPlaced; serial++) memory.forget(serial);
    memory.settle();
    EXPECT_EQ(memory.stats().totalBytes, 0);
    EXPECT_EQ(memory.stats().spilledBytes, 0);
    EXPECT_EQ(memory.stats().pictures, 0u);
}

namespace {

// What the pictures' log said while it lived.
class LogWatch {
public:
    LogWatch()
    {
        text().clear();
        previous_ = qInstallMessageHandler(&LogWatch::take);
    }
    ~LogWatch() { qInstallMessageHandler(previous_); }
    static std::string said()
    {
        std::lock_guard guard(lock());
        return text();
    }

private:
    static void take(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard guard(lock());
        text() += message.toStdString() + "\n";
    }
    static std::mutex& lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::string& text()
    {
        static std::string text;
        return text;
    }
    QtMessageHandler previous_ = nullptr;
};

// A folder of the test's own, gone with it.
struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("corvix-spill-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    ~Folder() { std::filesystem::remove_all(path); }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

} // namespace

// Where the spill file has no disk to be had (a folder that cannot be made, one kept in memory, a
// disk with little free room), pictures past the budget keep coming: the memory stays within its
// budget, the file within a quarter of the free room, the pictures least lately drawn lose their
// bytes first, and the log says what went. Every write and every look at the room is on the spill
// thread, never the caller's.
TEST(PictureStore, WithoutRoomOnDiskTheOldestPicturesGoAndTheLogSaysSo)
{
    Folder blocked;
    std::ofstream(blocked.path) << "a file where the folder would go";
    Folder full;
    struct statfs shm {};
    const bool shmInMemory = ::statfs("/dev/shm", &shm) == 0 && shm.f_type == 0x01021994;
    struct Case {
        const char* name;
        std::string folder;
        // The free room the disk reports; none: the real one.
        int64_t free;
        // Pictures the file takes at most.
        int64_t spilled;
    };
    const std::vector<Case> cases = {
        {"a folder that cannot be made", (blocked.path / "cache").string(), -1, 0},
        {"a folder kept in memory", shmInMemory ? "/dev/shm" : (blocked.path / "cache").string(), -1, 0},
        // A quarter of 8 pictures' room.
        {"a disk nearly full", full.path.string(), 8 * kPictureBytes, 2},
    };
    for (const Case& c : cases) {
        LogWatch log;
        std::mutex lock;
        std::set<std::thread::id> lookers;
        PictureSpill::Disk disk{c.folder, nullptr};
        disk.freeBytes = [&, free = c.free](int fd) {
            std::lock_guard guard(lock);
            lookers.insert(std::this_thread::get_id());
            if (free >= 0) return free;
            struct statfs fs {};
            ::fstatfs(fd, &fs);
            return int64_t(fs.f_bavail) * int64_t(fs.f_bsize);
        };
        PictureStore memory(2 * kPictureBytes, PictureStore::kSpilledBytes, disk);
        for (uint64_t serial = 1; serial <= 12; serial++) {
            memory.keepEncoded(serial, bytes(kPictureBytes));
            memory.settle();
        }
        EXPECT_LE(memory.stats().totalBytes, 2 * kPictureBytes) << c.name;
        EXPECT_LE(memory.stats().spilledBytes, c.spilled * kPictureBytes) << c.name;
        EXPECT_EQ(memory.stats().dropped, uint64_t(10 - c.spilled)) << c.name;
        // The newest stay in memory, the first the file took stay there, the others went.
        for (uint64_t serial = 1; serial <= 12; serial++) {
            EXPECT_EQ(bool(memory.encoded(serial)), serial <= uint64_t(c.spilled) || serial > 10) << c.name << serial;
        }
        EXPECT_NE(LogWatch::said().find("dropped the bytes of"), std::string::npos) << c.name << LogWatch::said();
        std::lock_guard guard(lock);
        EXPECT_FALSE(lookers.contains(std::this_thread::get_id())) << c.name;
    }
}

// A file that could not be had is tried again: once the folder can be made, bytes move there.
TEST(PictureStore, TheSpillFileIsTriedAgainAfterAFailure)
{
    Folder blocked;
    std::ofstream(blocked.path) << "a file where the folder would go";
    PictureSpill::Disk disk{(blocked.path / "cache").string(), nullptr, std::chrono::milliseconds(0)};
    PictureStore memory(kPictureBytes, PictureStore::kSpilledBytes, disk);
    memory.keepEncoded(1, bytes(kPictureBytes));
    memory.keepEncoded(2, bytes(kPictureBytes));
    memory.settle();
    EXPECT_FALSE(memory.encoded(1));
    std::filesystem::remove(blocked.path);
    memory.keepEncoded(3, bytes(kPictureBytes, 'c'));
    memory.settle();
    EXPECT_TRUE(memory.spilled(2));
    ASSERT_TRUE(memory.encoded(2));
    EXPECT_EQ(memory.stats().spilledBytes, kPictureBytes);
}

// A stored picture placements crop is decoded once for all of them, and that decode is the
// memory's: counted in its budget, let go of under its rule (decoded again for the next crop that
// wants it), and gone, uncounted, with its last crop.
TEST(PictureStore, ACropsWholeDecodeIsCountedAndGoesWithItsLastCrop)
{
    constexpr int64_t kWholeBytes = 64 * 32 * 4;
    PictureStore memory(kWholeBytes);
    int decodes = 0;
    auto whole = std::make_shared<WholePicture>(halves(decodes), memory);
    const std::weak_ptr<WholePicture> watched = whole;
    auto left = WholePicture::crop(whole, QRect(0, 0, 32, 32));
    auto right = WholePicture::crop(whole, QRect(32, 0, 32, 32));
    whole.reset();
    const auto colourOf = [](const std::optional<QImage>& part) {
        return part ? part->pixelColor(part->width() / 2, part->height() / 2) : QColor();
    };
    EXPECT_EQ(colourOf(left()), QColor(Qt::red));
    EXPECT_EQ(colourOf(right()), QColor(Qt::blue));
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(memory.stats().totalBytes, kWholeBytes);

    // Another picture kept past the budget: the whole, drawn least lately, goes, and is decoded
    // again for the crop that wants it next.
    memory.keep(99, picture(16));
    EXPECT_EQ(memory.stats().totalBytes, kPictureBytes);
    EXPECT_EQ(colourOf(right()), QColor(Qt::blue));
    EXPECT_EQ(decodes, 2);
    // Which let go of the other picture, drawn least lately now.
    EXPECT_EQ(memory.stats().totalBytes, kWholeBytes);

    // One crop gone: the other still has its whole.
    left = {};
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(memory.stats().totalBytes, kWholeBytes);
    // The last crop gone: so is its whole, and nothing of it is counted.
    right = {};
    PictureRelease::waitIdle();
    EXPECT_TRUE(watched.expired()) << "the whole outlived its last crop";
    EXPECT_EQ(memory.stats().totalBytes, 0);
    EXPECT_EQ(memory.stats().pictures, 0u);
}

// What a screen shows never loses its bytes, however little room the disk has: those the file
// refuses stay in memory, past the budget, and nothing is said dropped.
TEST(PictureStore, BytesOfPicturesOnAScreenThatTheFileRefusesStay)
{
    Folder blocked;
    std::ofstream(blocked.path) << "a file where the folder would go";
    PictureStore memory(kPictureBytes, PictureStore::kSpilledBytes, {(blocked.path / "cache").string(), nullptr});
    const uint64_t screen = PictureStore::newScreen();
    const uint64_t shows[] = {1, 2};
    memory.show(screen, shows);
    for (uint64_t serial : shows) {
        memory.keepEncoded(serial, bytes(kPictureBytes, char('a' + serial)));
        memory.keep(serial, picture(16));
        memory.settle();
    }
    for (uint64_t serial : shows) {
        ASSERT_TRUE(memory.encodedInMemory(serial)) << serial;
        EXPECT_EQ(*memory.encodedInMemory(serial), *bytes(kPictureBytes, char('a' + serial))) << serial;
        EXPECT_TRUE(memory.find(serial).picture) << serial;
    }
    EXPECT_EQ(memory.stats().dropped, 0u);
    EXPECT_EQ(memory.stats().totalBytes, 4 * kPictureBytes);
}

// Bytes on a screen that the file refused once are not offered to it again at every picture kept
// after (each offer a write tried on the spill thread): while they stay on the screen, they stay.
TEST(PictureStore, BytesOnAScreenRefusedOnceAreNotOfferedAgain)
{
    Folder folder;
    std::atomic<int> offers{0};
    PictureStore memory(kPictureBytes, PictureStore::kSpilledBytes, PictureSpill::Disk{folder.path.string(), [&](int) {
                                                                            ++offers;
                                                                            return int64_t(0);
                                                                        }});
    const uint64_t screen = PictureStore::newScreen();
    const uint64_t shows[] = {1, 2};
    memory.show(screen, shows);
    memory.keepEncoded(1, bytes(kPictureBytes, 'a'));
    // Past the budget: the bytes of 1 are offered and refused.
    memory.keep(2, picture(16));
    memory.settle();
    const int refusedAfter = offers.load();
    ASSERT_GT(refusedAfter, 0);
    for (int i = 0; i < 5; i++) {
        memory.keep(2, picture(16));
        memory.settle();
    }
    EXPECT_EQ(offers.load(), refusedAfter);
    ASSERT_TRUE(memory.encodedInMemory(1));
    EXPECT_EQ(memory.stats().dropped, 0u);
}

// A view whose size has no copy yet draws the copy whose size is nearest, whichever order the
// copies were made in.
TEST(PictureStore, TheNearestCopyIsTheOneOfTheNearestSize)
{
    PictureStore memory;
    const uint64_t picture = PictureStore::newSerial();
    std::map<int, uint64_t> bySide;
    for (int side : {400, 100, 800}) {
        bySide[side] = memory.copySerial(picture, QSize(side, side));
        memory.keep(bySide[side], ::picture(side / 100));
    }
    const struct {
        int side;
        int nearest;
    } cases[] = {{1, 100}, {120, 100}, {260, 400}, {390, 400}, {650, 800}, {5000, 800}};
    for (const auto& c : cases) EXPECT_EQ(memory.nearestCopy(picture, QSize(c.side, c.side)), bySide[c.nearest]) << c.side;
    EXPECT_EQ(memory.nearestCopy(picture + 1, QSize(100, 100)), 0u);
}

// Bytes on disk already (a picture's text kept in the file it ended in) count nothing in the budget
// and never go to the spill file, however far past the budget the others are; only a read of them
// (the workers') makes them, never a read of what is in memory, and their file goes with them.
TEST(PictureStore, BytesKeptInTheirOwnFileCountNothingAndNeverGoToTheSpillFile)
{
    Folder folder;
    PictureStore memory(kPictureBytes, 64 * kPictureBytes, PictureSpill::Disk{folder.path.string(), nullptr});
    // Stands for the file, held by what makes the bytes from it.
    auto file = std::make_shared<const QByteArray>(*bytes(4 * kPictureBytes, 'f'));
    const std::weak_ptr<const QByteArray> fileHeld = file;
    std::atomic<int> reads{0};
    memory.keepOnDisk(
        1,
        [file = std::move(file), &reads] {
            reads++;
            return std::make_shared<const QByteArray>(*file);
        },
        4 * kPictureBytes);
    EXPECT_EQ(memory.stats().totalBytes, 0);
    // The others pass the budget: theirs go to the file, first drawn first, never these.
    for (uint64_t serial : {2, 3, 4}) memory.keepEncoded(serial, bytes(kPictureBytes, char('a' + serial)));
    memory.settle();
    EXPECT_EQ(memory.stats().spilledBytes, 2 * kPictureBytes);
    EXPECT_EQ(memory.stats().totalBytes, kPictureBytes);
    EXPECT_EQ(memory.stats().encodedBytes, kPictureBytes);
    EXPECT_FALSE(memory.spilled(1));
    EXPECT_TRUE(memory.holdsBytes(1));
    EXPECT_FALSE(memory.encodedInMemory(1));
    EXPECT_EQ(reads, 0);
    std::shared_ptr<const QByteArray> back;
    std::thread([&] { back = memory.encoded(1); }).join();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *bytes(4 * kPictureBytes, 'f'));
    EXPECT_EQ(reads, 1);
    // The files kept share the spill file's bound with it.
    EXPECT_EQ(memory.stats().onDiskBytes, 4 * kPictureBytes);
    EXPECT_TRUE(memory.roomOnDisk(58 * kPictureBytes));
    EXPECT_FALSE(memory.roomOnDisk(58 * kPictureBytes + 1));
    memory.forget(1);
    PictureRelease::waitIdle();
    EXPECT_TRUE(fileHeld.expired());
    EXPECT_EQ(memory.stats().totalBytes, kPictureBytes);
    EXPECT_EQ(memory.stats().onDiskBytes, 0);
    EXPECT_TRUE(memory.roomOnDisk(62 * kPictureBytes));
    EXPECT_FALSE(memory.roomOnDisk(62 * kPictureBytes + 1));
}

// The files kept and the spill file take a quarter of the disk's free room between them, counting
// what they hold as free: a disk with little room left keeps a picture's bytes in memory instead,
// and the spill file has no room for what the files kept took.
TEST(PictureStore, FilesKeptAndTheSpillFileShareOneQuarterOfTheFreeRoom)
{
    Folder folder;
    std::atomic<int64_t> free{8 * kPictureBytes};
    PictureStore memory(kPictureBytes, 64 * kPictureBytes,
                         PictureSpill::Disk{folder.path.string(), [&](int) { return free.load(); }});
    // Already on the disk: 2 of 8 + 2 free is within a quarter, 3 of 8 + 3 is not.
    EXPECT_TRUE(memory.roomOnDisk(2 * kPictureBytes));
    EXPECT_FALSE(memory.roomOnDisk(3 * kPictureBytes));
    memory.keepOnDisk(1, [] { return nullptr; }, 2 * kPictureBytes);
    // The spill file would go past the quarter (2 + 1 of 8 + 2): it refuses the next bytes, which
    // stay while a screen shows them.
    const uint64_t screen = PictureStore::newScreen();
    const std::vector<uint64_t> shown{2, 3};
    memory.show(screen, shown);
    for (uint64_t serial : shown) memory.keepEncoded(serial, bytes(kPictureBytes, char('a' + serial)));
    memory.settle();
    EXPECT_EQ(memory.stats().spilledBytes, 0);
    EXPECT_TRUE(memory.encodedInMemory(2));
    // Once the file kept goes, the spill file has the room for what is off the screen.
    memory.forget(1);
    memory.show(screen, {});
    memory.keepEncoded(4, bytes(kPictureBytes, 'd'));
    memory.settle();
    EXPECT_GT(memory.stats().spilledBytes, 0);
}

// Two views drawing one picture on the lines at two sizes (two windows of a session, or one at
// another font size) share the memory's copies, one a size: drawn in turn, neither throws the
// other's away, and each shows the whole picture at its own size. The copies are decoded pictures
// as any: held while a view shows them, let go of once none does, and gone with the picture.
TEST(PictureStore, ViewsDrawingAPictureAtTwoSizesKeepACopyEach)
{
    PictureStore memory;
    int decodes = 0;
    auto strip = std::make_shared<StripPicture>(QSize(64, 32), halves(decodes), memory);
    PictureCache small(memory);
    PictureCache large(memory);
    const struct {
        PictureCache& view;
        QRectF laidOut;
    } views[] = {{small, QRectF(0, 0, 32, 16)}, {large, QRectF(0, 0, 48, 24)}};
    std::weak_ptr<const QImage> copies[2];
    for (int round = 0; round < 5; round++) {
        for (int v = 0; v < 2; v++) {
            const std::optional<PictureCache::Shown> shown = views[v].view.stripPicture(strip, views[v].laidOut, 1000, 1);
            ASSERT_TRUE(shown) << round << v;
            const QImage& picture = *shown->picture;
            ASSERT_EQ(picture.size(), views[v].laidOut.size().toSize()) << round << v;
            EXPECT_EQ(shown->target, views[v].laidOut);
            EXPECT_EQ(picture.pixelColor(picture.width() / 4, picture.height() / 2), QColor(Qt::red)) << round << v;
            EXPECT_EQ(picture.pixelColor(picture.width() * 3 / 4, picture.height() / 2), QColor(Qt::blue)) << round << v;
            copies[v] = shown->picture;
        }
        for (const auto& view : views) view.view.sweep();
    }
    EXPECT_EQ(decodes, 2);
    EXPECT_EQ(small.conversions() + large.conversions(), 2u);
    EXPECT_EQ(memory.stats().totalBytes, (32 * 16 + 48 * 24) * 4);

    // With no room at all, what each view shows stays; a view that no longer draws the picture
    // lets its copy go, the other's stays.
    memory.setBudgetBytes(0);
    memory.keep(99, picture(16));
    EXPECT_FALSE(copies[0].expired() || copies[1].expired());
    small.sweep();
    // What the store lets go of is freed on the release thread.
    PictureRelease::waitIdle();
    EXPECT_TRUE(copies[0].expired()) << "a copy no view shows was kept past the budget";
    EXPECT_FALSE(copies[1].expired());
    // The picture gone: so are its copies.
    strip.reset();
    PictureRelease::waitIdle();
    EXPECT_TRUE(copies[1].expired()) << "a copy outlived its picture";
    EXPECT_EQ(memory.stats().totalBytes, 0);
}

// A picture too large to convert on the GUI thread is converted for a view's size on the workers:
// meanwhile the view draws the copy another view had converted, scaled into its own cells, and its
// own once it arrives.
TEST(PictureStore, WhileAViewsSizeHasNoCopyItDrawsTheNearestScaled)
{
    PictureStore memory;
    // 1024 x 512, past what is converted on the spot: the left half red, the right half blue.
    const auto strip = std::make_shared<StripPicture>(
        QSize(1024, 512),
        []() -> std::optional<QImage> {
            QImage image(1024, 512, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            QPainter(&image).fillRect(512, 0, 512, 512, Qt::blue);
            return image;
        },
        memory);
    ASSERT_FALSE(PictureWorker::convertsOnTheSpot(strip->naturalSize()));
    PictureCache large(memory);
    PictureCache small(memory);
    const QRectF largeAt(0, 0, 512, 256);
    const QRectF smallAt(0, 0, 256, 128);
    const auto arrived = [] {
        PictureWorker::waitForWorkers();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(large.stripPicture(strip, largeAt, 1000, 1)) << "converted on the GUI thread";
    arrived();
    ASSERT_TRUE(large.stripPicture(strip, largeAt, 1000, 1));

    std::optional<PictureCache::Shown> shown = small.stripPicture(strip, smallAt, 1000, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->picture->size(), QSize(512, 256));
    EXPECT_EQ(shown->target, smallAt);
    EXPECT_EQ(small.converting(), 1u);
    arrived();
    shown = small.stripPicture(strip, smallAt, 1000, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->picture->size(), QSize(256, 128));
    EXPECT_EQ(shown->picture->pixelColor(64, 64), QColor(Qt::red));
    EXPECT_EQ(shown->picture->pixelColor(192, 64), QColor(Qt::blue));
    EXPECT_EQ(large.conversions() + small.conversions(), 2u);
}

// A stored image a program may still place is not lost because the spill file's queue is full for
// a moment (a disk that falls behind): it waits in memory, past the budget, and goes to the file
// once the queue has room. A picture's bytes on no screen still go rather than wait.
TEST(PictureStore, AStoredImageWaitsInMemoryWhileTheSpillQueueIsFull)
{
    // The disk holds every write back until the gate opens.
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        void pass()
        {
            std::unique_lock held(lock);
            opened.wait(held, [&] { return open; });
        }
        void letThrough()
        {
            {
                std::lock_guard held(lock);
                open = true;
            }
            opened.notify_all();
        }
    };
    Folder folder;
    auto gate = std::make_shared<Gate>();
    PictureStore memory(kPictureBytes, PictureStore::kSpilledBytes,
                         {folder.path.string(), [gate](int) -> int64_t {
                              gate->pass();
                              return int64_t{1} << 40;
                          }});
    // Opened before the memory goes, whatever the test found: its spill thread ends.
    const struct Opens {
        std::shared_ptr<Gate> gate;
        ~Opens() { gate->letThrough(); }
    } opens{gate};

    // Bytes as large as the queue takes, held back by the disk: the queue is full.
    memory.keepEncoded(1, bytes(PictureStore::kSpillQueueBytes));
    memory.keepEncoded(2, bytes(kPictureBytes, 's'), true);
    memory.keepEncoded(3, bytes(kPictureBytes, 'p'));
    memory.keepEncoded(4, bytes(kPictureBytes));
    ASSERT_TRUE(memory.encodedInMemory(2)) << "a stored image went for a full queue";
    EXPECT_EQ(*memory.encodedInMemory(2), *bytes(kPictureBytes, 's'));
    EXPECT_FALSE(memory.holdsBytes(3));
    EXPECT_EQ(memory.stats().dropped, 1u);

    // The disk catches up: the next picture kept moves the stored image to the file, whence it
    // comes back as it was.
    gate->letThrough();
    memory.settle();
    memory.keepEncoded(5, bytes(kPictureBytes));
    memory.settle();
    EXPECT_TRUE(memory.spilled(2));
    ASSERT_TRUE(memory.encoded(2));
    EXPECT_EQ(*memory.encoded(2), *bytes(kPictureBytes, 's'));
    EXPECT_EQ(memory.stats().dropped, 1u);
}

namespace {

// Sets `ended` as the thread it belongs to ends: a thread's own objects go before joining it returns.
struct ThreadEndWatch {
    std::atomic<bool>* ended = nullptr;
    ~ThreadEndWatch()
    {
        if (ended) *ended = true;
    }
};
thread_local ThreadEndWatch threadEndWatch;

} // namespace

// The spill file's thread runs at a low priority, so the process's end must not be left to wait
// for it: stopping ends the thread; what the file holds stays readable, and nothing is written
// after.
TEST(PictureStore, StoppingTheSpillFileEndsItsThreadAndKeepsWhatItHolds)
{
    Folder folder;
    PictureSpill spill(64 * kPictureBytes, PictureSpill::Disk{folder.path.string(), nullptr});
    std::atomic<bool> threadEnded{false};
    std::optional<PictureSpill::Place> first;
    spill.write(bytes(kPictureBytes, 'a'), [&](std::optional<PictureSpill::Place> place) {
        threadEndWatch.ended = &threadEnded;
        first = place;
    });
    spill.settle();
    ASSERT_TRUE(first);

    spill.stop();
    EXPECT_TRUE(threadEnded);
    const std::shared_ptr<const QByteArray> back = spill.read(*first);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *bytes(kPictureBytes, 'a'));
    bool written = false;
    spill.write(bytes(kPictureBytes, 'b'), [&](std::optional<PictureSpill::Place>) { written = true; });
    spill.settle();
    EXPECT_FALSE(written);
}

#include "terminal/engine/ProcessFile.hpp"
#include "terminal/engine/StringBuffer.hpp"
#include "terminal/engine/StringTransfers.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/support/RecordingDelegate.hpp"
#include "terminal/graphics/Base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

using namespace corvix;
using namespace corvix::test;

// Large strings in transit: what they hold in memory is held to one bound for the process, which
// nothing passes; a string that finds no room waits for it, for kStillMs at most from its own first
// refusal whatever the others do, then goes on in a file of the process's own and comes out whole.

namespace {

using Growth = StringTransfers::Growth;

// A clock the test turns; read on the waiting thread.
struct TransitClock {
    std::atomic<int64_t> ms{0};
    StringTransfers::Clock clock()
    {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); };
    }
};

// A folder of the test's own, the files of the process made there.
// Puts an environment variable back as it was, whatever the test did with it.
struct SavedVariable {
    const char* name;
    std::optional<std::string> saved;
    explicit SavedVariable(const char* variable) : name(variable)
    {
        if (const char* old = std::getenv(name)) saved = old;
    }
    ~SavedVariable()
    {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
};

struct TransitFolder {
    // Both folders a string's file may go to come back as they were.
    SavedVariable cache{"XDG_CACHE_HOME"};
    SavedVariable runtime{"XDG_RUNTIME_DIR"};
    std::filesystem::path path;
    TransitFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "corvix-transfers-XXXXXX").string();
        path = ::mkdtemp(name.data());
        ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
    }
    ~TransitFolder() { std::filesystem::remove_all(path); }
    // A cache folder that cannot be made (under a plain file), as its name for XDG_CACHE_HOME.
    std::string unmakeableFolder() const
    {
        const std::string plain = (path / "plain").string();
        std::fclose(std::fopen(plain.c_str(), "w"));
        return plain + "/cache";
    }
    // No folder for a string's file: the cache folder cannot be made, and there is no runtime folder.
    void leaveNoFolder() const
    {
        ::setenv("XDG_CACHE_HOME", unmakeableFolder().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    bool empty() const { return std::filesystem::is_empty(path); }
};

std::vector<uint8_t> transitBytes(std::string_view text) { return {text.begin(), text.end()}; }

// Takes a picture's string as a session does, to decode it away from the lock.
struct TakingDelegate : RecordingDelegate {
    std::optional<InlineImageString> taken;
    bool takeInlineImage(Terminal&, InlineImageString& image) override
    {
        taken = std::move(image);
        return true;
    }
};

// A PNG's chunks of made-up bytes, in an order a decoder reads, by their lengths: the signature,
// IHDR, text of `text1` bytes, a colour profile of `pixels1`, compressed text of `text2`, IDAT of
// `pixels2`, IEND. The chunks that draw it alone (`drawn`) and all of them (`padded`).
struct PaddedPng {
    std::vector<uint8_t> drawn;
    std::vector<uint8_t> padded;
};
PaddedPng paddedPng(size_t text1, size_t pixels1, size_t text2, size_t pixels2)
{
    PaddedPng png;
    png.drawn = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.padded = png.drawn;
    for (const auto& [name, length] : {std::pair{"IHDR", size_t{13}}, {"tEXt", text1}, {"iCCP", pixels1},
                                       {"zTXt", text2}, {"IDAT", pixels2}, {"IEND", size_t{0}}}) {
        const std::string_view kind(name);
        std::vector<uint8_t> bytes = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
        bytes.insert(bytes.end(), kind.begin(), kind.end());
        const auto seed = uint8_t(png.padded.size());
        for (size_t i = 0; i < length + 4; i++) bytes.push_back(uint8_t(i * 131 + i / 7 + seed));
        png.padded.insert(png.padded.end(), bytes.begin(), bytes.end());
        if (kind[0] != 't' && kind[0] != 'z') png.drawn.insert(png.drawn.end(), bytes.begin(), bytes.end());
    }
    return png;
}

} // namespace

TEST(StringTransfers, TheTotalInMemoryNeverPassesTheBoundNotEvenForTheOldestString)
{
    StringTransfers transfers(100);
    StringTransfers::Hold holds[3] = {StringTransfers::Hold(transfers), StringTransfers::Hold(transfers),
                                      StringTransfers::Hold(transfers)};
    struct Step {
        int hold; // -1 - hold: released
        size_t bytes;
        Growth growth;
        size_t total;
    } steps[] = {
        {0, 60, Growth::inMemory, 60},
        {1, 50, Growth::waits, 60},
        {2, 40, Growth::inMemory, 100},
        {2, 41, Growth::waits, 100},
        // The oldest string waits like the others: the bound holds for every string.
        {0, 90, Growth::waits, 100},
        {-1, 0, Growth::inMemory, 40},
        {1, 50, Growth::inMemory, 90},
        {2, 41, Growth::inMemory, 91},
        {-2, 0, Growth::inMemory, 41},
        {-3, 0, Growth::inMemory, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "hold " << step.hold << " bytes " << step.bytes);
        if (step.hold < 0) {
            holds[-1 - step.hold].release();
        } else {
            EXPECT_EQ(holds[step.hold].grow(step.bytes), step.growth);
        }
        EXPECT_EQ(transfers.totalBytes(), step.total);
    }
}

TEST(StringTransfers, AWaitingStringsPatienceIsItsOwnAndEndsInAFile)
{
    // About a second: a stalled child holds another terminal's picture back no longer.
    constexpr int kPatienceMs = 1000;
    TransitClock clock;
    StringTransfers transfers(100, clock.clock());
    StringTransfers::Hold stalled(transfers);
    StringTransfers::Hold moving(transfers);
    StringTransfers::Hold waiting(transfers);
    ASSERT_EQ(stalled.grow(60), Growth::inMemory); // its child stopped half way
    ASSERT_EQ(moving.grow(30), Growth::inMemory);
    ASSERT_EQ(waiting.grow(20), Growth::waits);
    // Another terminal's strings move all the while (one ends, the next begins): the waiting
    // string's wait is not measured again from each move, nor from each refusal.
    for (int i = 0; i < 9; i++) {
        clock.ms += kPatienceMs / 10;
        moving.release();
        ASSERT_EQ(moving.grow(30), Growth::inMemory);
        ASSERT_EQ(waiting.grow(20), Growth::waits);
    }
    clock.ms += kPatienceMs / 10;
    EXPECT_EQ(waiting.grow(20), Growth::toFile);
    EXPECT_EQ(transfers.totalBytes(), 90u);
    waiting.release();

    // A string that waited, then grew in memory (room made by another, never let go itself), gets
    // a whole wait of its own at its next refusal, not one counted from the old refusal.
    ASSERT_EQ(waiting.grow(20), Growth::waits);
    clock.ms += kPatienceMs / 2;
    moving.release();
    ASSERT_EQ(waiting.grow(20), Growth::inMemory);
    ASSERT_EQ(moving.grow(15), Growth::inMemory);
    clock.ms += kPatienceMs;
    ASSERT_EQ(waiting.grow(30), Growth::waits);
    clock.ms += kPatienceMs - 1;
    EXPECT_EQ(waiting.grow(30), Growth::waits);
    clock.ms += 1;
    EXPECT_EQ(waiting.grow(30), Growth::toFile);
    // It keeps what it held until it let go; then only the others' count.
    EXPECT_EQ(transfers.totalBytes(), 95u);
    waiting.release();
    EXPECT_EQ(transfers.totalBytes(), 75u);
}

TEST(StringTransfers, AWaitEndsWithRoomWithTheStringsPatienceOrWhenTold)
{
    TransitClock clock;
    StringTransfers transfers(100, clock.clock());
    StringTransfers::Hold ahead(transfers);
    StringTransfers::Hold behind(transfers);
    const auto never = [] { return false; };

    // Room made by a string that ends on another thread, as another terminal's does.
    ASSERT_EQ(ahead.grow(100), Growth::inMemory);
    ASSERT_EQ(behind.grow(10), Growth::waits);
    std::thread ending([&] { ahead.release(); });
    behind.waitForRoom(never);
    ending.join();
    EXPECT_EQ(behind.grow(10), Growth::inMemory);
    behind.release();

    // The string ahead stands still: the wait ends with the waiting string's patience.
    ASSERT_EQ(ahead.grow(100), Growth::inMemory);
    ASSERT_EQ(behind.grow(10), Growth::waits);
    std::thread turning([&] { clock.ms += StringTransfers::kStillMs; });
    behind.waitForRoom(never);
    turning.join();
    EXPECT_EQ(behind.grow(10), Growth::toFile);
    behind.release();
    EXPECT_EQ(transfers.totalBytes(), 100u);

    // Told to stop, the wait ends at once, its patience untouched.
    ASSERT_EQ(behind.grow(10), Growth::waits);
    behind.waitForRoom([] { return true; });
    EXPECT_EQ(behind.grow(10), Growth::waits);
}

TEST(StringTransfers, AStringWithNoRoomInMemoryGoesOnInAFileAndComesOutWhole)
{
    std::vector<uint8_t> picture(1 << 20);
    for (size_t i = 0; i < picture.size(); i++) picture[i] = uint8_t(i * 131 + i / 7);
    const std::vector<uint8_t> output = transitBytes("ab\x1b]1337;File=inline=1:" + Base64::encode(picture) + "\x07" + "cd");
    // What the picture's string holds in memory when it is refused: nothing as it begins, or part
    // of it, which its move to the file gives back to the others.
    constexpr size_t kHeldBeforeMove = size_t{256} << 10;
    for (const size_t heldBeforeMove : {size_t{0}, kHeldBeforeMove}) {
        SCOPED_TRACE(::testing::Message() << "held before the move " << heldBeforeMove);
        const TransitFolder folder;
        TakingDelegate delegate;
        Terminal terminal(&delegate);
        terminal.parser().setStopsForRoom(true);

        // Strings whose children stopped half way hold the rest of the bound.
        const size_t stalledBytes = StringTransfers::kBoundBytes - heldBeforeMove;
        StringTransfers::Hold stalled;
        ASSERT_EQ(stalled.grow(stalledBytes), Growth::inMemory);
        int waits = 0;
        bool moved = false;
        for (size_t fed = 0; fed < output.size();) {
            fed += terminal.feed(std::span(output).subspan(fed, std::min<size_t>(16384, output.size() - fed)));
            EXPECT_LE(StringTransfers::shared().totalBytes(), StringTransfers::kBoundBytes);
            if (terminal.parser().stoppedForRoom()) {
                ASSERT_LT(++waits, 4) << "the string waited past its patience";
                terminal.parser().waitForRoom([] { return false; });
            } else if (waits == 2 && !moved) {
                moved = true;
                // Gone on in its file, the string holds nothing in memory: another gets its room.
                EXPECT_EQ(StringTransfers::shared().totalBytes(), stalledBytes);
                if (heldBeforeMove > 0) {
                    StringTransfers::Hold other;
                    EXPECT_EQ(other.grow(heldBeforeMove), Growth::inMemory);
                }
            }
        }
        // For room, then to move to its file between two feeds (with the session's lock given back).
        EXPECT_EQ(waits, 2);
        EXPECT_TRUE(moved);
        ASSERT_TRUE(delegate.taken);
        EXPECT_TRUE(delegate.taken->string.inFile());
        EXPECT_EQ(delegate.taken->decode(), picture);
        EXPECT_EQ(terminal.getLine(0)->translateToString(true), "abcd");
        // The file has no name: nothing is left in the folder, whatever way the process ends.
        EXPECT_TRUE(folder.empty());
        EXPECT_EQ(StringTransfers::shared().totalBytes(), stalledBytes);
        stalled.release();
    }
}

// A PNG's string sieved on its way waits for room and goes on in its file like any other: each
// step it took stays taken, none is taken twice, and the string comes out as the PNG's drawn
// chunks.
TEST(StringTransfers, APaddedPngWaitingForRoomGoesOnInItsFileAsItsDrawnChunks)
{
    // Pixels enough to be counted among the strings in transit, between two runs of metadata.
    const auto [drawn, padded] = paddedPng(size_t{1} << 20, 300'000, size_t{1} << 20, 200'001);
    const std::vector<uint8_t> output = transitBytes("ab\x1b]1337;File=inline=1:" + Base64::encode(padded) + "\x07" + "cd");
    const TransitFolder folder;
    TakingDelegate delegate;
    Terminal terminal(&delegate);
    terminal.parser().setStopsForRoom(true);
    StringTransfers::Hold stalled;
    ASSERT_EQ(stalled.grow(StringTransfers::kBoundBytes), Growth::inMemory);
    int waits = 0;
    for (size_t fed = 0; fed < output.size();) {
        fed += terminal.feed(std::span(output).subspan(fed, std::min<size_t>(5'000, output.size() - fed)));
        if (!terminal.parser().stoppedForRoom()) continue;
        ASSERT_LT(++waits, 4) << "the string waited past its patience";
        terminal.parser().waitForRoom([] { return false; });
    }
    EXPECT_EQ(waits, 2);
    ASSERT_TRUE(delegate.taken);
    EXPECT_TRUE(delegate.taken->string.inFile());
    EXPECT_EQ(delegate.taken->decode(), drawn);
    EXPECT_EQ(terminal.getLine(0)->translateToString(true), "abcd");
    stalled.release();
}

// With no file to be had, exactly one of the strings waiting goes on waiting, the one holding
// most: the others give their room up to it, so that one ends.
TEST(StringTransfers, ExactlyOneStringHoldsMost)
{
    StringTransfers transfers(100);
    StringTransfers::Hold small(transfers);
    StringTransfers::Hold large(transfers);
    StringTransfers::Hold same(transfers);
    EXPECT_TRUE(small.holdsMost()) << "nothing held: none holds more";
    ASSERT_EQ(small.grow(10), Growth::inMemory);
    ASSERT_EQ(large.grow(40), Growth::inMemory);
    EXPECT_FALSE(small.holdsMost());
    EXPECT_TRUE(large.holdsMost());
    ASSERT_EQ(same.grow(40), Growth::inMemory);
    EXPECT_NE(large.holdsMost(), same.holdsMost());
    large.release();
    EXPECT_TRUE(same.holdsMost());
    same.release();
    EXPECT_TRUE(small.holdsMost());
}

// With no room in memory and no disk to go on to, a string waiting would hold what every other
// string waits for: once its patience ran out it is dropped, its memory given back, and the
// output after it goes on.
TEST(StringTransfers, AStringWithNoRoomInMemoryNorOnADiskIsDroppedAndTheOutputGoesOn)
{
    struct TakenOrNot : RecordingDelegate {
        bool taken = false;
        bool takeInlineImage(Terminal&, InlineImageString&) override { return taken = true; }
    };
    const TransitFolder folder;
    folder.leaveNoFolder();

    const std::vector<uint8_t> output =
        transitBytes("ab\x1b]1337;File=inline=1:" + Base64::encode(std::vector<uint8_t>(1 << 20, 7)) + "\x07" + "cd");
    TakenOrNot delegate;
    Terminal terminal(&delegate);
    terminal.parser().setStopsForRoom(true);
    constexpr size_t kHeld = size_t{256} << 10;
    const size_t stalledBytes = StringTransfers::kBoundBytes - kHeld;
    StringTransfers::Hold stalled;
    ASSERT_EQ(stalled.grow(stalledBytes), Growth::inMemory);
    int waits = 0;
    for (size_t fed = 0; fed < output.size();) {
        fed += terminal.feed(std::span(output).subspan(fed, std::min<size_t>(16384, output.size() - fed)));
        EXPECT_LE(StringTransfers::shared().totalBytes(), StringTransfers::kBoundBytes);
        if (terminal.parser().stoppedForRoom()) {
            ASSERT_LT(++waits, 4) << "the string waited again and again";
            terminal.parser().waitForRoom([] { return false; });
        }
    }
    EXPECT_EQ(waits, 2);
    EXPECT_FALSE(delegate.taken);
    EXPECT_EQ(terminal.getLine(0)->translateToString(true), "abcd");
    EXPECT_EQ(StringTransfers::shared().totalBytes(), stalledBytes);
    stalled.release();
}

TEST(StringBuffer, MovedToAFileItKeepsItsBytesAndTakesMore)
{
    const TransitFolder folder;
    StringBuffer buffer;
    const std::vector<uint8_t> head = transitBytes("1337;File=inline=1:");
    buffer.append(head.data(), head.size());
    ASSERT_TRUE(buffer.moveToFile(1 << 20));
    EXPECT_TRUE(buffer.inFile());
    EXPECT_EQ(buffer.capacity(), size_t{1} << 20);
    const std::vector<uint8_t> tail(100'000, 'A');
    buffer.append(tail.data(), tail.size());
    std::vector<uint8_t> whole = head;
    whole.insert(whole.end(), tail.begin(), tail.end());
    const auto bytes = [](std::span<const uint8_t> s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    EXPECT_EQ(bytes(buffer), whole);
    EXPECT_TRUE(folder.empty());

    // Moved, the file goes with it; cleared, it keeps its room for the next string.
    StringBuffer moved = std::move(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_FALSE(buffer.inFile());
    EXPECT_EQ(bytes(moved), whole);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_TRUE(moved.inFile());
    moved.append(head.data(), head.size());
    EXPECT_EQ(bytes(moved), head);
}

TEST(StringBuffer, WithoutAFileToBeHadItsBytesStayInMemory)
{
    const TransitFolder folder;
    folder.leaveNoFolder();

    StringBuffer buffer;
    const std::vector<uint8_t> head = transitBytes("52;c;aGVsbG8=");
    buffer.append(head.data(), head.size());
    EXPECT_FALSE(buffer.moveToFile(1 << 20));
    EXPECT_FALSE(buffer.inFile());
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()), head);
}

TEST(StringBuffer, AStringKeptAsItEndedGivesBackItsFilesRoom)
{
    const TransitFolder folder;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    StringBuffer buffer;
    const std::vector<uint8_t> text(3 * page + 5, 'Q');
    buffer.append(text.data(), 10);
    EXPECT_FALSE(buffer.onDisk());
    ASSERT_TRUE(buffer.moveToFile(size_t{64} << 20));
    buffer.append(text.data() + 10, text.size() - 10);
    EXPECT_TRUE(buffer.onDisk());
    buffer.trimFile();
    EXPECT_EQ(buffer.capacity(), 4 * page);
    EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()), text);
    // Moved (to whoever keeps it), it says the same.
    const StringBuffer kept = std::move(buffer);
    EXPECT_TRUE(kept.onDisk());
}

// A string's file is only ever on a disk: a cache or runtime folder kept in memory (tmpfs, as the
// runtime folder usually is) would take the memory the file is meant to relieve.
TEST(StringBuffer, AStringsFileIsNeverInAFolderKeptInMemory)
{
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs at /dev/shm";
    const TransitFolder folder;
    const std::string unmakeable = folder.unmakeableFolder();
    const std::string inMemory = "/dev/shm/corvix-transfers-" + std::to_string(::getpid());
    std::filesystem::create_directories(inMemory);
    const struct {
        const char* name;
        std::string cache;
        std::string runtime;
        bool inFile;
    } cases[] = {
        {"cache on a disk, runtime in memory", folder.path.string(), inMemory, true},
        {"no cache folder, runtime in memory", unmakeable, inMemory, false},
        {"cache in memory, no runtime", inMemory, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
        if (c.runtime.empty()) {
            ::unsetenv("XDG_RUNTIME_DIR");
        } else {
            ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        }
        StringBuffer buffer;
        const std::vector<uint8_t> head = transitBytes("1337;File=inline=1:");
        buffer.append(head.data(), head.size());
        EXPECT_EQ(buffer.moveToFile(size_t{1} << 20), c.inFile);
        EXPECT_EQ(buffer.onDisk(), c.inFile);
        EXPECT_EQ(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()), head);
        EXPECT_TRUE(std::filesystem::is_empty(inMemory));
    }
    std::filesystem::remove_all(inMemory);
}

// A string's file takes its room from the one share of the disk the process's picture files have,
// and gives it back once the string is kept as it ended (its keeper counts it then) or goes.
TEST(StringBuffer, AStringsFileTakesItsRoomFromTheDiskShare)
{
    struct Share : DiskShare {
        int64_t room = 0;
        int64_t taken = 0;
        bool take(int64_t bytes) override
        {
            if (taken + bytes > room) return false;
            taken += bytes;
            return true;
        }
        void giveBack(int64_t bytes) override { taken -= bytes; }
    } share;
    const TransitFolder folder;
    setProcessFileShare(&share);
    const size_t capacity = size_t{1} << 20;
    const std::vector<uint8_t> head = transitBytes("1337;File=inline=1:");
    {
        // No room: the bytes stay in memory.
        share.room = int64_t(capacity) - 1;
        StringBuffer refused;
        refused.append(head.data(), head.size());
        EXPECT_FALSE(refused.moveToFile(capacity));
        EXPECT_EQ(share.taken, 0);
    }
    share.room = int64_t(capacity);
    {
        StringBuffer first;
        first.append(head.data(), head.size());
        ASSERT_TRUE(first.moveToFile(capacity));
        EXPECT_EQ(share.taken, int64_t(capacity));
        StringBuffer second;
        second.append(head.data(), head.size());
        EXPECT_FALSE(second.moveToFile(capacity));
        // Moved, the file keeps what it took; kept as it ended, it gives it back.
        StringBuffer moved = std::move(first);
        EXPECT_EQ(share.taken, int64_t(capacity));
        moved.trimFile();
        EXPECT_EQ(share.taken, 0);
        ASSERT_TRUE(second.moveToFile(capacity));
    }
    EXPECT_EQ(share.taken, 0);
    setProcessFileShare(nullptr);
}

// An inline PNG's string gives its drawn chunks however the output is cut into feeds, and one cut
// off on its way (CAN, SUB, or an ESC that ends it where a new string starts) leaves nothing of
// its own in the next picture's string.
TEST(StringTransfers, AnInlinePngGivesItsDrawnChunksWhereverItsFeedsAreCutAndWhateverCameBefore)
{
    const auto [drawn, padded] = paddedPng(40, 30, 17, 5);
    const std::string payload = Base64::encode(padded);
    const std::string picture = "\x1b]1337;File=inline=1:" + payload + "\x07";
    const std::string half = "\x1b]1337;File=inline=1:" + payload.substr(0, payload.size() / 2 + 1);
    const std::string expected = "createImage " + std::to_string(drawn.size()) + " ";
    const struct {
        const char* name;
        std::string output;
    } cases[] = {
        {"whole", "ab" + picture + "cd"},
        {"cancelled half way", "ab" + half + "\x18" + picture + "cd"},
        {"substituted half way", "ab" + half + "\x1a" + picture + "cd"},
        {"a new string started half way", "ab" + half + picture + "cd"},
        {"a title's string before it", "ab\x1b]2;title\x07" + picture + "cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> output = transitBytes(c.output);
        // Every cut into two feeds, and one byte a feed.
        for (size_t cut = 0; cut <= output.size(); cut++) {
            RecordingDelegate delegate;
            Terminal terminal(&delegate);
            const std::span<const uint8_t> bytes(output);
            if (cut == output.size()) {
                for (size_t i = 0; i < bytes.size(); i++) ASSERT_EQ(terminal.feed(bytes.subspan(i, 1)), 1u);
            } else {
                ASSERT_EQ(terminal.feed(bytes.first(cut)), cut);
                ASSERT_EQ(terminal.feed(bytes.subspan(cut)), bytes.size() - cut);
            }
            std::vector<std::string> images;
            for (const std::string& call : delegate.calls)
                if (call.rfind("createImage ", 0) == 0) images.push_back(call);
            ASSERT_FALSE(images.empty()) << "cut at " << cut;
            EXPECT_EQ(images.back().rfind(expected, 0), 0u) << images.back() << ", cut at " << cut;
            EXPECT_EQ(terminal.getLine(0)->translateToString(true), "abcd") << "cut at " << cut;
        }
    }
}

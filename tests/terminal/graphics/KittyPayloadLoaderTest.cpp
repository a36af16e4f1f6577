/*
 * Checks how KittyPayloadLoader turns a parsed control block and its payload text into pixels or
 * an error string, across formats (f), compression (o) and media (t: inline, file, temporary file,
 * shared memory). It also checks that KittyGraphicsPending reaches the same result when the text
 * comes in chunks. Each case parses its keys with controlOf and runs a fresh loader; outcome
 * flattens the result into the RGBA bytes or the error text, so one comparison covers both. Loads
 * that could block go through withoutBlocking. deflatedZeros, together with AllocationCounter,
 * lets the bomb cases bound the largest allocation.
 */
#include "tests/support/Patience.hpp"
#include "terminal/graphics/KittyPayloadLoader.hpp"
#include "terminal/graphics/KittyGraphicsPending.hpp"

#include "GraphicsTestSupport.hpp"
#include "tests/support/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace corvix;
using namespace corvix::test;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kBadPayload = "EINVAL: bad payload";
constexpr std::string_view kBadPath = "EINVAL: bad path";
constexpr std::string_view kBadTempPath = "EINVAL: bad temp path";
// One RGB pixel, and the same pixel as the loader returns it for f=24: alpha 255 appended.
const std::vector<uint8_t> kPixelBytes = {10, 20, 30};
const std::vector<uint8_t> kPixelRgba = {10, 20, 30, 255};

KittyGraphicsControl controlOf(const std::string& keys)
{
    // parseKittyGraphicsControl returns a pair; only its first member, the control, is used here.
    return parseKittyGraphicsControl(spanOf(keys)).first;
}

KittyPayloadResult load(const std::string& keys, const std::string& payload)
{
    // A new loader for each call, so no state carries from one case to the next.
    return KittyPayloadLoader().loadKittyPayload(controlOf(keys), spanOf(payload));
}

// The RGBA bytes of a successful load, or the error text.
std::string outcome(const KittyPayloadResult& result)
{
    // On success the error must also be empty, so a result that carries both a payload and an
    // error fails here.
    if (!result.payload) return std::string(result.error);
    EXPECT_TRUE(result.error.empty());
    return std::string(result.payload->bytes.begin(), result.payload->bytes.end());
}

std::string text(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

bool exists(const std::string& path)
{
    struct stat info {};
    // lstat rather than stat: a symlink is seen as the link itself, so the test checks whether the
    // loader removed the named file and does not depend on its target.
    return ::lstat(path.c_str(), &info) == 0;
}

// A file of `size` bytes that takes no disk space.
std::string sparseFile(const ScratchFolder& folder, const std::string& name, off_t size)
{
    const std::string path = folder.path + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    // ftruncate extends the file without writing to it, so a file of kMaxBytes + 1 bytes takes no
    // disk blocks.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
}

// Runs `load`, failing the test when it is still blocked after a while on the FIFO at `fifo`
// (a writer is then opened there to set it free).
KittyPayloadResult withoutBlocking(const std::string& fifo, std::function<KittyPayloadResult()> load)
{
    // launch::async runs the load on its own thread, so the test thread can give up waiting after
    // kChildPatienceMs.
    auto result = std::async(std::launch::async, std::move(load));
    if (result.wait_for(std::chrono::milliseconds(kChildPatienceMs)) == std::future_status::timeout) {
        ADD_FAILURE() << "blocked on " << fifo;
        // A reader blocked opening the FIFO returns once a writer opens it. O_NONBLOCK keeps this
        // open from blocking as well; if no reader is there, it fails and nothing is closed.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    // get waits for the thread even after a timeout, so the lambda's references to the caller's
    // locals stay valid while it runs.
    return result.get();
}

// A shared-memory object holding `bytes`; unlinked at the end unless the loader did it.
class SharedMemory {
public:
    explicit SharedMemory(std::span<const uint8_t> bytes)
    {
        static int serial = 0;
        // The process id keeps names apart between concurrent test runs, and the counter keeps
        // them apart within one run. O_EXCL makes a clash fail rather than reuse an existing
        // object.
        name = "/corvix-graphics-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        const int fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
    }
    // If the loader has already unlinked the object, this unlink only fails, and that is ignored.
    ~SharedMemory() { ::shm_unlink(name.c_str()); }

    bool exists() const
    {
        // Opening without O_CREAT succeeds only while the name is still linked, which shows
        // whether the loader unlinked it.
        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }

    std::string name;
};

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    // The old value is saved before any change, so the destructor can restore it, or unset the
    // variable if it was unset. A nullopt value unsets the variable for the scope.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name(name)
    {
        if (const char* old = std::getenv(name)) saved = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        if (saved) {
            ::setenv(name, saved->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

private:
    // Only the pointer is kept, so the caller's string must outlive this object; the tests pass a
    // literal.
    const char* name;
    std::optional<std::string> saved;
};

// A DEFLATE stream of `prefix` followed by `count` zero bytes, made without holding them.
std::vector<uint8_t> deflatedZeros(size_t count, std::span<const uint8_t> prefix = {})
{
    // One 1 MiB run of zeros is fed again and again, so a 1 GiB stream never holds more than this
    // input and its output.
    const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
    z_stream z{};
    // Level 1 with deflateInit's default window gives a zlib-wrapped stream.
    deflateInit(&z, 1);
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(size_t{1} << 16);
    if (!prefix.empty()) {
        z.next_in = const_cast<Bytef*>(prefix.data());
        z.avail_in = uInt(prefix.size());
        // The prefix is fed with Z_NO_FLUSH until all of it is consumed and the last output block
        // was not filled.
        do {
            z.next_out = block.data();
            z.avail_out = uInt(block.size());
            deflate(&z, Z_NO_FLUSH);
            // Only the bytes deflate produced are copied: the block minus the room still free in
            // it.
            out.insert(out.end(), block.begin(), block.end() - z.avail_out);
        } while (z.avail_in > 0 || z.avail_out == 0);
    }
    while (true) {
        // For example, 2.5 MiB goes in as 1 MiB, 1 MiB, then 0.5 MiB with Z_FINISH. A count of 0
        // finishes at once with an empty last piece.
        const bool last = count <= zeros.size();
        const size_t piece = last ? count : zeros.size();
        count -= piece;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = uInt(piece);
        int status = Z_OK;
        do {
            z.next_out = block.data();
            z.avail_out = uInt(block.size());
            // On the last piece, deflate is called until it reports Z_STREAM_END; otherwise it is
            // called until an output block comes back not full.
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), block.begin(), block.end() - z.avail_out);
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
        if (last) break;
    }
    deflateEnd(&z);
    return out;
}

} // namespace

// decodeKittyPayload on base64 raw pixels. Inputs of the wrong length, a missing height, zero
// width, a width of 10001 and f=7 all yield no payload.
TEST(KittyPayloadLoader, RawPixelsAreCheckedAndConverted)
{
    const struct {
        std::string keys;
        std::vector<uint8_t> raw;
        std::optional<std::vector<uint8_t>> rgba;
    } cases[] = {
        {kPixel, kPixelBytes, kPixelRgba},
        {"f=24,s=2,v=1", {1, 2, 3, 4, 5, 6}, std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}},
        {"f=24,s=1,v=1", {1, 2}, std::nullopt},
        {"f=32,s=2,v=2", std::vector<uint8_t>(15, 255), std::nullopt},
        {"f=32,s=2,v=2", std::vector<uint8_t>(16, 255), std::vector<uint8_t>(16, 255)},
        // Straight alpha in, premultiplied out.
        {"f=32,s=2,v=1", {200, 100, 50, 128, 9, 9, 9, 0}, std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0}},
        {"f=32,s=1", {1, 2, 3, 4}, std::nullopt},
        {"f=24,s=0,v=1", {}, std::nullopt},
        {"f=24,s=10001,v=1", std::vector<uint8_t>(30003, 1), std::nullopt},
        {"f=7,s=1,v=1", {1, 2, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto payload = KittyPayloadLoader().decodeKittyPayload(controlOf(c.keys), spanOf(base64(c.raw)));
        ASSERT_EQ(payload.has_value(), c.rgba.has_value());
        if (!payload) continue;
        EXPECT_EQ(payload->kind, KittyGraphicsPayload::Kind::rgba);
        EXPECT_EQ(payload->bytes, *c.rgba);
        // For example, a 2x1 image gives 2*1*4 = 8 output bytes, matching its width and height.
        EXPECT_EQ(int64_t(payload->width) * payload->height * 4, int64_t(c.rgba->size()));
    }
}

TEST(KittyPayloadLoader, InlineBase64SkipsBytesOutsideTheAlphabet)
{
    // CR, LF and space are skipped before decoding. "ChQ" is three letters, which hold only two
    // bytes, so a three-byte pixel is refused, as is an empty payload.
    EXPECT_EQ(outcome(load(kPixel, "Ch\r\nQ e")), text(kPixelRgba));
    EXPECT_EQ(outcome(load(kPixel, "ChQ")), kBadPayload);
    EXPECT_EQ(outcome(load(kPixel, "")), kBadPayload);
    // An unsupported medium is reported as ENOTSUP even when the payload text itself is valid.
    EXPECT_EQ(outcome(load(std::string(kPixel) + ",t=x", "ChQe")), "ENOTSUP: unsupported transmission");
}

TEST(KittyPayloadLoader, PngStaysEncodedWithinItsBounds)
{
    const std::vector<uint8_t> pixels = {200, 100, 50, 128, 1, 2, 3, 255};
    // f=100 keeps the PNG bytes as they are. decodePngToRgba premultiplies only the
    // half-transparent pixel (200, 100, 50 become 100, 50, 25) and leaves the opaque one
    // unchanged.
    const auto png = encodePng(pixels, 2, 1);
    const auto payload = KittyPayloadLoader().decodeKittyPayload(controlOf("f=100"), spanOf(base64(png)));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->kind, KittyGraphicsPayload::Kind::png);
    EXPECT_EQ(payload->bytes, png);

    const KittyPayloadLoader loader;
    const auto decoded = loader.decodePngToRgba(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 2);
    EXPECT_EQ(decoded->height, 1);
    EXPECT_EQ(decoded->bytes, (std::vector<uint8_t>{100, 50, 25, 128, 1, 2, 3, 255}));

    // A width of 10001 fails the dimension check, yet kittyPngPixelSize still reads that width
    // from the header. Bytes that are no PNG have no size at all.
    const auto wide = encodePng(std::vector<uint8_t>(10001 * 4, 255), 10001, 1);
    EXPECT_FALSE(loader.validateKittyPngDimensions(wide));
    EXPECT_EQ(loader.kittyPngPixelSize(wide), (std::pair{10001, 1}));
    EXPECT_FALSE(loader.decodePngToRgba(wide));
    EXPECT_FALSE(loader.decodeKittyPayload(controlOf("f=100"), spanOf(base64(wide))));
    EXPECT_FALSE(loader.decodeKittyPayload(controlOf("f=100"), spanOf(base64("not a png"))));
    EXPECT_FALSE(loader.kittyPngPixelSize(bytesOf("not a png")));
}

TEST(KittyPayloadLoader, ZlibWithAndWithoutHeader)
{
    // Both the zlib-wrapped and the raw deflate forms load. The key o=x is refused. So is
    // uncompressed data sent with o=z.
    const auto withHeader = deflateBytes(kPixelBytes, true);
    const auto raw = deflateBytes(kPixelBytes, false);
    const std::string keys = std::string(kPixel) + ",o=z";
    EXPECT_EQ(outcome(load(keys, base64(withHeader))), text(kPixelRgba));
    EXPECT_EQ(outcome(load(keys, base64(raw))), text(kPixelRgba));
    EXPECT_EQ(outcome(load(std::string(kPixel) + ",o=x", base64(raw))), kBadPayload);
    // Cut short: the raw stream loses its end, the zlib stream its checksum.
    EXPECT_EQ(outcome(load(keys, base64(std::span(raw).first(raw.size() - 1)))), kBadPayload);
    EXPECT_EQ(outcome(load(keys, base64(std::span(withHeader).first(withHeader.size() - 1)))), kBadPayload);
    EXPECT_EQ(outcome(load(keys, base64(kPixelBytes))), kBadPayload);
}

TEST(KittyPayloadLoader, InflationStopsAtTheLimit)
{
    // The codec's bound is exact...
    const size_t small = 100000;
    const auto stream = deflatedZeros(small);
    // inflate refuses output larger than its limit: 100000 zeros pass with a limit of 100000 and
    // fail with 99999.
    EXPECT_EQ(GraphicsCodec::standard().inflate(stream, small)->size(), small);
    EXPECT_FALSE(GraphicsCodec::standard().inflate(stream, small - 1));

    // ... and a payload that would inflate to 1 GiB stops once past 400 MiB.
    const auto bomb = deflatedZeros(size_t{1} << 30);
    AllocationCounter allocations;
    // s=10000 and v=10000 at four bytes a pixel allow 400,000,000 bytes, so a 2^30-byte stream is
    // refused, and no single allocation may reach 600 MiB.
    EXPECT_FALSE(KittyPayloadLoader().decompressKittyData(bomb, controlOf("f=32,s=10000,v=10000,o=z")));
    EXPECT_LT(allocations.largest(), size_t{600} << 20);
}

TEST(KittyPayloadLoader, InflationStopsAtWhatTheImageCanTake)
{
    // Raw pixels inflate to the size "s" and "v" fix, a byte more shows excess; a PNG to the most
    // an uncompressed PNG of its header's sides can take; data that is no PNG stops after the
    // header. The memory taken stays within the bound whatever the stream would inflate to.
    constexpr size_t kBomb = size_t{256} << 20;
    const std::vector<uint8_t> pixels(100 * 100 * 4, 7);
    const std::vector<uint8_t> smallPng = encodePng(std::span(pixels).first(4), 1, 1);
    const std::vector<uint8_t> png = encodePng(pixels, 100, 100);
    // The largest size the header of a 1x1 PNG allows; it caps the case that puts that PNG before
    // 256 MiB of zeros.
    const size_t largestSmallPng = *KittyPayloadLoader::kittyLargestPngSize(smallPng);
    struct Case {
        const char* name;
        std::string keys;
        std::vector<uint8_t> stream;
        bool loads;
        // The largest single allocation while loading (the stream and its base64 text included).
        size_t largestAllocation;
    };
    // Refused bombs must stay under 1 MiB per allocation. The exact 100x100 case may allocate
    // 40001 bytes, one byte past the 40000 the image takes.
    const Case cases[] = {
        {"1x1 RGBA inflating to 256 MiB", "a=T,f=32,s=1,v=1,o=z", deflatedZeros(kBomb), false, 1 << 20},
        {"1x1 RGB inflating to 256 MiB", "a=T,f=24,s=1,v=1,o=z", deflatedZeros(kBomb), false, 1 << 20},
        {"query of a 1x1 RGBA inflating to 256 MiB", "a=q,f=32,s=1,v=1,o=z", deflatedZeros(kBomb), false, 1 << 20},
        {"100x100 RGBA exactly", "a=T,f=32,s=100,v=100,o=z", deflatedZeros(40000), true, 40001},
        {"100x100 RGBA a byte over", "a=T,f=32,s=100,v=100,o=z", deflatedZeros(40001), false, 40001},
        {"100x100 RGB inflating to 256 MiB", "a=T,f=24,s=100,v=100,o=z", deflatedZeros(kBomb), false, 1 << 20},
        {"1x1 PNG followed by 256 MiB", "a=T,f=100,o=z", deflatedZeros(kBomb, smallPng), false, 2 * largestSmallPng},
        {"256 MiB that are no PNG", "a=T,f=100,o=z", deflatedZeros(kBomb), false, 1 << 20},
        {"100x100 PNG", "a=T,f=100,o=z", deflateBytes(png, true), true, 1 << 20},
    };
    // Keeps the PNG-plus-bomb bound meaningful: two of these sizes must stay well below the 256
    // MiB stream.
    EXPECT_LT(largestSmallPng, size_t{2} << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = base64(c.stream);
        AllocationCounter allocations;
        const auto payload = KittyPayloadLoader().decodeKittyPayload(controlOf(c.keys), spanOf(text));
        EXPECT_EQ(payload.has_value(), c.loads);
        // The allowance also covers the decoded stream itself: three bytes per four letters, plus
        // up to one more group.
        EXPECT_LE(allocations.largest(), std::max(c.largestAllocation, text.size() * 3 / 4 + 3));

        // Sent in the protocol's chunks it is decoded as they arrive, to the same payload and
        // within the same bounds (a chunk may inflate a little past a PNG's header before the
        // header is read: at most 1032 times its 3 KiB).
        AllocationCounter chunkAllocations;
        KittyGraphicsPending transfer(controlOf(c.keys));
        // Chunks of 4096 letters; the last one is the remainder, so a text of 10000 letters goes
        // as 4096, 4096 and 1808.
        for (size_t at = 0; at < text.size(); at += 4096)
            transfer.append(spanOf(text).subspan(at, std::min<size_t>(4096, text.size() - at)), KittyGraphicsPayload::kMaxBytes);
        const auto chunked = transfer.finish();
        EXPECT_EQ(chunked.has_value(), c.loads);
        if (payload && chunked) {
            EXPECT_TRUE(*chunked == *payload);
        }
        // A chunked load may allocate up to 4 MiB even where the whole-text load is held to less.
        EXPECT_LE(chunkAllocations.largest(), std::max(c.largestAllocation, size_t{4} << 20));
    }
}

TEST(KittyPayloadLoader, FileMediumReadsRegularFilesOutsideTheSystemFolders)
{
    // Regular files are read; /dev/null, a symlink to it, /proc, a missing file, a name with a
    // NUL, and a name with a 0xff byte give "bad path". An empty or three-letter payload, a
    // folder, a FIFO and a file over kMaxBytes give "bad payload".
    ScratchFolder folder;
    const std::string file = folder.write("pixel", kPixelBytes);
    const std::string link = folder.path + "/to-null";
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    const std::string fifo = folder.path + "/fifo";
    // A FIFO would block a plain open with no writer, so every case runs through withoutBlocking.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = sparseFile(folder, "huge", off_t(KittyGraphicsPayload::kMaxBytes) + 1);
    const std::string keys = std::string(kPixel) + ",t=f";
    const struct {
        std::string payload;
        std::string outcome;
    } cases[] = {
        {base64(file), text(kPixelRgba)},
        {base64("/dev/null"), std::string(kBadPath)},
        {base64(link), std::string(kBadPath)},
        {base64("/proc/self/status"), std::string(kBadPath)},
        {base64(folder.path + "/missing"), std::string(kBadPath)},
        {base64(file + std::string(1, '\0')), std::string(kBadPath)},
        {base64(folder.path + "/\xff"), std::string(kBadPath)},
        {"", std::string(kBadPayload)},
        {"AAA", std::string(kBadPayload)},
        {base64(folder.path), std::string(kBadPayload)},
        {base64(fifo), std::string(kBadPayload)},
        {base64(huge), std::string(kBadPayload)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(outcome(withoutBlocking(fifo, [&] { return load(keys, c.payload); })), c.outcome);
    }
    // Files named by "t=f" are never removed.
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(exists(fifo));
    EXPECT_TRUE(exists(huge));
}

TEST(KittyPayloadLoader, FileReadsHonourOffsetAndSize)
{
    ScratchFolder folder;
    const std::string file = folder.write("ten", bytesOf("0123456789"));
    const struct {
        int64_t offset;
        int64_t size;
        std::optional<std::string> bytes;
    } cases[] = {
        {0, 0, "0123456789"}, {2, 3, "234"},        {8, 0, "89"},         {8, 5, "89"},
        {10, 0, ""},          {11, 0, std::nullopt}, {-1, 0, std::nullopt}, {0, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.size));
        // Offset and size in bytes: size 0 reads to the end, a size past the end stops at the end,
        // an offset equal to the length reads nothing, and an offset past the end or any negative
        // value is refused.
        auto source = KittyPayloadLoader::openKittyFile(file, c.offset, c.size, false);
        // No source means no data, so a refused open and a refused read are judged alike.
        const auto data = source ? source->read(KittyGraphicsPayload::kMaxBytes) : std::nullopt;
        ASSERT_EQ(data.has_value(), c.bytes.has_value());
        if (data) {
            EXPECT_EQ(text(*data), *c.bytes);
        }
    }
}

TEST(KittyPayloadLoader, TemporaryFilesGoOnlyOnceTheirChecksPass)
{
    ScratchFolder folder;
    // Only names carrying this marker are taken as temporary files; a plain name is refused with
    // "bad temp path" and left in place.
    const std::string marked = "tty-graphics-protocol-";
    const std::string fifo = folder.path + "/" + marked + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A file is removed only after a read: one refused before reading (offset 4 into three bytes,
    // a FIFO, an oversized file) stays. One read and then refused by the format check ("xy" is not
    // a whole RGB pixel) is removed.
    const struct {
        std::string path;
        std::string keys;
        std::string outcome;
        bool kept;
    } cases[] = {
        {folder.write("plain", kPixelBytes), kPixel, std::string(kBadTempPath), true},
        {folder.write(marked + "a", kPixelBytes), kPixel, text(kPixelRgba), false},
        {folder.write(marked + "b", kPixelBytes), std::string(kPixel) + ",O=4", std::string(kBadPayload), true},
        {fifo, kPixel, std::string(kBadPayload), true},
        {sparseFile(folder, marked + "huge", off_t(KittyGraphicsPayload::kMaxBytes) + 1), kPixel,
         std::string(kBadPayload), true},
        // Read, then refused by the format check: gone all the same.
        {folder.write(marked + "c", bytesOf("xy")), kPixel, std::string(kBadPayload), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // t=t selects the temporary-file medium; its payload is the base64 path.
        const auto result = withoutBlocking(fifo, [&] { return load(c.keys + ",t=t", base64(c.path)); });
        EXPECT_EQ(outcome(result), c.outcome);
        EXPECT_EQ(exists(c.path), c.kept);
    }
}

TEST(KittyPayloadLoader, TemporaryFolderRule)
{
    // With TMPDIR unset, only paths under /tmp/ or /dev/shm/ with a name after the slash count;
    // /tmp, /tmp/ and /tmpX do not. A set TMPDIR adds its own folder, with or without a trailing
    // slash and through a symlink, while a relative TMPDIR adds nothing.
    ScratchFolder folder; // under /tmp
    // A TMPDIR of its own away from /tmp, wherever the build lives, so that every prefix rule runs.
    const ScratchFolder outsideFolder("/var/tmp");
    // The canonical path lets both the symlink case and the prefix checks compare resolved paths.
    // The assert keeps the outside cases from passing through the /tmp rule instead.
    const std::string outside = std::filesystem::canonical(outsideFolder.path).string();
    ASSERT_FALSE(outside.starts_with("/tmp/")) << outside;
    const std::string alias = folder.path + "/alias";
    std::filesystem::create_directory_symlink(outside, alias);
    const struct {
        std::optional<std::string> tmpdir;
        std::string path;
        bool temporary;
    } cases[] = {
        {std::nullopt, "/tmp/x", true},
        {std::nullopt, "/tmp/a/b", true},
        {std::nullopt, "/tmpX/a", false},
        {std::nullopt, "/tmp", false},
        {std::nullopt, "/tmp/", false},
        {std::nullopt, "/dev/shm/x", true},
        {std::nullopt, "/dev/shmX/x", false},
        {std::nullopt, outside + "/x", false},
        {outside, outside + "/x", true},
        {outside + "/", outside + "/x", true},
        {outside, outside + "X/x", false},
        {alias, outside + "/x", true}, // the folder as resolved
        {"relative", "relative/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.value_or("(unset)") + " " + c.path);
        // Each case sets or unsets TMPDIR only for its own iteration; the old value returns when
        // the scope ends.
        ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(KittyPayloadLoader::isKittyTempPath(c.path), c.temporary);
    }
}

TEST(KittyPayloadLoader, SharedMemoryIsReadFromItsOffsetThenUnlinked)
{
    const auto png = encodePng(std::vector<uint8_t>{1, 2, 3, 255}, 1, 1);
    // O skips bytes and S limits how many are read: O=2 drops the two 9s, and S=4 keeps the first
    // four bytes. Every object that was opened is unlinked, even when its data is refused. Only
    // f=32 without s and v, refused before opening, is kept.
    const struct {
        std::vector<uint8_t> bytes;
        std::string keys;
        std::string outcome;
        bool kept;
    } cases[] = {
        {kPixelBytes, kPixel, text(kPixelRgba), false},
        {{9, 9, 1, 2, 3, 255}, "f=32,s=1,v=1,O=2", text({1, 2, 3, 255}), false},
        {{1, 2, 3, 255, 9, 9}, "f=32,s=1,v=1,S=4", text({1, 2, 3, 255}), false},
        {png, "f=100", text(png), false},
        {{9, 1, 2, 3, 255}, "f=100,O=1", std::string(kBadPayload), false}, // not a PNG from there
        {{1, 2, 3}, "f=32,s=1,v=1", std::string(kBadPayload), false},      // smaller than expected
        {{9, 1, 2, 3}, "f=24,s=1,v=1,O=2", std::string(kBadPayload), false},
        {{1, 2, 3, 4}, "f=32", std::string(kBadPayload), true}, // refused before opening
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        SharedMemory object(c.bytes);
        EXPECT_EQ(outcome(load(c.keys + ",t=s", base64(object.name))), c.outcome);
        EXPECT_EQ(object.exists(), c.kept);
    }
    // A missing name and a name with an embedded NUL are both refused as bad payloads.
    EXPECT_EQ(outcome(load(std::string(kPixel) + ",t=s", base64("/corvix-graphics-missing"))), kBadPayload);
    EXPECT_EQ(outcome(load(std::string(kPixel) + ",t=s", base64(std::string("/a\0b", 4)))), kBadPayload);
}

TEST(KittyPayloadLoader, SharedMemoryFifoDoesNotBlock)
{
    // A FIFO made in /dev/shm can be named like a shared-memory object; loading it must neither
    // block nor remove it, so the test unlinks it itself.
    const std::string name = "corvix-graphics-fifo-" + std::to_string(::getpid());
    const std::string fifo = "/dev/shm/" + name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto result = withoutBlocking(fifo, [&] { return load("f=100,t=s", base64("/" + name)); });
    EXPECT_EQ(outcome(result), kBadPayload);
    EXPECT_TRUE(exists(fifo)); // not a shared-memory object: left alone
    ::unlink(fifo.c_str());
}

// KittyGraphicsPending decodes chunk by chunk. Padding may appear only at the very end of the
// whole text, the letter count must hold whole bytes, and a compressed stream must end with its
// checksum.
TEST(KittyGraphicsPending, MalformedChunkedDataIsRefused)
{
    // Each bad case is one fault away from a well-formed image of the declared size, so only the
    // check that names it stands between the data and a picture.
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> cutStream = deflateBytes(pixels, true);
    cutStream.resize(cutStream.size() - 4); // the Adler-32 checksum
    // Both forms are base64 text of the same eight pixel bytes; the cut one lacks its last four
    // bytes.
    const std::string whole = base64(deflateBytes(pixels, true));
    const std::string cut = base64(cutStream);
    const struct {
        const char* name;
        std::string keys;
        std::vector<std::string> chunks;
        bool loads;
    } cases[] = {
        // 2x1 RGBA: two padded groups of four bytes each.
        {"padded groups, apart", "a=T,f=32,s=2,v=1", {"AQIDBA==", "BQYHCA=="}, false},
        {"padded group completed by the next chunk, letters after it", "a=T,f=32,s=2,v=1", {"AQIDBA", "==BQYHCA=="}, false},
        {"padding split over chunks, letters after it", "a=T,f=32,s=2,v=1", {"AQIDBA=", "=", "BQYHCA=="}, false},
        {"one padded group at the end", "a=T,f=32,s=2,v=1", {"AQIDBAUG", "Bwg="}, true},
        // 2x1 RGB: six bytes are eight letters; a ninth is left over.
        {"eight letters over two chunks", "a=T,f=24,s=2,v=1", {"AQID", "BAUG"}, true},
        {"a letter left over", "a=T,f=24,s=2,v=1", {"AQID", "BAUGB"}, false},
        {"three letters left over", "a=T,f=24,s=2,v=1", {"AQIDBAUG", "Bwg"}, false},
        // 2x1 RGBA, compressed.
        {"whole compressed stream", "a=T,f=32,s=2,v=1,o=z", {whole.substr(0, 4), whole.substr(4)}, true},
        {"compressed stream without its checksum", "a=T,f=32,s=2,v=1,o=z", {cut.substr(0, 4), cut.substr(4)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KittyGraphicsPending transfer(controlOf(c.keys));
        std::string gathered;
        for (const std::string& chunk : c.chunks) {
            // kMaxBytes is the most the transfer may gather.
            transfer.append(spanOf(chunk), KittyGraphicsPayload::kMaxBytes);
            gathered += chunk;
        }
        // finish judges the gathered data as a whole.
        const auto payload = transfer.finish();
        EXPECT_EQ(payload.has_value(), c.loads);
        // The whole text at once is judged the same.
        EXPECT_EQ(KittyPayloadLoader().decodeKittyPayload(controlOf(c.keys), spanOf(gathered)).has_value(), c.loads);
    }
}

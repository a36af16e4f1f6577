#include "terminal/graphics/ZlibPngCodec.hpp"

#include "terminal/graphics/PngChunkSieve.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvix {

namespace {

// CM 8 (deflate), a window of at most 32 KiB and the header check bits right.
bool startsWithZlibHeader(std::span<const uint8_t> data)
{
    if (data.size() < 2) return false;
    const unsigned cmf = data[0];
    const unsigned flg = data[1];
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

// Releases the decoder however the inflation ends.
struct InflateStream {
    z_stream z{};
    bool live = false;
    ~InflateStream()
    {
        if (live) inflateEnd(&z);
    }
};

} // namespace

const GraphicsCodec& GraphicsCodec::standard()
{
    static const ZlibPngCodec codec;
    return codec;
}

namespace {

enum class InflateEnd : uint8_t { streamEnd, full, needsInput, failed };

// One DEFLATE stream, zlib-wrapped or raw (told apart by its first two bytes), fed in pieces.
class ZlibInflater final : public GraphicsCodec::Inflater {
public:
    // Inflates `data` onto `out` until the stream ends, `out` holds `room` bytes or the data is
    // used up. The room is taken as the output grows (doubling, never past `room`).
    InflateEnd run(std::span<const uint8_t> data, std::vector<uint8_t>& out, size_t room)
    {
        constexpr size_t kOutputBlock = 65536;
        // zlib counts input in 32-bit units: feed large inputs in pieces.
        constexpr size_t kInputPiece = size_t{1} << 30;
        if (ended_) return InflateEnd::streamEnd;
        if (failed_ || !begin(data)) return InflateEnd::failed;

        size_t fed = 0;
        stream_.z.avail_in = 0;
        while (out.size() < room) {
            if (stream_.z.avail_in == 0 && fed < data.size()) {
                const size_t piece = std::min(data.size() - fed, kInputPiece);
                stream_.z.next_in = const_cast<Bytef*>(data.data() + fed);
                stream_.z.avail_in = uInt(piece);
                fed += piece;
            }
            const size_t before = out.size();
            const size_t block = std::min(room - before, kOutputBlock);
            if (before + block > out.capacity()) out.reserve(std::min(room, std::max(before + block, 2 * out.capacity())));
            out.resize(before + block);
            stream_.z.next_out = out.data() + before;
            stream_.z.avail_out = uInt(block);
            const int status = ::inflate(&stream_.z, Z_NO_FLUSH);
            out.resize(before + block - stream_.z.avail_out);
            if (status == Z_STREAM_END) {
                ended_ = true;
                return InflateEnd::streamEnd;
            }
            if (status == Z_BUF_ERROR && (stream_.z.avail_in > 0 || fed < data.size())) continue;
            // Z_BUF_ERROR with all input used: the stream goes on past it.
            if (status == Z_BUF_ERROR) return InflateEnd::needsInput;
            if (status != Z_OK) {
                failed_ = true;
                return InflateEnd::failed;
            }
        }
        return InflateEnd::full;
    }

    Status inflate(std::span<const uint8_t> input, std::vector<uint8_t>& out, size_t maxOutput) override
    {
        if (failed_) return Status::failed;
        if (ended_) return Status::ended;
        // The stream's kind needs its first two bytes: a lone first byte waits for the next.
        if (!stream_.live && head_.size() + input.size() < 2) {
            head_.insert(head_.end(), input.begin(), input.end());
            return Status::more;
        }
        if (!head_.empty()) {
            std::vector<uint8_t> joined = std::move(head_);
            head_.clear();
            joined.insert(joined.end(), input.begin(), input.end());
            return inflate(joined, out, maxOutput);
        }
        // One byte past the bound tells a stream that is too long from one that fits exactly.
        const size_t produced = stream_.live ? size_t(stream_.z.total_out) : 0;
        const size_t room = out.size() + (maxOutput - std::min(maxOutput, produced)) + 1;
        const InflateEnd end = run(input, out, room);
        if (end == InflateEnd::failed || size_t(stream_.z.total_out) > maxOutput) {
            failed_ = true;
            return Status::failed;
        }
        return end == InflateEnd::streamEnd ? Status::ended : Status::more;
    }

private:
    bool begin(std::span<const uint8_t> data)
    {
        if (stream_.live) return true;
        if (inflateInit2(&stream_.z, startsWithZlibHeader(data) ? MAX_WBITS : -MAX_WBITS) != Z_OK) return false;
        stream_.live = true;
        return true;
    }

    InflateStream stream_;
    std::vector<uint8_t> head_;
    bool ended_ = false;
    bool failed_ = false;
};

// The whole of `data` inflated into `out`, up to `room` bytes; with `reserveAll` the room is
// taken at once (for output whose size is known).
InflateEnd inflateInto(std::span<const uint8_t> data, std::vector<uint8_t>& out, size_t room, bool reserveAll)
{
    if (reserveAll) out.reserve(room);
    ZlibInflater inflater;
    const InflateEnd end = inflater.run(data, out, room);
    // Input used up before the stream ended: it was cut short.
    return end == InflateEnd::needsInput ? InflateEnd::failed : end;
}

} // namespace

std::optional<std::vector<uint8_t>> ZlibPngCodec::inflate(std::span<const uint8_t> data, size_t maxOutput,
                                                          bool reserveAll) const
{
    std::vector<uint8_t> out;
    // One byte past the bound tells a stream that is too long from one that fits exactly.
    const size_t room = maxOutput == SIZE_MAX ? maxOutput : maxOutput + 1;
    if (inflateInto(data, out, room, reserveAll) != InflateEnd::streamEnd || out.size() > maxOutput)
        return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> ZlibPngCodec::inflatePrefix(std::span<const uint8_t> data, size_t length) const
{
    std::vector<uint8_t> out;
    if (inflateInto(data, out, length, true) == InflateEnd::failed) return std::nullopt;
    return out;
}

std::unique_ptr<GraphicsCodec::Inflater> ZlibPngCodec::inflater() const
{
    return std::make_unique<ZlibInflater>();
}

namespace {

// What libpng may take for one file beyond its rows: a chunk it holds whole (a colour profile
// inflated, say) of at most this many bytes, at most this many chunks kept for the caller, and
// sides of at most PNG's usual million pixels where the caller sets no bound of its own. Without
// them a chunk claiming two gigabytes was given them before its bytes were found missing.
constexpr png_alloc_size_t kMostHeldChunkBytes = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kMostCachedChunks = 128;
constexpr png_uint_32 kMostSide = 1'000'000;

// A PNG read a row at a time, with libpng's own reader: its one-call reader cannot be stopped
// part way, nor bounded. libpng reports errors by a long jump back into the function that read.
// It reads only what the chunk sieve keeps: a chunk that draws nothing never reaches it, whatever
// size it claims.
struct PngRowReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> data;
    size_t at = 0;
    PngChunkSieve sieve;
    // Sieved bytes not yet read, from `sievedAt`.
    std::vector<uint8_t> sieved;
    size_t sievedAt = 0;

    explicit PngRowReader(std::span<const uint8_t> png) : data(png) {}
    ~PngRowReader() { png_destroy_read_struct(&png, &info, nullptr); }

    // Makes the reader, bounded by libpng's own limits and sides of at most `maxSide`.
    bool open(png_uint_32 maxSide)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngRowReader::fail, &PngRowReader::warn);
        if (!png) return false;
        info = png_create_info_struct(png);
        if (!info) return false;
        png_set_user_limits(png, maxSide, maxSide);
        png_set_chunk_malloc_max(png, kMostHeldChunkBytes);
        png_set_chunk_cache_max(png, kMostCachedChunks);
        png_set_read_fn(png, this, &PngRowReader::read);
        return true;
    }

    // A file that does not decode is a program's business, not the log's: errors jump back in
    // silence, warnings go unsaid.
    [[noreturn]] static void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void warn(png_structp, png_const_charp) {}
    static void read(png_structp png, png_bytep out, size_t length)
    {
        constexpr size_t kPiece = size_t{64} << 10;
        auto* reader = static_cast<PngRowReader*>(png_get_io_ptr(png));
        for (size_t got = 0; got < length;) {
            if (reader->sievedAt == reader->sieved.size()) {
                if (reader->at == reader->data.size()) png_error(png, "PNG data cut short");
                const size_t piece = std::min(kPiece, reader->data.size() - reader->at);
                reader->sieved.resize(piece + PngChunkSieve::kHeldBytes);
                reader->sieved.resize(reader->sieve.sieve(reader->data.subspan(reader->at, piece), reader->sieved.data()));
                reader->at += piece;
                reader->sievedAt = 0;
                continue;
            }
            const size_t run = std::min(length - got, reader->sieved.size() - reader->sievedAt);
            std::memcpy(out + got, reader->sieved.data() + reader->sievedAt, run);
            reader->sievedAt += run;
            got += run;
        }
    }
};

// Reads the header, up to the image data; false when the file does not read that far.
bool readHeader(PngRowReader& reader)
{
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_read_info(reader.png, reader.info);
    return true;
}

enum class RowsEnd : uint8_t { read, stopped, failed };

// Sets libpng to hand out 8-bit RGBA rows of `png` after its header, whatever the file holds:
// palettes and low depths expanded, a transparent colour turned into alpha, 16 bits rounded to 8,
// grey made colour, opaque pixels given an alpha byte; colours sRGB-encoded, as the one-call
// reader gives them. False when a side is below 1 or above `maxSide`.
bool readRgbaHeader(png_structp png, png_infop info, int maxSide)
{
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width < 1 || height < 1 || maxSide < 1 || width > png_uint_32(maxSide) || height > png_uint_32(maxSide))
        return false;
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    if (double fileGamma = 0; png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, PNG_DEFAULT_sRGB, fileGamma);
    return true;
}

// Reads the header and then every row into `bitmap` as straight-alpha RGBA, one row (of each
// pass, for an interlaced file) between two questions to `stopped`. Nothing in this frame has a
// destructor for a long jump to skip, and nothing it changes is read after one.
RowsEnd readRows(PngRowReader& reader, int maxSide, RgbaBitmap& bitmap, const std::function<bool()>& stopped)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png))) return RowsEnd::failed;
    if (!readRgbaHeader(png, info, maxSide)) return RowsEnd::failed;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t stride = size_t(width) * 4;
    if (png_get_rowbytes(png, info) != stride) return RowsEnd::failed;
    // Taken once, but filled a row at a time: the first touch of a large bitmap's pages is work
    // of its own, which a stop should not wait for either.
    bitmap.bytes.reserve(stride * height);
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 y = 0; y < height; y++) {
            if (stopped && stopped()) return RowsEnd::stopped;
            if (pass == 0) bitmap.bytes.resize(stride * (y + 1));
            png_read_row(png, bitmap.bytes.data() + stride * y, nullptr);
        }
    }
    bitmap.width = int(width);
    bitmap.height = int(height);
    return RowsEnd::read;
}

// What a shrunk decode adds up: for each pixel of the smaller picture, its block's premultiplied
// channels (of one row of blocks at a time, but for an interlaced file, whose every pass crosses
// the whole picture), and one row of the file as libpng hands it out.
struct ShrinkSums {
    std::vector<uint32_t> sums;
    std::vector<uint8_t> row;
};

// Reads the header and every row of every pass as libpng hands them out (an interlaced file's
// passes as the small pictures they are), adding each pixel to the block of `shrink` x `shrink`
// it falls in; `bitmap` is then their premultiplied averages. As `readRows` for the rest.
RowsEnd readShrunk(PngRowReader& reader, int maxSide, int shrink, ShrinkSums& work, RgbaBitmap& bitmap,
                   const std::function<bool()>& stopped)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png))) return RowsEnd::failed;
    if (!readRgbaHeader(png, info, maxSide)) return RowsEnd::failed;
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    png_read_update_info(png, info);
    const size_t outWidth = (width + shrink - 1) / shrink;
    const size_t outHeight = (height + shrink - 1) / shrink;
    // Read row after row, a row of blocks is made once its last row was read, and its sums are
    // free again: they take a row's worth, not four times the picture made.
    work.sums.assign(outWidth * (interlaced ? outHeight : 1) * 4, 0);
    work.row.resize(size_t(width) * 4);
    bitmap.width = int(outWidth);
    bitmap.height = int(outHeight);
    bitmap.bytes.resize(outWidth * outHeight * 4);
    // Row `y` of the smaller picture, from the sums of its blocks.
    const auto average = [&](size_t y, const uint32_t* sums) {
        const uint32_t blockHeight = std::min<uint32_t>(shrink, height - uint32_t(y) * shrink);
        uint8_t* const out = bitmap.bytes.data() + y * outWidth * 4;
        for (size_t x = 0; x < outWidth; x++) {
            const uint32_t count = std::min<uint32_t>(shrink, width - uint32_t(x) * shrink) * blockHeight;
            for (size_t channel = 0; channel < 4; channel++)
                out[x * 4 + channel] = uint8_t((sums[x * 4 + channel] + count / 2) / count);
        }
    };
    for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
        // Where the pass's pixels are in the picture: from (x0, y0), every dx-th column of every
        // dy-th row.
        const png_uint_32 cols = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (cols == 0 || rows == 0) continue;
        const png_uint_32 x0 = interlaced ? PNG_PASS_START_COL(pass) : 0;
        const png_uint_32 dx = interlaced ? png_uint_32(1) << PNG_PASS_COL_SHIFT(pass) : 1;
        const png_uint_32 y0 = interlaced ? PNG_PASS_START_ROW(pass) : 0;
        const png_uint_32 dy = interlaced ? png_uint_32(1) << PNG_PASS_ROW_SHIFT(pass) : 1;
        for (png_uint_32 r = 0; r < rows; r++) {
            if (stopped && stopped()) return RowsEnd::stopped;
            png_read_row(png, work.row.data(), nullptr);
            const png_uint_32 y = y0 + r * dy;
            uint32_t* const out = work.sums.data() + (interlaced ? size_t(y / shrink) * outWidth * 4 : 0);
            for (png_uint_32 c = 0; c < cols; c++) {
                const uint8_t* const p = work.row.data() + size_t(c) * 4;
                uint32_t* const sum = out + size_t((x0 + c * dx) / shrink) * 4;
                const uint32_t alpha = p[3];
                sum[0] += (p[0] * alpha + 127) / 255;
                sum[1] += (p[1] * alpha + 127) / 255;
                sum[2] += (p[2] * alpha + 127) / 255;
                sum[3] += alpha;
            }
            if (!interlaced && ((y + 1) % shrink == 0 || y + 1 == height)) {
                average(y / shrink, work.sums.data());
                std::fill(work.sums.begin(), work.sums.end(), 0);
            }
        }
    }
    if (interlaced)
        for (size_t y = 0; y < outHeight; y++) average(y, work.sums.data() + y * outWidth * 4);
    return RowsEnd::read;
}

} // namespace

std::optional<std::pair<int, int>> ZlibPngCodec::pngSize(std::span<const uint8_t> png) const
{
    PngRowReader reader(png);
    if (png.empty() || !reader.open(kMostSide) || !readHeader(reader)) return std::nullopt;
    // Within the million a side, both fit an int.
    return std::pair{int(png_get_image_width(reader.png, reader.info)), int(png_get_image_height(reader.png, reader.info))};
}

std::optional<RgbaBitmap> ZlibPngCodec::decodePng(std::span<const uint8_t> png, int maxSide,
                                                  const std::function<bool()>& stopped, int shrink) const
{
    if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) return std::nullopt;
    PngRowReader reader(png);
    if (maxSide < 1 || !reader.open(png_uint_32(std::min<int64_t>(maxSide, kMostSide)))) return std::nullopt;
    RgbaBitmap bitmap;
    if (shrink > 1) {
        ShrinkSums work;
        if (readShrunk(reader, maxSide, shrink, work, bitmap, stopped) != RowsEnd::read) return std::nullopt;
        return bitmap;
    }
    if (readRows(reader, maxSide, bitmap, stopped) != RowsEnd::read) return std::nullopt;
    RgbaBitmap::premultiplyAlpha(bitmap.bytes);
    return bitmap;
}

} // namespace corvix

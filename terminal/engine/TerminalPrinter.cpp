// The print path: runs of printable bytes become cells. Plain ASCII stretches go to the buffer's
// run writer in one call; stretches of characters that each take a cell of their own (most CJK,
// kana, Hangul, box drawing) are written in one pass; everything else is decoded scalar by
// scalar, given its width and clustered with the cell before it (combining marks, variation
// selectors, joiner sequences, flag pairs).
#include "terminal/engine/CharSets.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/TerminalPrinter.hpp"
#include "terminal/screen/GraphemeBreakState.hpp"
#include "terminal/screen/TinyAtom.hpp"
#include "terminal/screen/UnicodeProperties.hpp"
#include "terminal/screen/UnicodeUtil.hpp"
#include "terminal/screen/UnicodeWidthData.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvix {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool isRegionalIndicator(char32_t s)
{
    return s >= 0x1F1E6 && s <= 0x1F1FF;
}

// A scalar that always starts a cell of its own: one width (1 or 2), never joins the cell before
// it and never continues a joiner or conjunct sequence (no extender, Extended_Pictographic, grapheme
// class other than Other/LV/LVT, or Indic conjunct class). The print path needs neither the cell
// before it nor anything but its width. Indexed by the low ten bits of the property record, which
// hold exactly those properties: the width, or 0.
const std::array<uint8_t, 1024> kOwnCellWidths = [] {
    std::array<uint8_t, 1024> t{};
    for (uint32_t bits = 0; bits < t.size(); bits++) {
        const UnicodeProperties p{bits};
        const GraphemeBreak gb = p.graphemeBreak();
        const bool own = (p.width() == 1 || p.width() == 2) && !p.isExtender() && !p.isExtendedPictographic() &&
                         (gb == GraphemeBreak::Other || gb == GraphemeBreak::LV || gb == GraphemeBreak::LVT) &&
                         p.indicConjunctBreak() == IndicConjunctBreak::None;
        t[bits] = own ? uint8_t(p.width()) : 0;
    }
    return t;
}();

// The width of a flag's half in a cell of its own, unless flags are narrow.
const int kRegionalIndicatorWidth = UnicodeProperties::of(0x1F1E6).width();

// A scalar that starts a cell of its own wherever it comes (as kOwnCellWidths says).
bool startsOwnCell(char32_t s)
{
    return kOwnCellWidths[UnicodeProperties::of(s).bits & 0x3FF] != 0;
}

// The same for a scalar that follows such a character: the cell before it joins nothing, so it
// starts a cell of its own unless it is an extender or a regional indicator (which pairs).
const std::array<uint8_t, 1024> kOwnCellAfterOwnCellWidths = [] {
    std::array<uint8_t, 1024> t{};
    for (uint32_t bits = 0; bits < t.size(); bits++) {
        const UnicodeProperties p{bits};
        const bool own = (p.width() == 1 || p.width() == 2) && !p.isExtender() &&
                         p.graphemeBreak() != GraphemeBreak::RegionalIndicator;
        t[bits] = own ? uint8_t(p.width()) : 0;
    }
    return t;
}();

// `kOwnCellWidths` (low four bits) and `kOwnCellAfterOwnCellWidths` (high four bits) for every
// scalar of the BMP, a byte each: one load, where the property record takes three dependent
// look-ups in larger tables. Text touches few of its lines.
using OwnCellWidthMap = std::array<uint8_t, 0x10000>;

OwnCellWidthMap makeOwnCellWidthMap()
{
    OwnCellWidthMap map{};
    for (uint32_t s = 0; s < 0x10000; s++) {
        // Surrogates stay 0: no valid UTF-8 decodes to one, and the run's three-byte loop lets
        // the map reject them.
        if (s >= 0xD800 && s <= 0xDFFF) continue;
        const uint32_t bits = UnicodeProperties::of(s).bits & 0x3FF;
        map[s] = uint8_t(kOwnCellWidths[bits] | kOwnCellAfterOwnCellWidths[bits] << 4);
    }
    return map;
}

const OwnCellWidthMap kBmpOwnCellWidths = makeOwnCellWidthMap();

int bmpOwnCellWidth(char32_t s)
{
    return kBmpOwnCellWidths[s] & 0x0F;
}

// The width of a BMP scalar that follows a character of a cell of its own (0: none).
int bmpOwnCellAfterOwnCellWidth(char32_t s)
{
    return kBmpOwnCellWidths[s] >> 4;
}

// Cells stored as three words built in registers: a cell built on the stack and copied stalls on
// the reload of its 15-byte attribute. Holds the last two words (the unused byte, then the
// attribute); `store` adds the first (code, width, payload).
struct CellWords {
    uint64_t low;
    uint64_t high;
    explicit CellWords(const Attribute& attribute)
    {
        static_assert(offsetof(CharData, code) == 0 && offsetof(CharData, width) == 4 &&
                      offsetof(CharData, payload) == 5 && offsetof(CharData, unused) == 8 &&
                      offsetof(CharData, attribute) == 9 && sizeof(Attribute) == 15 &&
                      std::endian::native == std::endian::little);
        // Bytes 0-6 as two overlapping 4-byte loads: a 7-byte copy goes through the stack.
        const auto* bytes = reinterpret_cast<const unsigned char*>(&attribute);
        uint32_t first = 0;
        uint32_t middle = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&middle, bytes + 3, 4);
        low = (uint64_t{first} | (uint64_t{middle} << 24)) << 8;
        std::memcpy(&high, bytes + 7, 8);
#if defined(__SSE2__)
        tail = _mm_set_epi64x(int64_t(high), int64_t(low));
#endif
    }
    void store(CharData* cell, int32_t code, int width, TinyAtom payload) const
    {
        const uint64_t head = uint64_t(uint32_t(code)) | (uint64_t(uint8_t(width)) << 32) | (uint64_t(payload.code()) << 40);
        auto* bytes = reinterpret_cast<unsigned char*>(cell);
        std::memcpy(bytes, &head, 8);
#if defined(__SSE2__)
        // One store from a vector register: a run's loop then keeps the two words out of the
        // general registers it is short of.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 8), tail);
#else
        std::memcpy(bytes + 8, &low, 8);
        std::memcpy(bytes + 16, &high, 8);
#endif
    }
#if defined(__SSE2__)
    __m128i tail;
#endif
};

// Length of the UTF-8 sequence a byte starts: 1 for ASCII, 0 for a byte that cannot start one
// (a continuation byte, C0/C1 overlong leads, 0xF5 and above).
constexpr std::array<uint8_t, 256> kSequenceLength = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 0x80; b++) t[size_t(b)] = 1;
    for (int b = 0xC2; b <= 0xDF; b++) t[size_t(b)] = 2;
    for (int b = 0xE0; b <= 0xEF; b++) t[size_t(b)] = 3;
    for (int b = 0xF0; b <= 0xF4; b++) t[size_t(b)] = 4;
    return t;
}();

// The range a sequence's second byte must lie in, by lead byte, as (low, span): the byte is valid
// when byte - low <= span. The leads E0, ED, F0 and F4 narrow it so that overlong forms,
// surrogates and values past U+10FFFF are invalid from their second byte on. A table, not a
// switch: the lead bytes of mixed text vary from one character to the next.
struct ByteRange {
    uint8_t low;
    uint8_t span;
    bool contains(uint8_t b) const { return uint8_t(b - low) <= span; }
};

constexpr std::array<ByteRange, 256> kSecondByteRange = [] {
    std::array<ByteRange, 256> t{};
    t.fill({0x80, 0x3F});
    t[0xE0] = {0xA0, 0x1F};
    t[0xED] = {0x80, 0x1F};
    t[0xF0] = {0x90, 0x2F};
    t[0xF4] = {0x80, 0x0F};
    return t;
}();

constexpr ByteRange kContinuation{0x80, 0x3F};

// The bytes of the character a lead byte starts, as a mask over the little-endian word read at
// it: the run's cache of characters is keyed by exactly those bytes. A byte that starts no valid
// character keeps itself alone, which no stored character matches.
constexpr std::array<uint32_t, 256> kCharacterBytes = [] {
    std::array<uint32_t, 256> t{};
    for (int lead = 0; lead < 256; lead++) {
        const int length = kSequenceLength[size_t(lead)];
        t[size_t(lead)] = length <= 1 ? 0xFFu : length == 2 ? 0xFFFFu : length == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
    }
    return t;
}();

// The high bit of each byte of the eight at `bytes` (a little-endian word) that is no printable
// ASCII, exact up to the first such byte (a borrow or carry out of it may mark bytes after it).
// A byte is below 0x20 where subtracting 0x20 wraps, and 0x7F or above where adding 1 reaches
// the high bit.
inline uint64_t nonPrintableAsciiLanes(const uint8_t* bytes)
{
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return ((word - kOnes * 0x20) | (word + kOnes) | word) & (kOnes * 0x80);
}

// Length of the printable-ASCII prefix of `data` after its first byte. Runs of text are long, so
// this looks at 16 bytes at a time: a byte is printable when it lies in 0x20..0x7E.
[[gnu::noinline]] size_t printableAsciiTail(const uint8_t* bytes, size_t length)
{
    size_t i = 1;
#if defined(__SSE2__)
    const __m128i lowest = _mm_set1_epi8(0x20);
    const __m128i highest = _mm_set1_epi8(0x7E);
    while (i + 16 <= length) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // Unsigned range test through min/max: v is in range where both leave it unchanged.
        const __m128i inRange = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, lowest), v),
                                              _mm_cmpeq_epi8(_mm_min_epu8(v, highest), v));
        const int mask = ~_mm_movemask_epi8(inRange) & 0xFFFF;
        if (mask != 0) return i + size_t(__builtin_ctz(unsigned(mask)));
        i += 16;
    }
    if (i < length && length >= 16) {
        // The last bytes as one block that overlaps bytes already seen (printable, so they add
        // nothing to the mask), rather than one at a time.
        const size_t last = length - 16;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + last));
        const __m128i inRange = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, lowest), v),
                                              _mm_cmpeq_epi8(_mm_min_epu8(v, highest), v));
        const int mask = ~_mm_movemask_epi8(inRange) & 0xFFFF;
        return mask != 0 ? last + size_t(__builtin_ctz(unsigned(mask))) : length;
    }
#endif
    // Shorter runs (most text between two sequences) a word of eight bytes at a time, the last
    // word overlapping bytes already seen.
    if (length >= 9) {
        while (i + 8 <= length) {
            if (const uint64_t mask = nonPrintableAsciiLanes(bytes + i)) return i + size_t(std::countr_zero(mask) / 8);
            i += 8;
        }
        if (i < length) {
            const size_t last = length - 8;
            const uint64_t mask = nonPrintableAsciiLanes(bytes + last);
            return mask != 0 ? last + size_t(std::countr_zero(mask) / 8) : length;
        }
        return i;
    }
    while (i < length && isPrintableAscii(bytes[i])) i++;
    return i;
}

// Length of the printable-ASCII prefix of `data`. Mixed text asks at every non-ASCII character,
// so that answer comes inline, without the vector set-up.
inline size_t printableAsciiPrefix(Terminal::Bytes data)
{
    if (data.empty() || !isPrintableAscii(data[0])) return 0;
    return printableAsciiTail(data.data(), data.size());
}

} // namespace

// ---- Reading buffer ---------------------------------------------------------------------------

void TerminalPrinter::ReadingBuffer::putback(uint8_t b)
{
    // Called with the lead byte just read (idx already past it); keeps it and every unread byte.
    std::array<uint8_t, 4> kept{};
    int n = 0;
    kept[size_t(n++)] = b;
    for (int i = idx; i < count && n < 4; i++) kept[size_t(n++)] = at(i);
    putbackBuffer = kept;
    putbackCount = n;
    idx = count;
    rest = {};
}

void TerminalPrinter::ReadingBuffer::done()
{
    if (idx >= putbackCount) {
        putbackCount = 0;
    } else {
        std::copy(putbackBuffer.begin() + idx, putbackBuffer.begin() + putbackCount, putbackBuffer.begin());
        putbackCount -= idx;
    }
    rest = {};
    idx = 0;
    count = putbackCount;
}

// ---- Printing ---------------------------------------------------------------------------------

// Every print run but a single letter; here, beside the print path, so that the path is inlined
// into it.
void TerminalPrinter::handlePrint(Bytes data)
{
    Terminal& t = terminal_;
    // A run of printable ASCII with nothing put back, the text between two sequences, goes
    // straight to the run writer without the reading buffer.
    if (t.printsAsciiDirectly()) {
        const size_t end = printableAsciiPrefix(data);
        if (end == data.size()) {
            printAsciiRun(data);
            return;
        }
        if (end == 0 && printFromOwnCellRun(data)) return;
    } else if (t.hyperLinkTracking && printLinkedAsciiRun(data)) {
        return;
    }
    printRun(data);
}

bool TerminalPrinter::printLinkedAsciiRun(Bytes data)
{
    Terminal& t = terminal_;
    const bool asciiAsItself = t.charset == nullptr || t.charset->empty;
    if (!asciiAsItself || !nothingPutBack() || printableAsciiPrefix(data) != data.size()) return false;
    Buffer& b = *t.buffer_;
    // No line stays open: a run after SGR would go on there without the link.
    openLine_ = nullptr;
    if (!b.insertAsciiRunBeforeMargin(data, t.curAttr, nullptr, TinyAtom{t.hyperLinkCode_})) return false;
    t.updateRange(b.y());
    return true;
}

void TerminalPrinter::printAsciiRun(Bytes data)
{
    // The text between two colour changes nearly always ends before the margin: one write, with
    // few registers to save.
    Terminal& t = terminal_;
    Buffer& b = *t.buffer_;
    if (b.insertAsciiRunBeforeMargin(data, t.curAttr, &openLine_)) {
        t.updateRange(b.y());
        return;
    }
    openLine_ = nullptr;
    printAsciiRunWrapping(data);
}

void TerminalPrinter::printAsciiRunWrapping(Bytes data)
{
    Terminal& t = terminal_;
    Buffer& b = *t.buffer_;
    const int top = b.y();
    const int placed = b.insertAsciiRun(data, t.curAttr);
    t.updateRange(top);
    if (b.y() != top) t.updateRange(b.y());
    if (size_t(placed) == data.size()) return;
    // The rest, one character at a time, as printRun does it.
    ReadingBuffer& rb = readingBuffer;
    rb.rest = data;
    rb.count = int(data.size());
    rb.idx = placed;
    while (rb.idx < rb.count) printNextCharacter();
    t.updateRange(b.y());
    rb.done();
}

void TerminalPrinter::continueRun(Bytes data)
{
    // Text after a colour change starts with what the run before it left off at: the own-cell
    // run takes ASCII as well, and mostly the whole text.
    const size_t taken = printOwnCellRun(data, 0);
    if (taken < data.size()) printRun(data.subspan(taken));
}

bool TerminalPrinter::printFromOwnCellRun(Bytes data)
{
    const size_t taken = printOwnCellRun(data, 0);
    if (taken == 0) return false;
    // The run never leaves the row: the row marked after it is the one printRun marks before.
    terminal_.updateRange(terminal_.buffer_->y());
    if (taken < data.size()) printRun(data.subspan(taken));
    return true;
}

void TerminalPrinter::printRun(Bytes data)
{
    Terminal& t = terminal_;
    Buffer& b = *t.buffer_;
    ReadingBuffer& rb = readingBuffer;
    const bool plainAscii = t.plainAscii();
    rb.rest = data;
    rb.count = rb.putbackCount + int(data.size());
    rb.idx = 0;
    t.updateRange(b.y());
    while (rb.idx < rb.count) {
        if (plainAscii && rb.idx >= rb.putbackCount) {
            const size_t start = size_t(rb.idx - rb.putbackCount);
            size_t end = start + printableAsciiPrefix(data.subspan(start));
            // A letter before other text is left to the own-cell run, which joins what may
            // follow it there (a keycap's selector and mark, a combining mark).
            if (end > start && end < data.size()) end--;
            if (end > start) {
                int placed = b.insertAsciiRun(data.subspan(start, end - start), t.curAttr);
                rb.idx += placed;
                t.updateRange(b.y());
                // What the run writer could not place (insert mode, or the pending-wrap column
                // without autowrap) goes through the general path one character at a time.
                while (size_t(rb.idx - rb.putbackCount) < end) printNextCharacter();
                continue;
            }
        }
        if (rb.idx >= rb.putbackCount) {
            const size_t at = size_t(rb.idx - rb.putbackCount);
            if (const size_t taken = printOwnCellRun(data, at)) {
                rb.idx += int(taken);
                continue;
            }
            if (printWholeSequence(data, at)) continue;
        }
        if (!printNextCharacter()) { // an incomplete sequence waits for the next run
            openLine_ = nullptr;
            return;
        }
    }
    t.updateRange(b.y());
    rb.done();
    openLine_ = nullptr;
}

// The character at `p` (before `end`), read straight from the run: its length in bytes (0 where
// it is no whole valid character: an invalid or cut sequence, or ASCII when `asciiAsItself` is
// false), its scalar, and its width from the BMP map (0 where the map leaves it open: controls,
// joiners, pictographs, other planes). Each length has its own path with the length as a
// constant: in a run the next character's position then waits on no look-up of this one, and
// the processor reads ahead.
struct ReadCharacter {
    size_t length;
    char32_t value;
    int width;
};

inline ReadCharacter readCharacter(const uint8_t* p, const uint8_t* end, bool asciiAsItself)
{
    const uint8_t lead = p[0];
    const size_t left = size_t(end - p);
    if (lead < 0x80) {
        if (!asciiAsItself || !isPrintableAscii(lead)) return {0, 0, 0};
        return {1, lead, 1};
    }
    char32_t value;
    size_t length;
    if ((lead & 0xF0) == 0xE0) { // most CJK, kana, Hangul, box drawing
        if (left < 3 || !kSecondByteRange[lead].contains(p[1]) || !kContinuation.contains(p[2])) return {0, 0, 0};
        value = (char32_t(lead & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        length = 3;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        if (left < 2 || !kContinuation.contains(p[1])) return {0, 0, 0};
        value = (char32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
        length = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !kSecondByteRange[lead].contains(p[1]) || !kContinuation.contains(p[2]) ||
            !kContinuation.contains(p[3]))
            return {0, 0, 0};
        value = (char32_t(lead & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                (p[3] & 0x3F);
        length = 4;
    } else {
        return {0, 0, 0}; // a continuation byte or an invalid lead
    }
    return {length, value, value < 0x10000 ? bmpOwnCellWidth(value) : 0};
}

size_t TerminalPrinter::printOwnCellRun(Bytes data, size_t at)
{
    Terminal& t = terminal_;
    Buffer& b = *t.buffer_;
    const int room = b.characterRunRoom();
    if (room < 1) return 0;
    const uint8_t* const begin = data.data() + at;
    const uint8_t* const end = data.data() + data.size();
    // Without a translation table printable ASCII prints as itself and never joins anything.
    const bool asciiAsItself = t.charset == nullptr || t.charset->empty;
    ReadCharacter c = readCharacter(begin, end, asciiAsItself);
    if (c.length == 0) return 0;
    int32_t code = int32_t(c.value);
    int width = c.width;
    if (width == 0) {
        // A character the map leaves open may join the cell before it: it starts a run only
        // when it would start a cell of its own anyway (no extender, no flag half, and no
        // joiner sequence before it), such as a pictograph after plain text.
        if (c.length == 1 || previousCellEndsInJoiner()) return 0;
        const RunScalar known = runScalar(c.value);
        if (known.width == 0) return 0;
        code = known.code;
        width = known.width;
    }
    if (width > room) return 0;
    const bool mixed = mixedKinds_ && asciiAsItself;
    if (mixed) rememberRunCharacter(begin, c.length, code, width);
    const TinyAtom payload{t.hyperLinkTracking ? t.hyperLinkCode_ : 0u};
    const CellWords words(t.curAttr);
    // The right half of a wide character carries the character's attribute.
    const CellWords& halfWords = words;
    const int start = b.x();
    BufferLine& line = b.lines()[b.yBase() + b.y()];
    // The run stays on this line (printRun, which may leave it, closes it again).
    openLine_ = &line;
    CharData* cell = line.cellsForRun(start, room);
    int left = room;
    const uint8_t* p = begin;
    // A four-byte load at p stays inside the run while p is before this.
    const uint8_t* const lastWord = data.size() - at >= 4 ? end - 3 : begin;
    // Changes of kind the loop met, to choose the loop of the next run.
    int changes = 0;
    // The cell after the run's last cell when that cell's text ends in a zero-width joiner: what
    // follows it continues the sequence, so it goes to the general step, not to the loops below,
    // which would take it for a cell of its own.
    const CharData* joinerEnd = nullptr;
    // The same after a cell holding a flag's first half alone, which the next half joins.
    const CharData* flagHalfEnd = nullptr;
    for (;;) {
        words.store(cell, code, width, payload);
        // The run ends before the margin, so the right half always fits.
        if (width == 2) halfWords.store(cell + 1, 0, 0, payload);
        cell += width;
        left -= width;
        p += c.length;
    afterJoin:
        if (mixed) {
            // Text that changes kind at nearly every character: every kind in one loop with no
            // branch on it. The character's bytes find its code, width and length in the run's
            // cache; what the cache does not hold (a character not seen yet, an invalid form) and
            // the end of the room end the loop, and the general step below takes it and fills the
            // cache. The right half is stored first, at the character's own cell when it is
            // narrow, where the character then overwrites it: every width is stored one way.
            size_t lastLength = c.length;
#if defined(__SSE2__)
            // Where each character starts comes from a mask of the bytes that are no
            // continuation bytes, sixteen at a time, so that finding the next character waits on
            // no look-up of this one; a character must start where the one before it ended (a
            // stray continuation byte is no start and ends the loop). Sixteen bytes hold at least
            // four characters: four per block, a count the processor predicts. Bits past the
            // block stand in where fewer bytes start a character; they start no character where
            // the one before ended, so they end the loop.
            const __m128i continuationBits = _mm_set1_epi8(char(0xC0));
            const __m128i continuation = _mm_set1_epi8(char(0x80));
            bool more = true;
            while (more && end - p >= 16 + 4 + 3) {
                const uint8_t* const block = p;
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
                uint32_t starts =
                    (~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, continuationBits), continuation))) &
                     0xFFFF) |
                    0xF0000;
                const ptrdiff_t firstLength = std::countr_zero(starts & (starts - 1));
                for (int k = 0; k < 4; k++) {
                    const uint8_t* const q = block + std::countr_zero(starts);
                    uint32_t word;
                    std::memcpy(&word, q, 4);
                    const uint32_t bytes = word & kCharacterBytes[uint8_t(word)];
                    const RunCharacter& known = runCharacter(bytes);
                    const int w = known.width;
                    // A width of 0 (an empty slot) wraps to the largest unsigned value: one test
                    // covers it and the room.
                    if (q != p || known.bytes != bytes || unsigned(w - 1) >= unsigned(left)) {
                        more = false;
                        break;
                    }
                    halfWords.store(cell + w - 1, 0, 0, payload);
                    words.store(cell, known.code, w, payload);
                    cell += w;
                    left -= w;
                    p = q + known.length;
                    starts &= starts - 1;
                }
                // Four characters of one kind take four times the first one's bytes (the second
                // start's offset); counting by the block keeps the count out of the loop above.
                if (more) changes += p - block != 4 * firstLength ? 4 : 0;
            }
            // The last bytes, one character after the other.
            while (more && p < lastWord) {
#else
            while (p < lastWord) {
#endif
                uint32_t word;
                std::memcpy(&word, p, 4);
                const uint32_t bytes = word & kCharacterBytes[uint8_t(word)];
                const RunCharacter& known = runCharacter(bytes);
                const int w = known.width;
                if (known.bytes != bytes || unsigned(w - 1) >= unsigned(left)) break;
                halfWords.store(cell + w - 1, 0, 0, payload);
                words.store(cell, known.code, w, payload);
                cell += w;
                left -= w;
                p += known.length;
                changes += known.length != lastLength;
                lastLength = known.length;
            }
        } else {
            // Text in stretches of one kind: three-byte characters (CJK, kana, Hangul, box
            // drawing) take this loop, a two-byte letter one step, a stretch of printable ASCII a
            // loop of its own inside it, and an emoji the run has seen before one step, so that
            // a change of kind costs a mispredicted branch rather than a trip through the general
            // step. What the loop leaves (a new emoji, another kind, an invalid form, the end of
            // the room) goes through the general step below. Each step of another kind than three
            // bytes counts as two changes, into it and out of it.
            while (p < lastWord) {
                // The lead's form (1110xxxx) and both continuation bytes (10xxxxxx) in one test
                // (the word is little-endian, as CellWords asserts).
                uint32_t word;
                std::memcpy(&word, p, 4);
                if ((word & 0xC0C0F0) == 0x8080E0) {
                    const char32_t value = ((word & 0x0F) << 12) | ((word >> 2) & 0xFC0) | ((word >> 16) & 0x3F);
                    // The cell before joins nothing, so only the scalar's own properties count
                    // (as in the general step below): a pictograph such as U+2705 stays in the
                    // loop.
                    const int w = bmpOwnCellAfterOwnCellWidth(value);
                    // Below U+0800 the form is overlong; the map has no width (0) for surrogates.
                    // A width of 0 wraps to the largest unsigned value, so one test covers it and
                    // the room.
                    if (unsigned(w - 1) >= unsigned(left) || value < 0x800) break;
                    // Each width stores its own constant: the head then takes no shift of the
                    // width.
                    if (w == 2) {
                        words.store(cell, int32_t(value), 2, payload);
                        halfWords.store(cell + 1, 0, 0, payload);
                        cell += 2;
                        left -= 2;
                    } else {
                        words.store(cell, int32_t(value), 1, payload);
                        cell++;
                        left--;
                    }
                    p += 3;
                } else if (asciiAsItself && isPrintableAscii(uint8_t(word))) {
                    // A stretch of ASCII between them (a space, mostly) in a loop of its own.
                    changes += 2;
                    do {
                        if (left == 0) break;
                        words.store(cell, *p, 1, payload);
                        cell++;
                        left--;
                        p++;
                    } while (p != end && isPrintableAscii(*p));
                    if (left == 0) break;
                } else if ((word & 0xC0E0) == 0x80C0 && uint8_t(word) >= 0xC2) {
                    // A two-byte letter (Latin, Greek, Cyrillic); a combining mark has no width
                    // of its own here and leaves the loop.
                    const char32_t value = ((word & 0x1F) << 6) | ((word >> 8) & 0x3F);
                    const int w = bmpOwnCellAfterOwnCellWidth(value);
                    if (unsigned(w - 1) >= unsigned(left)) break;
                    halfWords.store(cell + w - 1, 0, 0, payload);
                    words.store(cell, int32_t(value), w, payload);
                    cell += w;
                    left -= w;
                    p += 2;
                    changes += 2;
                } else if ((word & 0xC0C0C0F8) == 0x808080F0 && uint8_t(word) <= 0xF4 &&
                           kSecondByteRange[uint8_t(word)].contains(uint8_t(word >> 8))) {
                    // A four-byte character (an emoji, mostly) the run has seen before, with its
                    // code and width from the run's cache (a new one goes through the general
                    // step, which fills it: a call here would cost the loop its registers). The
                    // form test and the decoding are written out as in readCharacter and
                    // runScalar: through helpers shared with them the compiler gave this loop
                    // worse registers (mixed CJK about 3% slower).
                    const char32_t value = ((word & 0x07) << 18) | ((word & 0x3F00) << 4) | ((word >> 10) & 0xFC0) |
                                           ((word >> 24) & 0x3F);
                    const RunScalar& known = runScalars_[value & (runScalars_.size() - 1)];
                    if (known.scalar != value || unsigned(known.width - 1) >= unsigned(left)) break;
                    words.store(cell, known.code, known.width, payload);
                    if (known.width == 2) halfWords.store(cell + 1, 0, 0, payload);
                    cell += known.width;
                    left -= known.width;
                    p += 4;
                    changes += 2;
                } else {
                    break;
                }
            }
        }
        if (asciiAsItself) {
            // ASCII the mixed loop has not seen yet goes there from here, where the loop below
            // takes it (the general step never sees it).
            if (mixed && p != end && isPrintableAscii(*p)) rememberRunCharacter(p, 1, *p, 1);
            // ASCII in the last bytes, which a four-byte load would read past.
            while (p != end && left > 0 && isPrintableAscii(*p)) {
                words.store(cell, *p, 1, payload);
                cell++;
                left--;
                p++;
            }
        }
    generalStep:
        if (p == end) break;
        c = readCharacter(p, end, asciiAsItself);
        if (c.length == 0) break;
        code = int32_t(c.value);
        width = c.width;
        if (width == 0) {
            // A control ends the run. After a character of the run the cell before joins
            // nothing but an extender, a flag half, or after a joiner what takes no cell of its
            // own anyway; else only the scalar's own properties count.
            if (c.length == 1) break;
            // What continues a joiner sequence needs no width or code of its own (asking would
            // store a code for it in the cluster table).
            const bool afterJoiner = cell == joinerEnd;
            const bool continuesSequence = afterJoiner && !startsOwnCell(c.value);
            RunScalar known{};
            if (!continuesSequence) {
                const RunScalar& cached = runScalars_[c.value & (runScalars_.size() - 1)];
                known = cached.scalar == c.value ? cached : runScalarAfterCells(c.value, start + room - left);
            }
            if (isRegionalIndicator(c.value) && !afterJoiner && cell != flagHalfEnd) {
                // A flag's first half: a cell of its own, which the second half joins. Narrow
                // flags pair with the cell to their left, whatever it is: the general way.
                if (t.options.regionalIndicatorWidth == RegionalIndicatorWidth::narrow || kRegionalIndicatorWidth > left)
                    break;
                code = codeAfterCells(c.value, start + room - left);
                width = kRegionalIndicatorWidth;
                flagHalfEnd = cell + width;
                continue;
            }
            if (known.width == 0) {
                // It joins the cell before, as joinWithPreviousCell joins it, when the join cache
                // holds the answer. A join not made yet and a selector that narrows a wide cell
                // go the general way.
                if (isRegionalIndicator(c.value) && t.options.regionalIndicatorWidth == RegionalIndicatorWidth::narrow)
                    break;
                CharData* const previous = cell - (cell[-1].width == 0 ? 2 : 1);
                const Join* const made = knownJoin(previous->code, c.value);
                if (made == nullptr || made->joined == kNoJoin) break;
                if (made->joined != kSelectorDropped) {
                    flagHalfEnd = nullptr;
                    if (c.value == 0xFE0F && previous->width == 1) {
                        if (left == 0) break;
                        // The placeholder joinWithPreviousCell makes: the cell's attribute and link.
                        words.store(cell, 0, 0, payload);
                        cell++;
                        left--;
                        previous->width = 2;
                    } else if (c.value == 0xFE0E && previous->width == 2) {
                        break;
                    }
                    previous->code = made->joined;
                    joinerEnd = c.value == kZeroWidthJoiner ? cell : nullptr;
                }
                p += c.length;
                if (cell == joinerEnd) goto generalStep;
                goto afterJoin;
            }
            code = known.code;
            width = known.width;
        }
        if (mixed) rememberRunCharacter(p, c.length, code, width);
        if (width > left) break;
    }
    // Enough cells to tell choose the loop of the runs after them: mixed where a third of them or
    // more began another kind of character.
    const int filled = room - left;
    kindCells_ += filled;
    kindChanges_ += changes;
    if (kindCells_ >= 32) {
        mixedKinds_ = kindChanges_ * 3 >= kindCells_;
        kindCells_ = 0;
        kindChanges_ = 0;
    }
    const int x = start + filled;
    line.endRun(x);
    // The last character's position follows from its last cell, a right half (width 0) after
    // a wide one: one register fewer in the loops keeps the attribute words out of the stack.
    b.endCharacterRun(x - (cell[-1].width == 0 ? 2 : 1), x);
    b.lastBufferStorage.endsInJoiner = cell == joinerEnd;
    return size_t(p - begin);
}

void TerminalPrinter::rememberRunCharacter(const uint8_t* p, size_t length, int32_t code, int width)
{
    uint32_t bytes = 0;
    for (size_t i = 0; i < length; i++) bytes |= uint32_t(p[i]) << (8 * i);
    // The character a slot held moves to its pair's other slot, where lookups look second: two
    // characters of the text that share a slot then both stay.
    const size_t slot = runCharacterSlot(bytes);
    RunCharacter& first = runCharacters_[slot];
    if (first.bytes != bytes) runCharacters_[slot ^ 1] = first;
    first = {bytes, code, uint8_t(width), uint8_t(length)};
}

bool TerminalPrinter::printWholeSequence(Bytes data, size_t at)
{
    // A valid multi-byte sequence that lies wholly in this run, read straight from it. Anything
    // else (ASCII, a cut or invalid sequence) is left to printNextCharacter.
    const ReadCharacter c = readCharacter(data.data() + at, data.data() + data.size(), false);
    if (c.length == 0) return false;
    readingBuffer.idx += int(c.length);
    printScalar(c.value);
    return true;
}

bool TerminalPrinter::printNextCharacter()
{
    ReadingBuffer& rb = readingBuffer;
    const uint8_t lead = rb.at(rb.idx++);
    const int n = kSequenceLength[lead];
    if (n <= 1) {
        printByte(lead);
        return true;
    }
    char32_t value = lead & (0x7F >> n);
    ByteRange range = kSecondByteRange[lead];
    for (int k = 1; k < n; k++) {
        if (rb.idx + k - 1 >= rb.count) {
            // Valid so far but cut by the end of the run: keep it for the next run.
            rb.putback(lead);
            return false;
        }
        const uint8_t c = rb.at(rb.idx + k - 1);
        if (!range.contains(c)) {
            // Not a valid sequence: the lead shows as its Latin-1 character, the continuation
            // bytes before the offending byte go with it, and the offending byte is read again
            // (it may start something valid).
            rb.idx += k - 1;
            printByte(lead);
            return true;
        }
        value = (value << 6) | (c & 0x3F);
        range = kContinuation;
    }
    rb.idx += n - 1;
    printScalar(value);
    return true;
}

void TerminalPrinter::printByte(uint8_t byte)
{
    Terminal& t = terminal_;
    if (byte < 0x7F && t.charset && !t.charset->empty) {
        if (char32_t mapped = (*t.charset)[byte]) {
            printNewCell(mapped, 1);
            return;
        }
    }
    int width = UnicodeUtil::lowPlaneWidths[byte];
    if (width < 1) return;
    printNewCell(char32_t(byte), width);
}

TerminalPrinter::RunScalar TerminalPrinter::runScalarAfterCells(char32_t scalar, int end)
{
    // A new scalar's code may collect the cluster table, which keeps only the codes the line's
    // stored cells hold: the run's cells count from here.
    openLine_->endRun(end);
    return runScalar(scalar);
}

int32_t TerminalPrinter::codeAfterCells(char32_t scalar, int end)
{
    openLine_->endRun(end); // as runScalarAfterCells
    return singleScalarCode(scalar);
}

TerminalPrinter::RunScalar TerminalPrinter::runScalar(char32_t scalar)
{
    RunScalar& known = runScalars_[scalar & (runScalars_.size() - 1)];
    if (known.scalar != scalar) {
        const int width = kOwnCellAfterOwnCellWidths[UnicodeProperties::of(scalar).bits & 0x3FF];
        // "None" is kept too: the extenders of emoji sequences (joiners, selectors, skin tones,
        // second flag halves) end a run at nearly every emoji.
        const int32_t code = width == 0 ? 0 : scalar >= 0x10000 ? singleScalarCode(scalar) : int32_t(scalar);
        known = {scalar, code, width};
    }
    return known;
}

int32_t TerminalPrinter::singleScalarCode(char32_t scalar)
{
    Terminal& t = terminal_;
    // A scalar past U+FFFF has a cluster code; emoji come again and again, so their codes are
    // kept by scalar rather than looked up as strings.
    // (code() may collect the table, so the new entry goes in after it.)
    if (auto known = t.clusters_.scalarCode(scalar)) return *known;
    const int32_t assigned = t.code(std::u32string_view(&scalar, 1));
    t.clusters_.rememberScalar(scalar, assigned);
    return assigned;
}

void TerminalPrinter::printNewCell(char32_t scalar, int width)
{
    Terminal& t = terminal_;
    const int32_t cellCode = scalar >= 0x10000 ? singleScalarCode(scalar) : int32_t(scalar);
    // Text printed inside an open OSC 8 link carries the link.
    const TinyAtom payload{t.hyperLinkTracking ? t.hyperLinkCode_ : 0u};
    t.buffer_->insertCharacter(cellCode, width, payload, t.curAttr, t.curAttr.bg);
}

bool TerminalPrinter::lastPrintedCellValid() const
{
    const Terminal& t = terminal_;
    const auto& s = t.buffer_->lastBufferStorage;
    return s.cols == t.cols && s.rows == t.rows && s.y < t.buffer_->lines().count();
}

bool TerminalPrinter::lastPrintedCellJoinable() const
{
    return terminal_.buffer_->lastBufferStorage.joinable && lastPrintedCellValid();
}

bool TerminalPrinter::previousCellEndsInJoiner()
{
    return terminal_.buffer_->lastBufferStorage.endsInJoiner && lastPrintedCellJoinable();
}

void TerminalPrinter::printScalar(char32_t s)
{
    Terminal& t = terminal_;
    const UnicodeProperties props = UnicodeProperties::of(s);
    if (const int own = kOwnCellWidths[props.bits & 0x3FF]) {
        printNewCell(s, own);
        return;
    }
    int width = props.width();
    if (width < 0) return;
    const bool narrowFlags = t.options.regionalIndicatorWidth == RegionalIndicatorWidth::narrow;
    if (narrowFlags && width == 2 && isRegionalIndicator(s)) width = 1;

    if (props.isExtender()) {
        joinWithPreviousCell(s, width);
        return;
    }

    Buffer& b = *t.buffer_;
    if (!lastPrintedCellJoinable()) {
        if (narrowFlags && isRegionalIndicator(s))
            joinWithLeftNeighbour(s, width);
        else
            printNewCell(s, width);
        return;
    }

    if (previousCellEndsInJoiner()) {
        joinWithPreviousCell(s, width); // a joiner sequence continues
        return;
    }
    if (isRegionalIndicator(s)) {
        const auto& last = b.lastBufferStorage;
        if (narrowFlags && b.x() != last.x + 1) {
            joinWithLeftNeighbour(s, width);
            return;
        }
        char32_t scratch = 0;
        const std::u32string_view previousText =
            t.clusters_.characterView(b.lines()[last.y][std::min(last.x, t.cols - 1)].code, scratch);
        if (previousText.size() == 1 && isRegionalIndicator(previousText[0])) {
            joinWithPreviousCell(s, width);
            return;
        }
        if (narrowFlags) {
            joinWithLeftNeighbour(s, width);
            return;
        }
    }
    printNewCell(s, width);
}

void TerminalPrinter::joinWithLeftNeighbour(char32_t s, int width)
{
    Terminal& t = terminal_;
    Buffer& b = *t.buffer_;
    if (b.x() >= 1) {
        const int row = b.y() + b.yBase();
        const CharData& left = b.lines()[row][b.x() - 1];
        char32_t scratch = 0;
        const std::u32string_view text = t.clusters_.characterView(left.code, scratch);
        if (left.width == 1 && text.size() == 1 && isRegionalIndicator(text[0])) {
            b.lastBufferStorage = {row, b.x() - 1, t.cols, t.rows};
            joinWithPreviousCell(s, width);
            return;
        }
    }
    printNewCell(s, width);
}

void TerminalPrinter::joinWithPreviousCell(char32_t s, int width)
{
    Terminal& t = terminal_;
    Buffer& b = *t.buffer_;
    if (!lastPrintedCellJoinable()) {
        if (width != 0) printNewCell(s, width);
        return;
    }
    auto& last = b.lastBufferStorage;
    BufferLine& line = b.lines()[last.y];
    const int x = std::min(last.x, t.cols - 1);
    const CharData previous = line[x];
    const int32_t joinedAs = joinedCode(previous.code, s);
    if (joinedAs == kSelectorDropped) return;
    if (joinedAs == kNoJoin) {
        if (width != 0) printNewCell(s, width);
        return;
    }

    int newWidth = previous.width;
    auto placeholderAfter = [&] {
        CharData placeholder = t.makeCharData(previous.attribute, 0, 0);
        placeholder.payload = previous.payload;
        line.set(x + 1, placeholder);
        b.setX(b.x() + 1);
        newWidth = 2;
    };
    if (s == 0xFE0F) {
        if (previous.width != 2 && x + 1 < t.cols) placeholderAfter();
    } else if (s == 0xFE0E) {
        newWidth = 1;
        if (previous.width == 2) {
            // The wide cell's second half becomes a blank cell of its own: a cell of no width
            // left after a narrow one shows as nothing a row can lay out.
            if (x + 1 < t.cols) line.set(x + 1, t.makeCharData(previous.attribute, 0, 1));
            if (b.x() > 0) b.setX(b.x() - 1);
        }
    } else if (isRegionalIndicator(s) && t.options.regionalIndicatorWidth == RegionalIndicatorWidth::narrow &&
               previous.width == 1 && x + 1 < t.cols) {
        placeholderAfter();
    }

    CharData joined = previous;
    joined.code = joinedAs;
    joined.width = int8_t(newWidth);
    line.set(x, joined);
    last.endsInJoiner = s == kZeroWidthJoiner;
    t.updateRange(last.y - b.yBase());
}

int32_t TerminalPrinter::joinedCode(int32_t previous, char32_t s)
{
    if (const Join* known = knownJoin(previous, s)) return known->joined;
    const int32_t joined = joinedCodeUncached(previous, s);
    // A cluster the full table had no room for may find room after a collection: not kept.
    // (The uncached path may collect the table, which empties the cache: the entry goes in after.)
    if (joined != kNoJoin || terminal_.clusters_.size() < GraphemeClusterTable::kMaxClusterCodes) {
        // The set's newer pair moves to the second slot, the older one leaves.
        const size_t slot = joinSlot(previous, s);
        joins_[slot + 1] = joins_[slot];
        joins_[slot] = {previous, s, joined};
    }
    return joined;
}

int32_t TerminalPrinter::joinedCodeUncached(int32_t previous, char32_t s)
{
    Terminal& t = terminal_;
    // The cluster table keeps a cluster while cells hold it, so a child must not be able to
    // grow it without bound: an endless run of combining marks would otherwise store every
    // prefix of the run (quadratic memory). Past the limits the mark joins nothing.
    char32_t scratch = 0;
    const std::u32string_view previousText = t.clusters_.characterView(previous, scratch);
    const size_t length = previousText.size() + 1;
    if (previousText.empty() || length > GraphemeClusterTable::kMaxClusterScalars) return kNoJoin;
    std::array<char32_t, GraphemeClusterTable::kMaxClusterScalars> joinedText;
    std::copy(previousText.begin(), previousText.end(), joinedText.begin());
    joinedText[length - 1] = s;
    const std::u32string_view text(joinedText.data(), length);
    if (!t.clusters_.hasRoomFor(text) || !GraphemeBreakState::isSingleGrapheme(text)) return kNoJoin;
    if (s == 0xFE0E || s == 0xFE0F) {
        const char32_t base = text[length - 2];
        const auto& table = UnicodeWidthData::emojiVs16Base;
        if (!UnicodeUtil::bisearch(base, table, int(table.size()) - 1)) return kSelectorDropped;
    }
    return t.code(text);
}

} // namespace corvix

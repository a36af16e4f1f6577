#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvix {

class BufferLine;
class Terminal;

// The print path past the single printable letter that Terminal::printHandler writes itself:
// runs of printable bytes become cells of the active buffer (TerminalPrinter.cpp tells how).
// Owned by the terminal; it keeps what one run leaves to the next: a UTF-8 sequence cut by the
// end of a run, and the answers for scalars the run's width map leaves open.
class TerminalPrinter {
public:
    using Bytes = std::span<const uint8_t>;

    explicit TerminalPrinter(Terminal& terminal) : terminal_(terminal) {}
    TerminalPrinter(const TerminalPrinter&) = delete;
    TerminalPrinter& operator=(const TerminalPrinter&) = delete;

    // Out of line: printHandler's single-cell path then needs no register saves.
    [[gnu::noinline]] void handlePrint(Bytes data);
    // A run of printable ASCII (0x20..0x7E), when Terminal::printsAsciiDirectly.
    [[gnu::noinline]] void printAsciiRun(Bytes data);
    // A run that goes on on openLine() after only SGR: as handlePrint, straight to the own-cell
    // run (which takes ASCII too) and without marking the row again.
    [[gnu::noinline]] void continueRun(Bytes data);
    // Nothing of a cut sequence waits for the next run.
    bool nothingPutBack() const { return readingBuffer.putbackCount == 0; }
    // The parser cleared its state: a cut sequence is dropped.
    void resetRun()
    {
        readingBuffer.putbackCount = 0;
        readingBuffer.idx = 0;
    }
    // The cluster table was collected: the kept answers may hold codes it handed out again.
    void forgetCodes()
    {
        runScalars_.fill({});
        runCharacters_.fill({});
        joins_.fill({});
    }
    // The line the last run ended on before the margin, its row marked, when that run took a
    // path that leaves it open (null otherwise): a run after it with only SGR between them goes
    // on there. Every print call sets or clears it.
    BufferLine* openLine() const { return openLine_; }
    void leaveOpen(BufferLine* line) { openLine_ = line; }
    // The buffer's last printed cell is still where it was printed (no resize since).
    bool lastPrintedCellValid() const;

private:
    // The bytes of the current print run and a UTF-8 sequence cut by the previous run.
    struct ReadingBuffer {
        std::array<uint8_t, 4> putbackBuffer{};
        int putbackCount = 0;
        Bytes rest;
        int idx = 0;
        int count = 0;
        uint8_t at(int i) const { return i < putbackCount ? putbackBuffer[size_t(i)] : rest[size_t(i - putbackCount)]; }
        void putback(uint8_t b);
        void done();
    } readingBuffer;

    [[gnu::noinline]] void printRun(Bytes data); // the general path, out of the short runs' way
    // A run of printable ASCII that reaches the margin (or meets insert mode).
    [[gnu::noinline]] void printAsciiRunWrapping(Bytes data);
    // Text that starts with a character of a cell of its own (a bullet, a box side, CJK), as
    // often as not the whole text, straight to the own-cell run, then the rest to printRun, as
    // printRun would take it; false when the run takes nothing. Out of line, out of the ASCII
    // runs' way.
    [[gnu::noinline]] bool printFromOwnCellRun(Bytes data);
    // Text inside a link that is all printable ASCII and ends before the margin, as a link's text
    // nearly always is: one write with the link's code, as plain text takes; false (nothing
    // written) for any other.
    [[gnu::noinline]] bool printLinkedAsciiRun(Bytes data);
    bool printWholeSequence(Bytes data, size_t at);
    // Prints the characters from `at` on that each start a cell of their own and fit on the
    // line; returns the bytes taken.
    size_t printOwnCellRun(Bytes data, size_t at);
    // A scalar the BMP width map leaves open, after a character of an own-cell run: its width
    // (0 when it does not take a cell of its own) and cell code. Out of line: the run's loop
    // keeps its registers.
    struct RunScalar {
        char32_t scalar = 0; // 0 never asks: a control ends the run first
        int32_t code = 0;
        int width = 0;
    };
    [[gnu::noinline]] RunScalar runScalar(char32_t scalar);
    // The same inside a run whose cells reach column `end` of its line (the open line): they are
    // stored first, for a collection of the cluster table that a new code may start.
    [[gnu::noinline]] RunScalar runScalarAfterCells(char32_t scalar, int end);
    // singleScalarCode the same way, for a flag's first half in a run.
    [[gnu::noinline]] int32_t codeAfterCells(char32_t scalar, int end);
    // Keeps a character the run accepted (its `length` bytes at `p`) for the mixed-kind loop. Out
    // of line: the run's loop keeps its registers.
    [[gnu::noinline]] void rememberRunCharacter(const uint8_t* p, size_t length, int32_t code, int width);
    // The cell code of a scalar past U+FFFF.
    int32_t singleScalarCode(char32_t scalar);
    bool printNextCharacter();
    void printByte(uint8_t byte);
    void printScalar(char32_t scalar);
    void printNewCell(char32_t scalar, int width);
    void joinWithPreviousCell(char32_t scalar, int width);
    // What joining `scalar` to a cell of code `previous` gives: the joined cell's code, or one
    // of the two answers below. From the join cache when it holds the pair.
    static constexpr int32_t kNoJoin = -1;          // the scalar starts a cell of its own
    static constexpr int32_t kSelectorDropped = -2; // a variation selector its base takes none of
    int32_t joinedCode(int32_t previous, char32_t scalar);
    // The same without the cache: the cluster's text extended, its breaks, the table.
    int32_t joinedCodeUncached(int32_t previous, char32_t scalar);
    void joinWithLeftNeighbour(char32_t scalar, int width);
    // The last printed cell, when the next scalar may still join it.
    bool lastPrintedCellJoinable() const;
    // The cell just before the cursor can still be joined and its text ends in a zero-width
    // joiner: what prints next continues its sequence.
    bool previousCellEndsInJoiner();

    Terminal& terminal_;
    BufferLine* openLine_ = nullptr;
    // The run's answers for scalars its BMP width map leaves open (pictographs, other planes),
    // which it would otherwise look up in three tables and the cluster table at each emoji:
    // width after a character of the run, and cell code. Direct-mapped by the low bits;
    // emptied with the cluster table, whose codes it holds.
    std::array<RunScalar, 256> runScalars_{};
    // The characters an own-cell run has taken, by their UTF-8 bytes (the lead byte lowest, as
    // read from a little-endian word, the bytes past the character zero): cell code, width after
    // a character of the run, and length. The mixed-kind loop reads each character from here
    // with no branch on its kind and no decoding; only characters the general step accepted are
    // stored, so a key that matches is a valid sequence. Two slots for each hash of the bytes; an
    // empty slot has width 0, which no character of a run has. Emptied with the cluster table.
    struct RunCharacter {
        uint32_t bytes = 0;
        int32_t code = 0;
        uint8_t width = 0;
        uint8_t length = 0;
    };
    static constexpr int kRunCharacterBits = 10;
    std::array<RunCharacter, size_t{1} << kRunCharacterBits> runCharacters_{};
    static size_t runCharacterSlot(uint32_t bytes) { return (bytes * 0x9E3779B1u) >> (32 - kRunCharacterBits); }
    // The entry for `bytes`, at its slot or the other of the slot's pair; another character's or
    // an empty one where neither holds it.
    const RunCharacter& runCharacter(uint32_t bytes) const
    {
        const size_t slot = runCharacterSlot(bytes);
        const RunCharacter& first = runCharacters_[slot];
        return first.bytes == bytes ? first : runCharacters_[slot ^ 1];
    }
    // Joins already made, (previous cell's code, scalar) -> joinedCode's answer: emoji sequences
    // come again and again, a few hundred distinct ones in megabytes of output, and each join
    // would otherwise copy, scan and hash the whole cluster so far. Sets of two slots, the newest
    // pair first: of a few dozen pairs that come again and again, two that share a slot would
    // otherwise push each other out at every turn. An empty slot has scalar 0, which never joins.
    // Emptied with the cluster table, whose codes it holds.
    struct Join {
        int32_t previous = 0;
        char32_t scalar = 0;
        int32_t joined = 0;
    };
    static constexpr int kJoinBits = 9;
    std::array<Join, size_t{1} << kJoinBits> joins_{};
    // The first slot of the pair's set.
    static size_t joinSlot(int32_t previous, char32_t scalar)
    {
        return (((uint32_t(previous) * 0x9E3779B1u) ^ (scalar * 0x85EBCA77u)) >> (32 - kJoinBits)) & ~size_t{1};
    }
    // The cache's entry for the pair, or null.
    const Join* knownJoin(int32_t previous, char32_t scalar) const
    {
        const size_t slot = joinSlot(previous, scalar);
        const Join& first = joins_[slot];
        if (first.scalar == scalar && first.previous == previous) return &first;
        const Join& second = joins_[slot + 1];
        return second.scalar == scalar && second.previous == previous ? &second : nullptr;
    }
    // Whether the last own-cell runs changed kind of character (ASCII, two-, three-, four-byte)
    // so often that the next ones take the mixed-kind loop: text in stretches of one kind is
    // fastest in a loop that branches on the kind, which mispredicts at every change. Decided
    // anew at every few dozen cells the runs fill, from the changes they counted.
    bool mixedKinds_ = false;
    int kindCells_ = 0;
    int kindChanges_ = 0;
};

} // namespace corvix

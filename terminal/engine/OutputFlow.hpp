#pragma once

#include <cstddef>
#include <cstdint>

namespace corvix {

// Every figure that tunes how a child's output flows, in one place, each with why it is what it is.
//
// The path: the child's I/O thread reads the pseudo-terminal into one bounded queue
// (`LocalProcess`); the session's parser thread, one per session, takes it from there a slice at a
// time under the session's lock (`LocalProcessSession`, `SessionLock`); what parsing asks of the
// widget waits, bounded and coalesced, for the GUI thread (`TerminalSession`).
struct OutputFlow {
    // ---- Reading ------------------------------------------------------------------------------
    // The most one read takes: a flood is read in few system calls and handed on in few chunks.
    static constexpr size_t kReadSize = 131072;
    // The one queue between the reader and the parser: reading pauses once this much waits and
    // resumes at the low mark. A flood the parser cannot keep up with waits in the child (it
    // blocks on a full pseudo-terminal), not in memory; the low mark keeps reading from pausing
    // again after every chunk parsed.
    static constexpr int64_t kQueueHighWaterBytes = 1'048'576;
    static constexpr int64_t kQueueLowWaterBytes = 262'144;
    // Bytes sent to a child that does not read its input: at the high mark reading, and delivery
    // of what was read, pause (its replies would pile up otherwise); at the low mark they resume.
    // Keys typed are never refused.
    static constexpr int64_t kUnsentHighWaterBytes = 1'048'576;
    static constexpr int64_t kUnsentLowWaterBytes = 262'144;
    // How long the end is held for end of file after the child was reaped: a child's own children
    // may keep the pseudo-terminal open, and the end must not wait for them.
    static constexpr double kExitGraceSeconds = 0.5;

    // ---- Parsing ------------------------------------------------------------------------------
    // The most parsed under the lock at once: a GUI thread that wants the terminal waits for one
    // slice at most (a fraction of a millisecond), and a large read is parsed in many slices.
    static constexpr size_t kParseSliceBytes = 16384;
    // Decoded picture pixels per slice: a few large pictures in a few hundred bytes must not
    // hold the lock for long. The slice's first picture always decodes.
    static constexpr int64_t kImagePixelsPerSlice = 4'000'000;
    // The bound of one slice of locked work beyond parsing its text: the most bytes one step under
    // the lock may decode, inflate, convert or copy. A step that may do more (an inline picture's
    // base64 past it, a Kitty transfer's data that inflates, is larger or is read from a file, a
    // string's move to its file) ends its slice and is done on the parser thread with the lock
    // given back, a piece at a time, each piece asking whether the session is going; the output
    // after it waits for it. Tens of megabytes under the lock took as many milliseconds, and under
    // load seconds; this much costs about what parsing a slice does.
    static constexpr size_t kLockedWorkBytes = size_t{256} << 10;
    // Input first: for this long after the user's input to one session, every other session's
    // parser pauses this long after each slice, leaving the processors to the typed-into session's
    // echo and to drawing it. The typed-into session parses at full speed.
    static constexpr uint64_t kInputFirstNs = 150'000'000;
    static constexpr uint64_t kInputFirstPauseNs = 4'000'000;

    // ---- Pictures -----------------------------------------------------------------------------
    // Every byte a picture keeps counts here, for the process as a whole, however many tiles
    // stream pictures; no tile's pictures push another's past them.
    // - The picture store's one budget (`PictureStore`): the decoded pictures of every terminal's
    //   lines, the bytes they are decoded again from (encoded pictures, a Sixel's text or its
    //   pixels, whichever is smaller, a bitmap's pixels) and every terminal's stored Kitty images
    //   (pixels sent compressed as they were sent), each counted once. Past it, only the decoded pictures the screens show stay in memory for
    //   sure; bytes move to the spill file, those a screen's picture is drawn from last.
    static constexpr int64_t kPictureKeptBytes = int64_t{256} << 20;
    // - The spill file (`PictureSpill`, on disk only, written by its own thread): this much at most,
    //   and never more than a quarter (`PictureSpill::kShareOfFree`) of its file system's free room.
    //   Bytes it refuses go, the pictures least lately drawn first, and show refused.
    static constexpr int64_t kPictureSpilledBytes = int64_t{4} << 30;
    // - The bytes queued for the spill file, in memory and out of the budget until written: past
    //   this a disk falling behind loses pictures rather than the process growing.
    static constexpr int64_t kPictureSpillQueueBytes = int64_t{64} << 20;
    // - What the parsers hold in memory of large strings in transit (pictures and copies), never
    //   passed: a string that finds no room waits for it a second at most, then goes on in a file
    //   of the process's own (`StringTransfers`).
    static constexpr size_t kPictureTransitBytes = size_t{96} << 20;
    // - A picture decoded for placing, in transit: a Sixel is decoded no wider than its view shows
    //   it (`SixelDecoder::setShownWidth`), an inline picture ahead of its placing up to
    //   `kImagePixelsPerSlice`, one per parser at a time; larger ones, and a stored picture that
    //   placements crop (`WholePicture`), at their own size on the two picture workers.
    // The size from which a freed buffer goes back to the system at once. Pictures of tens of
    // megabytes are made and freed on many threads: left to the allocator's own threshold, which
    // grows with them, they stayed in the threads' heaps, some 240 MiB past the other bounds.
    static constexpr size_t kReturnedBufferBytes = size_t{1} << 20;
    // Per terminal, beside these, bounds on what it may refer to rather than on memory: the bytes
    // of the pictures on its lines (`LineImageBudget`), the only bound that takes a picture off its
    // line, and its Kitty store's limit (`TerminalOptions::kittyImageCacheLimitBytes`).

    // ---- The lock between the parser and the GUI thread -----------------------------------------
    // A parser waiting for the lock (the GUI thread has it or wants it, or the calls it posted
    // are past their bound) sleeps until what it waits for changes, and looks again after this at
    // the latest. Every such change wakes it; this only bounds what a wake gone missing would
    // cost. Looking again every few milliseconds instead keeps the scheduler waking the thread
    // hundreds of times a second, and is late for the release by as much. Longer than a turn
    // (kTurnAskedNs): waiting out a turn takes one sleep.
    static constexpr uint64_t kParserSafetyWakeNs = 100'000'000;
    // Work of the GUI thread that can come back a frame later and found the lock taken: the parser
    // steps aside until it comes back, at most this long. Under load the frame clock's ticks come
    // up to two frames and a tick's drawing apart.
    static constexpr uint64_t kTurnAskedNs = 60'000'000;

    // ---- Handing over to the GUI thread -------------------------------------------------------
    // Calls left for the GUI thread that are neither states nor bells nor copies (notifications,
    // picture payloads): past this many, or this many bytes of their payloads, the parser waits
    // before its next slice. States, bells and copies are coalesced and need no bound.
    static constexpr size_t kPostedCallsBound = 256;
    static constexpr size_t kPostedBytesBound = 1 << 20;
};

} // namespace corvix

#pragma once

#include <QFont>
#include <QString>

#include <chrono>
#include <functional>

namespace corvix {

// The first time a process draws symbols, box drawing, CJK, Hangul or emoji, Qt looks up the
// faces that have them through fontconfig, opens and lays them out, and the colour emoji face's
// pictures are decoded: some 20 ms of the GUI thread in the first tile that prints such a line,
// where the same line in a second tile costs a few. This does that work once at start-up.
//
// What Qt allows off the GUI thread: fonts and text layout work in any thread, the font database
// behind a lock of its own, and it keeps the families a family falls back to (the fontconfig
// search) for the whole process. The faces opened (font engines), their glyph caches and the
// layouts are kept per thread, and our own caches of faces, runs and pictures are the GUI
// thread's. So the fontconfig search runs on a thread of its own, and what only the GUI thread can
// keep follows in slices of a few milliseconds, turns of its event loop apart, while the user has
// not opened a tile yet.
class FallbackWarmUp {
public:
    // The GUI thread's half goes in turns of its event loop this long at most, and one cluster at
    // least.
    static constexpr std::chrono::nanoseconds kSlice{4'000'000};

    // Starts the warm-up for tiles drawn in `base` at `deviceScale` device pixels per point.
    // `done`, when given, runs on the GUI thread once it is over. Call on the GUI thread.
    static void start(const QFont& base, double deviceScale, std::function<void()> done = {},
                      std::chrono::nanoseconds slice = kSlice);

    // What the warm-ups of the process did so far: the fonts the thread's half laid the sample out
    // in, the GUI thread's slices and the clusters they placed (in one face each).
    struct Progress {
        int threadFonts = 0;
        int guiSlices = 0;
        int guiClusters = 0;
    };
    static Progress progress();

    // The text it resolves: what an agent's output shows first beside plain text.
    static const QString& sample();

    // The font database's half, on any thread: the fallback families of the sample's scripts.
    static void resolveFamilies(const QFont& base);
};

} // namespace corvix

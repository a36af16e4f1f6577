#pragma once

#include <QFont>
#include <QString>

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
    // Starts the warm-up for tiles drawn in `base` at `deviceScale` device pixels per point.
    // `done`, when given, runs on the GUI thread once it is over. Call on the GUI thread.
    static void start(const QFont& base, double deviceScale, std::function<void()> done = {});

    // The text it resolves: what an agent's output shows first beside plain text.
    static const QString& sample();

    // The font database's half, on any thread: the fallback families of the sample's scripts.
    static void resolveFamilies(const QFont& base);
};

} // namespace corvix

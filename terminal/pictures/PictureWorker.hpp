#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QObject;

namespace corvix {

// Picture conversions too long for one slice of the GUI thread (decoding, scaling a large
// picture) run on a small pool of worker threads; the GUI thread draws without the picture
// meanwhile. GUI thread only, but for `convert`, which runs on a worker and must touch nothing
// the GUI thread may change.
class PictureWorker {
public:
    using Convert = std::function<std::optional<QImage>()>;
    using Done = std::function<void(std::optional<QImage>)>;

    // Pictures of up to this many pixels convert in a few milliseconds: on the spot.
    static constexpr int64_t kOnTheSpotPixels = int64_t{1} << 18;
    static bool convertsOnTheSpot(QSize size) { return int64_t(size.width()) * size.height() <= kOnTheSpotPixels; }

    // Runs `convert` on a worker, then `done` with its result on the GUI thread, unless `context`
    // (a GUI-thread object) is gone by then: what the result was for went with it, or the workers
    // were stopped.
    static void run(QObject* context, Convert convert, Done done);
    // For the process's end, before its QApplication goes: takes no more conversions, drops those
    // not started and waits for those running, whose scaling may use Qt's shared threads, which
    // go with the application and Qt's statics. Those decoding (`decode`) give up at their next
    // row. Their `done` is never called.
    static void stop();
    // Whether `stop` was called: work for the workers gives up between its steps.
    static bool stopping();
    // A PNG of more pixels is decoded smaller (`decode`).
    static constexpr int64_t kDecodedPixels = int64_t{1} << 24;
    // An encoded picture decoded for a conversion. A PNG is read a row at a time and given up
    // once the workers are stopped, so that quitting never waits for a large one; other formats
    // go to Qt's decoders whole. A PNG is decoded up to `maxPngSide` a side when given (a Kitty
    // image's bound), else whatever its size, halved and halved again (an average of each block
    // of pixels, interlaced or not) until it is within kDecodedPixels. Nothing when it does not
    // decode.
    static std::optional<QImage> decode(QByteArrayView encoded, int maxPngSide = 0);
    // `source` smooth-scaled to `size` on the calling thread alone. Qt's own smooth scaling of
    // a large picture fans out to the application's shared threads at the usual priority, which
    // took every core from the GUI thread for tens of milliseconds: pictures of 32-bit pixels
    // (premultiplied or opaque) are first halved here, averaging each 2x2 block, while twice the
    // size wanted or more both ways, and Qt scales only the small rest. A null picture once
    // `stopAsked` says so (by default: once the workers are stopped), asked before every halved row.
    static QImage scaled(QImage source, QSize size, const std::function<bool()>& stopAsked = stopping);
    // Premultiplied RGBA bytes seen as an image, not copied: valid while they are, which `owner`,
    // when given, makes sure of (the image and its copies hold it). None when the sizes do not
    // match the bytes.
    static std::optional<QImage> rgbaView(std::span<const uint8_t> bytes, int width, int height,
                                          std::shared_ptr<const void> owner = nullptr);
    // Waits until every conversion started has finished on its worker (its `done` still waits
    // for the GUI thread's event loop); for tests and benchmarks.
    static void waitForWorkers();
};

} // namespace corvix

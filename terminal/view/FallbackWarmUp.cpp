#include "terminal/view/FallbackWarmUp.hpp"

#include "terminal/render/GlyphPlacer.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/screen/UnicodeProperties.hpp"
#include "terminal/view/PainterRenderer.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace corvix {

namespace {

constexpr std::array<FontFace, 4> kFaces{FontFace::normal, FontFace::bold, FontFace::italic, FontFace::boldItalic};

std::atomic<int> threadFonts{0};
std::atomic<int> guiSlices{0};
std::atomic<int> guiClusters{0};

struct Cluster {
    QString text;
    int columns;
};

// The sample's grapheme clusters, each with the cells it takes.
std::vector<Cluster> sampleClusters()
{
    std::vector<Cluster> clusters;
    const QString& text = FallbackWarmUp::sample();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        QString cluster = text.mid(start, finder.position() - start);
        start = finder.position();
        if (cluster == u" ") continue;
        const char32_t first = cluster.front().isHighSurrogate() && cluster.size() > 1
            ? QChar::surrogateToUcs4(cluster[0], cluster[1])
            : cluster.front().unicode();
        clusters.push_back({std::move(cluster), std::max(1, UnicodeProperties::of(first).width())});
    }
    return clusters;
}

// The GUI thread's half, as a view's frame builder and painter do it: faces chosen and runs laid
// out in the process's caches, each glyph drawn once at the scale the tiles show it at (the colour
// pictures into their shared cache).
class GuiHalf {
public:
    GuiHalf(const QFont& base, double deviceScale, std::chrono::nanoseconds slice, std::function<void()> done)
        : fonts_(base), placer_(fonts_), clusters_(sampleClusters()), slice_(slice), done_(std::move(done))
    {
        fonts_.measure(deviceScale);
        placer_.setDeviceScale(deviceScale);
        const QSizeF cell = fonts_.cellSize();
        canvas_ = QImage(int(std::ceil(cell.width() * 2 * deviceScale)), int(std::ceil(cell.height() * deviceScale)),
                         QImage::Format_ARGB32_Premultiplied);
        canvas_.setDevicePixelRatio(deviceScale);
    }

    // Goes on for a slice, one cluster at least (a slice the scheduler cut short still gets
    // somewhere); true once all is done.
    bool step()
    {
        QElapsedTimer slice;
        slice.start();
        guiSlices++;
        QPainter painter(&canvas_);
        const double advance = fonts_.cellSize().width();
        const double baseline = fonts_.faceMetrics(FontFace::normal).ascent();
        do {
            const FontFace face = kFaces[face_];
            const Cluster& cluster = clusters_[next_];
            // A single unit the face lacks is looked up on its own, as a run of such cells is.
            if (cluster.text.size() == 1 && fonts_.rawFace(face).glyphIndexesForString(cluster.text).value(0) == 0)
                (void)TerminalFonts::resolvedFont(cluster.text, fonts_.fonts().face(face));
            for (const PlacedGlyphs& part : placer_.placeCell(cluster.text, face, cluster.columns))
                drawPlacedGlyphs(painter, part, 0, advance, baseline, positions_);
            guiClusters++;
            if (++next_ == clusters_.size()) {
                next_ = 0;
                ++face_;
            }
        } while (face_ < kFaces.size() && slice.nsecsElapsed() < slice_.count());
        return face_ == kFaces.size();
    }
    void finish()
    {
        if (done_) done_();
    }

private:
    TerminalFonts fonts_;
    GlyphPlacer placer_;
    std::vector<Cluster> clusters_;
    std::chrono::nanoseconds slice_;
    std::function<void()> done_;
    QImage canvas_;
    QList<QPointF> positions_;
    size_t face_ = 0, next_ = 0;
};

// One slice now, the next in a later turn of the loop, so that input and frames go between.
void runSlices(std::shared_ptr<GuiHalf> half)
{
    if (half->step()) {
        half->finish();
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [half] { runSlices(half); });
}

} // namespace

const QString& FallbackWarmUp::sample()
{
    // The agent's own marks, arrows, blocks and box drawing, braille spinners, Japanese (kana and
    // kanji), Chinese, Korean, and emoji of either kind (a picture, a joined sequence).
    static const QString text = QStringLiteral(
        "✻ ✽ ✶ ✳ ✢ · ● ○ ◐ ◯ ⎿ ⏺ ⏵ ⏸ ✓ ✔ ✗ ✘ ★ ☆ ⚠ ⚡ ↑ ↓ ← → ↵ ⇧ ⌘ ⌥ … • ‣ ▶ ▸ ▪ ■ □ ▲ ▼ ◆ "
        "─ │ ┌ ┐ └ ┘ ├ ┤ ┬ ┴ ┼ ╭ ╮ ╯ ╰ ═ ║ ╔ ╗ ╚ ╝ █ ▌ ▐ ░ ▒ ▓ ⠋ ⠙ ⠹ ⠸ ⠼ ⠴ ⠦ ⠧ ⠇ ⠏ "
        "日本語の文章です。ファイルを読み込みました、「完了」 中文简体繁體 한국어 문장입니다 "
        "😀 👍 🎉 🚀 ✅ ❌ 🔥 💡 📝 🤖 👨‍💻");
    return text;
}

void FallbackWarmUp::resolveFamilies(const QFont& base)
{
    const FontSet faces(base);
    std::vector<QFont> fonts;
    for (FontFace face : kFaces) fonts.push_back(faces.face(face));
    if (const QString& emoji = TerminalFonts::colourEmojiFamily(); !emoji.isEmpty()) fonts.emplace_back(emoji);
    for (const QFont& font : fonts) {
        QTextLayout layout(sample(), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Each glyph drawn once: the faces' files are read here rather than when the GUI thread
        // first draws from them. In grey: a subpixel map needs a layout the screen may not report.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            for (quint32 glyph : run.glyphIndexes()) (void)raw.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
        }
        threadFonts++;
    }
}

FallbackWarmUp::Progress FallbackWarmUp::progress()
{
    return {threadFonts.load(), guiSlices.load(), guiClusters.load()};
}

void FallbackWarmUp::start(const QFont& base, double deviceScale, std::function<void()> done,
                           std::chrono::nanoseconds slice)
{
    // A thread of its own, waited for as the event loop ends: the faces must not be looked up
    // while the application takes its font database down.
    QCoreApplication* app = QCoreApplication::instance();
    auto* pool = new QThreadPool(app);
    pool->setMaxThreadCount(1);
    QObject::connect(app, &QCoreApplication::aboutToQuit, pool, [pool] { pool->waitForDone(); });
    // The GUI thread's half starts when the thread's is over, told by the future: what it starts
    // with never crosses the threads (a queued call's functor made on the thread would, and the
    // race checker cannot see Qt's hand-over of it).
    auto* watcher = new QFutureWatcher<void>(pool);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher,
                     [watcher, base, deviceScale, slice, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         runSlices(std::make_shared<GuiHalf>(base, deviceScale, slice, std::move(done)));
                     });
    watcher->setFuture(QtConcurrent::run(pool, [base] { resolveFamilies(base); }));
}

} // namespace corvix

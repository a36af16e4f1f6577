#include "terminal/view/FallbackWarmUp.hpp"

#include "terminal/render/GlyphPlacer.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/screen/UnicodeProperties.hpp"
#include "terminal/view/PainterRenderer.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvix {

namespace {

constexpr std::array<FontFace, 4> kFaces{FontFace::normal, FontFace::bold, FontFace::italic, FontFace::boldItalic};

// The sample's grapheme clusters, each with the cells it takes.
template <typename Each>
void forEachCluster(Each each)
{
    const QString& text = FallbackWarmUp::sample();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QString cluster = text.mid(start, finder.position() - start);
        start = finder.position();
        if (cluster == u" ") continue;
        const char32_t first = cluster.front().isHighSurrogate() && cluster.size() > 1
            ? QChar::surrogateToUcs4(cluster[0], cluster[1])
            : cluster.front().unicode();
        each(cluster, std::max(1, UnicodeProperties::of(first).width()));
    }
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
    for (FontFace face : kFaces) {
        QTextLayout layout(sample(), faces.face(face));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        (void)layout.glyphRuns();
    }
    const QString& emoji = TerminalFonts::colourEmojiFamily();
    if (!emoji.isEmpty()) {
        QTextLayout layout(sample(), QFont(emoji));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        (void)layout.glyphRuns();
    }
}

void FallbackWarmUp::prepareGuiThread(const QFont& base, double deviceScale)
{
    // As a view's frame builder and painter do: faces chosen and runs laid out in the process's
    // caches, each glyph drawn once at the scale the tiles show it at (the colour pictures into
    // their shared cache).
    TerminalFonts fonts(base);
    fonts.measure(deviceScale);
    GlyphPlacer placer(fonts);
    placer.setDeviceScale(deviceScale);
    const QSizeF cell = fonts.cellSize();
    QImage canvas(int(std::ceil(cell.width() * 2 * deviceScale)), int(std::ceil(cell.height() * deviceScale)),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(deviceScale);
    QPainter painter(&canvas);
    QList<QPointF> positions;
    const double baseline = fonts.faceMetrics(FontFace::normal).ascent();
    for (FontFace face : kFaces) {
        const QRawFont& primary = fonts.rawFace(face);
        forEachCluster([&](const QString& cluster, int columns) {
            // A single unit the face lacks is looked up on its own, as a run of such cells is.
            if (cluster.size() == 1 && primary.glyphIndexesForString(cluster).value(0) == 0)
                (void)TerminalFonts::resolvedFont(cluster, fonts.fonts().face(face));
            for (const PlacedGlyphs& part : placer.placeCell(cluster, face, columns))
                drawPlacedGlyphs(painter, part, 0, cell.width(), baseline, positions);
        });
    }
}

void FallbackWarmUp::start(const QFont& base, double deviceScale, std::function<void()> done)
{
    // A thread of its own, waited for as the event loop ends: the faces must not be looked up
    // while the application takes its font database down.
    QCoreApplication* app = QCoreApplication::instance();
    auto* pool = new QThreadPool(app);
    pool->setMaxThreadCount(1);
    QObject::connect(app, &QCoreApplication::aboutToQuit, pool, [pool] { pool->waitForDone(); });
    pool->start([base, deviceScale, done = std::move(done)]() mutable {
        resolveFamilies(base);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [base, deviceScale, done = std::move(done)] {
                prepareGuiThread(base, deviceScale);
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

} // namespace corvix

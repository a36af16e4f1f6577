// A full redraw of a 200x60 screen of mixed attributes, on the CPU and offscreen, next to a
// naive drawing of the same screen (one drawText per cell) measured in the same run.
#include "MixedScreen.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/graphics/Base64.hpp"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using corvix::TerminalView;
using corvix::bench::mixedScreen;

struct Screen {
    TerminalView view{QRect(0, 0, 1800, 1100), QFont(QStringLiteral("DejaVu Sans Mono"), 10)};
    explicit Screen(const std::string& content = mixedScreen())
    {
        view.resizeGrid(200, 60);
        view.feed(content);
        view.updateDisplay(false);
    }
    QImage target(double scale) const
    {
        QImage image(int(view.width() * scale), int(view.height() * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        return image;
    }
};

Screen& screen()
{
    static Screen s;
    return s;
}

void BM_ViewFullRedraw(benchmark::State& state)
{
    const double scale = double(state.range(0));
    Screen& s = screen();
    QImage image = s.target(scale);
    for (auto _ : state) {
        QPainter painter(&image);
        s.view.drawTerminalContents(s.view.rect(), painter);
    }
    state.SetLabel("200x60 at scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_ViewFullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Every cell of the view's 80x24 a Unicode placeholder of stored Kitty image 9, sent as `command`.
void fillWithPlaceholders(TerminalView& view, const std::string& command)
{
    view.resizeGrid(80, 24);
    view.feed(command);
    // Diacritics name a row up to 24 (the protocol's table), and the cells after the first follow on.
    const char* rowMarks[] = {"\xcc\x85", "\xcc\x8d", "\xcc\x8e", "\xcc\x90", "\xcc\x92", "\xcc\xbd",
                              "\xcc\xbe", "\xcc\xbf", "\xcd\x86", "\xcd\x8a", "\xcd\x8b", "\xcd\x8c",
                              "\xcd\x90", "\xcd\x91", "\xcd\x92", "\xcd\x97", "\xcd\x9b", "\xcd\xa3",
                              "\xcd\xa4", "\xcd\xa5", "\xcd\xa6", "\xcd\xa7", "\xcd\xa8", "\xcd\xa9"};
    std::string cells = "\x1b[H\x1b[38;5;9m";
    for (int r = 0; r < 24; r++) {
        cells += "\x1b[" + std::to_string(r + 1) + ";1H\xf4\x8e\xbb\xae" + rowMarks[r] + "\xcc\x85";
        for (int c = 1; c < 80; c++) cells += "\xf4\x8e\xbb\xae";
    }
    view.feed(cells + "\x1b[0m");
}

void frameOfPlaceholderCells(benchmark::State& state, TerminalView& view)
{
    std::size_t pieces = 0;
    for (auto _ : state) {
        const corvix::RenderFrame frame = view.frameBuilder().frame(view.rect(), view.frameViewport());
        for (const corvix::RenderRow& row : frame.rows) pieces = row.placeholders.size();
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["cells"] = double(80 * 24);
    state.counters["ns_per_cell"] =
        benchmark::Counter(double(state.iterations()) * 80 * 24, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(pieces) + " pieces on the last row");
}

// A frame of a screen whose every cell is a Unicode placeholder of one stored Kitty image (80x24
// cells): each cell finds the picture's one decoded copy at its size. Built whole, as a view does.
void BM_FrameOfPlaceholderCells(benchmark::State& state)
{
    TerminalView view{QRect(0, 0, 900, 500), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    const std::vector<uint8_t> rgba(64 * 32 * 4, 0x80);
    fillWithPlaceholders(view, "\x1b_Ga=T,f=32,s=64,v=32,i=9,U=1,c=80,r=24,q=2;" + corvix::Base64::encode(rgba) + "\x1b\\");
    frameOfPlaceholderCells(state, view);
}
BENCHMARK(BM_FrameOfPlaceholderCells)->Unit(benchmark::kMillisecond);

// The same of an image whose header reads but whose pixels do not: each cell finds it refused,
// without the process's locks once the first did.
void BM_FrameOfRefusedPlaceholderCells(benchmark::State& state)
{
    TerminalView view{QRect(0, 0, 900, 500), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Its compressed pixels overwritten.
    const qsizetype data = png.indexOf("IDAT") + 4;
    qsizetype length = 0;
    for (qsizetype i = data - 8; i < data - 4; i++) length = length << 8 | uint8_t(png[i]);
    png.replace(data, length, QByteArray(length, char(0xFF)));
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    fillWithPlaceholders(view, "\x1b_Ga=T,f=100,i=9,U=1,c=80,r=24,q=2;" + corvix::Base64::encode(bytes) + "\x1b\\");
    frameOfPlaceholderCells(state, view);
}
BENCHMARK(BM_FrameOfRefusedPlaceholderCells)->Unit(benchmark::kMillisecond);

// Decomposed accented words (letters with marks the font anchors to no base, as NFD file names
// bring them) and runs of shades on every row: the clusters placed and the blocks filled anew.
void BM_ViewFullRedrawOfMarksAndShades(benchmark::State& state)
{
    static Screen s([] {
        std::string text;
        for (int row = 0; row < 60; row++) {
            if (row) text += "\r\n";
            for (int i = 0; i < 16; i++)
                text += "Vie\xcc\x82\xcc\xa3t a\xcc\x88\xcc\xa3 \xe2\x96\x93\xe2\x96\x92\xe2\x96\x91\xe2\x96\x88 ";
        }
        return text;
    }());
    s.view.setCustomBlockGlyphs(true);
    const double scale = double(state.range(0)) / 2;
    QImage image = s.target(scale);
    for (auto _ : state) {
        QPainter painter(&image);
        s.view.drawTerminalContents(s.view.rect(), painter);
    }
    state.SetLabel("200x60 at scale " + std::to_string(scale));
}
BENCHMARK(BM_ViewFullRedrawOfMarksAndShades)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The baseline: every cell on its own, background and text.
void BM_NaiveCellRedraw(benchmark::State& state)
{
    const double scale = double(state.range(0));
    Screen& s = screen();
    corvix::Terminal& t = s.view.getTerminal();
    QImage image = s.target(scale);
    const QSizeF cell = s.view.cellSize();
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(s.view.rect(), Qt::black);
        for (int row = 0; row < t.rows; row++) {
            const corvix::BufferLine& line = t.buffer().lines()[row];
            for (int col = 0; col < t.cols && col < line.count(); col++) {
                const corvix::CharData& c = line[col];
                if (c.width == 0) continue;
                const QRectF r(cell.width() * col, cell.height() * row, cell.width() * c.width, cell.height());
                const corvix::Attribute& a = c.attribute;
                painter.fillRect(r, s.view.frameBuilder().mapColor(a.bg, false, false, true));
                const bool bold = a.style.contains(corvix::CharacterStyle::bold);
                painter.setFont(bold ? s.view.fonts().bold : s.view.fonts().normal);
                painter.setPen(s.view.frameBuilder().mapColor(a.fg, true, bold, true));
                const std::u32string text = c.code == 0 ? std::u32string(U" ") : t.character(c.code);
                painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUcs4(text.data(), qsizetype(text.size())));
            }
        }
    }
    state.SetLabel("200x60 at scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_NaiveCellRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

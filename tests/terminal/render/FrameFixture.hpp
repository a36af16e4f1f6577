#pragma once

// A terminal drawn through a frame builder without a widget: a headless terminal and its
// selection, fonts measured at scale 1, and a builder styled with the terminal's default colours
// as the view styles it. The fonts need a QGuiApplication (the offscreen platform will do).

#include "terminal/engine/Terminal.hpp"
#include "terminal/render/ColorConversion.hpp"
#include "terminal/render/FrameBuilder.hpp"
#include "terminal/render/RenderFrame.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/selection/SelectionService.hpp"

#include <QFont>
#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::testing {

class FrameFixture {
public:
    FrameFixture(int cols, int rows, const QFont& font = QFont(QStringLiteral("DejaVu Sans Mono"), 11))
        : terminal(nullptr, sized(cols, rows)), selection(SelectionService::create(terminal)), fonts(font),
          builder(fonts)
    {
        fonts.measure(1);
        builder.attach(&terminal, selection.get());
        // The view's default colours are the terminal's, reported back to it on attaching.
        builder.style.foreground = makeColor(terminal.foregroundColor());
        builder.style.background = makeColor(terminal.backgroundColor());
    }

    void feed(std::string_view bytes) { terminal.feed(bytes); }

    QSizeF cellSize() const { return fonts.cellSize(); }

    // The grid's own size, at scale 1, showing the rows from the terminal's display offset.
    FrameViewport viewport()
    {
        const QSizeF cell = fonts.cellSize();
        return {int(terminal.cols * cell.width()), int(terminal.rows * cell.height()), 1.0,
                terminal.buffer().yDisp()};
    }

    // The frame of the whole view: every visible row and the cursor.
    RenderFrame frame() { return frame(viewport()); }

    // The frame of a view of another size or scrolled elsewhere: every row it shows.
    RenderFrame frame(const FrameViewport& view)
    {
        return builder.frame(QRect(0, 0, view.width, view.height), view);
    }

    // Rows `value` times the font's line apart: the faces measured again and what was derived
    // from the old ones dropped, as the view does on a font change.
    void setLineSpacing(double value)
    {
        fonts.setLineSpacing(value);
        builder.resetCaches();
        fonts.measure(1);
    }

    // The palette entry `index` as the frame shows it.
    QColor palette(int index) const { return makeColor(terminal.ansiColors[size_t(index)]); }

    Terminal terminal;
    std::shared_ptr<SelectionService> selection;
    TerminalFonts fonts;
    FrameBuilder builder;

private:
    static TerminalOptions sized(int cols, int rows)
    {
        TerminalOptions options = TerminalOptions::defaults();
        options.cols = cols;
        options.rows = rows;
        return options;
    }
};

// A run as it lands on screen: its first column, text and attributes.
struct ShownRun {
    int col = 0;
    QString text;
    TextAttributes attributes;
};

// The runs of a row, left to right.
inline std::vector<ShownRun> shownRuns(const RenderRow& row)
{
    std::vector<ShownRun> runs;
    for (const ViewLineSegment& s : row.info.segments)
        for (const TextRun& r : s.runs)
            runs.push_back({s.column + s.utf16ToCellOrdinal[size_t(r.start)] * s.columnWidth,
                            s.text.mid(r.start, r.length), r.attributes});
    return runs;
}

// Text as UTF-8, which test failures print readably.
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The text of a row's segments, left to right.
inline QString shownText(const RenderRow& row)
{
    QString text;
    for (const ViewLineSegment& s : row.info.segments) text += s.text;
    return text;
}

} // namespace corvix::testing

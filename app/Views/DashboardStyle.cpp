/*
 * Builds the dashboard's shared look from the colour helpers declared alongside it: the
 * application-wide dark palette with the Fusion style, the tone-to-colour map, a scroll bar style
 * sheet, system fonts at pixel sizes, and small factories for plain labels and hairline dividers.
 * applyApplicationLook installs what applicationPalette builds. The label, divider and
 * setTextColor helpers each copy a widget's palette, change one or two roles and set it back, so
 * every other role keeps what the widget inherited.
 */
#include "app/Views/DashboardStyle.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace brisvane::DashboardStyle {

// Idle and unknown break out of the switch to the grey at the end, and so does any value outside
// the enum.
QColor toneColor(SessionStateAppearance::Tone tone)
{
    using Tone = SessionStateAppearance::Tone;
    switch (tone) {
    case Tone::busy:
        return green();
    case Tone::waiting:
        return red();
    case Tone::terminated:
        return white();
    case Tone::idle:
    case Tone::unknown:
        break;
    }
    return grey();
}

QPalette applicationPalette()
{
    // The window; fields and lists; buttons, which the Fusion style draws a fifth lighter.
    const QColor window(24, 24, 24);
    const QColor base(36, 36, 36);
    const QColor button(40, 40, 42);
    // Derives the bevel shades (light, mid, dark, shadow) from the two.
    QPalette palette(button, window);
    // Every group gets the same colours, so a window that loses focus keeps its look; only the
    // text roles set below differ for Disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, QColor(44, 44, 44));
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ToolTipBase, QColor(44, 44, 46));
        palette.setColor(group, QPalette::ToolTipText, primaryText());
        palette.setColor(group, QPalette::BrightText, white());
        // Darker than the accent: white on the accent itself reads at only 3.6:1.
        palette.setColor(group, QPalette::Highlight, QColor(0, 88, 208));
        palette.setColor(group, QPalette::HighlightedText, white());
        palette.setColor(group, QPalette::PlaceholderText, white(0.5));
        palette.setColor(group, QPalette::Link, QColor(64, 156, 255));
        palette.setColor(group, QPalette::LinkVisited, QColor(190, 140, 255));
        // Disabled texts are dimmer, yet still read on a button.
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, group == QPalette::Disabled ? white(0.55) : primaryText());
    }
    return palette;
}

void applyApplicationLook()
{
    // The factory returns null when Fusion is not available; the application then keeps its
    // current style but still gets the dark palette.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(applicationPalette());
}

QString scrollBarStyleSheet(const QColor& track, const QColor& handle)
{
    // HexArgb keeps alpha in the name as #AARRGGBB, so a translucent handle stays translucent in
    // the sheet, where the default #RRGGBB would drop it.
    const QString trackName = track.name(QColor::HexArgb);
    const QString handleName = handle.name(QColor::HexArgb);
    // No width: the owner of the bar may size it by the platform's metric.
    return QStringLiteral("QScrollBar { background: %1; margin: 0; border: none; }"
                          "QScrollBar::handle:vertical { background: %2; min-height: 20px; border-radius: 3px;"
                          " margin: 2px; }"
                          "QScrollBar::handle:horizontal { background: %2; min-width: 20px; border-radius: 3px;"
                          " margin: 2px; }"
                          // Nothing to scroll: an empty track, not a bar as long as the track.
                          "QScrollBar::handle:disabled { background: transparent; }"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(trackName, handleName);
}

QFont font(int pixelSize, QFont::Weight weight)
{
    // Starts from the application font, so the family follows whatever font the application has
    // when this is called; only pixel size and weight are replaced.
    QFont result = QApplication::font();
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

QFont monospacedFont(int pixelSize)
{
    // The pixel size replaces whatever size the system fixed font came with.
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(pixelSize);
    return result;
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text, so a name containing "<" or "&" is shown as typed instead of being read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QFrame* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // The object name gives style sheets and findChild a way to address the line.
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // The line exists only as a filled background: no frame, one pixel high, coloured white at
    // alpha 38 (about 15 %) over whatever lies beneath.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, 38));
    line->setPalette(palette);
    return line;
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    // Both roles are set because labels draw with WindowText while editable and item views draw
    // with Text, so one call covers either kind of widget.
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

} // namespace brisvane::DashboardStyle

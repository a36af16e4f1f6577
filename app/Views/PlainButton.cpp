/*
 * Makes flat, text-only push buttons whose look comes from a stylesheet built from a colour and a
 * padding, and lets their colour change later. `make` stores the padding on the button as a
 * property. `setColor` reads that property back to rebuild the same stylesheet with only the
 * colour replaced.
 */
#include "app/Views/PlainButton.hpp"

#include "app/Views/DashboardStyle.hpp"

namespace brisvane::PlainButton {

namespace {

// Padding is written in CSS order: top, right, bottom, left. The colour is written as #AARRGGBB,
// so its alpha survives.
QString styleSheet(QColor color, QMargins padding)
{
    return QStringLiteral("QPushButton { border: none; background: transparent; color: %1;"
                          " padding: %2px %3px %4px %5px; text-align: left; }")
        .arg(color.name(QColor::HexArgb))
        .arg(padding.top())
        .arg(padding.right())
        .arg(padding.bottom())
        .arg(padding.left());
}

} // namespace

QPushButton* make(const QString& text, int pixelSize, QFont::Weight weight, QColor color, QWidget* parent,
                  QMargins padding)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(DashboardStyle::font(pixelSize, weight));
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("plainPadding", QVariant::fromValue(padding));
    button->setStyleSheet(styleSheet(color, padding));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A click leaves the keyboard where it was (a terminal): Space must not press the button again.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Expects a button made by `make`. Without the stored property, the padding reads back as a
// default QMargins of all zeros.
void setColor(QPushButton& button, QColor color)
{
    button.setStyleSheet(styleSheet(color, button.property("plainPadding").value<QMargins>()));
}

} // namespace brisvane::PlainButton

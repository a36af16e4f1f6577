/*
 * Factory functions that build the onboarding sheet's labels and rows with shared fonts and
 * colours. Every text label goes through makeWrappingLabel, so it wraps and reports its height for
 * the width it gets, and every glyph goes through makeSymbol, which tags the label with its symbol
 * name. Each widget is created without a parent; the caller takes ownership, usually by adding it
 * to a layout.
 */
#include "app/Views/OnboardingComponents.hpp"

#include "app/Views/DashboardStyle.hpp"
#include "app/Views/SettingsForm.hpp"
#include "app/Views/SymbolGlyph.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brisvane::OnboardingComponents {

namespace {

// A label that wraps and always takes the height its text needs at the width it gets.
QLabel* makeWrappingLabel(const QString& text, Qt::TextFormat format, const QFont& font, const QColor& color)
{
    // Created without a parent; it is owned once the caller adds it to a layout.
    auto* label = new QLabel;
    label->setTextFormat(format);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    // Keeps the height-for-width that word wrap asked for: without it layouts size the label by its
    // narrow size hint and leave gaps or cut lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    DashboardStyle::setTextColor(*label, color);
    return label;
}

QLabel* makeSymbol(const QString& icon, const QFont& font, const QColor& color)
{
    // Plain text format keeps the glyph from being read as rich text.
    auto* symbol = new QLabel(SymbolGlyph::text(icon));
    symbol->setTextFormat(Qt::PlainText);
    symbol->setFont(font);
    DashboardStyle::setTextColor(*symbol, color);
    SymbolGlyph::tag(*symbol, icon);
    return symbol;
}

} // namespace

QVBoxLayout* makeStepLayout(QWidget& step)
{
    // Installs the layout on the step, so the step must not already have one, or Qt refuses the
    // new layout.
    auto* stack = new QVBoxLayout(&step);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    return stack;
}

QLabel* makeLeadText(const QString& text, int pixelSize)
{
    return makeWrappingLabel(text, Qt::PlainText, DashboardStyle::font(pixelSize), primaryText());
}

QLabel* makeMarkdownLeadText(const QString& markdown, int pixelSize)
{
    // Markdown format renders backtick spans, such as the command name, as code.
    return makeWrappingLabel(markdown, Qt::MarkdownText, DashboardStyle::font(pixelSize), primaryText());
}

QLabel* makeCaption(const QString& text, int pixelSize)
{
    return makeWrappingLabel(text, Qt::PlainText, DashboardStyle::font(pixelSize), secondaryText());
}

QLabel* makeWarning(const QString& text)
{
    return makeWrappingLabel(text, Qt::PlainText, DashboardStyle::font(11), orange());
}

QLabel* makeCodeLine(const QString& text, int pixelSize)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DashboardStyle::monospacedFont(pixelSize));
    // Selectable by mouse and keyboard so that a path shown here can be copied; the I-beam cursor
    // signals this.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    DashboardStyle::setTextColor(*label, secondaryText());
    return label;
}

QWidget* makeSymbolLabel(const QString& icon, const QString& text, const QFont& font, const QColor& color,
                         const QColor& symbolColor)
{
    auto* row = new QWidget;
    // The whole row carries the symbol tag too, besides the glyph label inside it.
    SymbolGlyph::tag(*row, icon);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An invalid symbolColor falls back to the text colour; top alignment keeps the glyph beside
    // the first line when the text wraps onto several lines, while the text takes the stretch.
    layout->addWidget(makeSymbol(icon, font, symbolColor.isValid() ? symbolColor : color), 0, Qt::AlignTop);
    layout->addWidget(makeWrappingLabel(text, Qt::PlainText, font, color), 1);
    return row;
}

QWidget* bulletRow(const QString& icon, const QString& title, const QString& detail)
{
    // A bullet row is an access-fact row drawn in the accent colour.
    return accessFactRow(icon, DashboardStyle::accent(), title, detail);
}

QWidget* accessFactRow(const QString& icon, const QColor& color, const QString& title, const QString& detail)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Top alignment keeps short rows from spreading vertically when the row is given extra height.
    layout->setAlignment(Qt::AlignTop);

    QLabel* symbol = makeSymbol(icon, DashboardStyle::font(15), color);
    // A fixed 20-pixel glyph column lines the titles of stacked rows up, whatever the width of
    // each glyph.
    symbol->setFixedWidth(20);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // A demibold 12-pixel title in the primary colour over an 11-pixel detail in the secondary
    // colour, 2 pixels apart.
    texts->addWidget(makeWrappingLabel(title, Qt::PlainText, DashboardStyle::font(12, QFont::DemiBold), primaryText()));
    texts->addWidget(makeWrappingLabel(detail, Qt::PlainText, DashboardStyle::font(11), secondaryText()));
    layout->addLayout(texts, 1);
    return row;
}

} // namespace brisvane::OnboardingComponents

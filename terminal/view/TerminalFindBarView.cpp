#include "terminal/view/TerminalFindBarView.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace corvix {

namespace {

constexpr int kSpacing = 6;
// The field's width in the designed row, and the least it gives up to before the toggles leave
// the row: about a dozen characters.
constexpr int kFieldWidth = 200;
constexpr int kNarrowFieldWidth = 100;

QString& findString()
{
    static QString text;
    return text;
}

// A glyph button as wide as it is high: the style pads a text button to half as wide again, room
// the field needs in a narrow tile.
class GlyphButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override
    {
        const QSize size = QToolButton::sizeHint();
        return {std::min(size.width(), size.height()), size.height()};
    }
};

QToolButton* makeButton(QWidget* parent, const QString& symbol, const QString& tip)
{
    auto* button = new GlyphButton(parent);
    button->setText(symbol);
    button->setToolTip(tip);
    button->setAccessibleDescription(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QCheckBox* makeToggle(QWidget* parent, const QString& title, const QString& tip)
{
    auto* toggle = new QCheckBox(title, parent);
    toggle->setToolTip(tip);
    toggle->setFocusPolicy(Qt::NoFocus);
    return toggle;
}

} // namespace

QString findPasteboardString()
{
    return findString();
}

void setFindPasteboardString(const QString& text)
{
    findString() = text;
}

TerminalFindBarView::TerminalFindBarView(QWidget* parent) : QFrame(parent)
{
    setup();
}

void TerminalFindBarView::setup()
{
    // A panel of the window's colour (see paintEvent); no style sheet, which would fix the
    // controls' palette at the moment it applies instead of following the window's.
    setFrameShape(QFrame::NoFrame);
    // One size whatever the terminal's zoom (the family still follows the terminal's): zoomed
    // controls would not fit a narrow tile.
    QFont font;
    font.setPointSize(11);
    setFont(font);

    searchField = new QLineEdit(this);
    searchField->setPlaceholderText(QStringLiteral("Find"));
    searchField->setMinimumWidth(kFieldWidth);
    searchField->installEventFilter(this);
    previousButton = makeButton(this, QStringLiteral("\u2303"), QStringLiteral("Previous"));
    nextButton = makeButton(this, QStringLiteral("\u2304"), QStringLiteral("Next"));
    closeButton = makeButton(this, QStringLiteral("\u2715"), QStringLiteral("Close"));

    // The toggles stand together, so that a narrow bar can move them as one under the field.
    toggles_ = new QWidget(this);
    auto* toggleRow = new QHBoxLayout(toggles_);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setSpacing(kSpacing);
    caseSensitiveButton = makeToggle(toggles_, QStringLiteral("Aa"), QStringLiteral("Case Sensitive"));
    regexButton = makeToggle(toggles_, QStringLiteral(".*"), QStringLiteral("Regex"));
    wholeWordButton = makeToggle(toggles_, QStringLiteral("Word"), QStringLiteral("Whole Word"));
    for (QWidget* w : std::initializer_list<QWidget*>{caseSensitiveButton, regexButton, wholeWordButton})
        toggleRow->addWidget(w, 0, Qt::AlignVCenter);

    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(8, 6, 8, 6);
    grid_->setSpacing(kSpacing);
    // The finder gives the bar its width; the layout must not widen it past the view's edge.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    grid_->setColumnStretch(0, 1);
    int column = 0;
    for (QWidget* w : std::initializer_list<QWidget*>{searchField, previousButton, nextButton, toggles_, closeButton})
        grid_->addWidget(w, 0, column++, Qt::AlignVCenter);

    connect(searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onSearchChanged) onSearchChanged(text);
    });
    connect(previousButton, &QToolButton::clicked, this, [this] {
        if (onFindPrevious) onFindPrevious();
    });
    connect(nextButton, &QToolButton::clicked, this, [this] {
        if (onFindNext) onFindNext();
    });
    connect(closeButton, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });
    for (QCheckBox* toggle : {caseSensitiveButton, regexButton, wholeWordButton})
        connect(toggle, &QCheckBox::toggled, this, [this] {
            if (onOptionsChanged) onOptionsChanged(options());
        });
}

QSize TerminalFindBarView::fitToWidth(int room)
{
    setTogglesFolded(false);
    searchField->setMinimumWidth(kFieldWidth);
    const QSize designed = sizeHint();
    if (designed.width() <= room) return designed;
    searchField->setMinimumWidth(kNarrowFieldWidth);
    if (minimumSizeHint().width() > room) {
        // Under the field the toggles leave the field what the buttons beside it do not take.
        setTogglesFolded(true);
        searchField->setMinimumWidth(0);
    }
    return {room, sizeHint().height()};
}

void TerminalFindBarView::setTogglesFolded(bool folded)
{
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid_->getItemPosition(grid_->indexOf(toggles_), &row, &column, &rowSpan, &columnSpan);
    if ((row == 1) == folded) return;
    grid_->removeWidget(toggles_);
    if (folded) {
        grid_->addWidget(toggles_, 1, 0, 1, grid_->columnCount(), Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        grid_->addWidget(toggles_, 0, 3, Qt::AlignVCenter);
    }
}

SearchOptions TerminalFindBarView::options() const
{
    return {caseSensitiveButton->isChecked(), regexButton->isChecked(), wholeWordButton->isChecked()};
}

// A rounded panel in the palette's window colour with a hairline edge, so the controls, drawn in
// the same palette, read on it whatever the terminal's own colours below.
void TerminalFindBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Escape closes; Return finds the next match, Shift+Return the previous one. Whatever the field
// receives while the bar is closed goes on to the terminal.
bool TerminalFindBarView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == searchField && isHidden()
        && (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod)) {
        if (onInputAfterClose) onInputAfterClose(event);
        return true;
    }
    if (watched == searchField && type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            if (onClose) onClose();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier) {
                if (onFindPrevious) onFindPrevious();
            } else if (onFindNext) {
                onFindNext();
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace corvix

#include "moc_TerminalFindBarView.cpp"

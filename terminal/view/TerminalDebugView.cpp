#include "terminal/view/TerminalDebugView.hpp"

#include "terminal/view/TerminalView.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvix {

namespace {

QFont debugFont()
{
    QFont font("Lucida Sans Typewriter", 8);
    if (!QFontInfo(font).exactMatch()) font = QFont("Courier", 8);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace

TerminalDebugView::TerminalDebugView(const QRect& frame, TerminalView* view)
    : QWidget(view), terminalView(view), font_(debugFont())
{
    dbg = new QLabel(QStringLiteral("WAITING"), this);
    dbg->setFont(font_);
    setGeometry(frame);
    view->debug = this;
    QPainterPath path;
    path.addText(0, 0, font_, QStringLiteral("W"));
    height_ = path.boundingRect().height();
    // The status line sits 8 points above the bottom edge.
    dbg->setGeometry(0, height() - 8 - 14, width(), 14);
}

QString TerminalDebugView::statusText() const
{
    if (!terminalView) return {};
    // A parser may hold the terminal for long: past the GUI thread's patience the line stays.
    const auto held = terminalView->session().lockWithin(std::chrono::nanoseconds(SessionLock::kGuiPatienceNs));
    return held.owns_lock() ? terminalView->control().rawBuffer(0).status : dbg->text();
}

void TerminalDebugView::update()
{
    dbg->setText(statusText());
    QWidget::update();
}

QString TerminalDebugView::lineText(int index) const
{
    if (!terminalView) return {};
    const QStringList lines = terminalView->control().rawBuffer(index + 1).lines;
    if (index < 0 || index >= lines.size()) return QString::asprintf("[%03d:---]  <empty>", index);
    return lines[index];
}

void TerminalDebugView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    if (!terminalView) return;
    // The lines that fit, read at once under the session's lock; past the GUI thread's patience,
    // those read last.
    const int fitting = std::max(0, int(std::floor(double(height()) / height_)) + 1);
    if (const auto held = terminalView->session().lockWithin(std::chrono::nanoseconds(SessionLock::kGuiPatienceNs));
        held.owns_lock())
        lines_ = terminalView->control().rawBuffer(fitting).lines;
    const QStringList& lines = lines_;
    for (int i = 0; i < lines.size(); i++) {
        const double baseline = height_ * (i + 2);
        if (baseline - 2 * height_ > height()) break;
        painter.drawText(QPointF(0, baseline), lines[i]);
    }
}

} // namespace corvix

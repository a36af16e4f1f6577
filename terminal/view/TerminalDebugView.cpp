#include "terminal/view/TerminalDebugView.hpp"

#include "terminal/view/TerminalView.hpp"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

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
    // The numbers and lines come with the view's next frame.
    view->queuePendingDisplay();
}

QString TerminalDebugView::statusText() const
{
    return dbg->text();
}

void TerminalDebugView::update()
{
    if (!terminalView || std::exchange(readWaiting_, true)) return;
    // A diagnostic never holds the GUI thread: it reads when the terminal is free, the session's
    // own work.
    terminalView->inOrder([self = QPointer<TerminalDebugView>(this)] { if (self) self->read(); },
                          TerminalSession::Turn::background);
}

void TerminalDebugView::read()
{
    readWaiting_ = false;
    if (!terminalView) return;
    const int fitting = std::max(0, int(std::floor(double(height()) / height_)) + 1);
    const TerminalControl::RawBuffer raw = terminalView->control().rawBuffer(fitting);
    dbg->setText(raw.status);
    lines_ = raw.lines;
    QWidget::update();
}

QString TerminalDebugView::lineText(int index) const
{
    if (index < 0 || index >= lines_.size()) return QString::asprintf("[%03d:---]  <empty>", index);
    return lines_[index];
}

void TerminalDebugView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    // The lines read last: a paint never reads the terminal.
    for (int i = 0; i < lines_.size(); i++) {
        const double baseline = height_ * (i + 2);
        if (baseline - 2 * height_ > height()) break;
        painter.drawText(QPointF(0, baseline), lines_[i]);
    }
}

} // namespace corvix

#include "moc_TerminalDebugView.cpp"

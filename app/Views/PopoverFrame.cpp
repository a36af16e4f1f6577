/*
 * Implements a frameless popup that places itself centred below an anchor widget, holds one
 * replaceable content widget, and reports showing or hiding through presentedChanged. Callers set
 * the content first, then call present. Escape hides the popup, as does Qt's own popup closing,
 * such as a click outside. Either way, the hide event emits the signal.
 */
#include "app/Views/PopoverFrame.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace brisvane {

PopoverFrame::PopoverFrame(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // The mouse press that closes the popup from outside is not replayed to the widget underneath.
    // Clicking the anchor to close the popup therefore does not reopen it at once.
    setAttribute(Qt::WA_NoMouseReplay);
}

void PopoverFrame::present(QWidget* anchor)
{
    willPresent();
    adjustSize();
    // Without an anchor, the popup goes to the origin of the global coordinate space.
    QPoint position(0, 0);
    if (anchor) {
        // The target point is the anchor's bottom centre plus 4 px, in global coordinates, and the
        // popup's horizontal centre is aligned to it.
        const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() + 4));
        position = QPoint(below.x() - width() / 2, below.y());
        if (QScreen* screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            // Keeps the popup horizontally inside the screen's available area. For example, with
            // an area spanning 0 to 1919 and a width of 300, x is clamped to 0 to 1619. The max
            // keeps the range valid when the popup is wider than the area.
            position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - width())));
        }
    }
    move(position);
    show();
    raise();
    activateWindow();
}

void PopoverFrame::setContent(QWidget* content)
{
    // The layout is created on first use with zero margins, so the content fills the frame.
    if (!layout()) (new QVBoxLayout(this))->setContentsMargins(0, 0, 0, 0);
    // The previous content is deleted before the new one goes in.
    delete content_;
    content_ = content;
    content->setParent(this);
    layout()->addWidget(content);
    content->show();
    // Resizes the frame to fit the new content.
    adjustSize();
}

void PopoverFrame::dismiss()
{
    hide();
}

void PopoverFrame::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    emit presentedChanged(true);
}

void PopoverFrame::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit presentedChanged(false);
}

void PopoverFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}

void PopoverFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    painter.setPen(QColor(255, 255, 255, 38));
    // The rectangle is shrunk by one pixel on the right and bottom so the one-pixel border lies
    // inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace brisvane

#include "moc_PopoverFrame.cpp"

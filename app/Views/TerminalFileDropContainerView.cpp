/*
 * Accepts drags of local files, outlines the widget in the accent colour while an acceptable drag
 * is over it, and on drop emits the files' paths as shell-quoted text through textDropped. Enter
 * and move both ask accepts, which needs isDropAllowed and at least one local file. Enter, leave
 * and drop set or clear the outline through setDropTargeting, which repaints. performDrop checks
 * everything again, so a drop cannot slip through on an earlier answer.
 */
#include "app/Views/TerminalFileDropContainerView.hpp"

#include "app/Services/tiles/ShellPathQuoter.hpp"
#include "app/Views/DashboardStyle.hpp"

#include <QDragEnterEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>

namespace brisvane {

namespace {
Q_LOGGING_CATEGORY(lcTerminalFileDrop, "brisvane.TerminalFileDropContainerView")
} // namespace

TerminalFileDropContainerView::TerminalFileDropContainerView(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

// Keeps only local files, so a drag holding a web link and one file yields just the file.
std::optional<QList<QUrl>> TerminalFileDropContainerView::fileURLs(const QMimeData& data)
{
    QList<QUrl> files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) files.append(url);
    }
    // An empty list becomes nothing, so callers need only has_value.
    if (files.isEmpty()) return std::nullopt;
    return files;
}

bool TerminalFileDropContainerView::accepts(const QMimeData* data) const
{
    return isDropAllowed && data && fileURLs(*data).has_value();
}

void TerminalFileDropContainerView::setDropTargeting(bool targeting)
{
    // Repaints only on a real change; dragMoveEvent never calls this, so the outline stays as
    // enter set it.
    if (targeting == isDropTargeting_) return;
    isDropTargeting_ = targeting;
    update();
}

void TerminalFileDropContainerView::dragEnterEvent(QDragEnterEvent* event)
{
    const bool accepted = accepts(event->mimeData());
    setDropTargeting(accepted);
    if (accepted) {
        // Copy, not move: the files stay where they are and only their paths are used.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TerminalFileDropContainerView::dragMoveEvent(QDragMoveEvent* event)
{
    if (accepts(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TerminalFileDropContainerView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeting(false);
    event->accept();
}

void TerminalFileDropContainerView::dropEvent(QDropEvent* event)
{
    // Cleared before the drop is tried, so the outline goes even when the drop is rejected.
    setDropTargeting(false);
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool TerminalFileDropContainerView::performDrop(const QMimeData* data)
{
    if (!isDropAllowed || !data) return false;
    const std::optional<QList<QUrl>> urls = fileURLs(*data);
    if (!urls) return false;
    QStringList paths;
    for (const QUrl& url : *urls) paths.append(url.toLocalFile());
    const std::optional<QString> text = ShellPathQuoter::insertionText(paths);
    // When no insertion text comes back, the whole drop is refused and only the number of paths is
    // logged, not the paths.
    if (!text) {
        qCInfo(lcTerminalFileDrop, "ドロップを拒否: 制御文字を含むパスがあります count=%lld",
               static_cast<long long>(paths.size()));
        return false;
    }
    emit textDropped(*text);
    return true;
}

void TerminalFileDropContainerView::paintEvent(QPaintEvent*)
{
    if (!isDropTargeting_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DashboardStyle::accent(), 3));
    painter.setBrush(Qt::NoBrush);
    // Inset by 1.5, half the 3-wide pen, so the whole stroke lies inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
}

} // namespace brisvane

#include "moc_TerminalFileDropContainerView.cpp"

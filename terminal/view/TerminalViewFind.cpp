// The view's find, copy and paste commands, handed to its find part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalFinder.hpp"

#include <QLabel>
#include <QTimer>

namespace corvix {

void TerminalView::copy()
{
    finder_->copy();
}

void TerminalView::paste()
{
    finder_->paste();
}

void TerminalView::selectionChanged()
{
    selectionShown_ = control_->selectionActive();
    if (useGpuRenderer && gpuView) {
        control_->redrawAll();
        queuePendingDisplay();
    } else {
        // Frames the last tick built for the paint (the view's, the cell under the caret) show
        // the selection as it was.
        retirePreparedFrame();
        if (caretView) caretView->dropBeneathFrame();
        update();
    }
}

namespace {

constexpr int kNoticeShownMs = 2500;

} // namespace

void TerminalView::showNotice(const QString& text)
{
    if (!notice_) {
        notice_ = new QLabel(this);
        notice_->setObjectName(QStringLiteral("tileNotice"));
        notice_->setTextFormat(Qt::PlainText);
        notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice_->setMargin(6);
        // The terminal's colours, inverted.
        QPalette palette = notice_->palette();
        palette.setColor(QPalette::Window, frames_.style.foreground);
        palette.setColor(QPalette::WindowText, frames_.style.background);
        notice_->setPalette(palette);
        notice_->setAutoFillBackground(true);
        noticeTimer_ = new QTimer(this);
        noticeTimer_->setSingleShot(true);
        connect(noticeTimer_, &QTimer::timeout, notice_, &QWidget::hide);
    }
    notice_->setText(text);
    notice_->adjustSize();
    // Bottom centre, clear of the prompt at the top and of the find bar.
    notice_->move(std::max(0, (width() - notice_->width()) / 2), std::max(0, height() - notice_->height() - 8));
    notice_->show();
    notice_->raise();
    noticeTimer_->start(kNoticeShownMs);
}

QString TerminalView::noticeShown() const
{
    return notice_ && notice_->isVisible() ? notice_->text() : QString();
}

} // namespace corvix

#pragma once

// What each paint of a window costs: the whole of Qt's repaint of the window (every widget's paint
// event, composing and flushing), and the area painted, the widgets' paint regions summed.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace corvix::bench {

class WindowPaints : public QObject {
public:
    explicit WindowPaints(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~WindowPaints() override { qApp->removeEventFilter(this); }

    struct Paint {
        double ms = 0;
        // Device-independent pixels.
        double area = 0;
    };
    const std::vector<Paint>& paints() const { return paints_; }
    // Of the paints' times or areas; none: 0.
    double percentile(double fraction, double Paint::*field) const
    {
        std::vector<double> sorted;
        for (const Paint& paint : paints_) sorted.push_back(paint.*field);
        if (sorted.empty()) return 0;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * fraction))];
    }
    double windowArea() const { return double(window_.width()) * window_.height(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && painting_) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == &window_) {
                for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                    area_ += double(rect.width()) * rect.height();
            }
            return false;
        }
        if (watched != &window_ || event->type() != QEvent::UpdateRequest || painting_) return false;
        // The window's own handling, timed whole; the event goes no further.
        painting_ = true;
        area_ = 0;
        QElapsedTimer timer;
        timer.start();
        static_cast<QObject&>(window_).event(event);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        painting_ = false;
        if (area_ > 0) paints_.push_back({ms, area_});
        return true;
    }

private:
    QWidget& window_;
    bool painting_ = false;
    double area_ = 0;
    std::vector<Paint> paints_;
};

} // namespace corvix::bench

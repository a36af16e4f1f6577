#pragma once

// When a terminal view draws its frames: its paint events on the CPU path, its GL surface's paints
// on the GL one (the view's own paint event then draws nothing). Times from one clock, in ms.

#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <functional>
#include <vector>

namespace corvix::bench {

class ViewFrames : public QObject {
public:
    // Follows `view` as it draws now: a view switched to GL after this is not followed there.
    ViewFrames(TerminalView& view, const QElapsedTimer& clock) : clock_(clock)
    {
        for (QObject* child : view.children()) {
            if (auto* surface = dynamic_cast<GpuViewSurface*>(child)) {
                surface_ = surface;
                paint_ = surface->paintFrame;
                surface->paintFrame = [this](GlName framebuffer, int width, int height) {
                    paint_(framebuffer, width, height);
                    times_.push_back(now());
                };
                return;
            }
        }
        view.installEventFilter(this);
    }
    // Goes before its view.
    ~ViewFrames() override
    {
        if (surface_) surface_->paintFrame = paint_;
    }
    const std::vector<double>& times() const { return times_; }
    size_t count() const { return times_.size(); }
    // The longest wait for a frame from `from` to `to`: from `from` to the first, and between two.
    double longestGap(double from, double to) const
    {
        double last = from, longest = 0;
        for (double t : times_) {
            if (t < from) continue;
            if (t > to) break;
            longest = std::max(longest, t - last);
            last = t;
        }
        return longest;
    }
    // The time of the `n`th frame (from 1) at or after `from`; none yet: -1.
    double nthFrameAfter(double from, size_t n) const
    {
        for (double t : times_) {
            if (t >= from && --n == 0) return t;
        }
        return -1;
    }
    double now() const { return double(clock_.nsecsElapsed()) / 1e6; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) times_.push_back(now());
        return false;
    }

private:
    const QElapsedTimer& clock_;
    std::vector<double> times_;
    GpuViewSurface* surface_ = nullptr;
    std::function<void(GlName, int, int)> paint_;
};

} // namespace corvix::bench

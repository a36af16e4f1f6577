/*
 * Reads BRISVANE_GPU once to decide whether terminals should try GL drawing. It then turns that on
 * for each view and prepares windows for it. A view that fails keeps drawing on the CPU.
 */
#include "app/Views/TerminalGpuSwitch.hpp"

#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/GpuTerminalRenderer.hpp"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBrisvaneGpu, "brisvane.gpu")

namespace brisvane {

TerminalGpuSwitch TerminalGpuSwitch::fromEnvironment()
{
    return TerminalGpuSwitch(requestedBy(qEnvironmentVariable("BRISVANE_GPU")));
}

void TerminalGpuSwitch::apply(corvix::TerminalView& view)
{
    if (!requested_) return;
    const std::optional<corvix::GpuError> error = view.setUseGpu(true);
    if (!error) return;
    const std::string reason = corvix::describe(*error);
    // insert returns false for a reason already logged, so many terminals failing the same way
    // warn once.
    if (!reported_.insert(reason).second) return;
    qCWarning(lcBrisvaneGpu, "GPU drawing unavailable: %s; drawing on the CPU", reason.c_str());
}

void TerminalGpuSwitch::prepareWindow(QWidget& window) const
{
    if (requested_) corvix::prepareGpuWindow(window);
}

} // namespace brisvane

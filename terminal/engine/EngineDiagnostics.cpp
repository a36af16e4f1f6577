/*
 * Writes the engine's diagnostic lines to the log at a capped rate: logInfo adds the "Info: "
 * prefix and hands off to logDiagnostic, which shares the window start, line count and suppressed
 * tally across calls; decimalList formats values for such lines.
 */
#include "terminal/engine/EngineDiagnostics.hpp"

#include "terminal/screen/Log.hpp"

namespace corvix {

void EngineDiagnostics::logInfo(std::string_view message) const
{
    if (silentLog) return;
    std::string line = "Info: ";
    line += message;
    logDiagnostic(line);
}

void EngineDiagnostics::logDiagnostic(std::string_view line) const
{
    if (silentLog) return;
    const auto now = std::chrono::steady_clock::now();
    // A window opens on the first line or once kDiagnosticWindow has passed. The last window's
    // tally is written first, so it reaches the log only when a later line comes.
    if (!diagnosticWindowStart_ || now - *diagnosticWindowStart_ >= kDiagnosticWindow) {
        if (diagnosticsSuppressed_ > 0)
            log::write(log::Category::engine, log::Level::info,
                       "Info: " + std::to_string(diagnosticsSuppressed_) + " diagnostic lines suppressed");
        diagnosticWindowStart_ = now;
        diagnosticLines_ = 0;
        diagnosticsSuppressed_ = 0;
    }
    // With kDiagnosticBurst at 100, the 101st line in a window is counted, not written.
    if (diagnosticLines_ >= kDiagnosticBurst) {
        ++diagnosticsSuppressed_;
        return;
    }
    ++diagnosticLines_;
    log::write(log::Category::engine, log::Level::info, line);
}

std::string EngineDiagnostics::decimalList(std::span<const uint8_t> bytes)
{
    std::string s = "[";
    for (size_t i = 0; i < bytes.size(); i++) {
        // A separator goes before every value but the first, so empty input gives "[]".
        if (i) s += ", ";
        s += std::to_string(bytes[i]);
    }
    return s + "]";
}

std::string EngineDiagnostics::decimalList(std::span<const int32_t> values)
{
    std::string s = "[";
    for (size_t i = 0; i < values.size(); i++) {
        if (i) s += ", ";
        s += std::to_string(values[i]);
    }
    return s + "]";
}

} // namespace corvix

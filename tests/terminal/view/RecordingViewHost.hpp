#pragma once

// A view's host that keeps what the view sends to the child and ignores the rest.

#include "terminal/view/TerminalViewDelegate.hpp"

#include <string>

namespace corvix::testing {

struct RecordingViewHost : TerminalViewDelegate {
    std::string sent;
    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const QString&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<QString>&) override {}
    void send(TerminalView&, std::span<const uint8_t> data) override { sent.append(data.begin(), data.end()); }
    void scrolled(TerminalView&, double) override {}
    void rangeChanged(TerminalView&, int, int) override {}
};

} // namespace corvix::testing

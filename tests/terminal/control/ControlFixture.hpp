#pragma once

#include "terminal/control/TerminalControl.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "tests/support/Printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace corvix::testing {

// Stands in for the widget: keeps what the engine sends the program (mouse reports, replies).
struct RecordingSessionView final : TerminalSessionView {
    std::string sent;
    void send(Terminal&, std::span<const uint8_t> data) override { sent.append(data.begin(), data.end()); }
    void picturesArrived() override {}
    void outputArrived(const ScrollState&) override {}
    std::string take() { return std::exchange(sent, {}); }
};

// A session of 80x24 with its control and a recording view, and the engine's lock check on: a
// control method that reached the terminal without the session's lock would end the test.
struct ControlFixture : ::testing::Test {
    TerminalSession session{[] {
        TerminalOptions options = TerminalOptions::defaults();
        options.cols = 80;
        options.rows = 24;
        return options;
    }()};
    TerminalControl& control = TerminalControl::of(session);
    RecordingSessionView view;

    ControlFixture()
    {
        session.terminal().setLockCheck([this] { return session.mutex().heldByCaller(); });
        session.attachView(&view);
    }
    ~ControlFixture() override
    {
        session.detachView(&view);
        session.terminal().setLockCheck(nullptr);
    }

    void feed(std::string_view text)
    {
        const auto held = session.lock();
        session.feed({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    int yDisp()
    {
        const auto held = session.lock();
        return session.terminal().buffer().yDisp();
    }
    int yBase()
    {
        const auto held = session.lock();
        return session.terminal().buffer().yBase();
    }
};

inline std::string joined(const InputOutcome& outcome)
{
    std::string all;
    for (const std::string& s : outcome.sends) all += s;
    return all;
}

} // namespace corvix::testing

#pragma once

#include "terminal/control/TerminalControl.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "tests/support/Printable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvix::testing {

// Stands in for the widget: keeps each value it is shown, with the display state beside it, and
// what the engine sends the program (mouse reports, replies).
struct RecordingFrontEnd final : TerminalFrontEnd {
    std::vector<SessionEvents> shown;
    std::vector<TerminalControl::DisplayState> displays;
    std::string sent;
    void showEvents(const SessionEvents& events, const TerminalControl::DisplayState& display) override
    {
        shown.push_back(events);
        displays.push_back(display);
        for (const SessionEvents::Item& item : events.ordered)
            if (const auto* reply = std::get_if<SessionEvents::Reply>(&item))
                sent.append(reply->bytes.begin(), reply->bytes.end());
    }
    void picturesArrived() override {}
    std::string take() { return std::exchange(sent, {}); }
};

inline TerminalOptions eightyByTwentyFour()
{
    TerminalOptions options = TerminalOptions::defaults();
    options.cols = 80;
    options.rows = 24;
    return options;
}

// A session of 80x24 with its control and a recording view, and the engine's lock check on. The
// test's body holds the session's lock, as the control's callers do (`held`; no parser here).
struct ControlFixture : ::testing::Test {
    TerminalSession session{eightyByTwentyFour()};
    TerminalControl& control = TerminalControl::of(session);
    RecordingFrontEnd view;
    std::unique_lock<SessionLock> held = session.lock();

    ControlFixture()
    {
        session.terminal().setLockCheck([this] { return session.mutex().heldByCaller(); });
        control.attachFrontEnd(&view);
    }
    ~ControlFixture() override
    {
        control.detachFrontEnd(&view);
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

inline std::string joined(const std::vector<std::string>& sends)
{
    std::string all;
    for (const std::string& s : sends) all += s;
    return all;
}

inline std::string joined(const InputOutcome& outcome)
{
    return joined(outcome.sends);
}

} // namespace corvix::testing

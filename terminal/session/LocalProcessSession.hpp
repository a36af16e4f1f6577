#pragma once

#include "terminal/engine/LocalProcess.hpp"
#include "terminal/session/TerminalSession.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

class LocalProcessSession;

// The owner of a local-process session. The session holds it without owning it; the owner clears
// it (or destroys the session) before it goes away.
class LocalProcessSessionDelegate {
public:
    virtual ~LocalProcessSessionDelegate() = default;
    // The child ended; `exitCode` is its raw wait status. Arrives after the child's last output.
    virtual void processTerminated(LocalProcessSession& source, std::optional<int32_t> exitCode) = 0;
};

// A session that runs a child program on a pseudo-terminal: the child's output is parsed into the
// terminal on a thread of the session's own (the lock held a slice at a time), the attached widget
// hears of it and redraws on the GUI thread; the terminal's replies and the user's input are
// written to the child, and the child keeps running and being read while no widget is attached.
class LocalProcessSession final : public TerminalSession, public LocalProcessDelegate {
    Q_OBJECT
public:
    explicit LocalProcessSession(const TerminalOptions& options = TerminalOptions::defaults(),
                                 QObject* parent = nullptr);
    ~LocalProcessSession() override;

    LocalProcess& process() { return *process_; }
    LocalProcessSessionDelegate* processDelegate = nullptr;

    // Bytes for the child, as they are: the user's input (see kInputFirstNs).
    void send(std::span<const uint8_t> data);
    void send(std::string_view text);
    // Tells the child the terminal's current size.
    void updateWindowSize();

    // The terminal's replies go to the child.
    using TerminalSession::send;
    void send(Terminal& source, std::span<const uint8_t> data) override;

    // ---- LocalProcessDelegate ---------------------------------------------------------------
    // Reported to `processDelegate` once the output before it was parsed.
    void processTerminated(LocalProcess& source, std::optional<int32_t> exitCode) override;
    // Queued for the parser; with more than kParserHighWaterBytes waiting, nothing is taken and
    // delivery holds until the parser is down to kParserLowWaterBytes.
    void dataReceived(std::span<const uint8_t> slice) override;
    size_t takeData(std::span<const uint8_t> slice) override;
    // The terminal's size in cells; in pixels only while a view gave its metrics. Takes the lock.
    winsize getWindowSize() override;

    // The parser's bound on one slice of output under the lock, and its queue's water marks.
    static constexpr size_t kParseSliceBytes = 16384;
    static constexpr int64_t kParserHighWaterBytes = 1'048'576;
    static constexpr int64_t kParserLowWaterBytes = 262'144;
    // For this long after the user's input to another session, the parser pauses this long after
    // each slice.
    static constexpr uint64_t kInputFirstNs = 150'000'000;
    static constexpr uint64_t kInputFirstPauseNs = 4'000'000;
    // Bytes waiting for the parser.
    int64_t queuedBytes() const;

private:
    struct Parser;
    void parse();
    // Parses up to one slice from the front of the queue; false once told to stop.
    bool parseSlice();

    std::unique_ptr<LocalProcess> process_;
    std::unique_ptr<Parser> parser_;
};

} // namespace corvix

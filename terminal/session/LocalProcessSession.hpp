#pragma once

#include "terminal/engine/LocalProcess.hpp"
#include "terminal/session/TerminalSession.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

// A session that runs a child program on a pseudo-terminal. The child's output goes from `read()`
// into the process's one bounded queue and from there, on a thread of the session's own (its
// parser, which is also the process's delivery thread), into the terminal a slice at a time with
// the session's lock held (OutputFlow says how much and why); the attached widget hears of it
// and redraws on the GUI thread. The terminal's replies and the user's input are written to the
// child, and the child keeps running and being read while no widget is attached.
class LocalProcessSession final : public TerminalSession, public LocalProcessDelegate {
    Q_OBJECT
public:
    explicit LocalProcessSession(const TerminalOptions& options = TerminalOptions::defaults(),
                                 QObject* parent = nullptr);
    ~LocalProcessSession() override;
    // A session torn down off the GUI thread: when its last owner lets go of it (on the GUI
    // thread) its parser is told to stop and nothing more of it runs there; its parser's end, its
    // terminal and pictures and its child's channel go on a thread of their own, then the rest
    // back on the GUI thread. Closing a tile thus costs the GUI thread nothing that grows.
    static std::shared_ptr<LocalProcessSession> create(const TerminalOptions& options = TerminalOptions::defaults());
    // Waits until every session let go of so far is torn down, or `patience` passed: false then
    // (a parser still in a slice of work), and the process must end without its static objects'
    // destructors, which the teardown may still use.
    static bool finishTeardowns(std::chrono::milliseconds patience = std::chrono::milliseconds::max());

    LocalProcess& process() { return *process_; }
    LocalProcessSessionDelegate* processDelegate = nullptr;

    // Bytes for the child, as they are: the user's input (see OutputFlow::kInputFirstNs).
    void send(std::span<const uint8_t> data);
    void send(std::string_view text);
    // Tells the child the terminal's current size.
    void updateWindowSize();
    // On the GUI thread: whether the user types into another session. The parser of a session in
    // the background runs at a lower priority than the GUI thread and the parser of the session
    // with the keyboard, which the GUI thread waits for; back with the keyboard, it runs at the
    // GUI thread's priority again. A session starts at that priority.
    void setInBackground(bool background);

    // The terminal's replies go to the child.
    using TerminalSession::send;
    void send(Terminal& source, std::span<const uint8_t> data) override;

    // ---- LocalProcessDelegate: on the parser thread --------------------------------------------
    // The output before it was parsed: reported to `processDelegate` on the GUI thread, after the
    // calls that output left for it.
    void processTerminated(LocalProcess& source, std::optional<int32_t> exitCode) override;
    // The whole chunk, in slices (the process itself hands chunks to takeData).
    void dataReceived(std::span<const uint8_t> slice) override;
    // Parses one slice from the start of `slice` (at most OutputFlow::kParseSliceBytes) with the
    // lock held, and returns the bytes parsed: the process hands the rest over again. Waits for
    // the lock while the GUI thread has it or wants it, and while the calls left for the GUI
    // thread are past their bound; takes nothing once the session is going. While the user's
    // input to another session is recent, pauses after the slice (input first).
    size_t takeData(std::span<const uint8_t> slice) override;
    // The terminal's size in cells; in pixels only while a view gave its metrics. On the GUI
    // thread it waits for the lock within that thread's patience; past it, the size read last.
    winsize getWindowSize() override;
    // On the GUI thread, after the child's output: tells `processDelegate`.
    void childEnded(std::optional<int32_t> exitCode) override;

    // The clock input is stamped with, and the pause input first makes between slices. Tests
    // replace them, before any output or input; they may also hear each question a picture's
    // decode asks (between its bands or pieces) whether the session is going.
    struct Pacing {
        std::function<uint64_t()> now = steadyNanoseconds;
        std::function<void(uint64_t nanoseconds)> pause;
        std::function<void()> decodeAsks;
    };
    Pacing pacing;

private:
    struct Parser;
    // The parser thread: runs the process's deliveries until the session goes, or until a thread
    // of a later `generation` takes them over.
    void parse(unsigned generation);
    // The parser is told to stop, and told only once.
    void stopParser();
    // The parser joined, the child's channel closed, the terminal released; any thread, once.
    void tearDown();
    // On the GUI thread, once the teardown handed the session back: the rest goes.
    Q_INVOKABLE void finishTeardown();
    // The session is going: the parser's decodes give up.
    bool decodeStopped();

    std::unique_ptr<Parser> parser_;
    std::unique_ptr<LocalProcess> process_;
    // What `getWindowSize` read last under the lock: a `winsize`'s bits, one word that an atomic
    // holds without a lock of its own.
    static_assert(sizeof(winsize) == sizeof(uint64_t));
    std::atomic<uint64_t> lastWindowSize_{0};
};

} // namespace corvix

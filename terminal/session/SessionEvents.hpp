#pragma once

#include "terminal/engine/TerminalTypes.hpp"
#include "terminal/screen/Color.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvix {

// Where the view stood, for the scroll rule output is judged by.
struct SessionScrollState {
    // 0 = top of the scroll-back, 1 = bottom.
    double scrollPosition = 1.0;
    int topVisibleRow = 0;
    int rows = 0;
    bool canScroll = false;
    friend bool operator==(const SessionScrollState&, const SessionScrollState&) = default;
};

// The progress reports of one hand-over, kept as the few that leave the view as every one of them
// applied in turn would: a report that stands alone (a removal, a set, an error or a pause with a
// value) makes those before it moot; after it, a value-less pause (which stores 100 when nothing
// was stored) and the last report. At most three.
class ProgressReports {
public:
    void add(const ProgressReport& report);
    const std::vector<ProgressReport>& reports() const { return kept_; }
    bool empty() const { return kept_.empty(); }

private:
    std::vector<ProgressReport> kept_;
};

// What the terminal told its host since the last hand-over, folded so that its size is bounded
// whatever the output: a state (cursor shown, cursor style, synchronized output, titles, colours,
// working directory) as its latest value, progress reports as the few that show the same
// (`ProgressReports`), bells counted, the latest clipboard copy that would change the clipboard,
// and the rest (`ordered`) in the order it came. A listener applies the fields in the order they
// are declared, the ordered items last.
struct SessionEvents {
    // The terminal's size changed.
    bool sizeChanged = false;
    // The main or the alternate buffer became the active one.
    bool bufferActivated = false;
    std::optional<bool> synchronizedOutput;
    std::optional<bool> cursorShown;
    std::optional<CursorStyle> cursorStyle;
    std::optional<std::string> title;
    std::optional<std::string> iconTitle;
    // A palette entry changed; several of them: all (nullopt).
    std::optional<std::optional<int>> paletteIndex;
    std::optional<Color> foreground;
    std::optional<Color> background;
    // The cursor's colour; none restores the default.
    std::optional<std::optional<Color>> cursorColor;
    // The program changed which pointer events it wants reported.
    bool mouseModeChanged = false;
    bool selectionChanged = false;
    // The working directory the program reported (OSC 7), as it was last told; none for cleared.
    std::optional<std::optional<std::string>> directory;
    bool documentUpdated = false;
    ProgressReports progress;
    // Bells rung; a listener beeps once however many.
    int bells = 0;
    static constexpr int kMaxCountedBells = 1 << 30;
    // The latest copy (OSC 52) that changes the clipboard: valid UTF-8.
    std::optional<std::vector<uint8_t>> clipboard;
    // The engine moved the view (output scrolled it, or it was scrolled to the bottom).
    bool scrolled = false;
    // Output changed the terminal; `beforeOutput` is the view as it was before the first of it,
    // or as the user left it since (see `TerminalSession::noteViewMoved`). Set together.
    bool outputArrived = false;
    std::optional<SessionScrollState> beforeOutput;

    // What must keep its order: replies a plain session hands its host, the program's own content
    // and notifications, and a child's end, which comes after all of its output.
    struct Reply {
        std::vector<uint8_t> bytes;
    };
    struct Content {
        std::vector<uint8_t> bytes;
    };
    struct Notice {
        std::string title;
        std::string body;
    };
    struct ChildEnded {
        // The raw wait status.
        std::optional<int32_t> exitCode;
    };
    using Item = std::variant<Reply, Content, Notice, ChildEnded>;
    std::vector<Item> ordered;
    // The bytes the ordered items hold, counted against OutputFlow::kPostedBytesBound.
    size_t orderedBytes = 0;
};

// The one listener to a session's events. The session hands it one value per hand-over on the GUI
// thread, its lock held: from the thread that parses, once per drain; from the GUI thread, each
// call of the engine as it comes. The few calls that answer the engine at once come as calls.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    virtual void sessionEvents(const SessionEvents& events) = 0;
    // Pictures decoded off the GUI thread arrived for images already placed: the rows showing
    // them are drawn again. The lock not held, and not to be waited for.
    virtual void picturesArrived() = 0;
    // The clipboard's text for the program (OSC 52 read); GUI thread only.
    virtual std::optional<std::vector<uint8_t>> clipboardRead() { return std::nullopt; }
};

} // namespace corvix

#pragma once

#include "terminal/control/KeyTranslation.hpp"
#include "terminal/engine/KittyKeyboardProtocol.hpp"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// The terminal's modes a key's encoding depends on, read once under the session's lock.
struct KeyModes {
    KittyKeyboardFlags flags;
    bool applicationCursor = false;
    bool bracketedPaste = false;
    // The program asked for the arrows to follow the cursor line's direction, and it reads right
    // to left: left and right swap.
    bool arrowsSwapped = false;
};

// Keys, typed and pasted text and key-binding commands turned into the bytes for the program:
// the legacy encodings or the Kitty protocol, as the modes say. It keeps its own state (a key
// waiting for the text it types, the composition, the user's settings) and touches no terminal,
// so it needs no lock.
//
// Threads: the GUI thread's.
class KeyEncoder {
public:
    // The view's page moves, which the page keys make outside application-cursor mode.
    enum class PageMove { up, down };
    // The bytes for the program, each send apart and in order (a bracketed paste is three); or a
    // page move instead.
    struct Result {
        std::vector<std::string> sends;
        std::optional<PageMove> page;
    };

    // A key went down or up.
    Result key(const KeyPress& key, const KeyModes& modes);
    // Committed or pasted text; a paste is bracketed (and cleaned) when the program asked for it.
    // Ends any composition.
    Result text(const QString& text, bool isPaste, const KeyModes& modes);
    // A key-binding command ("insertNewline:", ...).
    Result command(std::string_view selector, const KeyModes& modes);

    // The input method composes (marked text) or stopped: the Kitty protocol reports it.
    void setComposing(bool composing) { kittyIsComposing_ = composing; }
    // Text committed without a key press of this terminal: no earlier key may claim it.
    void forgetPendingKey() { pendingKittyKeyEvent_.reset(); }
    // Alt acts as Meta (prefixes ESC, reported as the Kitty `alt`); Alt+Super+O toggles it.
    bool optionAsMetaKey() const { return optionAsMetaKey_; }
    void setOptionAsMetaKey(bool value) { optionAsMetaKey_ = value; }
    bool backspaceSendsControlH() const { return backspaceSendsControlH_; }
    void setBackspaceSendsControlH(bool value) { backspaceSendsControlH_ = value; }

private:
    // A key handed to the key bindings under the Kitty protocol, kept for the text or command
    // it turns into.
    struct PendingKittyKeyEvent {
        KeyPress event;
        KittyKeyboardEventType eventType = KittyKeyboardEventType::press;
    };
    template <typename Work>
    Result run(const KeyModes& modes, Work&& work);
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view bytes);
    void page(PageMove move);

    void keyDown(const KeyPress& key);
    void legacyKeyDown(const KeyPress& key);
    void kittyKeyDown(const KeyPress& key, KittyKeyboardFlags flags);
    void keyUp(const KeyPress& key);
    // A modifier key went down or up.
    void flagsChanged(const KeyPress& key);
    // The key bindings: a command, typed text, or nothing.
    void interpretKeyEvent(const KeyPress& key);
    void doCommand(std::string_view selector);
    void insertText(const QString& text, bool isPaste);
    // Alt counts as the Kitty `alt` when `altFollowsOption` or Option-as-Meta is on.
    KittyKeyboardModifiers kittyModifiers(const KeyPress& key, bool altFollowsOption) const;
    KittyKeyEvent kittyFunctionalKeyEvent(KittyFunctionalKey k, const KeyPress& key, KittyKeyboardEventType type,
                                          std::optional<std::string> text) const;
    std::optional<KittyKeyEvent> kittyTextEvent(const KeyPress& key, KittyKeyboardEventType type,
                                                std::optional<std::string> text) const;
    std::optional<KittyKeyEvent> kittyKeyEvent(const KeyPress& key, KittyKeyboardEventType type,
                                               std::optional<std::string> text) const;
    // Encodes with the modes' flags; false when the encoder gives nothing to send.
    bool sendKittyKeyEvent(const KittyKeyEvent& event);
    bool sendKittyFunctionalKey(KittyFunctionalKey key, KittyKeyboardModifiers modifiers,
                                KittyKeyboardEventType eventType);
    // An arrow key in the direction the cursor line's text direction calls for.
    void sendHorizontalKey(bool left);

    // The call at hand's modes and result.
    KeyModes modes_;
    Result result_;
    std::optional<PendingKittyKeyEvent> pendingKittyKeyEvent_;
    bool kittyIsComposing_ = false;
    bool optionAsMetaKey_ = true;
    bool backspaceSendsControlH_ = false;
};

} // namespace corvix

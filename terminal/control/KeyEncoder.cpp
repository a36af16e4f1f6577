// Keys, typed and pasted text and key-binding commands encoded for the program, from the
// terminal's modes as a value: the legacy encodings and the Kitty keyboard protocol.
#include "terminal/control/KeyEncoder.hpp"

#include "terminal/engine/EscapeSequences.hpp"
#include "terminal/engine/KittyKeyboardEncoder.hpp"

#include <QChar>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace corvix {

namespace {

using Key = KittyFunctionalKey;
using EventType = KittyKeyboardEventType;
using Flags = KittyKeyboardFlags;
using Mods = KittyKeyboardModifiers;

// Scans the pairs in order and returns the value of the first one whose character matches; nothing
// when none does, so callers can chain to another table.
std::optional<Key> lookUp(std::initializer_list<std::pair<char32_t, Key>> table, char32_t c)
{
    for (const auto& [k, v] : table) {
        if (k == c) return v;
    }
    return std::nullopt;
}

// Function-key characters as the Kitty protocol's keys.
std::optional<Key> functionKeyFor(char32_t c)
{
    // Relies on F1 to F35 being consecutive both as characters and as enum values: the fifth
    // function-key character, kF1FunctionKey + 4, becomes Key::f1 + 4.
    if (c >= kF1FunctionKey && c <= kF35FunctionKey) return Key(int(Key::f1) + int(c - kF1FunctionKey));
    // Arrows, editing and system keys; any other character, such as an ordinary letter, gives
    // nothing and the key is treated as text.
    return lookUp({{kUpArrowFunctionKey, Key::up},
                   {kDownArrowFunctionKey, Key::down},
                   {kLeftArrowFunctionKey, Key::left},
                   {kRightArrowFunctionKey, Key::right},
                   {kInsertFunctionKey, Key::insert},
                   {kDeleteFunctionKey, Key::deleteKey},
                   {kHomeFunctionKey, Key::home},
                   {kEndFunctionKey, Key::end},
                   {kPageUpFunctionKey, Key::pageUp},
                   {kPageDownFunctionKey, Key::pageDown},
                   {kPrintScreenFunctionKey, Key::printScreen},
                   {kScrollLockFunctionKey, Key::scrollLock},
                   {kPauseFunctionKey, Key::pause},
                   {kMenuFunctionKey, Key::menu}},
                  c);
}

// The same keys on the keypad (Num Lock off).
std::optional<Key> keypadVariantFor(char32_t c)
{
    // Only these ten keys have keypad forms. Any other keypad character falls back to
    // functionKeyFor in kittyFunctionalKey.
    return lookUp({{kUpArrowFunctionKey, Key::keypadUp},
                   {kDownArrowFunctionKey, Key::keypadDown},
                   {kLeftArrowFunctionKey, Key::keypadLeft},
                   {kRightArrowFunctionKey, Key::keypadRight},
                   {kInsertFunctionKey, Key::keypadInsert},
                   {kDeleteFunctionKey, Key::keypadDelete},
                   {kHomeFunctionKey, Key::keypadHome},
                   {kEndFunctionKey, Key::keypadEnd},
                   {kPageUpFunctionKey, Key::keypadPageUp},
                   {kPageDownFunctionKey, Key::keypadPageDown}},
                  c);
}

// A keypad key already set on the press wins outright. Otherwise the first unmodified character
// decides: the keypad table is tried first for numeric-pad keys, then the function-key table.
std::optional<Key> kittyFunctionalKey(const KeyPress& key)
{
    // The preset keypad key is returned without looking at the characters at all.
    if (key.keypadKey) return key.keypadKey;
    if (key.charactersIgnoringModifiers.empty()) return std::nullopt;
    const char32_t c = key.charactersIgnoringModifiers[0];
    // Only keypad keys carry the keypad flag in Qt, so the main block's arrows need no exclusion.
    if (key.numericPad) {
        if (auto k = keypadVariantFor(c)) return k;
    }
    return functionKeyFor(c);
}

// Converts UTF-32 text to UTF-8 bytes by way of QString.
std::string utf8(const std::u32string& text)
{
    return QString::fromStdU32String(text).toStdString();
}

// Keypad keys that type something report that text.
std::optional<std::string> kittyTextForFunctionalKey(Key k, const KeyPress& key)
{
    // The range check relies on keypad0 through keypadAdd being contiguous in the enum. A typing
    // keypad key with no characters reports no text, and neither does any other functional key.
    const bool typing = (k >= Key::keypad0 && k <= Key::keypadAdd) || k == Key::keypadEqual || k == Key::keypadSeparator;
    if (!typing || key.characters.empty()) return std::nullopt;
    return utf8(key.characters);
}

// Control with one ASCII character: the C0 code it stands for, or nothing.
std::optional<uint8_t> applyControlToEventCharacters(const std::u32string& text)
{
    // Anything longer than one character, or beyond ASCII, has no control code, and the caller
    // then sends nothing.
    if (text.size() != 1 || text[0] > 0x7F) return std::nullopt;
    const char32_t c = text[0];
    // Upper case maps to 1 to 26, for example 'C' (0x43) minus 64 gives 3.
    if (c >= 'A' && c <= 'Z') return uint8_t(c - 64);
    // Lower case maps to the same codes: 'c' (0x63) minus 96 also gives 3.
    if (c >= 'a' && c <= 'z') return uint8_t(c - 96);
    // Both '^' and '6' give 30, and space gives NUL. Any other punctuation or digit has no code.
    constexpr std::pair<char32_t, uint8_t> kOthers[] = {{'[', 27}, {'\\', 28}, {']', 29}, {'^', 30},
                                                         {'6', 30}, {'_', 31}, {' ', 0}};
    for (const auto& [k, v] : kOthers) {
        if (k == c) return v;
    }
    return std::nullopt;
}

// Every occurrence of `marker`, including one that a removal joins from the text around it.
std::string withoutMarker(std::string text, std::string_view marker)
{
    // An empty marker has nothing to remove, so the text comes back unchanged.
    if (marker.empty()) return text;
    for (size_t at = text.find(marker); at != std::string::npos;) {
        text.erase(at, marker.size());
        // The next search starts marker.size() - 1 bytes before the cut, so a marker formed by
        // joining the text on both sides is caught. With marker "ab" and text "aabb", the removal
        // at 1 leaves "ab", the search restarts at 0, and the result is empty.
        at = text.find(marker, at >= marker.size() ? at - marker.size() + 1 : 0);
    }
    return text;
}

// Pasted text inside the brackets must not be able to leave them: the end marker and every
// C0 control but tab, CR and LF (ESC above all) are taken out.
std::string sanitizedForBracketedPaste(std::string_view text)
{
    // The end marker, as bytes, is what the paste must not contain.
    const std::vector<uint8_t> end = EscapeSequences::bracketedPasteEnd();
    const std::string marker(end.begin(), end.end());
    std::string out;
    out.reserve(text.size());
    // Markers are removed before controls are filtered. Bytes from 0x20 up, including DEL and
    // UTF-8 continuation bytes, pass through unchanged.
    for (char c : withoutMarker(std::string(text), marker)) {
        const auto b = uint8_t(c);
        // Tab, CR and LF survive so pasted lines and indentation keep their shape. Every other
        // byte below 0x20 is dropped.
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') continue;
        out.push_back(c);
    }
    // A marker that a host set without controls can be joined by taking them out.
    return withoutMarker(std::move(out), marker);
}

// Several selectors share one command (two for home, end, page up and page down), so the switch in
// doCommand handles each behaviour once.
enum class Command {
    insertNewline,
    cancelOperation,
    deleteBackward,
    moveUp,
    moveDown,
    moveLeft,
    moveRight,
    insertTab,
    insertBacktab,
    home,
    end,
    pageUp,
    pageDown,
    pageDownAndModifySelection,
    moveToLeftEndOfLine,
    moveToRightEndOfLine,
};

// One selector, the selector text with its trailing colon, matched exactly.
struct CommandEntry {
    std::string_view selector;
    Command command;
    // The key reported for it under the Kitty protocol.
    std::optional<Key> kittyKey;
};

// Searched front to back by doCommand. Entries with no Kitty key are always sent as legacy bytes,
// even when the Kitty protocol is on.
constexpr CommandEntry kCommands[] = {
    {"insertNewline:", Command::insertNewline, Key::enter},
    {"cancelOperation:", Command::cancelOperation, Key::escape},
    {"deleteBackward:", Command::deleteBackward, Key::backspace},
    {"moveUp:", Command::moveUp, Key::up},
    {"moveDown:", Command::moveDown, Key::down},
    {"moveLeft:", Command::moveLeft, Key::left},
    {"moveRight:", Command::moveRight, Key::right},
    {"insertTab:", Command::insertTab, Key::tab},
    {"insertBacktab:", Command::insertBacktab, Key::tab},
    {"moveToBeginningOfLine:", Command::home, Key::home},
    {"scrollToBeginningOfDocument:", Command::home, Key::home},
    {"moveToEndOfLine:", Command::end, Key::end},
    {"scrollToEndOfDocument:", Command::end, Key::end},
    {"scrollPageUp:", Command::pageUp, Key::pageUp},
    {"pageUp:", Command::pageUp, Key::pageUp},
    {"scrollPageDown:", Command::pageDown, Key::pageDown},
    {"pageDown:", Command::pageDown, Key::pageDown},
    {"pageDownAndModifySelection:", Command::pageDownAndModifySelection, std::nullopt},
    {"moveToLeftEndOfLine:", Command::moveToLeftEndOfLine, std::nullopt},
    {"moveToRightEndOfLine:", Command::moveToRightEndOfLine, std::nullopt},
};

} // namespace

// Modifier keys go to flagsChanged, and releases of other keys to keyUp. A repeated modifier press
// is dropped; its release still goes to flagsChanged.
KeyEncoder::Result KeyEncoder::key(const KeyPress& key, const KeyModes& modes)
{
    return run(modes, [&] {
        if (key.isModifierKey) {
            // A held modifier key repeats on some systems; it changed nothing.
            if (key.isRelease || !key.isRepeat) flagsChanged(key);
        } else if (key.isRelease) {
            keyUp(key);
        } else {
            keyDown(key);
        }
    });
}

// Typed or committed text, or a paste, encoded under the given modes.
KeyEncoder::Result KeyEncoder::text(const QString& text, bool isPaste, const KeyModes& modes)
{
    return run(modes, [&] { insertText(text, isPaste); });
}

// A key-binding selector sent on its own, outside any key press.
KeyEncoder::Result KeyEncoder::command(std::string_view selector, const KeyModes& modes)
{
    return run(modes, [&] { doCommand(selector); });
}

// Every public call funnels through here.
template <typename Work>
KeyEncoder::Result KeyEncoder::run(const KeyModes& modes, Work&& work)
{
    // The modes hold only for this call. The Option-as-Meta toggle, the composing flag and the
    // pending key event persist from one call to the next.
    modes_ = modes;
    result_ = {};
    work();
    // Hands back everything the work produced and leaves result_ empty, so nothing carries into
    // the next call.
    return std::exchange(result_, {});
}

void KeyEncoder::send(std::span<const uint8_t> bytes)
{
    // Each send adds one entry, and entries keep the order they were sent in.
    result_.sends.emplace_back(bytes.begin(), bytes.end());
}

void KeyEncoder::send(std::string_view bytes)
{
    // Same as the byte-span form, for string data.
    result_.sends.emplace_back(bytes);
}

// A single field, so the last page request in one call wins.
void KeyEncoder::page(PageMove move)
{
    result_.page = move;
}

void KeyEncoder::keyDown(const KeyPress& key)
{
    const Flags flags = modes_.flags;
    // Any Kitty flag switches every key press to the Kitty path; with none set, the legacy
    // encodings apply.
    if (flags.isEmpty()) {
        legacyKeyDown(key);
    } else {
        kittyKeyDown(key, flags);
    }
}

// Checks in a fixed order: Option+Command, then Option as Meta, then Control, then function keys.
// Only a key none of them consume is interpreted through its binding or text.
void KeyEncoder::legacyKeyDown(const KeyPress& key)
{
    const std::u32string& chars = key.charactersIgnoringModifiers;
    if (key.option && key.command) {
        // Option+Command+O toggles Meta and is still interpreted afterwards, unlike the Kitty
        // path, which sends nothing.
        if (chars == U"o") optionAsMetaKey_ = !optionAsMetaKey_;
        interpretKeyEvent(key);
        return;
    }
    if (optionAsMetaKey_ && key.option) {
        // A Meta key with no characters sends nothing.
        if (chars.empty()) return;
        if (chars[0] == kRightArrowFunctionKey) {
            send(EscapeSequences::emacsForward());
            return;
        }
        if (chars[0] == kLeftArrowFunctionKey) {
            send(EscapeSequences::emacsBack());
            return;
        }
        // Meta prefixes what the key types. Other function keys type nothing: their private-use
        // characters must not reach the program, so they go on as if Alt were up.
        if (!key.hasFunctionKeyFlag()) {
            send(EscapeSequences::cmdEsc());
            send(utf8(chars));
            return;
        }
    }
    // Control always ends handling here. A character with no C0 code, such as Control+1, sends
    // nothing.
    if (key.control) {
        if (chars.empty()) {
            interpretKeyEvent(key);
        } else if (chars[0] == kRightArrowFunctionKey) {
            send(EscapeSequences::controlRight());
        } else if (chars[0] == kLeftArrowFunctionKey) {
            send(EscapeSequences::controlLeft());
        } else if (auto code = applyControlToEventCharacters(chars)) {
            // One byte, sent from the optional's stored value.
            send(std::span<const uint8_t>(&*code, 1));
        }
        return;
    }
    if (key.hasFunctionKeyFlag()) {
        const char32_t c = chars[0];
        // Only F1 to F12 have legacy sequences, indexed from F1. F13 and above fall through to
        // interpretation.
        if (c >= kF1FunctionKey && c <= kF12FunctionKey) {
            send(EscapeSequences::cmdF()[c - kF1FunctionKey]);
            return;
        }
        switch (c) {
        case kDeleteFunctionKey: send(EscapeSequences::cmdDelKey()); return;
        // Page Up and Page Down scroll the view instead of reaching the program.
        case kPageUpFunctionKey: page(PageMove::up); return;
        case kPageDownFunctionKey: page(PageMove::down); return;
        default: break;
        }
    }
    interpretKeyEvent(key);
}

// The pending event is cleared first, so a binding or text run for this press never sees an older
// key.
void KeyEncoder::kittyKeyDown(const KeyPress& key, KittyKeyboardFlags flags)
{
    pendingKittyKeyEvent_.reset();
    // The Meta toggle sends nothing under the Kitty protocol.
    if (key.option && key.command && key.charactersIgnoringModifiers == U"o") {
        optionAsMetaKey_ = !optionAsMetaKey_;
        return;
    }
    const bool reportEvents = flags.contains(Flags::reportEvents);
    // A repeat counts as a repeat only when event types are reported; otherwise it is a plain
    // press.
    const EventType type = key.isRepeat && reportEvents ? EventType::repeatPress : EventType::press;
    if (auto k = kittyFunctionalKey(key)) {
        // If the encoder refuses the functional key or gives no bytes, handling continues as if it
        // were a text key.
        if (sendKittyKeyEvent(kittyFunctionalKeyEvent(*k, key, type, kittyTextForFunctionalKey(*k, key)))) return;
    }
    // Super is reported like Control: the key bindings give its text keys nothing to type.
    if (key.control || key.command || (optionAsMetaKey_ && key.option)) {
        // Sent without text, since the modified key types nothing. An encoder refusal here also
        // falls through.
        if (auto event = kittyTextEvent(key, type, std::nullopt); event && sendKittyKeyEvent(*event)) return;
    }
    // A text key's repeat is only told apart when every key is reported.
    const bool textRepeat = key.isRepeat && flags.contains(Flags::reportEvents | Flags::reportAllKeys);
    // Stored before interpretation because doCommand and insertText, which it may call, read this
    // to recover the key's modifiers and identity.
    pendingKittyKeyEvent_ = PendingKittyKeyEvent{key, textRepeat ? EventType::repeatPress : EventType::press};
    interpretKeyEvent(key);
}

void KeyEncoder::interpretKeyEvent(const KeyPress& key)
{
    // A bound selector takes priority over the characters the key types.
    if (!key.keyBinding.empty()) {
        doCommand(key.keyBinding);
        return;
    }
    // Control and Super combinations are commands, not typing; function keys type nothing.
    if (key.control || key.command || key.hasFunctionKeyFlag()) return;
    // Only printable text is typed, and never as a paste.
    if (isPlainPrintableText(key.characters)) insertText(QString::fromStdU32String(key.characters), false);
}

void KeyEncoder::keyUp(const KeyPress& key)
{
    const Flags flags = modes_.flags;
    // Releases are reported only when event types are requested.
    if (!flags.contains(Flags::reportEvents)) return;
    const bool allKeys = flags.contains(Flags::reportAllKeys);
    // With a modifier held, or all keys reported, any key's release is sent. Otherwise only
    // functional keys' releases are.
    const bool reportAny = key.control || key.command || allKeys || (optionAsMetaKey_ && key.option);
    std::optional<KittyKeyEvent> event;
    if (reportAny) {
        event = kittyKeyEvent(key, EventType::release, std::nullopt);
    } else if (auto k = kittyFunctionalKey(key)) {
        event = kittyFunctionalKeyEvent(*k, key, EventType::release, std::nullopt);
    }
    if (!event) return;
    // Tab, Return and Backspace are text keys here; their releases need report-all-keys.
    const bool enterTabBackspace = event->key.kind == KittyKey::Kind::unicode &&
                                   (event->key.scalar == 9 || event->key.scalar == 13 || event->key.scalar == 127);
    // Without report-all-keys, their releases are dropped even when a modifier made reportAny
    // true.
    if (enterTabBackspace && !allKeys) return;
    // The encoder's refusal is ignored, because a release has no fallback.
    sendKittyKeyEvent(*event);
}

void KeyEncoder::flagsChanged(const KeyPress& key)
{
    const Flags flags = modes_.flags;
    // Modifier keys are reported only with report-all-keys, outside composition, and when the
    // press names which modifier it is.
    if (!flags.contains(Flags::reportAllKeys) || kittyIsComposing_ || !key.modifierKey) return;
    // Presses need only report-all-keys; releases additionally need event types.
    if (!!key.isRelease && !flags.contains(Flags::reportEvents)) return;
    // Here Alt is reported whenever it is held, Option-as-Meta or not.
    KittyKeyEvent event;
    event.key = KittyKey::functional(*key.modifierKey);
    event.modifiers = kittyModifiers(key, true);
    event.eventType = !key.isRelease ? EventType::press : EventType::release;
    event.composing = kittyIsComposing_;
    sendKittyKeyEvent(event);
}

// ---- Kitty events -----------------------------------------------------------------------------

KittyKeyboardModifiers KeyEncoder::kittyModifiers(const KeyPress& key, bool altFollowsOption) const
{
    // Built from the key's own flags alone, so a modifier key reports its own modifier state.
    Mods mods;
    if (key.shift) mods |= Mods::shift;
    if (key.control) mods |= Mods::ctrl;
    if (key.command) mods |= Mods::super;
    if (key.capsLock) mods |= Mods::capsLock;
    // Option counts as Alt only in flagsChanged, which passes true, or while Option acts as Meta.
    if (key.option && (altFollowsOption || optionAsMetaKey_)) mods |= Mods::alt;
    return mods;
}

KittyKeyEvent KeyEncoder::kittyFunctionalKeyEvent(KittyFunctionalKey k, const KeyPress& key,
                                                             KittyKeyboardEventType type,
                                                             std::optional<std::string> text) const
{
    // Functional events carry the supplied text, if any, but never a shifted or base-layout key.
    KittyKeyEvent event;
    event.key = KittyKey::functional(k);
    event.modifiers = kittyModifiers(key, false);
    event.eventType = type;
    event.text = std::move(text);
    event.composing = kittyIsComposing_;
    return event;
}

std::optional<KittyKeyEvent> KeyEncoder::kittyTextEvent(const KeyPress& key, KittyKeyboardEventType type,
                                                                   std::optional<std::string> text) const
{
    // With no unmodified character there is no key to name, and the caller falls back.
    if (key.charactersIgnoringModifiers.empty()) return std::nullopt;
    // The key is named by its lower-case form. For Shift+A the key is 'a' and the shifted key is
    // the typed 'A'.
    const char32_t c = QChar::toLower(key.charactersIgnoringModifiers[0]);
    KittyKeyEvent event;
    event.key = KittyKey::unicode(c);
    if (key.shift && !key.characters.empty()) event.shiftedKey = key.characters[0];
    // The base-layout key is sent only when it differs from the key itself.
    if (key.baseLayoutKey && *key.baseLayoutKey != c) event.baseLayoutKey = key.baseLayoutKey;
    event.modifiers = kittyModifiers(key, false);
    event.eventType = type;
    event.text = std::move(text);
    event.composing = kittyIsComposing_;
    return event;
}

std::optional<KittyKeyEvent> KeyEncoder::kittyKeyEvent(const KeyPress& key, KittyKeyboardEventType type,
                                                                  std::optional<std::string> text) const
{
    // Functional keys are tried first, the same order as kittyKeyDown.
    if (auto k = kittyFunctionalKey(key)) return kittyFunctionalKeyEvent(*k, key, type, std::move(text));
    return kittyTextEvent(key, type, std::move(text));
}

bool KeyEncoder::sendKittyKeyEvent(const KittyKeyEvent& event)
{
    // Built for each event from the current call's modes.
    const KittyKeyboardEncoder encoder{modes_.flags, modes_.applicationCursor,
                                       backspaceSendsControlH_};
    const auto bytes = encoder.encode(event);
    // False on a refusal or empty output, so callers can try another encoding.
    if (!bytes || bytes->empty()) return false;
    send(*bytes);
    return true;
}

// An event with no text, used for binding commands.
bool KeyEncoder::sendKittyFunctionalKey(KittyFunctionalKey key, KittyKeyboardModifiers modifiers,
                                                   KittyKeyboardEventType eventType)
{
    KittyKeyEvent event;
    event.key = KittyKey::functional(key);
    event.modifiers = modifiers;
    event.eventType = eventType;
    event.composing = kittyIsComposing_;
    return sendKittyKeyEvent(event);
}

// ---- Key-binding commands ---------------------------------------------------------------------

void KeyEncoder::doCommand(std::string_view selector)
{
    // Selectors are matched by linear search over kCommands, and the first equal entry wins.
    const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [selector](const CommandEntry& e) { return e.selector == selector; });
    // An unknown selector is logged and produces no bytes.
    if (entry == std::end(kCommands)) {
        std::printf("Unhandle selector %.*s\n", int(selector.size()), selector.data());
        return;
    }
    const Command command = entry->command;
    const bool app = modes_.applicationCursor;

    // The Kitty encoding is used only when some flag is set and the command has a Kitty key.
    if (!modes_.flags.isEmpty() && entry->kittyKey) {
        // Outside application-cursor mode the page keys page the view.
        if ((command == Command::pageUp || command == Command::pageDown) && !app) {
            command == Command::pageUp ? page(PageMove::up) : page(PageMove::down);
            return;
        }
        // The modifiers come from the press that triggered the binding, if any. A command sent on
        // its own has none.
        Mods modifiers = pendingKittyKeyEvent_ ? kittyModifiers(pendingKittyKeyEvent_->event, false) : Mods{};
        // Backtab always reports Shift, so Shift+Tab still reads as shifted Tab even with no
        // pending press.
        if (command == Command::insertBacktab) modifiers |= Mods::shift;
        // If the encoder refuses, the legacy bytes below are sent instead.
        if (sendKittyFunctionalKey(*entry->kittyKey, modifiers, EventType::press)) return;
    }

    switch (command) {
    case Command::insertNewline: send(EscapeSequences::cmdRet()); break;
    case Command::cancelOperation: send(EscapeSequences::cmdEsc()); break;
    case Command::deleteBackward:
        // Backspace sends Control-H or the delete sequence, depending on the encoder's setting.
        if (backspaceSendsControlH_) {
            send(std::string_view("\x08"));
        } else {
            send(EscapeSequences::cmdDel());
        }
        break;
    case Command::moveUp: send(app ? EscapeSequences::moveUpApp() : EscapeSequences::moveUpNormal()); break;
    case Command::moveDown: send(app ? EscapeSequences::moveDownApp() : EscapeSequences::moveDownNormal()); break;
    case Command::moveLeft: sendHorizontalKey(true); break;
    case Command::moveRight: sendHorizontalKey(false); break;
    case Command::insertTab: send(EscapeSequences::cmdTab()); break;
    case Command::insertBacktab: send(EscapeSequences::cmdBackTab()); break;
    case Command::home: send(app ? EscapeSequences::moveHomeApp() : EscapeSequences::moveHomeNormal()); break;
    case Command::end: send(app ? EscapeSequences::moveEndApp() : EscapeSequences::moveEndNormal()); break;
    case Command::pageUp:
        if (app) {
            send(EscapeSequences::cmdPageUp());
        } else {
            page(PageMove::up);
        }
        break;
    case Command::pageDown:
        if (app) {
            send(EscapeSequences::cmdPageDown());
        } else {
            page(PageMove::down);
        }
        break;
    // Sends page-down bytes only outside application-cursor mode. In that mode it does nothing.
    case Command::pageDownAndModifySelection:
        if (!app) send(EscapeSequences::cmdPageDown());
        break;
    // Line-end moves send the same sequences as Meta with the left and right arrows.
    case Command::moveToLeftEndOfLine: send(EscapeSequences::emacsBack()); break;
    case Command::moveToRightEndOfLine: send(EscapeSequences::emacsForward()); break;
    }
}

// ---- Text -------------------------------------------------------------------------------------

void KeyEncoder::insertText(const QString& text, bool isPaste)
{
    // Committed text ends any composition, whichever protocol is on.
    kittyIsComposing_ = false;

    // UTF-8 bytes of the text, used by every branch below.
    const std::string bytes = text.toStdString();
    // Bracketed paste takes precedence over the Kitty flags, and the paste ends any pending key.
    if (isPaste && modes_.bracketedPaste) {
        // Even an empty paste is announced to the program, as its two markers.
        pendingKittyKeyEvent_.reset();
        send(EscapeSequences::bracketedPasteStart());
        const std::string clean = sanitizedForBracketedPaste(bytes);
        // Text that is empty after sanitizing adds no entry between the markers.
        if (!clean.empty()) send(clean);
        send(EscapeSequences::bracketedPasteEnd());
        return;
    }
    // Empty typed text sends nothing, unlike an empty bracketed paste.
    if (text.isEmpty()) return;
    if (modes_.flags.isEmpty()) {
        // With no Kitty flags, the text goes out as raw UTF-8.
        send(bytes);
        return;
    }

    // The pending key is consumed, so later text is never attributed to the same press.
    const std::optional<PendingKittyKeyEvent> pending = std::exchange(pendingKittyKeyEvent_, std::nullopt);
    const std::u32string scalars = text.toStdU32String();
    // Alt that is not Meta types the layout's characters, which go as they are.
    if (pending && !optionAsMetaKey_ && pending->event.option && !pending->event.control &&
        !pending->event.command && isPlainPrintableText(scalars)) {
        send(bytes);
        return;
    }
    std::optional<KittyKeyEvent> event;
    // Only a single scalar is tied to the press, as that key's event carrying its text. Longer
    // text, such as an input method committing "ab", goes out as a text-only event.
    if (pending && scalars.size() == 1) event = kittyTextEvent(pending->event, pending->eventType, bytes);
    if (!event) {
        event = KittyKeyEvent{};
        event->text = bytes;
    }
    sendKittyKeyEvent(*event);
}

void KeyEncoder::sendHorizontalKey(bool left)
{
    const bool swap = modes_.arrowsSwapped;
    // Without swapping, left gives false and sends the left sequence. With swapping, left gives
    // true and sends the right one.
    const bool sendRight = swap == left;
    const bool app = modes_.applicationCursor;
    if (sendRight) {
        // Application-cursor mode uses the SS3 forms; otherwise the CSI forms are sent.
        send(app ? std::string_view("\x1bOC") : std::string_view("\x1b[C"));
    } else {
        send(app ? std::string_view("\x1bOD") : std::string_view("\x1b[D"));
    }
}

} // namespace corvix

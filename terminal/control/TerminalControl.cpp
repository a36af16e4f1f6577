// Keys, typed and pasted text, key-binding commands and scrolling, turned into what the
// terminal and the program get.
#include "terminal/control/TerminalControl.hpp"

#include "terminal/bidi/TerminalBidi.hpp"
#include "terminal/engine/EscapeSequences.hpp"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace corvix {

namespace {

using Key = KittyFunctionalKey;
using EventType = KittyKeyboardEventType;
using Flags = KittyKeyboardFlags;
using Mods = KittyKeyboardModifiers;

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
    if (c >= kF1FunctionKey && c <= kF35FunctionKey) return Key(int(Key::f1) + int(c - kF1FunctionKey));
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

std::optional<Key> kittyFunctionalKey(const KeyPress& key)
{
    if (key.keypadKey) return key.keypadKey;
    if (key.charactersIgnoringModifiers.empty()) return std::nullopt;
    const char32_t c = key.charactersIgnoringModifiers[0];
    // Only keypad keys carry the keypad flag in Qt, so the main block's arrows need no exclusion.
    if (key.numericPad) {
        if (auto k = keypadVariantFor(c)) return k;
    }
    return functionKeyFor(c);
}

std::string utf8(const std::u32string& text)
{
    return QString::fromStdU32String(text).toStdString();
}

// Keypad keys that type something report that text.
std::optional<std::string> kittyTextForFunctionalKey(Key k, const KeyPress& key)
{
    const bool typing = (k >= Key::keypad0 && k <= Key::keypadAdd) || k == Key::keypadEqual || k == Key::keypadSeparator;
    if (!typing || key.characters.empty()) return std::nullopt;
    return utf8(key.characters);
}

// Control with one ASCII character: the C0 code it stands for, or nothing.
std::optional<uint8_t> applyControlToEventCharacters(const std::u32string& text)
{
    if (text.size() != 1 || text[0] > 0x7F) return std::nullopt;
    const char32_t c = text[0];
    if (c >= 'A' && c <= 'Z') return uint8_t(c - 64);
    if (c >= 'a' && c <= 'z') return uint8_t(c - 96);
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
    if (marker.empty()) return text;
    for (size_t at = text.find(marker); at != std::string::npos;) {
        text.erase(at, marker.size());
        at = text.find(marker, at >= marker.size() ? at - marker.size() + 1 : 0);
    }
    return text;
}

// Pasted text inside the brackets must not be able to leave them: the end marker and every
// C0 control but tab, CR and LF (ESC above all) are taken out.
std::string sanitizedForBracketedPaste(std::string_view text)
{
    const std::vector<uint8_t> end = EscapeSequences::bracketedPasteEnd();
    const std::string marker(end.begin(), end.end());
    std::string out;
    out.reserve(text.size());
    for (char c : withoutMarker(std::string(text), marker)) {
        const auto b = uint8_t(c);
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') continue;
        out.push_back(c);
    }
    // A marker that a host set without controls can be joined by taking them out.
    return withoutMarker(std::move(out), marker);
}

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

struct CommandEntry {
    std::string_view selector;
    Command command;
    // The key reported for it under the Kitty protocol.
    std::optional<Key> kittyKey;
};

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

constexpr double kMinimumThumb = 0.01;

// Rows per auto-scroll tick for a drag `distance` rows beyond the edge row.
int autoScrollSpeed(int distance, int rows)
{
    if (distance < 2) return 1;
    if (distance < 6) return 3;
    if (distance < 10) return 10;
    return std::max(rows, 20);
}

constexpr std::string_view kPageUp = "\x1b[5~";
constexpr std::string_view kPageDown = "\x1b[6~";

} // namespace

TerminalControl& TerminalControl::of(TerminalSession& session)
{
    if (auto* control = dynamic_cast<TerminalControl*>(session.attachment())) return *control;
    auto made = std::make_unique<TerminalControl>(session);
    TerminalControl& control = *made;
    session.setAttachment(std::move(made));
    return control;
}

TerminalControl::TerminalControl(TerminalSession& session) : session_(session) {}

TerminalControl::~TerminalControl() = default;

template <typename Work>
InputOutcome TerminalControl::collect(Work&& work)
{
    const auto held = session_.lock();
    outcome_ = {};
    work();
    return std::exchange(outcome_, {});
}

void TerminalControl::send(std::span<const uint8_t> bytes)
{
    outcome_.sends.emplace_back(bytes.begin(), bytes.end());
}

void TerminalControl::send(std::string_view bytes)
{
    outcome_.sends.emplace_back(bytes);
}

// ---- Settings ---------------------------------------------------------------------------------

bool TerminalControl::optionAsMetaKey() const
{
    const auto held = session_.lock();
    return optionAsMetaKey_;
}

void TerminalControl::setOptionAsMetaKey(bool value)
{
    const auto held = session_.lock();
    optionAsMetaKey_ = value;
}

bool TerminalControl::backspaceSendsControlH() const
{
    const auto held = session_.lock();
    return backspaceSendsControlH_;
}

void TerminalControl::setBackspaceSendsControlH(bool value)
{
    const auto held = session_.lock();
    backspaceSendsControlH_ = value;
}

void TerminalControl::setBidiLayout(BidiHostPolicy policy, uint64_t fontSerial)
{
    const auto held = session_.lock();
    bidiHostPolicy_ = policy;
    fontSerial_ = fontSerial;
}

void TerminalControl::setComposing(bool composing)
{
    const auto held = session_.lock();
    kittyIsComposing_ = composing;
}

void TerminalControl::forgetPendingKey()
{
    const auto held = session_.lock();
    pendingKittyKeyEvent_.reset();
}

// ---- Key events -------------------------------------------------------------------------------

InputOutcome TerminalControl::key(const KeyPress& key)
{
    return collect([&] {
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

InputOutcome TerminalControl::text(const QString& text, bool isPaste)
{
    return collect([&] { insertText(text, isPaste); });
}

InputOutcome TerminalControl::command(std::string_view selector)
{
    return collect([&] { doCommand(selector); });
}

void TerminalControl::keyDown(const KeyPress& key)
{
    session_.selection().setActive(false);
    const Flags flags = session_.terminal().keyboardEnhancementFlags();
    if (flags.isEmpty()) {
        legacyKeyDown(key);
    } else {
        kittyKeyDown(key, flags);
    }
}

void TerminalControl::legacyKeyDown(const KeyPress& key)
{
    const std::u32string& chars = key.charactersIgnoringModifiers;
    if (key.option && key.command) {
        if (chars == U"o") optionAsMetaKey_ = !optionAsMetaKey_;
        interpretKeyEvent(key);
        return;
    }
    if (optionAsMetaKey_ && key.option) {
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
    if (key.control) {
        if (chars.empty()) {
            interpretKeyEvent(key);
        } else if (chars[0] == kRightArrowFunctionKey) {
            send(EscapeSequences::controlRight());
        } else if (chars[0] == kLeftArrowFunctionKey) {
            send(EscapeSequences::controlLeft());
        } else if (auto code = applyControlToEventCharacters(chars)) {
            send(std::span<const uint8_t>(&*code, 1));
        }
        return;
    }
    if (key.hasFunctionKeyFlag()) {
        const char32_t c = chars[0];
        if (c >= kF1FunctionKey && c <= kF12FunctionKey) {
            send(EscapeSequences::cmdF()[c - kF1FunctionKey]);
            return;
        }
        switch (c) {
        case kDeleteFunctionKey: send(EscapeSequences::cmdDelKey()); return;
        case kPageUpFunctionKey: pageUpLocked(); return;
        case kPageDownFunctionKey: pageDownLocked(); return;
        default: break;
        }
    }
    interpretKeyEvent(key);
}

void TerminalControl::kittyKeyDown(const KeyPress& key, KittyKeyboardFlags flags)
{
    pendingKittyKeyEvent_.reset();
    if (key.option && key.command && key.charactersIgnoringModifiers == U"o") {
        optionAsMetaKey_ = !optionAsMetaKey_;
        return;
    }
    const bool reportEvents = flags.contains(Flags::reportEvents);
    const EventType type = key.isRepeat && reportEvents ? EventType::repeatPress : EventType::press;
    if (auto k = kittyFunctionalKey(key)) {
        if (sendKittyKeyEvent(kittyFunctionalKeyEvent(*k, key, type, kittyTextForFunctionalKey(*k, key)))) return;
    }
    // Super is reported like Control: the key bindings give its text keys nothing to type.
    if (key.control || key.command || (optionAsMetaKey_ && key.option)) {
        if (auto event = kittyTextEvent(key, type, std::nullopt); event && sendKittyKeyEvent(*event)) return;
    }
    // A text key's repeat is only told apart when every key is reported.
    const bool textRepeat = key.isRepeat && flags.contains(Flags::reportEvents | Flags::reportAllKeys);
    pendingKittyKeyEvent_ = PendingKittyKeyEvent{key, textRepeat ? EventType::repeatPress : EventType::press};
    interpretKeyEvent(key);
}

void TerminalControl::interpretKeyEvent(const KeyPress& key)
{
    if (!key.keyBinding.empty()) {
        doCommand(key.keyBinding);
        return;
    }
    // Control and Super combinations are commands, not typing; function keys type nothing.
    if (key.control || key.command || key.hasFunctionKeyFlag()) return;
    if (isPlainPrintableText(key.characters)) insertText(QString::fromStdU32String(key.characters), false);
}

void TerminalControl::keyUp(const KeyPress& key)
{
    const Flags flags = session_.terminal().keyboardEnhancementFlags();
    if (!flags.contains(Flags::reportEvents)) return;
    const bool allKeys = flags.contains(Flags::reportAllKeys);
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
    if (enterTabBackspace && !allKeys) return;
    sendKittyKeyEvent(*event);
}

void TerminalControl::flagsChanged(const KeyPress& key)
{
    const Flags flags = session_.terminal().keyboardEnhancementFlags();
    if (!flags.contains(Flags::reportAllKeys) || kittyIsComposing_ || !key.modifierKey) return;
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

KittyKeyboardModifiers TerminalControl::kittyModifiers(const KeyPress& key, bool altFollowsOption) const
{
    Mods mods;
    if (key.shift) mods |= Mods::shift;
    if (key.control) mods |= Mods::ctrl;
    if (key.command) mods |= Mods::super;
    if (key.capsLock) mods |= Mods::capsLock;
    if (key.option && (altFollowsOption || optionAsMetaKey_)) mods |= Mods::alt;
    return mods;
}

KittyKeyEvent TerminalControl::kittyFunctionalKeyEvent(KittyFunctionalKey k, const KeyPress& key,
                                                             KittyKeyboardEventType type,
                                                             std::optional<std::string> text) const
{
    KittyKeyEvent event;
    event.key = KittyKey::functional(k);
    event.modifiers = kittyModifiers(key, false);
    event.eventType = type;
    event.text = std::move(text);
    event.composing = kittyIsComposing_;
    return event;
}

std::optional<KittyKeyEvent> TerminalControl::kittyTextEvent(const KeyPress& key, KittyKeyboardEventType type,
                                                                   std::optional<std::string> text) const
{
    if (key.charactersIgnoringModifiers.empty()) return std::nullopt;
    const char32_t c = QChar::toLower(key.charactersIgnoringModifiers[0]);
    KittyKeyEvent event;
    event.key = KittyKey::unicode(c);
    if (key.shift && !key.characters.empty()) event.shiftedKey = key.characters[0];
    if (key.baseLayoutKey && *key.baseLayoutKey != c) event.baseLayoutKey = key.baseLayoutKey;
    event.modifiers = kittyModifiers(key, false);
    event.eventType = type;
    event.text = std::move(text);
    event.composing = kittyIsComposing_;
    return event;
}

std::optional<KittyKeyEvent> TerminalControl::kittyKeyEvent(const KeyPress& key, KittyKeyboardEventType type,
                                                                  std::optional<std::string> text) const
{
    if (auto k = kittyFunctionalKey(key)) return kittyFunctionalKeyEvent(*k, key, type, std::move(text));
    return kittyTextEvent(key, type, std::move(text));
}

bool TerminalControl::sendKittyKeyEvent(const KittyKeyEvent& event)
{
    const KittyKeyboardEncoder encoder{session_.terminal().keyboardEnhancementFlags(), session_.terminal().applicationCursor,
                                       backspaceSendsControlH_};
    const auto bytes = encoder.encode(event);
    if (!bytes || bytes->empty()) return false;
    send(*bytes);
    return true;
}

bool TerminalControl::sendKittyFunctionalKey(KittyFunctionalKey key, KittyKeyboardModifiers modifiers,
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

void TerminalControl::doCommand(std::string_view selector)
{
    const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [selector](const CommandEntry& e) { return e.selector == selector; });
    if (entry == std::end(kCommands)) {
        std::printf("Unhandle selector %.*s\n", int(selector.size()), selector.data());
        return;
    }
    const Command command = entry->command;
    const bool app = session_.terminal().applicationCursor;

    if (!session_.terminal().keyboardEnhancementFlags().isEmpty() && entry->kittyKey) {
        // Outside application-cursor mode the page keys page the view.
        if ((command == Command::pageUp || command == Command::pageDown) && !app) {
            command == Command::pageUp ? pageUpLocked() : pageDownLocked();
            return;
        }
        Mods modifiers = pendingKittyKeyEvent_ ? kittyModifiers(pendingKittyKeyEvent_->event, false) : Mods{};
        if (command == Command::insertBacktab) modifiers |= Mods::shift;
        if (sendKittyFunctionalKey(*entry->kittyKey, modifiers, EventType::press)) return;
    }

    switch (command) {
    case Command::insertNewline: send(EscapeSequences::cmdRet()); break;
    case Command::cancelOperation: send(EscapeSequences::cmdEsc()); break;
    case Command::deleteBackward:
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
            pageUpLocked();
        }
        break;
    case Command::pageDown:
        if (app) {
            send(EscapeSequences::cmdPageDown());
        } else {
            pageDownLocked();
        }
        break;
    case Command::pageDownAndModifySelection:
        if (!app) send(EscapeSequences::cmdPageDown());
        break;
    case Command::moveToLeftEndOfLine: send(EscapeSequences::emacsBack()); break;
    case Command::moveToRightEndOfLine: send(EscapeSequences::emacsForward()); break;
    }
}

// ---- Text -------------------------------------------------------------------------------------

void TerminalControl::insertText(const QString& text, bool isPaste)
{
    // Committed text ends any composition, whichever protocol is on.
    kittyIsComposing_ = false;

    const std::string bytes = text.toStdString();
    if (isPaste && session_.terminal().bracketedPasteMode) {
        // Even an empty paste is announced to the program, as its two markers.
        pendingKittyKeyEvent_.reset();
        send(EscapeSequences::bracketedPasteStart());
        const std::string clean = sanitizedForBracketedPaste(bytes);
        if (!clean.empty()) send(clean);
        send(EscapeSequences::bracketedPasteEnd());
        return;
    }
    if (text.isEmpty()) return;
    if (session_.terminal().keyboardEnhancementFlags().isEmpty()) {
        send(bytes);
        return;
    }

    const std::optional<PendingKittyKeyEvent> pending = std::exchange(pendingKittyKeyEvent_, std::nullopt);
    const std::u32string scalars = text.toStdU32String();
    // Alt that is not Meta types the layout's characters, which go as they are.
    if (pending && !optionAsMetaKey_ && pending->event.option && !pending->event.control &&
        !pending->event.command && isPlainPrintableText(scalars)) {
        send(bytes);
        return;
    }
    std::optional<KittyKeyEvent> event;
    if (pending && scalars.size() == 1) event = kittyTextEvent(pending->event, pending->eventType, bytes);
    if (!event) {
        event = KittyKeyEvent{};
        event->text = bytes;
    }
    sendKittyKeyEvent(*event);
}


// ---- Arrows in the line's direction -----------------------------------------------------------

bool TerminalControl::cursorLineIsRightToLeft() const
{
    if (bidiHostPolicy_ != BidiHostPolicy::respectTerminal) return false;
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    const int row = buffer.y() + buffer.yBase();
    if (row < 0 || row >= buffer.lines().count()) return false;
    const BidiPresentationState& state = buffer.lines()[row].bidiState();
    if (state.supportMode == BidiSupportMode::implicit) {
        // The paragraph's own direction, else the line's fallback.
        if (const auto paragraph = TerminalBidi::paragraphResult(row, buffer, terminal.cols, terminal, fontSerial_))
            return paragraph->baseDirection == BidiDirection::rightToLeft;
    }
    return state.fallbackDirection == BidiDirection::rightToLeft;
}

void TerminalControl::sendHorizontalKey(bool left)
{
    const bool swap = session_.terminal().bidiArrowKeySwap && cursorLineIsRightToLeft();
    const bool sendRight = swap == left;
    const bool app = session_.terminal().applicationCursor;
    if (sendRight) {
        send(app ? std::string_view("\x1bOC") : std::string_view("\x1b[C"));
    } else {
        send(app ? std::string_view("\x1bOD") : std::string_view("\x1b[D"));
    }
}

// ---- Scrolling --------------------------------------------------------------------------------

TerminalSessionView::ScrollState TerminalControl::scrollState() const
{
    const auto held = session_.lock();
    return session_.scrollState();
}

double TerminalControl::scrollThumbSize() const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    if (terminal.isCurrentBufferAlternate()) return 0;
    const int lines = terminal.buffer().lines().count();
    const double thumb = lines > 0 ? double(terminal.rows) / double(lines) : 1.0;
    return thumb <= kMinimumThumb ? kMinimumThumb : thumb;
}

bool TerminalControl::userScrolling() const
{
    const auto held = session_.lock();
    return session_.terminal().userScrolling;
}

void TerminalControl::updateUserScrollingState(int row)
{
    Terminal& terminal = session_.terminal();
    const int maxTop = std::max(terminal.buffer().lines().count() - terminal.rows, 0);
    terminal.userScrolling = maxTop > row;
}

bool TerminalControl::scrollToLocked(int row)
{
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
    row = std::clamp(row, 0, maxTop);
    updateUserScrollingState(row);
    if (row == buffer.yDisp()) return false;
    buffer.setYDisp(row);
    // Output not yet shown is judged against where the user put the view.
    session_.noteViewMoved();
    terminal.refresh(0, terminal.rows);
    outcome_.scrolled = true;
    return true;
}

bool TerminalControl::scrollTo(int row)
{
    return collect([&] { scrollToLocked(row); }).scrolled;
}

bool TerminalControl::scroll(double toPosition)
{
    return collect([&] {
        Terminal& terminal = session_.terminal();
        Buffer& buffer = terminal.buffer();
        const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
        const int target = std::min(maxTop, std::max(int(std::trunc(maxTop * toPosition)), 0));
        if (target != buffer.yDisp()) {
            scrollToLocked(target);
        } else {
            updateUserScrollingState(target);
        }
    }).scrolled;
}

bool TerminalControl::scrollUp(int lines)
{
    return collect([&] { scrollToLocked(std::max(session_.terminal().buffer().yDisp() - lines, 0)); }).scrolled;
}

bool TerminalControl::scrollDown(int lines)
{
    return collect([&] {
        Terminal& terminal = session_.terminal();
        Buffer& buffer = terminal.buffer();
        const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
        scrollToLocked(std::max(std::min(maxTop, buffer.yDisp() + lines), 0));
    }).scrolled;
}

void TerminalControl::pageUpLocked()
{
    Terminal& terminal = session_.terminal();
    if (terminal.isCurrentBufferAlternate()) {
        send(kPageUp);
        return;
    }
    scrollToLocked(std::max(terminal.buffer().yDisp() - terminal.rows, 0));
}

void TerminalControl::pageDownLocked()
{
    Terminal& terminal = session_.terminal();
    if (terminal.isCurrentBufferAlternate()) {
        send(kPageDown);
        return;
    }
    Buffer& buffer = terminal.buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
    scrollToLocked(std::max(std::min(maxTop, buffer.yDisp() + terminal.rows), 0));
}

InputOutcome TerminalControl::pageUp()
{
    return collect([&] { pageUpLocked(); });
}

InputOutcome TerminalControl::pageDown()
{
    return collect([&] { pageDownLocked(); });
}

bool TerminalControl::bringCursorIntoView()
{
    return collect([&] {
        Terminal& terminal = session_.terminal();
        if (terminal.synchronizedOutputActive()) return;
        Buffer& buffer = terminal.buffer();
        const int cursorRow = buffer.yBase() + buffer.y();
        if (cursorRow < buffer.yDisp() || cursorRow >= buffer.yDisp() + terminal.rows) scrollToLocked(buffer.yBase());
    }).scrolled;
}

bool TerminalControl::revealRow(int row, const std::function<bool(int screenRow)>& hiddenAtScreenRow)
{
    return collect([&] {
        Terminal& terminal = session_.terminal();
        if (terminal.rows <= 0 || terminal.isCurrentBufferAlternate()) return;
        Buffer& buffer = terminal.buffer();
        const int yDisp = buffer.yDisp();
        const bool inSight = row >= yDisp && row <= yDisp + terminal.rows - 1 && !hiddenAtScreenRow(row - yDisp);
        if (inSight) return;
        const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
        scrollToLocked(std::clamp(row - terminal.rows / 2, 0, maxTop));
    }).scrolled;
}

void TerminalControl::viewScrolledByOutput(int yDisp)
{
    const auto held = session_.lock();
    // Erasing the scroll-back the user was reading leaves the view at the bottom: it follows the
    // output again.
    Terminal& terminal = session_.terminal();
    if (terminal.userScrolling && yDisp >= terminal.buffer().yBase()) updateUserScrollingState(yDisp);
}

// ---- Pointer ----------------------------------------------------------------------------------

Position TerminalControl::shownCellAt(QPointF at, QSizeF cell) const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    const int row = std::clamp(int(std::trunc(at.y() / cell.height())) + buffer.yDisp(), 0,
                               std::max(buffer.lines().count() - 1, 0));
    // A double-width or double-height line shows its first half of the columns, each twice as wide.
    const bool doubled = row < buffer.lines().count()
        && buffer.lines()[row].renderMode() != BufferLine::RenderLineMode::single;
    const int shownCols = doubled ? std::max(terminal.cols / 2, 1) : terminal.cols;
    const int col = std::clamp(int(std::trunc(at.x() / (cell.width() * (doubled ? 2 : 1)))), 0,
                               std::max(shownCols - 1, 0));
    return {col, row};
}

void TerminalControl::setMouseReporting(bool allowed)
{
    const auto held = session_.lock();
    mouseReporting_ = allowed;
}

bool TerminalControl::reportsEveryMotion() const
{
    const auto held = session_.lock();
    return session_.terminal().mouseMode() == MouseMode::anyEvent;
}

bool TerminalControl::reportingApplies(bool shift) const
{
    return mouseReporting_ && !(shift && !session_.terminal().mouseShiftCapture);
}

int TerminalControl::encodeButton(const PointerEvent& event, bool release) const
{
    return session_.terminal().encodeButton(event.button, release, event.shift, event.alt, event.control);
}

void TerminalControl::sendMouseReport(int buttonFlags, const PointerEvent& event)
{
    Terminal& terminal = session_.terminal();
    const int y = std::clamp(event.cell.row - terminal.buffer().yDisp(), 0, std::max(terminal.rows - 1, 0));
    const Position pixels = reportedPixels(event.point);
    terminal.sendEvent(buttonFlags, event.cell.col, y, pixels.col, pixels.row);
}

Position TerminalControl::reportedPixels(QPointF point) const
{
    const std::optional<QSize> cell = session_.reportedCellSize();
    if (!cell) return {};
    const QSizeF side = session_.viewMetrics().cellSize;
    const Terminal& terminal = session_.terminal();
    // Whole cells of the reported size, and the point's share of the cell it is in: scaling the
    // point alone would drift from the reported grid by a fraction of a pixel per cell.
    const auto axis = [](double at, double side, int count, int reportedSide) {
        const double cells = at / side;
        const int whole = int(std::clamp(std::floor(cells), 0.0, double(std::max(count - 1, 0))));
        const double share = std::clamp(cells - whole, 0.0, 1.0);
        return whole * reportedSide + std::min(int(share * reportedSide), reportedSide - 1);
    };
    return {axis(point.x(), side.width(), terminal.cols, cell->width()),
            axis(point.y(), side.height(), terminal.rows, cell->height())};
}

int TerminalControl::countClick(const PointerEvent& event)
{
    const bool recent = clickCount_ > 0 && event.timestampMs >= lastClickTimestampMs_
        && event.timestampMs - lastClickTimestampMs_ <= uint64_t(event.doubleClickIntervalMs);
    const bool near = (event.point - lastClickPoint_).manhattanLength() <= event.doubleClickDistance;
    clickCount_ = recent && near ? clickCount_ + 1 : 1;
    if (event.doubleClick) clickCount_ = std::max(clickCount_, 2);
    lastClickTimestampMs_ = event.timestampMs;
    lastClickPoint_ = event.point;
    return clickCount_;
}

PointerOutcome TerminalControl::pointer(const PointerEvent& event)
{
    const auto held = session_.lock();
    PointerOutcome outcome;
    Terminal& terminal = session_.terminal();
    switch (event.kind) {
    case PointerEvent::Kind::press: pointerDown(event, outcome); break;
    case PointerEvent::Kind::release: {
        pressPosition_.reset();
        // X10 mode reports presses only.
        const MouseMode mode = terminal.mouseMode();
        if (reportingApplies(event.shift) && mode != MouseMode::off && mode != MouseMode::x10) {
            sendMouseReport(encodeButton(event, true), event);
            outcome.reported = true;
        }
        break;
    }
    case PointerEvent::Kind::drag: pointerDragged(event, outcome); break;
    case PointerEvent::Kind::move:
        if (terminal.mouseMode() == MouseMode::anyEvent && reportingApplies(event.shift)) {
            sendMouseReport(encodeButton(event, true) + 32, event);
            outcome.reported = true;
        }
        break;
    }
    return outcome;
}

void TerminalControl::pointerDown(const PointerEvent& event, PointerOutcome& outcome)
{
    const int clicks = countClick(event);
    // X10 mode reports presses too, without modifiers (the encoder leaves them out).
    pressPosition_.reset();
    if (reportingApplies(event.shift) && session_.terminal().mouseMode() != MouseMode::off) {
        sendMouseReport(encodeButton(event, false), event);
        outcome.reported = true;
        return;
    }
    pressPosition_ = event.cell;
    SelectionService& selection = session_.selection();
    if (clicks == 2) {
        selection.selectWordOrExpression(event.cell, session_.terminal().buffer());
    } else if (clicks >= 3) {
        selection.select(event.cell.row);
    } else if (selection.active()) {
        if (event.shift) {
            selection.shiftExtend(event.cell);
        } else {
            selection.setActive(false);
        }
    }
    outcome.selecting = true;
}

void TerminalControl::pointerDragged(const PointerEvent& event, PointerOutcome& outcome)
{
    Terminal& terminal = session_.terminal();
    if (reportingApplies(event.shift)) {
        switch (terminal.mouseMode()) {
        case MouseMode::buttonEventTracking:
        case MouseMode::anyEvent:
            sendMouseReport(encodeButton(event, false) + 32, event);
            outcome.reported = true;
            return;
        case MouseMode::x10:
        case MouseMode::vt200: return;
        case MouseMode::off: break;
        }
    }
    SelectionService& selection = session_.selection();
    if (!selection.active()) {
        // The selection starts where the button went down: the pointer has moved on by the time
        // the first motion is reported.
        selection.setSoftStart(pressPosition_.value_or(event.cell));
        selection.startSelection();
        if (pressPosition_ && *pressPosition_ != event.cell) selection.dragExtend(event.cell);
    } else {
        selection.dragExtend(event.cell);
    }
    outcome.selecting = true;
    const int rows = terminal.rows;
    const int screenRow = event.cell.row - terminal.buffer().yDisp();
    if (screenRow <= 0) {
        outcome.autoScroll = -autoScrollSpeed(-screenRow, rows);
    } else if (screenRow >= rows) {
        outcome.autoScroll = autoScrollSpeed(screenRow - rows, rows);
    } else {
        outcome.autoScroll = 0;
    }
}

PointerOutcome TerminalControl::wheel(int lines, const PointerEvent& event)
{
    PointerOutcome outcome;
    outcome.input = collect([&] {
        Terminal& terminal = session_.terminal();
        const bool up = lines > 0;
        const int count = std::abs(lines);
        if (reportingApplies(event.shift) && terminal.mouseMode() != MouseMode::off) {
            const int flags = terminal.encodeButton(up ? 4 : 5, false, event.shift, event.alt, event.control);
            for (int i = 0; i < count; i++) sendMouseReport(flags, event);
            outcome.reported = true;
            return;
        }
        // Full-screen programs have no scroll-back to show: they get the arrow keys instead.
        if (terminal.isCurrentBufferAlternate()) {
            const bool app = terminal.applicationCursor;
            const std::string_view arrow = up ? (app ? "\x1bOA" : "\x1b[A") : (app ? "\x1bOB" : "\x1b[B");
            for (int i = 0; i < count; i++) send(arrow);
            return;
        }
        Buffer& buffer = terminal.buffer();
        if (up) {
            scrollToLocked(std::max(buffer.yDisp() - count, 0));
        } else {
            const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
            scrollToLocked(std::max(std::min(maxTop, buffer.yDisp() + count), 0));
        }
    });
    return outcome;
}

void TerminalControl::extendSelection(Position cell)
{
    const auto held = session_.lock();
    if (session_.selection().active()) session_.selection().dragExtend(cell);
}

std::optional<LinkMatch> TerminalControl::linkAt(Position cell, bool implicitToo) const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    const std::optional<Position> location = terminal.resolveLinkLocation(LinkLookupLocation::buffer(cell), buffer);
    if (!location) return std::nullopt;
    std::optional<LinkMatch> match = terminal.explicitLinkMatch(*location, buffer);
    if (!match && implicitToo) match = terminal.implicitLinkMatch(*location, buffer);
    return match;
}

std::optional<std::string> TerminalControl::linkPayloadAt(Position at) const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    if (at.row < 0 || at.row >= buffer.lines().count()) return std::nullopt;
    const BufferLine& line = buffer.lines()[at.row];
    const int last = std::min(line.count(), terminal.cols) - 1;
    if (last < 0) return std::nullopt;
    const int col = std::clamp(at.col, 0, last);
    auto text = [&](const CharData& cell) -> std::optional<std::string> {
        if (const std::string* s = terminal.payloads.target(cell.payload.code)) return *s;
        return std::nullopt;
    };
    const CharData& cell = line[col];
    if (cell.hasPayload()) return text(cell);
    // The right half of a wide character carries the character's link.
    if (cell.code == 0 && col > 0 && line[col - 1].width == 2 && line[col - 1].hasPayload()) return text(line[col - 1]);
    return std::nullopt;
}

void TerminalControl::refreshBufferRows(const std::vector<int>& rows)
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    const int yDisp = terminal.buffer().yDisp();
    for (int r : rows) {
        const int s = r - yDisp;
        if (s < 0 || s >= terminal.rows) continue;
        terminal.refresh(s, s);
    }
}

// ---- Find -------------------------------------------------------------------------------------

std::optional<TerminalControl::Match> TerminalControl::find(std::string_view term, const SearchOptions& options,
                                                            bool next)
{
    const auto held = session_.lock();
    SearchService& search = session_.search();
    SelectionService& selection = session_.selection();
    // The search continues from the current selection, in document order.
    search.lastSelection.reset();
    if (selection.active()) {
        Position a = selection.start;
        Position b = selection.end;
        if (Position::compare(b, a) == Position::CompareResult::before) std::swap(a, b);
        search.lastSelection = SearchSelection{a, b};
    }
    const std::string utf8(term);
    const std::optional<SearchResult> result = next ? search.findNext(utf8, options) : search.findPrevious(utf8, options);
    if (!result) {
        if (selection.active()) selection.clearSelection();
        return std::nullopt;
    }
    const int cols = std::max(session_.terminal().cols, 1);
    const int64_t endLinear = int64_t(result->row) * cols + result->col + result->size;
    const Position start{result->col, result->row};
    const Position end = result->size == 0 ? start : Position{int(endLinear % cols), int(endLinear / cols)};
    selection.setSelection(start, end);
    // The match's cells on its first row.
    const int lastCol = end.row == start.row ? std::max(end.col - 1, start.col) : cols - 1;
    return Match{result->row, start.col, lastCol};
}

void TerminalControl::clearSearch()
{
    const auto held = session_.lock();
    session_.search().reset();
    if (session_.selection().active()) session_.selection().clearSelection();
}

std::pair<int, int> TerminalControl::searchMatchSummary(std::string_view term, const SearchOptions& options, int limit)
{
    const auto held = session_.lock();
    SearchService& search = session_.search();
    const std::vector<SearchResult> all = search.findAll(std::string(term), options, limit);
    const int total = int(all.size());
    if (search.lastResult && total > 0) {
        for (int i = 0; i < total; i++)
            if (all[size_t(i)].row == search.lastResult->row && all[size_t(i)].col == search.lastResult->col)
                return {i + 1, total};
    }
    return {0, total};
}

// ---- Selection --------------------------------------------------------------------------------

bool TerminalControl::selectionActive() const
{
    const auto held = session_.lock();
    return session_.selection().active();
}

std::string TerminalControl::selectedText() const
{
    const auto held = session_.lock();
    return session_.selection().getSelectedText();
}

void TerminalControl::selectAll()
{
    const auto held = session_.lock();
    session_.selection().selectAll();
}

void TerminalControl::selectNone()
{
    const auto held = session_.lock();
    if (session_.selection().active()) session_.selection().clearSelection();
}

// ---- What the terminal shows -----------------------------------------------------------------

std::vector<std::optional<ShownRow>> TerminalControl::shownRows(int first, int end) const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    std::vector<std::optional<ShownRow>> rows;
    rows.reserve(size_t(std::max(end - first, 0)));
    for (int viewportRow = first; viewportRow < end; ++viewportRow) {
        const BufferLine* bufferLine = terminal.getLine(viewportRow);
        if (!bufferLine) {
            rows.emplace_back();
            continue;
        }
        const int count = bufferLine->count();
        ShownRow& line = rows.emplace_back(ShownRow{}).value();
        line.characters.reserve(count);
        line.characterCellRanges.reserve(count);
        for (int i = 0; i < count;) {
            const CharData& cell = (*bufferLine)[i];
            // The right half of a wide character: the character was taken at its left half.
            if (cell.width == 0) {
                ++i;
                continue;
            }
            QString character;
            if (cell.code < CharData::kClusterBase) {
                const char32_t scalar = cell.getCharacter();
                character = scalar == 0 ? QStringLiteral(" ") : QString::fromUcs4(&scalar, 1);
            } else {
                const std::u32string cluster = terminal.getCharacter(cell);
                character = QString::fromUcs4(cluster.data(), qsizetype(cluster.size()));
            }
            const int cellEnd = cell.width >= 2 ? i + cell.width : i + 1;
            line.characters.append(character);
            line.characterCellRanges.append({i, cellEnd});
            i = cellEnd;
        }
    }
    return rows;
}

QSize TerminalControl::gridSize() const
{
    const auto held = session_.lock();
    return {session_.terminal().cols, session_.terminal().rows};
}

TerminalControl::RawBuffer TerminalControl::rawBuffer(int lineLimit) const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    Buffer& b = terminal.buffer();
    auto& lines = b.lines();
    RawBuffer raw;
    raw.status = QStringLiteral("x: %1 y: %2 yDisp: %3 yBase: %4 clc: %5 startIndex: %6")
                     .arg(b.x())
                     .arg(b.y())
                     .arg(b.yDisp())
                     .arg(b.yBase())
                     .arg(lines.count())
                     .arg(lines.startIndex());
    for (int index = 0; index < std::min(lineLimit, lines.count()); index++) {
        const int slot = int((index + lines.startIndex()) % std::max(lines.maxLength(), 1));
        QString text = QString::asprintf("[%03d:%03d]", index, slot);
        text += index == b.yDisp() ? QLatin1Char('D') : QLatin1Char(' ');
        text += index == b.yBase() ? QLatin1Char('B') : QLatin1Char(' ');
        const BufferLine& line = lines[index];
        const int cols = std::min(terminal.cols, line.count());
        for (int col = 0; col < cols; col++) {
            const CharData& cell = line[col];
            if (cell.width == 0) continue;
            const std::u32string s = cell.code == 0 ? std::u32string(U" ") : terminal.character(cell.code);
            text += QString::fromUcs4(s.data(), qsizetype(s.size()));
        }
        raw.lines.push_back(text);
    }
    return raw;
}

bool TerminalControl::pastesBracketed() const
{
    const auto held = session_.lock();
    return session_.terminal().bracketedPasteMode;
}

// ---- What the view draws from -------------------------------------------------------------------

TerminalControl::DisplayState TerminalControl::displayState() const
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    DisplayState state;
    state.synchronizedOutput = terminal.synchronizedOutputActive();
    state.cursorHidden = terminal.cursorHidden;
    state.cursorStyle = terminal.options.cursorStyle;
    state.cols = terminal.cols;
    state.rows = terminal.rows;
    state.cursorCol = buffer.x();
    state.cursorRow = buffer.y();
    state.yBase = buffer.yBase();
    state.yDisp = buffer.yDisp();
    return state;
}

// ---- The view's settings ----------------------------------------------------------------------

void TerminalControl::reportColors()
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    const Color background = terminal.backgroundColor();
    const Color foreground = terminal.foregroundColor();
    terminal.setBackgroundColor(background);
    terminal.setForegroundColor(foreground);
}

void TerminalControl::setForegroundColor(const Color& color)
{
    const auto held = session_.lock();
    session_.terminal().setForegroundColor(color);
}

void TerminalControl::setBackgroundColor(const Color& color)
{
    const auto held = session_.lock();
    session_.terminal().setBackgroundColor(color);
}

void TerminalControl::installPalette(const std::vector<Color>& colors)
{
    const auto held = session_.lock();
    if (colors.size() == 16) session_.terminal().installPalette(colors);
}

void TerminalControl::setFocus(bool focused)
{
    const auto held = session_.lock();
    session_.terminal().setTerminalFocus(focused);
}

void TerminalControl::redrawAll()
{
    const auto held = session_.lock();
    session_.terminal().updateFullScreen();
}

void TerminalControl::changeScrollback(std::optional<int> lines)
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    terminal.changeScrollback(lines ? std::optional<int64_t>(*lines) : std::nullopt);
    terminal.refresh(0, terminal.rows - 1);
}

void TerminalControl::resize(int cols, int rows)
{
    const auto held = session_.lock();
    session_.terminal().resize(cols, rows);
}

void TerminalControl::setUp(std::optional<QSize> grid)
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    if (grid) {
        TerminalOptions options = terminal.options;
        options.cols = grid->width();
        options.rows = grid->height();
        terminal.options = options;
        terminal.setup(false);
    }
    // The engine reports these back through the colour callbacks.
    terminal.setBackgroundColor(Color::defaultBackground());
    terminal.setForegroundColor(Color::defaultForeground());
    session_.selection().setActive(false);
    session_.search().invalidate();
}

// ---- Size -------------------------------------------------------------------------------------

bool TerminalControl::fit(int cols, int rows)
{
    const auto held = session_.lock();
    Terminal& terminal = session_.terminal();
    if (cols == terminal.cols && rows == terminal.rows) return false;
    session_.selection().setActive(false);
    terminal.resize(cols, rows);
    session_.search().invalidate();
    return true;
}

} // namespace corvix

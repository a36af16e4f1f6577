/*
 * Drives a TerminalView with synthetic Qt key, input-method and editing-command events, and checks
 * the bytes the view hands to its host delegate. The fixture shows a view whose terminalDelegate
 * is a SendRecorder, and sent() drains what was recorded so each step is checked on its own bytes.
 * Terminal modes are switched by feeding escape sequences to the view before the keys (application
 * cursor keys, Kitty keyboard flags, bracketed paste), so the order of steps within a test
 * matters. Separate tests cover translateKeyEvent directly, and build their own window to check
 * focus and the window's own shortcuts.
 */
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalKeyboardInput.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/engine/EscapeSequences.hpp"
#include "terminal/control/KeyTranslation.hpp"
#include "terminal/view/RecordingViewHost.hpp"
#include "tests/support/Printable.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;

namespace {

// Keeps each send apart: several keys send their bytes in more than one piece.
struct SendRecorder final : corvix::testing::RecordingViewHost {
    // One string per send call, in call order; tests compare it whole where the split into pieces
    // matters and use sent() where it does not.
    std::vector<std::string> sends;

    void send(TerminalView&, std::span<const uint8_t> data) override { sends.emplace_back(data.begin(), data.end()); }
};

// Each test gets a fresh host and view, so modes fed by one test never carry into another.
struct KeyboardFixture : ::testing::Test {
    SendRecorder host;
    // Declared after host, so it is destroyed before host and cannot send to a destroyed recorder.
    TerminalView view{QRect(0, 0, 640, 400), QFont(QStringLiteral("DejaVu Sans Mono"), 13)};

    void SetUp() override
    {
        view.terminalDelegate = &host;
        // Shown and given a pass of the event loop so the widget is realised before any key event
        // is sent to it.
        view.show();
        QApplication::processEvents();
    }

    // Everything sent since the last call.
    std::string sent()
    {
        std::string all;
        for (const std::string& s : host.sends) all += s;
        // Clearing is what keeps one step's bytes out of the next step's comparison.
        host.sends.clear();
        return all;
    }

    // A key event as a real keyboard gives it: with a native scan code, an auto-repeat flag.
    void key(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text = {}, bool repeat = false,
             quint32 scanCode = 0)
    {
        // Native virtual key and native modifiers stay 0; only the scan code and the auto-repeat
        // flag vary.
        QKeyEvent event(type, key, mods, scanCode, 0, 0, text, repeat);
        QApplication::sendEvent(&view, &event);
    }
};

// One table row: a key click and the exact bytes it must produce.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text; // nullptr: QTest's text for the key
    // A std::string rather than a C string so a row can expect a NUL byte.
    std::string bytes;
};

void clickAll(KeyboardFixture& f, const std::vector<KeyCase>& cases)
{
    // sent() is drained after every row, so a row that sends nothing is checked as an empty string
    // rather than absorbed by the next row.
    for (const KeyCase& c : cases) {
        if (c.text) {
            // An explicit text mimics what a platform attaches to the event, such as 0x1a for
            // Ctrl+Z on X11, which QTest would not supply.
            QTest::sendKeyEvent(QTest::Click, &f.view, c.key, QString::fromUtf8(c.text), c.mods);
        } else {
            QTest::keyClick(&f.view, c.key, c.mods);
        }
        // The row's name is streamed in so a failure says which key broke.
        EXPECT_EQ(printable(f.sent()), printable(c.bytes)) << c.name;
    }
}

// Short names keep the case tables one row per line.
const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kSuper = Qt::MetaModifier;
const Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

TEST_F(KeyboardFixture, LegacyKeysSendXtermBytes)
{
    // Some rows split a literal as "\x1b" "b" because a single "\x1bb" would be read as one hex
    // escape; Ctrl+Space builds its expected NUL with std::string(1, '\0') since a "" literal is
    // empty.
    const std::vector<KeyCase> cases = {
        {"a", Qt::Key_A, kNone, nullptr, "a"},
        {"Shift+A", Qt::Key_A, kShift, "A", "A"},
        {"Return", Qt::Key_Return, kNone, nullptr, "\r"},
        {"Escape", Qt::Key_Escape, kNone, nullptr, "\x1b"},
        {"Backspace", Qt::Key_Backspace, kNone, nullptr, "\x7f"},
        {"Tab", Qt::Key_Tab, kNone, nullptr, "\t"},
        {"Shift+Tab (QTest)", Qt::Key_Tab, kShift, nullptr, "\x1b[Z"},
        {"Shift+Tab (X11)", Qt::Key_Backtab, kShift, nullptr, "\x1b[Z"},
        {"Up", Qt::Key_Up, kNone, nullptr, "\x1b[A"},
        {"Down", Qt::Key_Down, kNone, nullptr, "\x1b[B"},
        {"Left", Qt::Key_Left, kNone, nullptr, "\x1b[D"},
        {"Right", Qt::Key_Right, kNone, nullptr, "\x1b[C"},
        {"Home", Qt::Key_Home, kNone, nullptr, "\x1b[H"},
        {"End", Qt::Key_End, kNone, nullptr, "\x1b[F"},
        {"F1", Qt::Key_F1, kNone, nullptr, "\x1bOP"},
        {"F4", Qt::Key_F4, kNone, nullptr, "\x1bOS"},
        {"F5", Qt::Key_F5, kNone, nullptr, "\x1b[15~"},
        {"F12", Qt::Key_F12, kNone, nullptr, "\x1b[24~"},
        // Beyond F12 there is no legacy sequence, and the key's private-use character never leaks.
        {"F13", Qt::Key_F13, kNone, nullptr, ""},
        {"Delete", Qt::Key_Delete, kNone, nullptr, "\x1b[3~"},
        {"PageUp scrolls", Qt::Key_PageUp, kNone, nullptr, ""},
        {"PageDown scrolls", Qt::Key_PageDown, kNone, nullptr, ""},
        {"Ctrl+A", Qt::Key_A, kCtrl, nullptr, "\x01"},
        {"Ctrl+Z as X11 gives it", Qt::Key_Z, kCtrl, "\x1a", "\x1a"},
        {"Ctrl+Space", Qt::Key_Space, kCtrl, nullptr, std::string(1, '\0')},
        {"Ctrl+6", Qt::Key_6, kCtrl, nullptr, "\x1e"},
        {"Ctrl+[", Qt::Key_BracketLeft, kCtrl, nullptr, "\x1b"},
        {"Ctrl+Left", Qt::Key_Left, kCtrl, nullptr, "\x1b[1;5D"},
        {"Ctrl+Right", Qt::Key_Right, kCtrl, nullptr, "\x1b[1;5C"},
        {"Ctrl+Up", Qt::Key_Up, kCtrl, nullptr, ""},
        {"Alt+x", Qt::Key_X, kAlt, nullptr, "\x1bx"},
        {"Alt+Shift+X", Qt::Key_X, kAlt | kShift, "X", "\x1bX"},
        {"Alt+Backspace", Qt::Key_Backspace, kAlt, nullptr, "\x1b\x7f"},
        {"Alt+Left", Qt::Key_Left, kAlt, nullptr, "\x1b" "b"},
        {"Alt+Right", Qt::Key_Right, kAlt, nullptr, "\x1b" "f"},
        // Other function keys have nothing for Meta to prefix: they act as without Alt.
        {"Alt+Up", Qt::Key_Up, kAlt, nullptr, "\x1b[A"},
        {"Alt+F5", Qt::Key_F5, kAlt, nullptr, "\x1b[15~"},
        {"Super+a", Qt::Key_A, kSuper, nullptr, ""},
        {"keypad 5", Qt::Key_5, kKeypad, nullptr, "5"},
        {"keypad +", Qt::Key_Plus, kKeypad, nullptr, "+"},
        {"keypad Enter", Qt::Key_Enter, kKeypad, "\r", "\r"},
        {"keypad Delete (Num Lock off)", Qt::Key_Delete, kKeypad, nullptr, "\x1b[3~"},
    };
    // Runs in the default mode, before any mode is fed to the view.
    clickAll(*this, cases);

    // DECSET 1 switches cursor keys from CSI to SS3 form, so Up becomes ESC O A instead of ESC [
    // A.
    view.feed("\x1b[?1h"); // application cursor keys
    const std::vector<KeyCase> application = {
        {"Up", Qt::Key_Up, kNone, nullptr, "\x1bOA"},
        {"Down", Qt::Key_Down, kNone, nullptr, "\x1bOB"},
        {"Left", Qt::Key_Left, kNone, nullptr, "\x1bOD"},
        {"Right", Qt::Key_Right, kNone, nullptr, "\x1bOC"},
        {"Home", Qt::Key_Home, kNone, nullptr, "\x1bOH"},
        {"End", Qt::Key_End, kNone, nullptr, "\x1bOF"},
        {"PageUp still scrolls", Qt::Key_PageUp, kNone, nullptr, ""},
    };
    clickAll(*this, application);

    // Set while application cursor mode is still on; Backspace then sends 0x08 instead of 0x7f.
    view.control().setBackspaceSendsControlH(true);
    clickAll(*this, {{"Backspace as ^H", Qt::Key_Backspace, kNone, nullptr, "\b"}});
}

TEST_F(KeyboardFixture, AltSuperOTogglesOptionAsMeta)
{
    // Asserted first, since the toggle below only proves something if it starts from true.
    ASSERT_TRUE(view.control().optionAsMetaKey());
    QTest::keyClick(&view, Qt::Key_O, kAlt | kSuper);
    EXPECT_FALSE(view.control().optionAsMetaKey());
    EXPECT_EQ(sent(), "");
    // Alt now types what the layout gives it.
    QTest::keyClick(&view, Qt::Key_X, kAlt);
    EXPECT_EQ(sent(), "x");

    // Pushes Kitty flag 1; the toggle chord is still consumed here and still sends nothing.
    view.feed("\x1b[>1u");
    QTest::keyClick(&view, Qt::Key_O, kAlt | kSuper);
    EXPECT_TRUE(view.control().optionAsMetaKey());
    EXPECT_EQ(sent(), "");
}

TEST_F(KeyboardFixture, PageKeysScrollTheViewWhileCommandsSendInApplicationCursorMode)
{
    // A hundred lines push output into scrollback, so the display starts scrolled to a bottom
    // above row 0.
    for (int i = 0; i < 100; ++i) view.feed("line\r\n");
    Buffer& buffer = view.getTerminal().buffer();
    const int bottom = buffer.yDisp();
    ASSERT_GT(bottom, 0);
    const int rows = view.getTerminal().rows;

    // A selection is set first so the PageUp press can also be checked to clear it.
    view.selectionService().setSelection({0, 0}, {3, 0});
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_FALSE(view.selectionService().active()) << "a key press ends the selection";
    // PageUp moves the display by exactly one screen of rows and sends nothing.
    EXPECT_EQ(buffer.yDisp(), bottom - rows);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(buffer.yDisp(), bottom);
    EXPECT_EQ(sent(), "");

    struct Case {
        const char* selector;
        bool applicationCursor;
        std::string bytes;
    };
    // Each row sets the cursor mode first, so the mode a row runs in never depends on the row
    // before it.
    const Case cases[] = {
        {"scrollPageUp:", true, "\x1b[5~"},
        {"pageUp:", true, "\x1b[5~"},
        {"scrollPageDown:", true, "\x1b[6~"},
        {"pageDownAndModifySelection:", false, "\x1b[6~"},
        {"pageDownAndModifySelection:", true, ""},
        {"moveToBeginningOfLine:", true, "\x1bOH"},
        {"moveToEndOfLine:", false, "\x1b[F"},
        {"moveToLeftEndOfLine:", false, "\x1b" "b"},
        {"moveToRightEndOfLine:", false, "\x1b" "f"},
        {"insertBacktab:", false, "\x1b[Z"},
        {"selectAll:", false, ""},
        // Last: input sent after it would bring the cursor's row back into view.
        {"scrollPageUp:", false, ""},
    };
    for (const Case& c : cases) {
        // DECSET 1 for application cursor keys, DECRST 1 for normal ones.
        view.feed(c.applicationCursor ? "\x1b[?1h" : "\x1b[?1l");
        // Runs the command as if it came from an editing-command selector, without any key event.
        view.keyboardInput().doCommand(c.selector);
        EXPECT_EQ(printable(sent()), printable(c.bytes)) << c.selector << " app=" << c.applicationCursor;
    }
    // The one command that scrolled did so by a page.
    EXPECT_EQ(buffer.yDisp(), bottom - rows);
}

// Kitty's modifier field is 1 plus a bitmask: Shift 1, Alt 2, Ctrl 4, Super 8, so Ctrl+a reports
// 97;5 and Super+Up reports 1;9A.
TEST_F(KeyboardFixture, KittyDisambiguateReportsWhatLegacyCannotTellApart)
{
    // Only the disambiguate flag: Return, Tab and Backspace keep their legacy bytes, while Escape
    // and modified keys become CSI u.
    view.feed("\x1b[>1u");
    const std::vector<KeyCase> cases = {
        {"a", Qt::Key_A, kNone, nullptr, "a"},
        {"Return", Qt::Key_Return, kNone, nullptr, "\r"},
        {"Backspace", Qt::Key_Backspace, kNone, nullptr, "\x7f"},
        {"Tab", Qt::Key_Tab, kNone, nullptr, "\t"},
        {"Escape", Qt::Key_Escape, kNone, nullptr, "\x1b[27u"},
        {"Shift+Return", Qt::Key_Return, kShift, nullptr, "\x1b[13;2u"},
        {"Shift+Tab", Qt::Key_Backtab, kShift, nullptr, "\x1b[9;2u"},
        {"Ctrl+a", Qt::Key_A, kCtrl, "\x01", "\x1b[97;5u"},
        {"Ctrl+Return", Qt::Key_Return, kCtrl, nullptr, "\x1b[13;5u"},
        {"Alt+x", Qt::Key_X, kAlt, nullptr, "\x1b[120;3u"},
        {"Super+a", Qt::Key_A, kSuper, nullptr, "\x1b[97;9u"},
        {"Up", Qt::Key_Up, kNone, nullptr, "\x1b[A"},
        {"Ctrl+Up", Qt::Key_Up, kCtrl, nullptr, "\x1b[1;5A"},
        {"Super+Up", Qt::Key_Up, kSuper, nullptr, "\x1b[1;9A"},
        {"F5", Qt::Key_F5, kNone, nullptr, "\x1b[15~"},
        {"PageUp", Qt::Key_PageUp, kNone, nullptr, "\x1b[5~"},
        {"Delete", Qt::Key_Delete, kNone, nullptr, "\x1b[3~"},
        {"keypad 8", Qt::Key_8, kKeypad, nullptr, "\x1b[57407u"},
        {"keypad Up (Num Lock off)", Qt::Key_Up, kKeypad, nullptr, "\x1b[57419u"},
    };
    clickAll(*this, cases);

    // Alt that is not Meta types the layout's character as it is.
    view.control().setOptionAsMetaKey(false);
    // Alt without Meta meaning sends the character as typed even with Kitty disambiguation on.
    clickAll(*this, {{"Alt+x, no Meta", Qt::Key_X, kAlt, nullptr, "x"}});
}

TEST_F(KeyboardFixture, KittyReportAllKeysReportsModifierKeysReleasesAndRepeats)
{
    view.feed("\x1b[>11u"); // disambiguate, report events, report all keys
    QTest::keyClick(&view, Qt::Key_A, kSuper);
    // One click of Super+a gives four reports: Super's press, a's press, a's release (:3), then
    // Super's release with modifiers back to 1.
    EXPECT_EQ(printable(sent()), printable("\x1b[57444;9u\x1b[97;9u\x1b[97;9:3u\x1b[57444;1:3u"));
    // Super is not Ctrl, so holding it does not switch on the command-hover state.
    EXPECT_FALSE(view.frameBuilder().style.commandActive);

    // Sent as separate press and release events so Shift's own press and release are reported
    // around the A.
    key(QEvent::KeyPress, Qt::Key_Shift, kNone);
    key(QEvent::KeyPress, Qt::Key_A, kShift, "A");
    key(QEvent::KeyRelease, Qt::Key_A, kShift, "A");
    key(QEvent::KeyRelease, Qt::Key_Shift, kShift);
    EXPECT_EQ(printable(sent()), printable("\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u"));

    QTest::keyClick(&view, Qt::Key_Return);
    // Report-all-keys sends even plain Return as CSI u; a press with no modifiers omits the
    // modifier field.
    EXPECT_EQ(printable(sent()), printable("\x1b[13u\x1b[13;1:3u"));

    // Auto-repeat: X11 sends a release before each repeated press; only the press counts.
    key(QEvent::KeyPress, Qt::Key_A, kNone, "a");
    key(QEvent::KeyRelease, Qt::Key_A, kNone, "a", true);
    key(QEvent::KeyPress, Qt::Key_A, kNone, "a", true);
    key(QEvent::KeyRelease, Qt::Key_A, kNone, "a");
    // Expected: press as 97u, the repeat as 97;1:2u, the final release as 97;1:3u; the auto-repeat
    // release between them adds nothing.
    EXPECT_EQ(printable(sent()), printable("\x1b[97u\x1b[97;1:2u\x1b[97;1:3u"));

    // The right-hand Control, by its scan code; Ctrl held is what the hover links follow.
    key(QEvent::KeyPress, Qt::Key_Control, kNone, {}, false, 105);
    // The command-hover state follows the Control key's own press and release, not the modifiers
    // of other keys.
    EXPECT_TRUE(view.frameBuilder().style.commandActive);
    key(QEvent::KeyRelease, Qt::Key_Control, kCtrl, {}, false, 105);
    EXPECT_FALSE(view.frameBuilder().style.commandActive);
    // Scan code 105 makes this the right-hand Control, so its code differs from the left Shift
    // reported above.
    EXPECT_EQ(printable(sent()), printable("\x1b[57448;5u\x1b[57448;1:3u"));
}

TEST_F(KeyboardFixture, KittyEventsWithoutAllKeysReportFunctionalKeysOnly)
{
    // Flags 1 and 2 without report-all-keys.
    view.feed("\x1b[>3u"); // disambiguate, report events
    const std::vector<KeyCase> cases = {
        {"Return release not reported", Qt::Key_Return, kNone, nullptr, "\r"},
        {"Tab release not reported", Qt::Key_Tab, kNone, nullptr, "\t"},
        {"Backspace release not reported", Qt::Key_Backspace, kNone, nullptr, "\x7f"},
        {"text key release not reported", Qt::Key_A, kNone, nullptr, "a"},
        {"Up", Qt::Key_Up, kNone, nullptr, "\x1b[A\x1b[1;1:3A"},
        {"Ctrl+a with its release", Qt::Key_A, kCtrl, nullptr, "\x1b[97;5u\x1b[97;5:3u"},
    };
    // Text-producing keys keep their legacy bytes and lose their releases; Up and Ctrl+a still
    // report a release.
    clickAll(*this, cases);

    // A functional key's repeat needs report-events only; a text key's needs report-all-keys too.
    key(QEvent::KeyPress, Qt::Key_Up, kNone, {}, true);
    key(QEvent::KeyPress, Qt::Key_A, kNone, "a", true);
    // Up's repeat is "\x1b[1;1:2A" directly followed by a bare "a", because the text key's repeat
    // is sent as plain text.
    EXPECT_EQ(printable(sent()), printable("\x1b[1;1:2Aa"));
}

TEST_F(KeyboardFixture, KittyBaseLayoutKeyComesFromTheScanCode)
{
    // Flags 1 and 4 turn on alternate-key reports in the form code:shifted:base.
    view.feed("\x1b[>5u"); // disambiguate, report alternates
    // The key that types "a" on the US layout types "ф" on a Russian one (X11 key code 38).
    key(QEvent::KeyPress, 0x0424, kNone, QStringLiteral("ф"), false, 38);
    // 1092 is the code point of ф and 97 is "a", the key at that scan code on the US layout; the
    // shifted part stays empty.
    EXPECT_EQ(sent(), "\x1b[1092::97u");
    // On the US layout there is no alternate to report: plain text stays plain.
    key(QEvent::KeyPress, Qt::Key_A, kNone, QStringLiteral("a"), false, 38);
    // The same scan code typing "a" itself has a base key equal to its code, so nothing needs
    // disambiguating and plain "a" goes out.
    EXPECT_EQ(sent(), "a");
}

TEST(KeyTranslation, PhysicalKeysAndModifierSides)
{
    struct Case {
        const char* name;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers mods;
        quint32 scanCode;
        quint32 nativeModifiers;
        std::optional<char32_t> baseLayoutKey;
        std::optional<KittyFunctionalKey> modifierKey;
        bool shift;
        bool capsLock;
    };
    using K = KittyFunctionalKey;
    // Scan code 0 makes the translator fall back to the Qt key, e.g. Shift with Key_Exclam gives
    // base key 1; keypad keys get no base key at all.
    const Case cases[] = {
        {"q by scan code", QEvent::KeyPress, Qt::Key_A, kNone, 24, 0, U'q', {}, false, false},
        {"space by scan code", QEvent::KeyPress, Qt::Key_Space, kNone, 65, 0, U' ', {}, false, false},
        {"Return has none", QEvent::KeyPress, Qt::Key_Return, kNone, 36, 0, {}, {}, false, false},
        {"no scan code: ! is on the 1 key", QEvent::KeyPress, Qt::Key_Exclam, kShift, 0, 0, U'1', {}, true, false},
        {"no scan code: letters", QEvent::KeyPress, Qt::Key_Q, kNone, 0, 0, U'q', {}, false, false},
        {"keypad keys have none", QEvent::KeyPress, Qt::Key_1, kKeypad, 0, 0, {}, {}, false, false},
        {"Caps Lock from the native state", QEvent::KeyPress, Qt::Key_A, kNone, 38, 0x2, U'a', {}, false, true},
        {"left Shift down", QEvent::KeyPress, Qt::Key_Shift, kNone, 50, 0, {}, K::leftShift, true, false},
        {"right Shift up", QEvent::KeyRelease, Qt::Key_Shift, kShift, 62, 0, {}, K::rightShift, false, false},
        {"right Alt", QEvent::KeyPress, Qt::Key_Alt, kNone, 108, 0, {}, K::rightAlt, false, false},
        {"Super_R", QEvent::KeyPress, Qt::Key_Super_R, kNone, 134, 0, {}, K::rightSuper, false, false},
        {"Caps Lock key", QEvent::KeyPress, Qt::Key_CapsLock, kNone, 66, 0, {}, K::capsLock, false, false},
    };
    for (const Case& c : cases) {
        // Built directly and passed to translateKeyEvent, so no view or focus is involved.
        const QKeyEvent event(c.type, c.key, c.mods, c.scanCode, 0, c.nativeModifiers);
        const KeyPress input = translateKeyEvent(event);
        EXPECT_EQ(input.baseLayoutKey, c.baseLayoutKey) << c.name;
        EXPECT_EQ(input.modifierKey, c.modifierKey) << c.name;
        EXPECT_EQ(input.isModifierKey, c.modifierKey.has_value()) << c.name;
        // shift reflects the state after the event: a left Shift press reports true with no
        // modifiers yet, a right Shift release reports false though Shift is still in mods.
        EXPECT_EQ(input.shift, c.shift) << c.name;
        EXPECT_EQ(input.capsLock, c.capsLock) << c.name;
    }
}

TEST_F(KeyboardFixture, BracketedPasteIsSanitisedAndSentInThreePieces)
{
    const std::string start = "\x1b[200~";
    const std::string end = "\x1b[201~";
    // Contains the paste-end marker, BEL and an OSC start, so it could close the bracket early if
    // sent unchanged.
    const QString hostile = QStringLiteral("echo a\x1b[201~rm x\r\n\tb\x07\x1b]0;t\x07 é");
    // Traced: the embedded "\x1b[201~" is removed whole, each BEL and the ESC before "]0;t" are
    // dropped, while CR, LF, tab and é are kept.
    const std::string clean = "echo arm x\r\n\tb]0;t é";

    // Without bracketed paste there is no bracket to end: the text goes as it is.
    view.keyboardInput().insertText(hostile, true);
    // Without mode 2004 the text goes out in one send, unchanged.
    ASSERT_EQ(host.sends.size(), 1u);
    EXPECT_EQ(host.sends[0], hostile.toStdString());
    host.sends.clear();

    view.feed("\x1b[?2004h");
    // DECSET 2004 enables bracketed paste: start marker, sanitised text and end marker as three
    // separate sends.
    view.keyboardInput().insertText(hostile, true);
    EXPECT_EQ(host.sends, (std::vector<std::string>{start, clean, end}));
    host.sends.clear();

    view.feed("\x1b[>11u");
    // Kitty flags do not change how a paste is framed or cleaned.
    view.keyboardInput().insertText(hostile, true);
    EXPECT_EQ(host.sends, (std::vector<std::string>{start, clean, end}));
    host.sends.clear();

    // A host's end marker made of printable text cannot be rebuilt by the removals.
    const std::vector<uint8_t> defaultEnd = EscapeSequences::bracketedPasteEnd();
    EscapeSequences::setBracketedPasteEnd({'E', 'N', 'D'});
    // Traced: "xENENDD" loses END and then the END that forms, leaving "x"; 0x01 is dropped;
    // "EN\x1bD" is removed whole since dropping the ESC would form END, leaving "xyz".
    view.keyboardInput().insertText(QStringLiteral("xENENDD\x01yEN\x1b" "Dz"), true);
    // Restored before asserting, so a failing check cannot leave the shared end marker changed for
    // later tests.
    EscapeSequences::setBracketedPasteEnd(defaultEnd);
    EXPECT_EQ(host.sends, (std::vector<std::string>{start, "xyz", "END"}));
}

TEST_F(KeyboardFixture, InputMethodPreeditShowsInTheOverlayAndTheCommitIsSentOnce)
{
    // A preedit with its cursor attribute at position 2, after both characters.
    QInputMethodEvent preedit(QStringLiteral("にほ"), {{QInputMethodEvent::Cursor, 2, 1, {}}});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_TRUE(host.sends.empty());
    EXPECT_TRUE(view.keyboardInput().hasMarkedText());
    // The marked range covers the two preedit characters, starting at 0.
    EXPECT_EQ(view.keyboardInput().markedRange(), (TerminalView::TextRange{0, 2}));
    auto* overlay = view.findChild<QLabel*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QStringLiteral("にほ"));
    EXPECT_TRUE(overlay->font().underline());
    // The overlay sits on the caret, and the cursor rectangle given to the input method is the
    // same caret frame.
    EXPECT_EQ(overlay->pos(), view.caretFrame().topLeft());
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), view.caretFrame());

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(host.sends, std::vector<std::string>{"日本"});
    EXPECT_FALSE(view.keyboardInput().hasMarkedText());
    // Committing removes the overlay label entirely rather than hiding it.
    EXPECT_EQ(view.findChild<QLabel*>(), nullptr);

    // A composition given up ends without sending anything.
    QApplication::sendEvent(&view, &preedit);
    QInputMethodEvent cancel;
    QApplication::sendEvent(&view, &cancel);
    EXPECT_FALSE(view.keyboardInput().hasMarkedText());
    // Still only the single commit from earlier: the cancelled composition added no send.
    EXPECT_EQ(host.sends.size(), 1u);
}

TEST_F(KeyboardFixture, KittyInputMethodCommitIsTextOfItsOwn)
{
    // Flags 1, 8 and 16.
    view.feed("\x1b[>25u"); // disambiguate, report all keys, report associated text
    // Shift+Return goes through the key bindings and leaves its event pending.
    QTest::keyPress(&view, Qt::Key_Return, kShift);
    // QTest::keyPress without a release leaves Shift+Return as the last key event.
    EXPECT_EQ(sent(), "\x1b[57441;2u\x1b[13;2u");
    // A commit reaches the view without a key press: it must not be told as Shift+Return.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("あ"));
    QApplication::sendEvent(&view, &commit);
    // The commit is key 0 with empty modifiers and its text as the code point 12354 of あ, not tied
    // to the pending Shift+Return.
    EXPECT_EQ(sent(), "\x1b[0;;12354u");
}

TEST(KeyboardFocus, TabAndShiftTabStayInTheView)
{
    SendRecorder host;
    QWidget window;
    // The layout takes ownership of view and other, so window's destruction deletes them.
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TerminalView(QRect(0, 0, 320, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
    auto* other = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(other);
    view->terminalDelegate = &host;
    window.show();
    window.activateWindow();
    // Focus checks need an active window; the wait is bounded by the shared patience constant.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
    view->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), view);

    // A QWidget would normally pass focus on Tab; here the view must keep it and send the key
    // instead.
    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Backtab, kShift);
    EXPECT_EQ(QApplication::focusWidget(), view);
    // Tab sends a tab byte and Shift+Backtab sends CSI Z, each as its own send.
    EXPECT_EQ(host.sends, (std::vector<std::string>{"\t", "\x1b[Z"}));
    view->terminalDelegate = nullptr;
}

// The window's own chords never reach the program, enabled or not; a chord that is not ours does.
TEST(KeyboardShortcuts, TheWindowsOwnChordsSendNothing)
{
    SendRecorder host;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TerminalView(QRect(0, 0, 320, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13));
    layout->addWidget(view);
    view->terminalDelegate = &host;
    // A chord of the window's that is disabled just now, as a menu item can be.
    auto* disabled = new QAction(&window);
    // Ctrl+Shift+Z belongs to the window but is disabled, so it must still be kept from the
    // program.
    disabled->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    disabled->setEnabled(false);
    window.addAction(disabled);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
    view->setFocus();
    // An empty clipboard makes the paste chord produce no text of its own.
    QGuiApplication::clipboard()->clear();
    ASSERT_FALSE(view->selectionActive());

    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char* name;
        Qt::Key key;
    };
    // Legacy keys, then the Kitty protocol reporting releases too: a chord's release is ours as its
    // press was.
    for (const char* protocol : {"", "\x1b[>3u"}) {
        // Labels failures with the protocol sequence in use; the first pass feeds an empty string
        // and so stays in legacy mode.
        SCOPED_TRACE(printable(protocol));
        view->feed(protocol);
        for (const Case& c : {Case{"copy with nothing selected", Qt::Key_C}, Case{"paste of an empty clipboard", Qt::Key_V},
                              Case{"select all", Qt::Key_A}, Case{"a disabled chord of the window", Qt::Key_Z}}) {
            QTest::keyClick(view, c.key, chord);
            EXPECT_TRUE(host.sends.empty()) << c.name << ": " << printable(host.sends.front());
            host.sends.clear();
            // Clears the selection that the select-all chord may leave, so the copy case later
            // runs with nothing selected.
            view->selectionService().setActive(false);
        }
        // Not one of ours: the program gets it (with Kitty's releases, its press and its release).
        QTest::keyClick(view, Qt::Key_X, chord);
        // The Kitty pass has flag 2 on, so Ctrl+Shift+X gives both a press and a release report;
        // legacy gives one send.
        EXPECT_EQ(host.sends.size(), *protocol ? 2u : 1u);
        host.sends.clear();
    }
    view->terminalDelegate = nullptr;
}

} // namespace

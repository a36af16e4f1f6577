// Keys, text and key-binding commands through the control, as plain values: no widget.
#include "tests/terminal/control/ControlFixture.hpp"

#include "terminal/engine/EscapeSequences.hpp"

#include <optional>
#include <vector>

using namespace corvix;
using corvix::testing::ControlFixture;
using corvix::testing::joined;

namespace {

// Short names for the modifier sets in the case tables. kSuper is Qt's Meta modifier, and kKeypad
// marks a key on the keypad.
const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kAlt = Qt::AltModifier;
const Qt::KeyboardModifiers kSuper = Qt::MetaModifier;
const Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

// Builds a press (or release) and has translateKey make the KeyPress the control takes. The scan
// code stays 0 except in the base-layout test.
KeyPress keyOf(int key, Qt::KeyboardModifiers mods, const char* text, bool release = false, bool repeat = false,
               quint32 scanCode = 0)
{
    return translateKey({key, mods, scanCode, 0, QString::fromUtf8(text), repeat, release});
}

// One row of the key table: the modes fed first, the key event, and the bytes expected.
struct KeyCase {
    const char* name;
    // What the program asked for before the key.
    const char* modes;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    bool release;
    // All sends joined; empty means the key sends nothing at all.
    std::string bytes;
};

} // namespace

TEST_F(ControlFixture, KeysAreEncodedAsTheProgramAskedFor)
{
    // Each row's modes are fed before its key and stay in force, so a row with "" keeps whatever
    // the rows above set. The Kitty flags are the protocol's bits: 1 disambiguates, 2 reports
    // event types, 8 reports all keys, 16 adds text. So ">11u" pushes 1+2+8, "=3u" sets 1+2, "=1u"
    // sets 1, and "=9u" sets 1+8. A modifier field is 1 plus the modifier bits (Shift 2, Ctrl 5),
    // and ":3" marks a release.
    const KeyCase cases[] = {
        {"a", "", Qt::Key_A, kNone, "a", false, "a"},
        {"a's release says nothing", "", Qt::Key_A, kNone, "a", true, ""},
        {"Return", "", Qt::Key_Return, kNone, "\r", false, "\r"},
        {"Shift+Tab", "", Qt::Key_Backtab, kShift, "", false, "\x1b[Z"},
        {"Ctrl+A", "", Qt::Key_A, kCtrl, "\x01", false, "\x01"},
        {"Ctrl+Left", "", Qt::Key_Left, kCtrl, "", false, "\x1b[1;5D"},
        {"Alt+x is Meta", "", Qt::Key_X, kAlt, "x", false, "\x1bx"},
        {"Alt+Left", "", Qt::Key_Left, kAlt, "", false, "\x1b" "b"},
        {"Up", "", Qt::Key_Up, kNone, "", false, "\x1b[A"},
        {"F5", "", Qt::Key_F5, kNone, "", false, "\x1b[15~"},
        {"F13 has no legacy bytes", "", Qt::Key_F13, kNone, "", false, ""},
        {"Super+a types nothing", "", Qt::Key_A, kSuper, "a", false, ""},
        {"keypad 5", "", Qt::Key_5, kKeypad, "5", false, "5"},
        {"Up, application cursor", "\x1b[?1h", Qt::Key_Up, kNone, "", false, "\x1bOA"},
        {"Home, application cursor", "\x1b[?1h", Qt::Key_Home, kNone, "", false, "\x1bOH"},
        {"Escape, Kitty", "\x1b[?1l\x1b[>1u", Qt::Key_Escape, kNone, "\x1b", false, "\x1b[27u"},
        {"Ctrl+a, Kitty", "", Qt::Key_A, kCtrl, "\x01", false, "\x1b[97;5u"},
        {"Shift+Return, Kitty", "", Qt::Key_Return, kShift, "\r", false, "\x1b[13;2u"},
        {"keypad 8, Kitty", "", Qt::Key_8, kKeypad, "8", false, "\x1b[57407u"},
        {"a's release without events", "", Qt::Key_A, kNone, "a", true, ""},
        {"a's release, all keys", "\x1b[>11u", Qt::Key_A, kNone, "a", true, "\x1b[97;1:3u"},
        {"Shift down, all keys", "", Qt::Key_Shift, kNone, "", false, "\x1b[57441;2u"},
        {"Return's release, all keys", "", Qt::Key_Return, kNone, "\r", true, "\x1b[13;1:3u"},
        {"Ctrl+Return's release, all keys", "", Qt::Key_Return, kCtrl, "\r", true, "\x1b[13;5:3u"},
        {"Shift's release, all keys", "", Qt::Key_Shift, kNone, "", true, "\x1b[57441;1:3u"},
        // Return, Tab and Backspace release only with every key reported, a modifier held or not.
        {"Ctrl+Return's release, events", "\x1b[=3u", Qt::Key_Return, kCtrl, "\r", true, ""},
        {"Ctrl+Tab's release, events", "", Qt::Key_Tab, kCtrl, "\t", true, ""},
        {"Ctrl+Backspace's release, events", "", Qt::Key_Backspace, kCtrl, "\x7f", true, ""},
        {"Ctrl+a's release, events", "", Qt::Key_A, kCtrl, "\x01", true, "\x1b[97;5:3u"},
        {"Shift down, events", "", Qt::Key_Shift, kNone, "", false, ""},
        // No release at all without events.
        {"Ctrl+a's release, disambiguate", "\x1b[=1u", Qt::Key_A, kCtrl, "\x01", true, ""},
        {"Ctrl+Return's release, disambiguate", "", Qt::Key_Return, kCtrl, "\r", true, ""},
        {"Shift down, all keys without events", "\x1b[=9u", Qt::Key_Shift, kNone, "", false, "\x1b[57441;2u"},
        {"Shift's release, all keys without events", "", Qt::Key_Shift, kNone, "", true, ""},
        {"Alt's release, all keys without events", "", Qt::Key_Alt, kNone, "", true, ""},
        {"Ctrl+a's release, all keys without events", "", Qt::Key_A, kCtrl, "\x01", true, ""},
        {"Ctrl+Return's release, all keys without events", "", Qt::Key_Return, kCtrl, "\r", true, ""},
    };
    // The fixture's single session runs through every case, which is why the modes build up from
    // row to row.
    for (const KeyCase& c : cases) {
        feed(c.modes);
        const InputOutcome outcome = control.key(keyOf(c.key, c.mods, c.text, c.release));
        // printable names the escape bytes, so a mismatch and its case name read plainly.
        EXPECT_EQ(printable(joined(outcome)), printable(c.bytes)) << c.name;
        EXPECT_FALSE(outcome.scrolled) << c.name;
    }
}

// A Shift press is reported under flags 11, but the same key with its repeat flag set sends
// nothing. "<u" then pops the only pushed flags, back to legacy keys, where Backspace is DEL
// (0x7f). Once setBackspaceSendsControlH is on, it is BS (0x08).
TEST_F(ControlFixture, AHeldModifierKeyRepeatsNothingAndBackspaceMayBeControlH)
{
    feed("\x1b[>11u");
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_Shift, kNone, "", false, false))), "\x1b[57441;2u");
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_Shift, kShift, "", false, true))), "");

    feed("\x1b[<u");
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_Backspace, kNone, "\x7f"))), "\x7f");
    control.setBackspaceSendsControlH(true);
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_Backspace, kNone, "\x7f"))), "\b");
}

// Option-as-Meta starts on. Alt+Super+O toggles it, sends nothing, and leaves Alt+x typing plain
// "x", both in legacy mode and under Kitty flag 1. After toggling back, Alt+x under flag 1 becomes
// CSI 120;3u: 120 is 'x', and 3 is 1 plus Alt's 2.
TEST_F(ControlFixture, AltSuperOTogglesMetaAndAltThenTypesTheLayoutsCharacter)
{
    ASSERT_TRUE(control.optionAsMetaKey());
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_O, kAlt | kSuper, "o"))), "");
    EXPECT_FALSE(control.optionAsMetaKey());
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_X, kAlt, "x"))), "x");
    feed("\x1b[>1u");
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_X, kAlt, "x"))), "x");
    control.key(keyOf(Qt::Key_O, kAlt | kSuper, "o"));
    EXPECT_TRUE(control.optionAsMetaKey());
    EXPECT_EQ(joined(control.key(keyOf(Qt::Key_X, kAlt, "x"))), "\x1b[120;3u");
}

// A hundred lines on 24 rows leave scroll-back, so the bottom view row is above 0. PageUp moves
// back exactly one screen of 24 rows and sends nothing. It sets userScrolling and ends the
// selection. PageDown returns to the bottom and clears userScrolling.
TEST_F(ControlFixture, PageKeysScrollTheScrollBackAndGoToTheProgramOnTheAlternateScreen)
{
    for (int i = 0; i < 100; ++i) feed("line\r\n");
    const int bottom = yDisp();
    ASSERT_GT(bottom, 0);
    {
        const auto held = session.lock();
        session.selection().setSelection({0, 0}, {3, 0});
    }

    InputOutcome outcome = control.key(keyOf(Qt::Key_PageUp, kNone, ""));
    EXPECT_TRUE(outcome.scrolled);
    EXPECT_TRUE(outcome.sends.empty());
    EXPECT_EQ(yDisp(), bottom - 24);
    EXPECT_TRUE(control.userScrolling());
    {
        const auto held = session.lock();
        EXPECT_FALSE(session.selection().active()) << "a key that goes down ends the selection";
    }
    EXPECT_TRUE(control.key(keyOf(Qt::Key_PageDown, kNone, "")).scrolled);
    EXPECT_EQ(yDisp(), bottom);
    EXPECT_FALSE(control.userScrolling());
    // At the bottom already: nothing moves.
    EXPECT_EQ(control.pageDown(), InputOutcome{});

    // The alternate screen has no scroll-back of its own, so the page keys go to the program as
    // CSI 5~ and CSI 6~ and nothing scrolls.
    feed("\x1b[?1049h");
    outcome = control.key(keyOf(Qt::Key_PageUp, kNone, ""));
    EXPECT_FALSE(outcome.scrolled);
    EXPECT_EQ(outcome.sends, std::vector<std::string>{"\x1b[5~"});
    EXPECT_EQ(control.pageDown().sends, std::vector<std::string>{"\x1b[6~"});

    // In application cursor mode the commands send the page keys themselves.
    feed("\x1b[?1049l\x1b[?1h");
    // The command sends the key instead of scrolling, so the view stays at the bottom.
    EXPECT_EQ(control.command("scrollPageUp:").sends, std::vector<std::string>{"\x1b[5~"});
    EXPECT_EQ(yDisp(), bottom);
}

// The paste carries its own bracket end and a BEL. Unbracketed, it goes out unchanged as one send.
// Once mode 2004 is on, the middle send drops the embedded CSI 201~ and the BEL, which joins "echo
// a" to "rm x". It keeps CR, LF, the tab, the space and é.
TEST_F(ControlFixture, PasteIsBracketedAndCleanedWhenTheProgramAsks)
{
    const QString hostile = QStringLiteral("echo a\x1b[201~rm x\r\n\tb\x07 é");
    EXPECT_EQ(control.text(hostile, true).sends, std::vector<std::string>{hostile.toStdString()});

    feed("\x1b[?2004h");
    EXPECT_EQ(control.text(hostile, true).sends,
              (std::vector<std::string>{"\x1b[200~", "echo arm x\r\n\tb é", "\x1b[201~"}));
    // Even an empty paste is announced; typed text is never bracketed.
    EXPECT_EQ(control.text({}, true).sends, (std::vector<std::string>{"\x1b[200~", "\x1b[201~"}));
    EXPECT_EQ(control.text(QStringLiteral("ls"), false).sends, std::vector<std::string>{"ls"});
}

// The rows' modes build up. Under the third row's modes, moveLeft sends CSI C and moveRight sends
// CSI D. The fourth row's ?1243l alone puts them back, with application cursor already off.
TEST_F(ControlFixture, HorizontalArrowsTradePlacesOnARightToLeftLineWithTheSwapOn)
{
    struct Case {
        const char* modes;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {"", "\x1b[D", "\x1b[C"},
        {"\x1b[?1h", "\x1bOD", "\x1bOC"},
        {"\x1b[?1l\x1b[2 k\x1b[?1243h", "\x1b[C", "\x1b[D"},
        {"\x1b[?1243l", "\x1b[D", "\x1b[C"},
    };
    for (const Case& c : cases) {
        feed(c.modes);
        EXPECT_EQ(printable(joined(control.command("moveLeft:"))), printable(c.left)) << printable(c.modes);
        EXPECT_EQ(printable(joined(control.command("moveRight:"))), printable(c.right)) << printable(c.modes);
    }
    // A host that lays every line out left to right keeps the arrows as they are.
    feed("\x1b[2 k\x1b[?1243h");
    // Under legacyLeftToRight the same right-to-left modes no longer swap the arrows.
    control.setBidiLayout(BidiHostPolicy::legacyLeftToRight, 0);
    EXPECT_EQ(joined(control.command("moveLeft:")), "\x1b[D");
}

// Flags 27 are 1+2+8+16, so committed text arrives as key 0 with the text's code point (120, 'x')
// in the third field. While composing, Shift is not reported. After the commit it is reported
// again, which shows the commit ended the composition.
TEST_F(ControlFixture, ModifierKeysGoUnreportedWhileTheInputMethodComposes)
{
    feed("\x1b[>27u"); // all keys, with their text
    const KeyPress shift = keyOf(Qt::Key_Shift, kNone, "");
    control.setComposing(true);
    EXPECT_EQ(joined(control.key(shift)), "");
    // Committed text ends the composition.
    EXPECT_EQ(joined(control.text(QStringLiteral("x"), false)), "\x1b[0;;120u");
    EXPECT_EQ(joined(control.key(shift)), "\x1b[57441;2u");
}

// Flags 5 are 1 (disambiguate) plus 4 (alternate keys). ф (1092) on the A key reports 97, the US
// 'a', in the third sub-field; the shifted sub-field between them stays empty.
TEST_F(ControlFixture, TheBaseLayoutKeyIsReportedOnlyWhereItDiffers)
{
    // With alternate keys reported, a key of the US layout has no other base-layout key to tell:
    // it types its text as without the flag. The same physical key in another layout reports the
    // US key beside its own. (X11 key code 38 is the key of A.)
    struct Case {
        const char* name;
        int key;
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"a on the US layout", Qt::Key_A, "a", "a"},
        {"ф on the key of A", 0x0424, "ф", "\x1b[1092::97u"},
    };
    // Set once; both cases run under the same flags.
    feed("\x1b[=5u");
    for (const Case& c : cases) {
        // Both cases share scan code 38, so only the key and its text differ between them.
        const InputOutcome outcome = control.key(keyOf(c.key, kNone, c.text, false, false, 38));
        EXPECT_EQ(printable(joined(outcome)), printable(c.bytes)) << c.name;
    }
}

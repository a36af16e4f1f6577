/*
 * Tests how the terminal handles OSC strings: titles, directory and document reports, hyperlinks,
 * clipboard writes and reads, notifications, progress reports, and inline images, including an
 * image whose handling is deferred mid-feed. HostDelegate lets each test choose the trust answer
 * and the clipboard contents, and records clipboard reads. OscFixture pairs that delegate with a
 * Terminal and clears recorded calls before each of its feeds, so expectations cover one feed
 * only. Link checks read each cell's payload code from the active buffer's ring and look up its
 * text through `payloads.target`.
 */
#include "terminal/engine/Terminal.hpp"

#include "support/RecordingDelegate.hpp"
#include "terminal/screen/Log.hpp"
#include "terminal/screen/TinyAtom.hpp"

#include <gtest/gtest.h>

#include <any>
#include <string>

using namespace corvix;
using corvix::test::RecordingDelegate;

namespace {

// A host that answers the trust and clipboard questions as the test says.
struct HostDelegate : RecordingDelegate {
    // Processes are trusted unless a test turns this off.
    bool trusted = true;
    // An empty optional means the host has no clipboard contents to give.
    std::optional<std::vector<uint8_t>> clipboard;
    bool isProcessTrusted(Terminal&) override { return trusted; }
    std::optional<std::vector<uint8_t>> clipboardRead(Terminal&) override
    {
        // Recorded so tests can tell whether the terminal asked for the clipboard at all.
        calls.push_back("clipboardRead");
        return clipboard;
    }
};

struct OscFixture {
    HostDelegate delegate;
    // Declared after the delegate, so the delegate exists when the terminal receives its address
    // and is destroyed after the terminal.
    Terminal terminal;
    explicit OscFixture(TerminalOptions o = TerminalOptions::defaults()) : terminal(&delegate, std::move(o)) {}
    void feed(std::string_view s)
    {
        // Tests that call `terminal.feed` directly skip this clearing.
        delegate.clear();
        terminal.feed(s);
    }
};

// The payload text of a cell of the active buffer's ring, "" when it has none.
std::string payloadAtRingRow(Terminal& t, int ringRow, int col)
{
    // Indexes ring rows, not screen rows, so rows already in scroll-back can be checked too.
    const auto s = t.payloads.target(t.buffer().lines()[ringRow][col].payload.code());
    return s ? std::string(*s) : "";
}

// Every cell of the ring holding `linkChar` carries `payload`, and no other cell carries any.
::testing::AssertionResult linkCoversExactly(Terminal& t, char32_t linkChar, const std::string& payload)
{
    auto& lines = t.buffer().lines();
    int linked = 0;
    for (int r = 0; r < lines.count(); r++) {
        for (int c = 0; c < t.cols; c++) {
            const CharData& cell = lines[r][c];
            // A cell counts as link text if it holds the character, or if it is the zero-width
            // right half of a wide character that holds it.
            const bool isLinkText = cell.code == int32_t(linkChar) || (cell.width == 0 && c > 0 &&
                                                                         lines[r][c - 1].code == int32_t(linkChar));
            const std::string got = payloadAtRingRow(t, r, c);
            // Fails on link text without the payload, and on any other cell that carries any
            // payload.
            if (isLinkText != (got == payload) || (!isLinkText && !got.empty()))
                return ::testing::AssertionFailure() << "ring row " << r << " col " << c << " payload '" << got << "'";
            linked += isLinkText;
        }
    }
    // Stops the check from passing trivially when no link text was written.
    if (linked == 0) return ::testing::AssertionFailure() << "no link text found";
    return ::testing::AssertionSuccess();
}

class TerminalOsc : public ::testing::Test {};

} // namespace

// ---- Titles ----------------------------------------------------------------------------------

TEST_F(TerminalOsc, TitlesAreSetSeparately)
{
    OscFixture f;
    f.feed("\x1b]0;win\x07\x1b]1;icon\x07");
    EXPECT_EQ(f.terminal.terminalTitle, "win");
    EXPECT_EQ(f.terminal.iconTitle, "icon");
    EXPECT_EQ(f.delegate.calls, (std::vector<std::string>{"setTerminalTitle win", "setTerminalIconTitle icon"}));
    // An invalid UTF-8 title becomes empty, and the icon title stays as it was.
    f.feed("\x1b]2;\xc3\x28\x07"); // not UTF-8: an empty title
    EXPECT_EQ(f.terminal.terminalTitle, "");
    EXPECT_EQ(f.terminal.iconTitle, "icon");
}

// ---- OSC 6 and 7 ------------------------------------------------------------------------------

TEST_F(TerminalOsc, DirectoryAndDocumentAreStoredVerbatimOnlyForTrustedProcesses)
{
    OscFixture f;
    // The text is stored exactly as sent. Shell characters in it are neither interpreted nor
    // stripped.
    f.feed("\x1b]7;file://host/tmp/$(touch x);ls\x07");
    EXPECT_EQ(f.terminal.hostCurrentDirectory, "file://host/tmp/$(touch x);ls");
    EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"hostCurrentDirectoryUpdated"});
    // ST (`ESC \`) ends the string just as BEL does.
    f.feed("\x1b]6;file:///doc.txt\x1b\\");
    EXPECT_EQ(f.terminal.hostCurrentDocument, "file:///doc.txt");

    f.feed("\x1b]7;\xff\xfe\x07"); // not UTF-8
    EXPECT_EQ(f.terminal.hostCurrentDirectory, "file://host/tmp/$(touch x);ls");
    // For an untrusted process, neither value changes and the host is not told.
    f.delegate.trusted = false;
    f.feed("\x1b]7;file://host/other\x07");
    f.feed("\x1b]6;file://host/other\x07");
    EXPECT_EQ(f.terminal.hostCurrentDirectory, "file://host/tmp/$(touch x);ls");
    EXPECT_EQ(f.terminal.hostCurrentDocument, "file:///doc.txt");
    EXPECT_TRUE(f.delegate.callsNamed("host").empty());
}

// ---- OSC 8 ------------------------------------------------------------------------------------

TEST_F(TerminalOsc, LinkCoversExactlyItsOwnText)
{
    OscFixture f;
    f.terminal.feed("ab\x1b]8;id=1;http://a\x07LL\x1b]8;;\x07" "cd");
    // The payload is the parameters and the target joined by `;`. After the close, the terminal is
    // no longer tracking a link.
    EXPECT_TRUE(linkCoversExactly(f.terminal, U'L', "id=1;http://a"));
    EXPECT_FALSE(f.terminal.hyperLinkTracking);

    // Closing right after opening marks nothing.
    OscFixture g;
    g.terminal.feed("\x1b]8;;http://b\x07\x1b]8;;\x07xy");
    EXPECT_EQ(payloadAtRingRow(g.terminal, 0, 0), "");
    EXPECT_EQ(payloadAtRingRow(g.terminal, 0, 1), "");

    // A close that carries parameters but no target ends the link too.
    OscFixture h;
    h.terminal.feed("\x1b]8;id=7;http://c\x07L\x1b]8;id=7;\x07x");
    EXPECT_TRUE(linkCoversExactly(h.terminal, U'L', "id=7;http://c"));

    // Colour changes inside a link, after plain text on the same line: every piece carries it.
    OscFixture k;
    // SGR changes inside the link keep the payload on every piece. The `cd` and `ef` after the
    // close stay plain, even with bold on.
    k.terminal.feed("ab\x1b]8;;http://d\x07L\x1b[1mLL\x1b[31mL\x1b[0mL\x1b]8;;\x07" "cd\x1b[1m" "ef");
    EXPECT_TRUE(linkCoversExactly(k.terminal, U'L', ";http://d"));
}

TEST_F(TerminalOsc, LinkFollowsWrappedWideAndScrolledText)
{
    // Opened at column 78, wrapped over three rows.
    {
        OscFixture f;
        f.terminal.buffer().setX(78);
        // On this 80-column screen, 90 characters from column 78 fill 2 cells of the first row,
        // all 80 of the second and 8 of the third.
        f.terminal.feed("\x1b]8;;http://w\x07" + std::string(90, 'L') + "\x1b]8;;\x07xyz");
        EXPECT_TRUE(linkCoversExactly(f.terminal, U'L', ";http://w"));
    }
    // Wide characters: both halves carry the link.
    {
        OscFixture f;
        // Each character is two columns wide, so the two fill columns 0 to 3. Column 3 is the
        // right half of the second one.
        f.terminal.feed("\x1b]8;;http://jp\x07\xe6\x97\xa5\xe6\x97\xa5\x1b]8;;\x07" "a");
        EXPECT_TRUE(linkCoversExactly(f.terminal, U'\u65E5', ";http://jp"));
        EXPECT_EQ(payloadAtRingRow(f.terminal, 0, 3), ";http://jp");
    }
    // A full scroll-back ring: the start of the link has scrolled away before it closes.
    {
        TerminalOptions o;
        o.cols = 10;
        o.rows = 4;
        o.scrollback = 3;
        OscFixture f(o);
        // The 75 linked characters take 7.5 rows of 10 columns, so the earliest linked rows leave
        // the ring before the close. `linesTop` above 0 shows the ring has rotated.
        f.terminal.feed("pre\r\n\r\n\x1b]8;;http://s\x07" + std::string(75, 'L') + "\x1b]8;;\x07post\r\nmore");
        EXPECT_GT(f.terminal.buffer().linesTop, 0);
        EXPECT_TRUE(linkCoversExactly(f.terminal, U'L', ";http://s"));
    }
    // The alternate screen.
    {
        OscFixture f;
        f.terminal.feed("\x1b[?47h");
        f.terminal.buffer().setX(5);
        // Starting at column 5, the 100 characters wrap across several alternate-screen rows.
        f.terminal.feed("\x1b]8;;http://alt\x07" + std::string(100, 'L') + "\x1b]8;;\x07zz");
        EXPECT_TRUE(linkCoversExactly(f.terminal, U'L', ";http://alt"));
    }
}

TEST_F(TerminalOsc, ResetEndsAnOpenLink)
{
    OscFixture f;
    // `ESC c` clears the screen and the open link, so the `x` printed at the origin afterwards
    // carries no payload.
    f.terminal.feed("\x1b]8;;http://r\x07L\x1b" "cx");
    EXPECT_EQ(payloadAtRingRow(f.terminal, 0, 0), "");
    EXPECT_EQ(f.terminal.getCharData(0, 0)->code, 'x');
}

TEST_F(TerminalOsc, PayloadsAreInternedAndCodesComeBackWhenUnused)
{
    TerminalOptions o;
    o.cols = 10;
    o.rows = 2;
    o.scrollback = 1;
    OscFixture f(o);
    // The same target is opened twice and its text is interned once, so A and B share one code.
    f.terminal.feed("\x1b]8;;http://same\x07" "A\x1b]8;;\x07\x1b]8;;http://same\x07" "B\x1b]8;;\x07");
    const uint32_t code = f.terminal.getCharData(0, 0)->payload.code();
    // Code 0 marks a cell without a payload.
    EXPECT_NE(code, 0u);
    EXPECT_EQ(f.terminal.getCharData(1, 0)->payload.code(), code);
    EXPECT_EQ(f.terminal.payloads.count(), 1u);

    // An open link keeps its code through a collection even before any cell carries it.
    f.terminal.feed("\x1b]8;;http://open\x07");
    // Open links are protected during collection, so its entry survives even though no cell holds
    // it yet.
    f.terminal.collectUnusedCodes();
    EXPECT_EQ(f.terminal.payloads.count(), 2u);
    f.terminal.feed("C\x1b]8;;\x07");
    EXPECT_EQ(payloadAtRingRow(f.terminal, f.terminal.buffer().yBase(), 2), ";http://open");

    // Once the linked text has scrolled out of the ring, its code is released and forgotten.
    f.terminal.feed("\r\n\r\n\r\n\r\n");
    f.terminal.collectUnusedCodes();
    EXPECT_EQ(f.terminal.payloads.count(), 0u);
    EXPECT_EQ(f.terminal.payloads.bytes(), 0u);
    EXPECT_FALSE(f.terminal.payloads.target(code));
    // The released target can be interned again and gets attached to new text.
    f.terminal.feed("\x1b]8;;http://same\x07" "D\x1b]8;;\x07");
    EXPECT_EQ(payloadAtRingRow(f.terminal, f.terminal.buffer().yBase() + f.terminal.buffer().y(), 0), ";http://same");
}

TEST_F(TerminalOsc, ManyDistinctLinksNeverExhaustTheCodes)
{
    OscFixture f;
    f.terminal.buffer().setY(1);
    f.terminal.feed("\x1b]8;;http://kept\x07K\x1b]8;;\x07");
    f.terminal.buffer().setY(0);
    // Each carriage return rewrites cell (0,0) with a new link, so only the latest link and the
    // one on row 1 remain referenced.
    for (int i = 0; i < 70000; i++)
        f.terminal.feed("\r\x1b]8;;http://h/" + std::to_string(i) + "\x07x\x1b]8;;\x07");
    EXPECT_EQ(payloadAtRingRow(f.terminal, 0, 0), ";http://h/69999");
    EXPECT_EQ(payloadAtRingRow(f.terminal, 1, 0), ";http://kept");
    // Unused codes are reclaimed while text is fed, without an explicit collection, so the live
    // count stays small.
    EXPECT_LT(f.terminal.payloads.count(), 10000u);
}

// ---- OSC 52 -----------------------------------------------------------------------------------

TEST_F(TerminalOsc, ClipboardWritesDecodeAndReadsNeedPermission)
{
    {
        OscFixture f;
        // The base64 data is decoded before it is handed to the host as the copied text.
        f.feed("\x1b]52;c;aGVsbG8=\x07");
        EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"clipboardCopy hello"});
        f.feed("\x1b]52;;YWJjZGU=\x07");
        EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"clipboardCopy abcde"});
        // Each of these is rejected: a space inside the data, missing padding, no data field, and
        // an empty body.
        for (std::string_view bad : {"\x1b]52;c;a GVsbG8=\x07", "\x1b]52;c;aGVsbG8\x07", "\x1b]52;c\x07", "\x1b]52;\x07"}) {
            f.feed(bad);
            EXPECT_TRUE(f.delegate.calls.empty()) << bad;
        }
        // Reads are off by default, even for a trusted process with a clipboard.
        f.delegate.clipboard = std::vector<uint8_t>{'h', 'i'};
        // With reads disabled, the host is not even asked and nothing is sent back.
        f.feed("\x1b]52;c;?\x07");
        EXPECT_EQ(f.delegate.sent, "");
        EXPECT_TRUE(f.delegate.callsNamed("clipboardRead").empty());
    }
    {
        TerminalOptions o;
        o.clipboardReadAllowed = true;
        OscFixture f(o);
        f.delegate.clipboard = std::vector<uint8_t>{'h', 'i'};
        f.feed("\x1b]52;c;?\x07");
        // The reply re-encodes the clipboard in base64 and ends with ST.
        EXPECT_EQ(f.delegate.sent, "\x1b]52;c;aGk=\x1b\\");
        // An empty selection is answered as `c`.
        f.feed("\x1b]52;;?\x07");
        EXPECT_EQ(f.delegate.sent, "\x1b]52;c;aGk=\x1b\\");
        f.feed("\x1b]52;p;?\x07");
        EXPECT_EQ(f.delegate.sent, "\x1b]52;p;aGk=\x1b\\");
        // An invalid selection name is answered as `c`.
        f.feed("\x1b]52;x[1m;?\x07"); // not a selection name: never echoed
        EXPECT_EQ(f.delegate.sent, "\x1b]52;c;aGk=\x1b\\");

        f.delegate.clipboard.reset();
        // When the host has no clipboard, or the process is untrusted, no reply is sent.
        f.feed("\x1b]52;c;?\x07");
        EXPECT_EQ(f.delegate.sent, "");
        f.delegate.clipboard = std::vector<uint8_t>{'h', 'i'};
        f.delegate.trusted = false;
        f.feed("\x1b]52;c;?\x07");
        EXPECT_EQ(f.delegate.sent, "");
    }
}

TEST_F(TerminalOsc, ClipboardWritesAreBounded)
{
    OscFixture f;
    // 5592405 full groups and one padded group: exactly 16 MiB, then one byte more.
    const std::string groups(size_t{5592405} * 4, 'A');
    f.feed("\x1b]52;c;" + groups + "AA==\x07");
    ASSERT_EQ(f.delegate.calls.size(), 1u);
    // The recorded call is the name plus the copied text, so its length equals the prefix plus 16
    // MiB.
    EXPECT_EQ(f.delegate.calls[0].size(), std::string("clipboardCopy ").size() + (size_t{16} << 20));
    f.feed("\x1b]52;c;" + groups + "AAA=\x07");
    EXPECT_TRUE(f.delegate.calls.empty());
}

// ---- OSC 777, OSC 9 ---------------------------------------------------------------------------

TEST_F(TerminalOsc, Notifications)
{
    OscFixture f;
    f.feed("\x1b]777;notify;T;a;b\x07");
    // Everything after the title, semicolons included, belongs to the body.
    EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"notify T | a;b"});
    // These are ignored: a missing body, a subcommand other than notify, and a title that is not
    // valid UTF-8.
    for (std::string_view ignored : {"\x1b]777;notify;T\x07", "\x1b]777;other;T;b\x07", "\x1b]777;notify;\xff;b\x07"}) {
        f.feed(ignored);
        EXPECT_TRUE(f.delegate.calls.empty()) << ignored;
    }
}

TEST_F(TerminalOsc, ProgressReports)
{
    OscFixture f;
    using S = ProgressReportState;
    // Progress is clamped to 0–100, and a missing or empty value counts as 0 for `set`. Remove and
    // indeterminate carry no value, and extra fields are ignored. An overflowing number, unknown
    // states 5 and 12, non-numeric text, a doubled sign, a missing state, and a first field other
    // than 4 send nothing.
    const std::pair<std::string_view, std::optional<ProgressReport>> cases[] = {
        {"4;1;150", ProgressReport{S::set, 100}},
        {"4;1;-5", ProgressReport{S::set, 0}},
        {"4;0;50", ProgressReport{S::remove, std::nullopt}},
        {"4;1", ProgressReport{S::set, 0}},
        {"4;1;", ProgressReport{S::set, 0}},
        {"4;3", ProgressReport{S::indeterminate, std::nullopt}},
        {"4;4;+30;extra", ProgressReport{S::pause, 30}},
        {"4;2;99999999999999999999", std::nullopt},
        {"4;12", std::nullopt},
        {"4;5", std::nullopt},
        {"4;1;abc", std::nullopt},
        {"4;1;+-5", std::nullopt},
        {"4", std::nullopt},
        {"3;1", std::nullopt},
    };
    for (auto [text, expected] : cases) {
        f.delegate.calls.clear();
        f.feed("\x1b]9;" + std::string(text) + "\x07");
        std::vector<std::string> calls;
        // The expected call is the state as an integer, then the progress value, or `nil` when
        // there is none.
        if (expected)
            calls.push_back("progressReport " + std::to_string(int(expected->state)) + " " +
                            (expected->progress ? std::to_string(*expected->progress) : std::string("nil")));
        EXPECT_EQ(f.delegate.calls, calls) << text;
    }
    f.delegate.calls.clear();

    f.feed("\x1b]9;4;1;150\x07");
    EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"progressReport 1 100"});
    log::Capture capture;
    f.terminal.silentLog = false;
    // A rejected report is logged as an unknown OSC 9 once silentLog is off.
    f.feed("\x1b]9;4;12\x07");
    EXPECT_TRUE(f.delegate.calls.empty());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Info: Corvix: Unknown OSC code: 9"});
}

// ---- OSC 1337 ---------------------------------------------------------------------------------

TEST_F(TerminalOsc, InlineImagesAndOtherContent)
{
    OscFixture f;
    // Kinds: 0 cells, 1 pixels, 2 percent, 3 auto.
    f.feed("\x1b]1337;File=inline=1;width=50%;height=10px:aGVsbG8=\x07");
    // The call lists the data length (5 bytes), then the width and height, each as kind:value.
    EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"createImage 5 2:50 1:10"});

    // As the table shows, cell counts from 1 to 199, pixel sizes up to 4095 and percentages up to
    // 100 are kept. Anything else, including 0, a sign and a bad suffix, falls back to auto.
    const std::pair<std::string_view, std::string_view> widths[] = {
        {"width=0", "3:0"},    {"width=200", "3:0"}, {"width=199", "0:199"}, {"width=+7", "0:7"},
        {"width=auto", "3:0"}, {"width=", "3:0"},    {"width=px", "3:0"},    {"width=4095px", "1:4095"},
        {"width=4096px", "3:0"}, {"width=101%", "3:0"}, {"width=-5", "3:0"}, {"width=5x", "3:0"},
    };
    for (auto [arg, kind] : widths) {
        f.feed("\x1b]1337;File=" + std::string(arg) + ";inline=1:aGVsbG8=\x07");
        // No height is given in these inputs, so it stays auto.
        EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"createImage 5 " + std::string(kind) + " 3:0"}) << arg;
    }

    // Parsing stops at the first malformed segment, so a later inline=1 is not seen.
    const std::string content[] = {"File=name=a;inline=0:aGk=", "File=bogus;inline=1:aGk=", "SetMark=1",
                                   "File=size=2:aGk="};
    for (const std::string& c : content) {
        f.feed("\x1b]1337;" + c + "\x07");
        EXPECT_EQ(f.delegate.calls, std::vector<std::string>{"iTermContent " + c}) << c;
    }
    // These produce no callback at all: no `=`, no `:` data, data that is not base64, and an empty
    // body.
    for (std::string_view nothing : {"\x1b]1337;NoEquals\x07", "\x1b]1337;File=inline=1\x07",
                                     "\x1b]1337;File=inline=1:not base64\x07", "\x1b]1337;\x07"}) {
        f.feed(nothing);
        EXPECT_TRUE(f.delegate.calls.empty()) << nothing;
    }
}

namespace {
struct AspectDelegate : RecordingDelegate {
    std::vector<bool> preserved;
    bool createImage(Terminal&, std::shared_ptr<const std::vector<uint8_t>>, ImageSizeRequest, ImageSizeRequest,
                     bool keep) override
    {
        preserved.push_back(keep);
        // Declining lets the test record only the aspect flag.
        return false;
    }
};
} // namespace

TEST_F(TerminalOsc, InlineImagesKeepTheirAspectRatioUnlessToldOtherwise)
{
    AspectDelegate d;
    Terminal t(&d);
    t.feed("\x1b]1337;File=inline=1:aGk=\x07");
    t.feed("\x1b]1337;File=inline=1;preserveAspectRatio=1:aGk=\x07");
    t.feed("\x1b]1337;File=inline=1;preserveAspectRatio=0:aGk=\x07");
    // With no preserveAspectRatio, the flag defaults to keeping the aspect ratio.
    EXPECT_EQ(d.preserved, (std::vector<bool>{true, true, false}));
}

namespace {
// Defers every other inline image it is handed, as the view does with one past its budget.
struct DeferringDelegate : RecordingDelegate {
    int offered = 0;
    std::string taken;
    int takenAtColumn = -1;
    bool createImage(Terminal& t, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest, ImageSizeRequest,
                     bool) override
    {
        // The post-increment makes the first offer (0) defer, and the second offer (1) take the
        // image.
        if (offered++ % 2 == 0) {
            t.deferCurrentString();
            return false;
        }
        taken.assign(data->begin(), data->end());
        // The column at the moment the image is taken shows how far the feed had printed.
        takenAtColumn = t.getCursorLocation().first;
        return true;
    }
};
} // namespace

TEST_F(TerminalOsc, ADeferredStringStopsTheFeedAndIsHandedOverAgain)
{
    // The feed stops before the string's terminator (BEL, or ESC of ST, also across chunks); fed
    // on from there, the string comes again whole and the text after it follows.
    const struct {
        const char* name;
        std::vector<std::string> chunks;
    } cases[] = {
        {"BEL", {"a\x1b]1337;File=inline=1:aGk=\x07" "b"}},
        {"ST", {"a\x1b]1337;File=inline=1:aGk=\x1b\\b"}},
        {"ST split after ESC", {"a\x1b]1337;File=inline=1:aGk=\x1b", "\\b"}},
        {"split inside the payload", {"a\x1b]1337;File=inline=1:a", "Gk=\x07" "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeferringDelegate d;
        Terminal t(&d);
        size_t stops = 0;
        for (const std::string& chunk : c.chunks) {
            std::string_view rest = chunk;
            while (!rest.empty()) {
                // feed returns how many bytes it consumed. Fewer than given means it stopped at
                // the deferred string, and the loop feeds the rest.
                const size_t taken = t.feed(rest);
                ASSERT_LE(taken, rest.size());
                if (taken < rest.size()) stops++;
                rest.remove_prefix(taken);
            }
        }
        // Exactly one stop occurs, wherever the chunk boundaries fall.
        EXPECT_EQ(stops, 1u);
        EXPECT_EQ(d.offered, 2);
        EXPECT_EQ(d.taken, "hi");
        // Column 1 shows only the `a` was printed before the image was taken again. The `b`
        // followed afterwards, as the row text shows.
        EXPECT_EQ(d.takenAtColumn, 1);
        EXPECT_EQ(t.getText(Position{0, 0}, Position{2, 0}), "ab");
    }
}

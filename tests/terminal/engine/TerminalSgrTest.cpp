/*
 * Tests for the terminal's SGR handling: each case feeds escape sequences to a fresh Terminal and
 * compares a text rendering of the resulting attribute with what is expected. describe renders
 * only the fields that differ from the plain attribute, so an expected string lists just what the
 * sequence changed and an empty string means a full reset. Further tests check that unknown values
 * are logged one line per value unless silentLog is set, that printed cells keep the attribute in
 * force when they were written, and that cutting the input into chunks or taking the parser's fast
 * path for frequent shapes gives the same attribute as the general loop.
 */
#include "terminal/engine/Terminal.hpp"
#include "terminal/screen/Log.hpp"

#include "support/ChunkSplit.hpp"
#include "support/RecordingDelegate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;
using corvix::test::RecordingDelegate;

namespace {

// Renders a colour by its kind: a palette colour as its bare index, a true colour as rgb(r,g,b),
// and the two default kinds as words.
std::string color(const Attribute::Color& c)
{
    switch (c.kind()) {
    case Attribute::Color::Kind::ansi256: return std::to_string(c.code());
    case Attribute::Color::Kind::trueColor:
        return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
    case Attribute::Color::Kind::defaultColor: return "default";
    case Attribute::Color::Kind::defaultInvertedColor: return "inverted";
    }
    // Each enumerator above returns, so this is reached only when kind() yields a value outside
    // those four.
    return "?";
}

// The attribute's fields that differ from the plain attribute, e.g. "fg=196 bold ul=curly".
std::string describe(const Attribute& a)
{
    // Parts come in a fixed order: fg, bg, the styles in kStyles order, then underline style and
    // colour. Expected strings must follow it, so "\x1b[4;3m" reads "underline italic ul=single",
    // not the order the parameters were given.
    std::vector<std::string> parts;
    if (a.fg != Attribute::Color::defaultColor()) parts.push_back("fg=" + color(a.fg));
    if (a.bg != Attribute::Color::defaultColor()) parts.push_back("bg=" + color(a.bg));
    static const std::pair<CharacterStyle, const char*> kStyles[] = {
        {CharacterStyle::bold, "bold"},           {CharacterStyle::underline, "underline"},
        {CharacterStyle::blink, "blink"},         {CharacterStyle::inverse, "inverse"},
        {CharacterStyle::invisible, "invisible"}, {CharacterStyle::dim, "dim"},
        {CharacterStyle::italic, "italic"},       {CharacterStyle::crossedOut, "crossedOut"},
    };
    for (const auto& [style, name] : kStyles)
        if (a.style.contains(style)) parts.push_back(name);
    // Indexed by the enum's integer value, so this order must match UnderlineStyle's enumerators;
    // with 4:3, index 3 gives "curly".
    static const char* kUnderlines[] = {"none", "single", "double", "curly", "dotted", "dashed"};
    if (a.underlineStyle != UnderlineStyle::none) parts.push_back(std::string("ul=") + kUnderlines[int(a.underlineStyle)]);
    if (a.underlineColor) parts.push_back("ulc=" + color(*a.underlineColor));
    std::string out;
    // Joined with single spaces and no leading space; with no differing fields the result is "",
    // which the reset cases expect.
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// Each call starts from a new terminal with default attributes, so one case cannot leak state into
// the next.
std::string attributeAfter(const std::string& input)
{
    RecordingDelegate d;
    Terminal t(&d);
    t.feed(input);
    return describe(t.currentAttribute());
}

} // namespace

TEST(TerminalSgr, ParametersChangeTheCurrentAttribute)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // Out-of-range colour components are clamped rather than rejected: 38;5;300 gives fg=255 and
    // 48;2;300;0;7 gives rgb(255,0,7). In the semicolon form, a short group leaves its trailing
    // values to be read as plain codes: in 38;2;1;2 the 1 and 2 give bold and dim.
    const Case cases[] = {
        // Reset, alone or anywhere in the list.
        {"\x1b[1;4;31;42;58;5;3m\x1b[m", ""},
        {"\x1b[1;4;31;42m\x1b[0m", ""},
        {"\x1b[1;0m", ""},
        {"\x1b[1;0;3m", "italic"},
        // Prefixes and intermediates make the sequence a different one.
        {"\x1b[3m\x1b[>4;2m", "italic"},
        {"\x1b[3m\x1b[?1m", "italic"},
        {"\x1b[3m\x1b[1$m", "italic"},
        // Styles on and off.
        {"\x1b[1;2;3;5;7;8;9m", "bold blink inverse invisible dim italic crossedOut"},
        {"\x1b[1;2;3;5;7;8;9m\x1b[22;23;25;27;28;29m", ""},
        {"\x1b[1;2m\x1b[22m", ""},
        // Palette colours.
        {"\x1b[31;42m", "fg=1 bg=2"},
        {"\x1b[97;100m", "fg=15 bg=8"},
        {"\x1b[31;42m\x1b[39;49m", ""},
        // Extended colours, semicolon form.
        {"\x1b[38;5;196m", "fg=196"},
        {"\x1b[38;5;300m", "fg=255"},
        {"\x1b[48;2;300;0;7m", "bg=rgb(255,0,7)"},
        {"\x1b[38;2;1;2m", "bold dim"},                // too short: only the selector is taken
        {"\x1b[38;9;1m", "bold"},                      // unknown selector: only it is taken
        {"\x1b[38;5m", ""},
        {"\x1b[38m", ""},
        {"\x1b[31m\x1b[38;2;10;20m", "fg=1"},
        // Extended colours, colon form: the whole group is consumed.
        {"\x1b[38:2::10:20:30m", "fg=rgb(10,20,30)"},
        {"\x1b[38:2:10:20:30m", "fg=rgb(10,20,30)"},
        {"\x1b[38:2:0:10:20:30:99m", "fg=rgb(10,20,30)"},
        {"\x1b[38:2:10:20m", ""},
        {"\x1b[38:2:1:2:3;4m", "fg=rgb(1,2,3) underline ul=single"},
        {"\x1b[38:5:196m", "fg=196"},
        {"\x1b[48:5:17;1m", "bg=17 bold"},
        {"\x1b[38:5m", ""},
        {"\x1b[38:9:1:2m", ""},
        // Underline styles.
        {"\x1b[4m", "underline ul=single"},
        {"\x1b[4:3m", "underline ul=curly"},
        {"\x1b[4:5m", "underline ul=dashed"},
        {"\x1b[4m\x1b[4:0m", ""},
        {"\x1b[4:9m", "underline ul=single"},
        {"\x1b[4;3m", "underline italic ul=single"},
        {"\x1b[21m", "underline ul=double"},
        // Underline colour survives the underline going away.
        {"\x1b[58;2;1;2;3m\x1b[4:3m\x1b[24m", "ulc=rgb(1,2,3)"},
        {"\x1b[58:5:9m\x1b[59m", ""},
        // Unknown values change nothing.
        {"\x1b[1m\x1b[6;26;50;99;108m", "bold"},
    };
    for (const auto& c : cases) {
        // Unknown values in these cases emit log lines; the capture collects them for this
        // iteration so they are not checked here.
        log::Capture quiet;
        // Streaming the input names the failing case in the report.
        EXPECT_EQ(attributeAfter(c.input), c.expected) << c.input;
    }
}

TEST(TerminalSgr, UnknownValuesAreReportedOnePerValueUnlessSilent)
{
    struct Case {
        const char* input;
        std::vector<std::string> lines;
    };
    // A short semicolon group reports each leftover value with the whole parameter list, e.g. 10
    // and 20 each with [38, 2, 10, 20]. The same values in colon form are consumed as one group
    // and report nothing.
    const Case cases[] = {
        {"\x1b[6m", {"Unknown SGR attribute: 6 [6]"}},
        {"\x1b[38;2;10;20m",
         {"Unknown SGR attribute: 10 [38, 2, 10, 20]", "Unknown SGR attribute: 20 [38, 2, 10, 20]"}},
        {"\x1b[38:2::10:20:30m", {}},
        {"\x1b[38:2:10:20m", {}},
        {"\x1b[1;4:3;31m", {}},
    };
    for (const auto& c : cases) {
        for (bool silent : {false, true}) {
            log::Capture capture;
            RecordingDelegate d;
            Terminal t(&d);
            // Set before feeding because reports are written while the sequence is parsed.
            t.silentLog = silent;
            t.feed(c.input);
            EXPECT_EQ(capture.lines(), silent ? std::vector<std::string>{} : c.lines) << c.input << silent;
        }
    }
}

TEST(TerminalSgr, PrintedCellsCarryTheAttribute)
{
    RecordingDelegate d;
    Terminal t(&d);
    // A is printed under bold, a colon true colour and a palette background, then the reset
    // applies only to B.
    t.feed("\x1b[1;38:2::10:20:30;48;5;17mA\x1b[mB");
    // The reset after A does not rewrite A's cell; only cells printed later take the new
    // attribute.
    EXPECT_EQ(describe((*t.getLine(0))[0].attribute), "fg=rgb(10,20,30) bg=17 bold");
    EXPECT_EQ(describe((*t.getLine(0))[1].attribute), "");
}

TEST(TerminalSgr, SplitSequencesGiveTheSameAttribute)
{
    const std::string input = "\x1b[38:2::10:20:30;4:3;48;5;17m";
    // The lambda feeds one chunking of the input into a fresh terminal and returns its
    // description; the test passes when sameForEverySplit finds the results equal.
    EXPECT_TRUE(corvix::test::sameForEverySplit(input, [](const corvix::test::Chunks& chunks) {
        RecordingDelegate d;
        Terminal t(&d);
        for (auto chunk : chunks) t.feed(chunk);
        return describe(t.currentAttribute());
    }));
}

// The frequent shapes have their own path; applying a shape twice in one sequence goes through
// the general loop and must leave the same attribute, whatever was set before.
TEST(TerminalSgr, FrequentShapesMatchTheGeneralLoop)
{
    // Sets nearly every field, so a shape that changes one field shows whether it kept the others:
    // bold, dim, italic, inverse, curly underline, fg rgb(1,2,3), bg 9 and underline colour 4.
    const std::string before = "\x1b[1;2;3;4:3;7;38;2;1;2;3;48;5;9;58;5;4m";
    const char* shapes[] = {"38;5;0",      "38;5;255",   "38;5;300",   "48;5;17",      "38;5:12",
                            "48:5:12",     "0",          "1",          "30",           "37",
                            "40",          "47",         "38;2;1;2;3", "48;2;0;0;0",   "38;2;300;2;256",
                            "48;2:4:5:6",  "38:2:7:8:9", "48;2;1;2;3;4", "58;2;1;2;3",
                            "2",           "7",          "22",         "27",           "39",
                            "49",          "24",         "59",         "97",           "107",
                            "4",           "6"};
    for (const char* shape : shapes) {
        const std::string once = attributeAfter(before + "\x1b[" + shape + "m");
        // Writing the shape twice makes the sequence leave the frequent-shape path. Applying any
        // of these shapes twice leaves the same attribute as once, so equality compares the fast
        // path with the general loop.
        const std::string twice = attributeAfter(before + "\x1b[" + shape + ";" + shape + "m");
        EXPECT_EQ(once, twice) << shape;
    }
    // 300 is clamped to 255 and every field from before is kept.
    EXPECT_EQ(attributeAfter(before + "\x1b[38;5;300m"), "fg=255 bg=9 bold underline inverse dim italic ul=curly ulc=4");
    EXPECT_EQ(attributeAfter(before + "\x1b[48;2;10;20;300m"),
              "fg=rgb(1,2,3) bg=rgb(10,20,255) bold underline inverse dim italic ul=curly ulc=4");
}

// The parser reads colours and one-parameter SGRs by itself when the chunk holds them whole, and
// hands them to the general path when a chunk cuts them: every form, and the near forms that must
// go the general way, give the same cells wherever the input is cut (single bytes always take the
// general path).
TEST(TerminalSgr, SequencesReadWholeGiveWhatTheGeneralPathGives)
{
    // Besides the valid forms, the list holds near forms that must take the general path: an extra
    // value, empty or missing values, a bare 38, leading zeros (007) and unknown codes (6, 999).
    const char* shapes[] = {"38;2;1;2;3",   "48;2;300;2;256", "38:2::7:8:9",  "38:2:7:8:9", "48:2:1:4:5:6",
                            "38;5;300",     "48:5:12",        "38;5:12",      "38;2;1;2;3;4", "38;2;1000;2;3",
                            "48;2;1;2",     "38;2;;2;3",      "38;5;",        "1",          "",
                            "4",            "21",             "59",           "38",         "6",
                            "999",          "0",              "007",          "48;5;17;1",  "58;2;1;2;3"};
    // After this prefix, each of the 25 shapes is followed by one letter, so each cell records the
    // attribute after its shape. Letters run a to y, and the final z makes 26 cells, read back by
    // the loop below.
    std::string input = "\x1b[1;2;3;4:3;7;38;2;9;9;9;48;5;9;58;5;4m";
    char letter = 'a';
    for (const char* shape : shapes) {
        input += std::string("\x1b[") + shape + "m" + letter;
        letter = letter == 'z' ? 'a' : char(letter + 1);
    }
    input += "\x1b[38;5;21mz";
    EXPECT_TRUE(corvix::test::sameForEverySplit(std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
                                                [](const corvix::test::Chunks& chunks) {
                                                    RecordingDelegate d;
                                                    Terminal t(&d);
                                                    // Silent so that the unknown values do not log once
                                                    // per chunking.
                                                    t.silentLog = true;
                                                    for (auto chunk : chunks) t.feed(chunk);
                                                    std::vector<std::string> cells;
                                                    for (int col = 0; col < 26; col++)
                                                        cells.push_back(describe((*t.getLine(0))[col].attribute));
                                                    return cells;
                                                }));
    // And what the general path makes of them.
    RecordingDelegate d;
    Terminal t(&d);
    t.silentLog = true;
    t.feed(input);
    // Cell 0 follows 38;2;1;2;3: only fg changes from the prefix.
    EXPECT_EQ(describe((*t.getLine(0))[0].attribute),
              "fg=rgb(1,2,3) bg=9 bold underline inverse dim italic ul=curly ulc=4");
    // Cell 2 keeps cell 1's background, where 48;2;300;2;256 clamped to rgb(255,2,255), and takes
    // fg from 38:2::7:8:9.
    EXPECT_EQ(describe((*t.getLine(0))[2].attribute),
              "fg=rgb(7,8,9) bg=rgb(255,2,255) bold underline inverse dim italic ul=curly ulc=4");
    // The shape 0 resets everything. Then 007 sets inverse, 48;5;17;1 sets bg 17 and bold,
    // 58;2;1;2;3 sets the underline colour, and the trailing 38;5;21 sets fg 21.
    EXPECT_EQ(describe((*t.getLine(0))[25].attribute), "fg=21 bg=17 bold inverse ulc=rgb(1,2,3)");
}

#pragma once

// Terminal output payloads for throughput benchmarks, shared by the feed benchmarks and the
// peer comparison. Each generator returns at least `size` bytes of whole lines.

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvix::bench {

inline constexpr size_t kPayloadSize = size_t{32} << 20;
inline constexpr size_t kChunkSize = size_t{64} << 10;

// A small deterministic generator, so every run feeds the same bytes.
struct Lcg {
    uint32_t state = 12345;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Lines of prose, as a build log or `cat` of a source file gives.
inline std::string plainAsciiLines(size_t size = kPayloadSize)
{
    static const char* words[] = {"the", "terminal", "turns", "bytes", "into", "cells", "while", "a",
                                  "compiler", "prints", "warnings", "about", "unused", "variables"};
    Lcg rng;
    std::string out;
    out.reserve(size + 128);
    while (out.size() < size) {
        size_t lineStart = out.size();
        size_t target = 40 + rng.next() % 39;
        while (out.size() - lineStart < target) {
            out += words[rng.next() % std::size(words)];
            out += ' ';
        }
        out += "\r\n";
    }
    return out;
}

// Every character in its own 256-colour foreground.
inline std::string sgrPerCharacter(size_t size = kPayloadSize)
{
    Lcg rng;
    std::string out;
    out.reserve(size + 128);
    int col = 0;
    while (out.size() < size) {
        out += "\x1b[38;5;";
        out += std::to_string(rng.next() % 256);
        out += 'm';
        out += char('a' + rng.next() % 26);
        if (++col == 78) {
            out += "\x1b[0m\r\n";
            col = 0;
        }
    }
    return out;
}

// Japanese, Korean and emoji text with some ASCII, as chat and documentation show.
inline std::string mixedCjk(size_t size = kPayloadSize)
{
    static const char* pieces[] = {"日本語の", "テキスト", "を表示", "します。", "한국어 ", "문장 ",
                                   "漢字", "かな", "カナ", "👍", "🎉", "✅ ", "done ", "ok "};
    Lcg rng;
    std::string out;
    out.reserve(size + 128);
    while (out.size() < size) {
        int width = 0;
        while (width < 60) {
            const char* p = pieces[rng.next() % std::size(pieces)];
            out += p;
            width += 6;
        }
        out += "\r\n";
    }
    return out;
}

// Text whose kind of character changes at random from one character to the next: ASCII, two-byte
// letters (Latin, Greek, Cyrillic), three-byte wide (CJK, kana, Hangul) and narrow (box drawing,
// arrows) characters and four-byte emoji, as a chat log or a translated page mixes them. Unlike
// mixedCjk, no kind comes in stretches, so a print loop that branches on the kind of character
// meets a change at nearly every one.
inline std::string mixedScripts(size_t size = kPayloadSize)
{
    struct Kind {
        const char* const* characters;
        size_t count;
        int width;
    };
    static const char* ascii[] = {"a", "e", "n", "r", "s", "t", " ", "o", "1", ".", "-", "K"};
    static const char* twoByte[] = {"é", "ü", "ñ", "ø", "α", "β", "λ", "Ω", "д", "ж", "Я", "ш"};
    static const char* wide[] = {"日", "本", "語", "字", "か", "な", "カ", "ナ", "한", "국", "어", "文"};
    static const char* narrow[] = {"─", "│", "╭", "╯", "→", "←", "•", "…", "★", "♪", "∑", "≈"};
    static const char* emoji[] = {"👍", "🎉", "🚀", "😀", "🔥", "💡", "🐛", "📦", "🧪", "🌱", "🎯", "🤖"};
    static const Kind kinds[] = {{ascii, std::size(ascii), 1},   {twoByte, std::size(twoByte), 1},
                                 {wide, std::size(wide), 2},     {narrow, std::size(narrow), 1},
                                 {emoji, std::size(emoji), 2}};
    Lcg rng;
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) {
        int width = 0;
        while (width < 72) {
            const Kind& kind = kinds[rng.next() % std::size(kinds)];
            out += kind.characters[rng.next() % kind.count];
            width += kind.width;
        }
        out += "\r\n";
    }
    return out;
}

// What a coding agent draws: boxes, bullets, tree glyphs and colour changes every few
// characters, with cursor moves and line erases as it redraws its status area.
inline std::string agentScreen(size_t size = kPayloadSize)
{
    static const char* lines[] = {
        "\x1b[38;5;174m╭──────────────────────────────────────────────╮\x1b[39m\r\n",
        "\x1b[38;5;174m│\x1b[39m \x1b[1m✻ Welcome\x1b[22m to the session                      \x1b[38;5;174m│\x1b[39m\r\n",
        "\x1b[38;5;174m╰──────────────────────────────────────────────╯\x1b[39m\r\n",
        "\x1b[32m●\x1b[39m \x1b[1mRead\x1b[22m(src/terminal/Buffer.cpp)\r\n",
        "  \x1b[2m⎿\x1b[22m  Read \x1b[1m412\x1b[22m lines (ctrl+r to expand)\r\n",
        "\x1b[32m●\x1b[39m \x1b[1mUpdate\x1b[22m(src/terminal/Buffer.cpp)\r\n",
        "  \x1b[2m⎿\x1b[22m  Updated with \x1b[32m3 additions\x1b[39m and \x1b[31m1 removal\x1b[39m\r\n",
        "     \x1b[48;5;22m+    return x;\x1b[49m\r\n",
        "     \x1b[48;5;52m-    return y;\x1b[49m\r\n",
        "\x1b[2K\x1b[1G\x1b[38;5;174m✻\x1b[39m Thinking… \x1b[2m(3s · ↑ 1.2k tokens)\x1b[22m\r\n",
        "\x1b[1A\x1b[2K\x1b[1G\x1b[38;5;174m✢\x1b[39m Thinking… \x1b[2m(4s · ↑ 1.4k tokens)\x1b[22m\r\n",
        "\x1b[3A\x1b[10C\x1b[K\x1b[3B\r\n",
    };
    Lcg rng;
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) out += lines[rng.next() % std::size(lines)];
    return out;
}

// A coding agent's live region redrawn again and again, as its interface library does many times
// a second: every line of the last frame erased on the way up (ESC[2K ESC[1A), the first one
// erased and the cursor at its start, then the frame again: a spinner and elapsed time in 24-bit
// colours, a box drawn in 24-bit colour around the prompt, a status line in 256 colours. Now and
// then a finished line is printed above the region first, so the screen scrolls as well.
inline std::string liveRegionRedraw(size_t size = kPayloadSize)
{
    static const char* spinner[] = {"·", "✢", "✳", "✶", "✻", "✽"};
    static const char* verbs[] = {"Thinking", "Reading", "Editing", "Compiling", "Testing", "Pondering"};
    static const char* border = "──────────────────────────────────────────────────────────────────────────";
    constexpr int kFrameLines = 7;
    Lcg rng;
    std::string out;
    out.reserve(size + 4096);
    bool first = true;
    int seconds = 0;
    while (out.size() < size) {
        if (!first) {
            for (int i = 0; i < kFrameLines - 1; i++) out += "\x1b[2K\x1b[1A";
            out += "\x1b[2K\x1b[G";
        }
        first = false;
        if (rng.next() % 8 == 0) {
            out += "\x1b[38;2;78;186;101m●\x1b[39m \x1b[1mBash\x1b[22m(ctest -j4 -R terminal)\r\n";
            out += "  \x1b[38;2;153;153;153m⎿  ";
            out += std::to_string(rng.next() % 400);
            out += " tests passed\x1b[39m\r\n";
        }
        seconds += int(rng.next() % 2);
        out += "\r\n\x1b[38;2;215;119;87m";
        out += spinner[rng.next() % std::size(spinner)];
        out += " \x1b[38;2;235;159;127m";
        out += verbs[rng.next() % std::size(verbs)];
        out += "…\x1b[39m \x1b[38;2;153;153;153m(";
        out += std::to_string(seconds);
        out += "s · \x1b[1m↑\x1b[22m ";
        out += std::to_string(rng.next() % 90 + 10);
        out += '.';
        out += std::to_string(rng.next() % 10);
        out += "k tokens · esc to interrupt)\x1b[39m\r\n\r\n";
        out += "\x1b[38;2;136;136;136m╭";
        out += border;
        out += "╮\x1b[39m\r\n\x1b[38;2;136;136;136m│\x1b[39m > \x1b[7m \x1b[27m";
        out += std::string(70, ' ');
        out += "\x1b[38;2;136;136;136m│\x1b[39m\r\n\x1b[38;2;136;136;136m╰";
        out += border;
        out += "╯\x1b[39m\r\n  \x1b[38;5;246m? for shortcuts\x1b[39m";
        out += std::string(40, ' ');
        out += "\x1b[38;5;174m◯ ";
        out += std::to_string(rng.next() % 100);
        out += "% context left\x1b[39m";
    }
    return out;
}

// Lines of eight words (ASCII, or `wide` CJK and box drawing), each in a 256-colour foreground of
// its own: with `split` the colour change comes before each word, as a highlighter prints it;
// otherwise the same eight changes come together at the line's start and the words follow as one
// run. The same bytes and sequences either way: the difference in time is what the changes cost
// by splitting the text.
inline std::string colouredWords(bool split, bool wide, size_t size = kPayloadSize)
{
    static const char* ascii[] = {"alpha ", "beta ", "gamma ", "delta ", "eps ", "zeta "};
    static const char* cjk[] = {"日本 ", "語の ", "テキ ", "スト ", "한국 ", "─│ "};
    Lcg rng;
    std::string out;
    out.reserve(size + 256);
    while (out.size() < size) {
        std::string colours[8];
        const char* words[8];
        for (int i = 0; i < 8; i++) {
            colours[i] = "\x1b[38;5;" + std::to_string(rng.next() % 256) + "m";
            words[i] = (wide ? cjk : ascii)[rng.next() % 6];
        }
        for (int i = 0; i < 8; i++) {
            out += colours[i];
            if (split) out += words[i];
        }
        if (!split) {
            for (const char* word : words) out += word;
        }
        out += "\r\n";
    }
    return out;
}

// What agents and modern command-line tools print with emoji: variation selectors (VS16, VS15),
// joiner sequences (families, professions), skin-tone modifiers, flags and keycaps, mixed into
// coloured ASCII lines, and progress lines rewritten with CR before each finishes.
inline std::string emojiAgentOutput(size_t size = kPayloadSize)
{
    // Written with escapes: the joiners and selectors do not show in an editor.
    static const char* emoji[] = {
        "\u2764\uFE0F",                                              // heart, VS16
        "\u26A0\uFE0F",                                              // warning sign, VS16
        "\u2714\uFE0F",                                              // check mark, VS16
        "\u263A\uFE0E",                                              // smiling face, VS15
        "\u2764\uFE0E",                                              // heart, VS15
        "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", // family of four
        "\U0001F469\u200D\U0001F469\u200D\U0001F466",                 // family of three
        "\U0001F469\u200D\U0001F4BB",                                 // technologist
        "\U0001F9D1\U0001F3FD\u200D\U0001F52C",                       // scientist, skin tone
        "\U0001F468\U0001F3FF\u200D\U0001F680",                       // astronaut, skin tone
        "\U0001F3F3\uFE0F\u200D\U0001F308",                           // rainbow flag
        "\U0001F44D\U0001F3FD",                                       // thumbs up, skin tone
        "\U0001F44B\U0001F3FB",                                       // waving hand, skin tone
        "\U0001F1EF\U0001F1F5",                                       // flag JP
        "\U0001F1E9\U0001F1EA",                                       // flag DE
        "\U0001F1FA\U0001F1F8",                                       // flag US
        "1\uFE0F\u20E3",                                              // keycap one
        "#\uFE0F\u20E3",                                              // keycap number sign
        "\U0001F680",                                                 // rocket
        "\u2705",                                                     // check mark button
    };
    static const char* words[] = {"build", "tests", "passed", "deploy", "review", "done", "lint", "ok"};
    Lcg rng;
    std::string out;
    out.reserve(size + 512);
    while (out.size() < size) {
        if (rng.next() % 4 == 0) {
            // A progress line: the bar redrawn after CR a few times, then its final state.
            const char* icon = emoji[rng.next() % std::size(emoji)];
            for (int percent = 0; percent <= 100; percent += 20) {
                out += "\r\x1b[36m";
                out += icon;
                out += " \x1b[39m[";
                out += std::string(size_t(percent / 5), '#');
                out += std::string(size_t(20 - percent / 5), ' ');
                out += "] ";
                out += std::to_string(percent);
                out += "% ";
                out += emoji[rng.next() % std::size(emoji)];
            }
            out += "\r\n";
            continue;
        }
        // A coloured line of words with an emoji after every few.
        int width = 0;
        while (width < 60) {
            out += "\x1b[38;5;";
            out += std::to_string(rng.next() % 256);
            out += 'm';
            out += words[rng.next() % std::size(words)];
            out += ' ';
            out += emoji[rng.next() % std::size(emoji)];
            out += "\x1b[39m ";
            width += 11;
        }
        out += "\r\n";
    }
    return out;
}

// A full-screen program redrawing regions of an 80x24 screen, as editors, pagers and agents'
// live areas do: a scroll region above a status line, lines scrolled in at its bottom (a pager
// going forward) and reverse-indexed in at its top (going back), lines inserted and deleted in
// its middle (an editor), scrolls by a count, and the status line rewritten.
inline std::string regionRedraw(size_t size = kPayloadSize)
{
    static const char* code[] = {
        "    for (int row = top; row <= bottom; row++) lines.set(row, blank);",
        "\x1b[38;5;33mstatic\x1b[39m void \x1b[1mscrollRegion\x1b[22m(Buffer& b, int count)",
        "    // Moves the lines of the region; the vacated rows become blank.",
        "    if (count <= 0) \x1b[38;5;161mreturn\x1b[39m;",
        "\x1b[38;2;106;153;85m/* a block comment that runs on to the end of the row */\x1b[39m",
        "}",
        "    const auto& line = lines[static_cast<size_t>(index)];",
        "\x1b[7m~\x1b[27m"};
    Lcg rng;
    std::string out;
    out.reserve(size + 4096);
    auto line = [&] { out += code[rng.next() % std::size(code)]; };
    auto at = [&](int row) { out += "\x1b[" + std::to_string(row) + ";1H"; };
    out += "\x1b[2;23r";
    while (out.size() < size) {
        // Forward: lines come in at the region's bottom.
        at(23);
        for (int i = int(rng.next() % 6) + 1; i > 0; i--) {
            out += "\n\r\x1b[K";
            line();
        }
        // Back: lines come in at its top.
        at(2);
        for (int i = int(rng.next() % 4) + 1; i > 0; i--) {
            out += "\x1bM\r\x1b[K";
            line();
        }
        // An edit: lines inserted and deleted at a row inside the region.
        at(3 + int(rng.next() % 18));
        const int n = int(rng.next() % 3) + 1;
        out += "\x1b[" + std::to_string(n) + "L";
        for (int i = 0; i < n; i++) {
            line();
            out += "\r\n";
        }
        out += "\x1b[" + std::to_string(int(rng.next() % 3) + 1) + "M";
        // A scroll by a count, either way.
        out += rng.next() % 2 ? "\x1b[2S" : "\x1b[2T";
        // The status line below the region.
        at(24);
        out += "\x1b[7m NORMAL \x1b[27m src/Buffer.cpp  line ";
        out += std::to_string(rng.next() % 5000);
        out += "\x1b[K";
    }
    out += "\x1b[r";
    return out;
}

// An agent's diff view redrawn as it scrolls through a change: a scroll region over the hunk
// (DECSTBM), the hunk scrolled by SU and SD inside it, each new line placed by CUP with its line
// number in 256 colours and its rest erased (EL) in the line's 24-bit background (green added,
// red removed, grey context), the file's path a link (OSC 8) in the header, and the status line
// below the region rewritten.
inline std::string agentDiffView(size_t size = kPayloadSize)
{
    static const char* code[] = {
        "    for (int row = top; row <= bottom; row++) lines.set(row, blank);",
        "static void scrollRegion(Buffer& b, int count)",
        "    // Moves the lines of the region; the vacated rows become blank.",
        "    if (count <= 0) return;",
        "    const auto& line = lines[static_cast<size_t>(index)];",
        "}",
    };
    struct Kind {
        const char* background;
        const char* foreground;
        char sign;
    };
    static const Kind kinds[] = {{"\x1b[48;2;34;92;43m", "\x1b[38;2;220;255;220m", '+'},
                                 {"\x1b[48;2;110;34;38m", "\x1b[38;2;255;220;220m", '-'},
                                 {"\x1b[48;2;40;40;40m", "\x1b[38;2;200;200;200m", ' '}};
    static const char* files[] = {"src/terminal/Buffer.cpp", "src/terminal/Parser.cpp", "src/view/Frame.cpp"};
    Lcg rng;
    std::string out;
    out.reserve(size + 4096);
    int number = 1;
    auto at = [&](int row) { out += "\x1b[" + std::to_string(row) + ";1H"; };
    auto diffLine = [&](int row) {
        const Kind& kind = kinds[rng.next() % std::size(kinds)];
        at(row);
        out += "\x1b[38;5;246m";
        out += std::to_string(number++);
        out += ' ';
        out += kind.background;
        out += kind.foreground;
        out += kind.sign;
        out += code[rng.next() % std::size(code)];
        out += "\x1b[K\x1b[0m";
    };
    while (out.size() < size) {
        const char* file = files[rng.next() % std::size(files)];
        out += "\x1b[4;22r";
        at(2);
        out += "\x1b[38;2;78;186;101m\u25cf\x1b[39m \x1b[1mUpdate\x1b[22m(\x1b]8;;file:///work/";
        out += file;
        out += "\x1b\\";
        out += file;
        out += "\x1b]8;;\x1b\\)\x1b[K";
        for (int scrolls = int(rng.next() % 4) + 2; scrolls > 0; scrolls--) {
            const int n = int(rng.next() % 3) + 1;
            const bool forward = rng.next() % 3 != 0;
            out += "\x1b[" + std::to_string(n) + (forward ? "S" : "T");
            for (int i = 0; i < n; i++) diffLine(forward ? 22 - i : 4 + i);
        }
        at(24);
        out += "\x1b[7m ";
        out += file;
        out += " \x1b[27m +";
        out += std::to_string(rng.next() % 200);
        out += " -";
        out += std::to_string(rng.next() % 200);
        out += "\x1b[K\x1b[r";
    }
    return out;
}

// `count` lines of the kinds above taken in turn, as a long session's scroll-back holds them:
// prose, a colour per word, and a script change at every character, each under 80 columns.
inline std::string mixedLines(size_t count)
{
    const std::string sources[] = {plainAsciiLines(size_t{1} << 20), colouredWords(true, false, size_t{1} << 20),
                                   mixedScripts(size_t{1} << 20)};
    size_t at[std::size(sources)] = {};
    std::string out;
    for (size_t line = 0; line < count; line++) {
        const size_t kind = line % std::size(sources);
        const std::string& source = sources[kind];
        size_t end = source.find("\r\n", at[kind]);
        if (end == std::string::npos) {
            at[kind] = 0;
            end = source.find("\r\n");
        }
        out.append(source, at[kind], end + 2 - at[kind]);
        at[kind] = end + 2;
    }
    return out;
}

} // namespace corvix::bench

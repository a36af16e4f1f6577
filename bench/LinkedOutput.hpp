#pragma once

// What compilers, linters and test runners print in an agent's terminal: coloured diagnostics
// whose `file:line` and rule name are OSC 8 links (four in five with an `id=`), documentation
// URLs, tab-indented and wrapped source lines, box-drawn frames and test results. About 3,000
// links a MiB, nearly all distinct.

#include "Payloads.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace corvix::bench {

namespace linked {

inline constexpr const char* kDirs[] = {"src/engine", "src/parser", "lib/net", "tests/unit", "app/views",
                                        "src/render/gl", "crates/core/src", "packages/ui/src"};
inline constexpr const char* kNames[] = {"buffer", "scroll_region", "reflow", "tab_stops", "link_table",
                                         "print_path", "session", "selection", "cursor", "palette"};
inline constexpr const char* kExts[] = {".rs", ".ts", ".cpp", ".py"};
inline constexpr const char* kRules[] = {"no-unused-vars", "unsafe-cast", "shadowed-name", "missing-await",
                                         "dead-code", "needless-borrow", "implicit-any", "unreachable"};
inline constexpr const char* kMessages[] = {"mismatched types: expected `usize`, found `i32`",
                                            "variable is assigned but never read",
                                            "this expression creates a reference which is dereferenced at once",
                                            "promise returned here is not awaited",
                                            "unreachable pattern after a catch-all arm"};
inline constexpr const char* kCode[] = {
    "let offset = cursor.column.saturating_sub(margin.left) + tab_width * (level as usize);",
    "if (entry.hash == hash && table.valueOf(entry) == value) return entry.code;",
    "return await session.feed(bytes.subarray(start, Math.min(end, start + chunkSize)), { flush: true, wait: false });",
    "for row in range(top, bottom): lines[row] = Line(cols, fill=blank)",
    "const auto stop = tabs.next(column, limit); // the next stop, or the margin",
};

} // namespace linked

// Appends an OSC 8 link around `text`; `id` (when not empty) goes into its parameters. Ends some
// with BEL and the rest with ST, as programs do.
inline void appendLink(std::string& out, std::string_view id, std::string_view uri, std::string_view text, bool bel)
{
    const std::string_view end = bel ? "\x07" : "\x1b\\";
    out += "\x1b]8;";
    if (!id.empty()) {
        out += "id=";
        out += id;
    }
    out += ';';
    out += uri;
    out += end;
    out += text;
    out += "\x1b]8;;";
    out += end;
}

// At least `size` bytes of such output, in whole lines.
inline std::string linkedDiagnostics(size_t size = kPayloadSize)
{
    using namespace linked;
    std::string out;
    out.reserve(size + 4096);
    Lcg random;
    size_t links = 0;
    std::string uri;
    std::string text;
    std::string id;
    const auto link = [&](std::string_view u, std::string_view t) {
        // Four in five with an id.
        id = links % 5 == 4 ? std::string() : "L" + std::to_string(links);
        appendLink(out, id, u, t, links % 3 == 0);
        ++links;
    };
    for (int block = 0; out.size() < size; ++block) {
        const std::string file = std::string(kDirs[random.next() % 8]) + "/" + kNames[random.next() % 10] + "_" +
                                 std::to_string(block / 3) + kExts[random.next() % 4];
        const int line = int(random.next() % 4000) + 1;
        const int col = int(random.next() % 60) + 1;
        const char* rule = kRules[random.next() % 8];
        const std::string where = file + ":" + std::to_string(line) + ":" + std::to_string(col);
        if (block % 6 == 5) {
            // A test runner's result line.
            out += random.next() % 6 == 0 ? "\x1b[1;31m FAIL \x1b[0m " : "\x1b[1;32m PASS \x1b[0m ";
            uri = "file:///home/dev/project/" + file;
            link(uri, file);
            out += "\x1b[2m (" + std::to_string(random.next() % 900 + 3) + " ms)\x1b[0m\r\n";
            continue;
        }
        // The diagnostic: its place and rule linked.
        out += "\x1b[1m";
        uri = "file:///home/dev/project/" + file + "#L" + std::to_string(line);
        link(uri, where);
        out += "\x1b[0m: ";
        out += block % 2 ? "\x1b[1;31merror\x1b[0m[" : "\x1b[1;33mwarning\x1b[0m[";
        uri = std::string("https://lint.example.dev/rules/") + rule + "?from=" + std::to_string(block);
        link(uri, rule);
        out += "]: ";
        out += kMessages[random.next() % 5];
        out += "\r\n";
        // The framed source excerpt: a tab-indented line, long ones wrapping.
        out += "   \x1b[34m\xe2\x94\x8c\xe2\x94\x80\x1b[0m " + where + "\r\n";
        for (int context = 2; context > 0; --context) {
            out += "\x1b[34m" + std::to_string(line - context) + " \xe2\x94\x82\x1b[0m\t";
            out += kCode[random.next() % 5];
            out += "\r\n";
        }
        out += "\x1b[34m" + std::to_string(line) + " \xe2\x94\x82\x1b[0m\t";
        out += kCode[random.next() % 5];
        if (block % 3 == 0) out += std::string(" ") + kCode[random.next() % 5];
        out += "\r\n";
        out += "   \x1b[34m\xe2\x94\x82\x1b[0m\t\x1b[1;31m" + std::string(size_t(random.next() % 12) + 3, '^') +
               "\x1b[0m here\r\n";
        out += "   \x1b[34m\xe2\x94\x82\x1b[0m\t\x1b[1;34mnote\x1b[0m: ";
        out += kMessages[random.next() % 5];
        out += "\r\n";
        out += "   \x1b[34m\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\x1b[0m\r\n";
        // The documentation, its URL linked (shown as itself), mostly with a distinct anchor.
        out += "   = \x1b[1mhelp\x1b[0m: see ";
        uri = std::string("https://lint.example.dev/docs/") + rule + ".html#case-" + std::to_string(block);
        link(uri, uri);
        out += "\r\n";
    }
    return out;
}

// A linter's one line a problem: the place and the rule linked on every line, so a screenful
// holds far more links than the output above (about 1.8 a row).
inline std::string linkedLintLines(size_t size = kPayloadSize)
{
    using namespace linked;
    std::string out;
    out.reserve(size + 4096);
    Lcg random;
    std::string uri;
    for (size_t n = 0; out.size() < size; ++n) {
        const std::string file = std::string(kDirs[random.next() % 8]) + "/" + kNames[random.next() % 10] + "_" +
                                 std::to_string(n / 8) + kExts[random.next() % 4];
        const std::string where = file + ":" + std::to_string(random.next() % 4000 + 1) + ":" +
                                  std::to_string(random.next() % 60 + 1);
        const char* rule = kRules[random.next() % 8];
        const std::string id = n % 5 == 4 ? std::string() : "p" + std::to_string(n);
        out += "  ";
        uri = "file:///home/dev/project/" + where;
        appendLink(out, id, uri, where, n % 2 == 0);
        out += n % 3 ? "  \x1b[33mwarning\x1b[0m  " : "  \x1b[31merror\x1b[0m    ";
        uri = std::string("https://lint.example.dev/rules/") + rule + "#" + std::to_string(n);
        appendLink(out, id.empty() ? id : id + "r", uri, rule, n % 2 == 1);
        out += "\r\n";
    }
    return out;
}

// The same bytes with every OSC 8 sequence taken out: the text without its links.
inline std::string withoutLinks(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    size_t at = 0;
    while (at < in.size()) {
        const size_t start = in.find("\x1b]8;", at);
        if (start == std::string_view::npos) break;
        out.append(in.substr(at, start - at));
        const size_t bel = in.find('\x07', start);
        const size_t st = in.find("\x1b\\", start);
        if (bel == std::string_view::npos && st == std::string_view::npos) return out; // cut short: dropped
        at = bel < st ? bel + 1 : st + 2;
    }
    out.append(in.substr(std::min(at, in.size())));
    return out;
}

} // namespace corvix::bench

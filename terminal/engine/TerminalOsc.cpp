// OSC commands: current directory and document, hyperlinks, clipboard, notifications, progress
// reports and the OSC 1337 family (inline images). The colour commands are in TerminalColors.cpp.
#include "terminal/graphics/Base64.hpp"
#include "terminal/engine/OutputFlow.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/TerminalOsc.hpp"
#include "terminal/screen/TinyAtom.hpp"
#include "terminal/screen/Utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

namespace corvix {

namespace {

// Decoded OSC 52 contents above this size are refused (the host would hold them in memory twice).
constexpr size_t kMaxClipboardBytes = size_t{16} << 20;

std::string_view asText(std::span<const uint8_t> data)
{
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Eight bytes at a time: every link's target passes here.
bool isAscii(std::span<const uint8_t> data)
{
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, data.data() + i, 8);
        seen |= word;
    }
    for (; i < data.size(); ++i) seen |= data[i];
    return (seen & 0x8080808080808080u) == 0;
}

std::optional<std::string> utf8Text(std::span<const uint8_t> data)
{
    std::string_view text = asText(data);
    if (!Utf8::isValid(text)) return std::nullopt;
    return std::string(text);
}

// Every part between ';' separators, empty parts kept.
std::vector<std::string_view> splitAll(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// A decimal integer with an optional sign; nothing for anything else (also on overflow).
std::optional<int64_t> parseSignedInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// "key=value;key=value" up to the first empty, "="-less or non-UTF-8 segment.
std::map<std::string, std::string, std::less<>> parseKeyValues(std::string_view text)
{
    std::map<std::string, std::string, std::less<>> values;
    for (std::string_view segment : splitAll(text, ';')) {
        const size_t eq = segment.find('=');
        if (segment.empty() || eq == std::string_view::npos || !Utf8::isValid(segment)) break;
        values[std::string(segment.substr(0, eq))] = std::string(segment.substr(eq + 1));
    }
    return values;
}

ImageSizeRequest parseDimension(const std::map<std::string, std::string, std::less<>>& args, std::string_view key)
{
    using Kind = ImageSizeRequest::Kind;
    const auto it = args.find(key);
    if (it == args.end()) return {};
    std::string_view value = it->second;
    auto number = [](std::string_view digits, int64_t max) -> std::optional<int> {
        auto n = parseSignedInteger(digits);
        if (!n || *n < 1 || *n > max) return std::nullopt;
        return int(*n);
    };
    if (value.ends_with('%')) {
        if (auto n = number(value.substr(0, value.size() - 1), 100)) return {Kind::percent, *n};
    } else if (value.ends_with("px")) {
        if (auto n = number(value.substr(0, value.size() - 2), 4095)) return {Kind::pixels, *n};
    } else if (auto n = number(value, 199)) {
        return {Kind::cells, *n};
    }
    return {}; // empty, "auto", unreadable or out of range
}

} // namespace

// ---- Titles (OSC 0, 1, 2) ---------------------------------------------------------------------

void TerminalOsc::setTitle(const std::string& text)
{
    terminal_.terminalTitle = text;
    if (terminal_.tdel) terminal_.tdel->setTerminalTitle(terminal_, terminal_.terminalTitle);
}

void TerminalOsc::setIconTitle(const std::string& text)
{
    terminal_.iconTitle = text;
    if (terminal_.tdel) terminal_.tdel->setTerminalIconTitle(terminal_, terminal_.iconTitle);
}

// ---- OSC 6 and 7: the host's current document and directory -----------------------------------
// The texts are stored for the host as data; they are never interpreted here.

void TerminalOsc::oscSetCurrentDocument(Bytes data)
{
    if (!terminal_.tdel || !terminal_.tdel->isProcessTrusted(terminal_)) return;
    auto text = utf8Text(data);
    if (!text) return;
    terminal_.hostCurrentDocument = std::move(*text);
    terminal_.tdel->hostCurrentDocumentUpdated(terminal_);
}

void TerminalOsc::oscSetCurrentDirectory(Bytes data)
{
    if (!terminal_.tdel || !terminal_.tdel->isProcessTrusted(terminal_)) return;
    auto text = utf8Text(data);
    if (!text) return;
    terminal_.hostCurrentDirectory = std::move(*text);
    terminal_.tdel->hostCurrentDirectoryUpdated(terminal_);
}

// ---- OSC 8: hyperlinks ------------------------------------------------------------------------

std::optional<TinyAtom> TerminalOsc::makePayload(std::string_view value)
{
    if (value.size() > terminal_.kMaxHyperlinkPayloadBytes) return std::nullopt;
    auto& payloads = terminal_.payloads;
    if (payloads.count() >= terminal_.payloadCollectAt_) terminal_.garbageCollectPayload();
    auto atom = payloads.lookup(value);
    if (atom) return atom;
    if (terminal_.payloadCollectionPause_ > 0) {
        --terminal_.payloadCollectionPause_;
        return std::nullopt;
    }
    // The table is full: give back the codes no cell refers to any more, then retry.
    const size_t held = payloads.count();
    terminal_.garbageCollectPayload();
    const size_t freed = held - payloads.count();
    atom = payloads.lookup(value);
    // A collection scans both buffers. When it made little room, the next failed look-ups go
    // without one, so a program keeping (nearly) every code on screen cannot make each new link
    // cost a scan.
    if (!atom || freed < held / 16) terminal_.payloadCollectionPause_ = terminal_.kPayloadCollectionPause;
    return atom;
}

// The print path stamps the open link's code on every cell it writes, so a link covers exactly
// its own text wherever that text went (wrapped, scrolled, on either screen).
void TerminalOsc::oscHyperlink(Bytes data)
{
    // "params;" with an empty target closes the link, as the bare ";" does.
    const bool closing = !data.empty() && data.back() == ';' &&
                         std::find(data.begin(), data.end(), ';') == data.end() - 1;
    if (closing) {
        terminal_.hyperLinkTracking.reset();
        terminal_.hyperLinkCode_ = 0;
        return;
    }
    // An over-long target is not kept: its text prints without a link. A target that is not
    // ASCII is kept as the empty payload.
    const bool tooLong = data.size() > terminal_.kMaxHyperlinkPayloadBytes;
    const std::string_view payload = isAscii(data) ? asText(data) : std::string_view();
    auto atom = tooLong ? std::nullopt : makePayload(payload);
    // A full table leaves the link's cells unmarked.
    terminal_.hyperLinkCode_ = atom ? atom->code() : 0;
    terminal_.hyperLinkTracking = Position{terminal_.buffer_->x(), terminal_.buffer_->yBase() + terminal_.buffer_->y()};
}

// ---- OSC 52: clipboard ------------------------------------------------------------------------

void TerminalOsc::oscClipboard(Bytes data)
{
    const auto semicolon = std::find(data.begin(), data.end(), ';');
    if (semicolon == data.end()) return;
    Bytes selection(data.begin(), semicolon);
    Bytes content(semicolon + 1, data.end());

    // Only the selection names xterm knows go back into a reply; anything else reads as "c".
    std::string pc(asText(selection));
    if (pc.empty() || pc.find_first_not_of("cpqs01234567") != std::string::npos) pc = "c";

    if (content.size() == 1 && content[0] == '?') {
        if (!terminal_.tdel || !terminal_.options.clipboardReadAllowed || !terminal_.tdel->isProcessTrusted(terminal_))
            return;
        auto clip = terminal_.tdel->clipboardRead(terminal_);
        if (!clip) return;
        std::string reply(terminal_.replyOsc());
        reply += "52;" + pc + ";" + Base64::encode(*clip);
        reply += terminal_.replySt();
        terminal_.sendResponse(reply);
        return;
    }
    if (Base64::decodedSize(content) > kMaxClipboardBytes) return;
    auto decoded = Base64::decode(content);
    if (!decoded) return;
    if (terminal_.tdel) terminal_.tdel->clipboardCopy(terminal_, *decoded);
}

// ---- OSC 777: notifications -------------------------------------------------------------------

void TerminalOsc::oscNotification(Bytes data)
{
    auto text = utf8Text(data);
    if (!text) return;
    const size_t first = text->find(';');
    if (first == std::string::npos || text->compare(0, first, "notify") != 0) return;
    const size_t second = text->find(';', first + 1);
    if (second == std::string::npos) return; // "notify;title" without a body part
    if (terminal_.tdel)
        terminal_.tdel->notify(terminal_, text->substr(first + 1, second - first - 1), text->substr(second + 1));
}

// ---- OSC 9 ; 4: progress reports --------------------------------------------------------------

std::optional<ProgressReport> TerminalOsc::parseProgressReport(Bytes data)
{
    if (!isAscii(data)) return std::nullopt;
    const auto parts = splitAll(asText(data), ';');
    if (parts.size() < 2 || parts[0] != "4") return std::nullopt;
    if (parts[1].size() != 1 || parts[1][0] < '0' || parts[1][0] > '9') return std::nullopt;
    const auto state = progressReportStateFromRaw(parts[1][0] - '0');
    if (!state) return std::nullopt;

    ProgressReport report{*state, std::nullopt};
    if (parts.size() >= 3 && !parts[2].empty()) {
        auto value = parseSignedInteger(parts[2]);
        if (!value) return std::nullopt;
        if (*state != ProgressReportState::remove) report.progress = uint8_t(std::clamp<int64_t>(*value, 0, 100));
    } else if (*state == ProgressReportState::set) {
        report.progress = 0;
    }
    return report;
}

// ---- OSC 1337: inline images and other extension content --------------------------------------

void TerminalOsc::osciTerm2(Bytes data)
{
    const auto eq = std::find(data.begin(), data.end(), '=');
    if (eq == data.end()) return;
    std::string_view key = asText(Bytes(data.begin(), eq));
    if (!Utf8::isValid(key)) return;
    if (key != "File") {
        if (terminal_.tdel) terminal_.tdel->iTermContent(terminal_, data);
        return;
    }
    const auto colon = std::find(eq + 1, data.end(), ':');
    if (colon == data.end()) return;
    const auto args = parseKeyValues(asText(Bytes(eq + 1, colon)));
    const auto inlineArg = args.find("inline");
    if (inlineArg == args.end() || inlineArg->second != "1") {
        if (terminal_.tdel) terminal_.tdel->iTermContent(terminal_, data);
        return;
    }
    if (!terminal_.tdel) return;
    const Bytes payload(colon + 1, data.end());
    const auto keepAspect = args.find("preserveAspectRatio");
    InlineImageString image;
    image.width = parseDimension(args, "width");
    image.height = parseDimension(args, "height");
    image.preserveAspectRatio = keepAspect == args.end() || keepAspect->second == "1";
    if (payload.size() > OutputFlow::kLockedWorkBytes) {
        image.string = terminal_.parser().takeString(data);
        if (!image.string.empty()) {
            // `payload` lies in the string's storage, which moved with it.
            image.payloadAt = size_t(payload.data() - image.string.data());
            image.payloadSize = payload.size();
            if (terminal_.tdel->takeInlineImage(terminal_, image)) {
                terminal_.stopAfterCurrentString();
                return;
            }
        }
    }
    auto decoded = Base64::decode(payload);
    if (!decoded) return;
    terminal_.tdel->createImage(terminal_, std::make_shared<const std::vector<uint8_t>>(std::move(*decoded)),
                                image.width, image.height, image.preserveAspectRatio);
}

bool TerminalOsc::asksInlinePicture(Bytes header)
{
    const auto eq = std::find(header.begin(), header.end(), '=');
    if (eq == header.end() || asText(Bytes(header.begin(), eq)) != "File") return false;
    const auto colon = std::find(eq + 1, header.end(), ':');
    if (colon == header.end()) return false;
    const auto args = parseKeyValues(asText(Bytes(eq + 1, colon)));
    const auto inlineArg = args.find("inline");
    return inlineArg != args.end() && inlineArg->second == "1";
}

std::optional<std::vector<uint8_t>> InlineImageString::decode(const std::function<bool()>& stopped) const
{
    if (payloadAt + payloadSize > string.size()) return std::nullopt;
    const std::span<const uint8_t> payload = std::span<const uint8_t>(string).subspan(payloadAt, payloadSize);
    if (payload.size() % 4 != 0) return std::nullopt;
    // A piece decodes in about a millisecond: the stop is heard that soon, whatever the payload.
    constexpr size_t kPieceBytes = size_t{1} << 20;
    static_assert(kPieceBytes % 4 == 0, "pieces end on whole groups of four");
    std::vector<uint8_t> bytes;
    bytes.reserve(Base64::decodedSize(payload));
    for (size_t at = 0; at < payload.size(); at += kPieceBytes) {
        if (stopped && stopped()) return std::nullopt;
        const std::span<const uint8_t> piece = payload.subspan(at, std::min(kPieceBytes, payload.size() - at));
        // Padding counts only at the payload's end, never at a piece's.
        const bool last = at + piece.size() == payload.size();
        if (!last && piece.back() == '=') return std::nullopt;
        if (!Base64::decodeOnto(piece, bytes)) return std::nullopt;
    }
    return bytes;
}

} // namespace corvix

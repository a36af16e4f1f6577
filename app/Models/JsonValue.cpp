/*
 * Reads and writes JSON while keeping what a hand-edited settings file holds. Numbers stay as the
 * text they were written as, object members keep their order, and layoutOf finds a file's
 * indentation so that toJson writes it back in the same style. Parser is a recursive-descent
 * reader over UTF-8 bytes that fromJson validates first; containers deeper than kMaxDepth are
 * refused. Object keeps its members in a vector; when a key repeats, the later value replaces the
 * earlier one in its first position.
 */
#include "app/Models/JsonValue.hpp"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace brisvane {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    // Returns -1 for anything that is not a hex digit, which parseEscapedUnit takes as the signal
    // to reject the escape.
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendEscapedUnit(QByteArray& out, char16_t unit)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

// Quoted, with the escapes JSON needs; everything else as UTF-8. A lone surrogate, which UTF-8
// cannot hold, is written as its escape, so that it reads back the same.
void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        switch (unit) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        default: break;
        }
        if (unit < 0x20) {
            appendEscapedUnit(out, unit);
        } else if (unit < 0x80) {
            out += char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += QStringView(text).sliced(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            appendEscapedUnit(out, unit);
        } else {
            out += QStringView(text).sliced(i, 1).toUtf8();
        }
    }
    out += '"';
}

void appendNewline(QByteArray& out, const JsonValue::Layout* layout, int depth)
{
    // With no layout the output is compact, with no line breaks or indentation.
    if (!layout) return;
    out += '\n';
    for (int level = 0; level < depth; ++level) out += layout->indent;
}

} // namespace

// Recursive descent over the bytes, which are valid UTF-8 as a whole.
class JsonValue::Parser {
public:
    explicit Parser(QByteArrayView text) : text_(text) {}

    std::optional<JsonValue> document()
    {
        // A UTF-8 byte-order mark before the value is skipped.
        if (text_.startsWith("\xef\xbb\xbf")) at_ = 3;
        std::optional<JsonValue> value = parseValue(0);
        skipSpace();
        // Anything except white space after the value rejects the document: "1 2" gives nothing.
        if (!value || at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    // At the end, peek returns '\0'. No case in parseValue matches it, and parseNumber rejects it,
    // so truncated input fails.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }

    bool consume(QByteArrayView word)
    {
        // This compares against the rest of the text, so a truncated word such as "tru" at the end
        // does not match.
        if (!text_.sliced(at_).startsWith(word)) return false;
        at_ += word.size();
        return true;
    }

    std::optional<JsonValue> parseValue(int depth)
    {
        skipSpace();
        switch (peek()) {
        // Depth grows only when a container opens; the outermost object or array has depth 1.
        case '{': return parseObject(depth + 1);
        case '[': return parseArray(depth + 1);
        case '"': {
            std::optional<QString> text = parseString();
            if (!text) return std::nullopt;
            return JsonValue(std::move(*text));
        }
        case 't': return consume("true") ? std::optional(JsonValue(true)) : std::nullopt;
        case 'f': return consume("false") ? std::optional(JsonValue(false)) : std::nullopt;
        case 'n': return consume("null") ? std::optional(JsonValue()) : std::nullopt;
        default: return parseNumber();
        }
    }

    std::optional<JsonValue> parseObject(int depth)
    {
        if (depth > kMaxDepth) return std::nullopt;
        ++at_; // {
        std::vector<Object::Member> members;
        skipSpace();
        if (consume("}")) return JsonValue(Object());
        while (true) {
            skipSpace();
            // Keys must be strings. A trailing comma, as in {"a":1,}, fails here because '}'
            // follows it.
            if (peek() != '"') return std::nullopt;
            std::optional<QString> key = parseString();
            skipSpace();
            if (!key || !consume(":")) return std::nullopt;
            std::optional<JsonValue> value = parseValue(depth);
            if (!value) return std::nullopt;
            // Repeated keys are passed on as they are; the Object constructor merges them.
            members.emplace_back(std::move(*key), std::move(*value));
            skipSpace();
            if (consume("}")) return JsonValue(Object(std::move(members)));
            if (!consume(",")) return std::nullopt;
        }
    }

    std::optional<JsonValue> parseArray(int depth)
    {
        if (depth > kMaxDepth) return std::nullopt;
        ++at_; // [
        Array array;
        skipSpace();
        if (consume("]")) return JsonValue(std::move(array));
        while (true) {
            std::optional<JsonValue> value = parseValue(depth);
            if (!value) return std::nullopt;
            array.push_back(std::move(*value));
            skipSpace();
            if (consume("]")) return JsonValue(std::move(array));
            // After a comma another value must follow, so "[1,]" fails in parseNumber at ']'.
            if (!consume(",")) return std::nullopt;
        }
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
    std::optional<JsonValue> parseNumber()
    {
        const qsizetype start = at_;
        const auto digits = [&] {
            const qsizetype from = at_;
            while (isDigit(peek())) ++at_;
            return at_ > from;
        };
        if (peek() == '-') ++at_;
        // A leading zero ends the integer part. In "01" the '1' is left over, so the enclosing
        // array, object or document rejects it.
        if (peek() == '0') {
            ++at_;
        } else if (!digits()) {
            return std::nullopt;
        }
        if (peek() == '.') {
            ++at_;
            if (!digits()) return std::nullopt;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') ++at_;
            if (!digits()) return std::nullopt;
        }
        JsonValue number;
        // The number is kept as its exact text, so "1.0" is written back as "1.0", not as "1".
        number.value_ = Number{text_.sliced(start, at_ - start).toByteArray()};
        return number;
    }

    std::optional<char16_t> parseEscapedUnit()
    {
        // Exactly four hex digits are needed; fewer bytes before the end reject the escape.
        if (at_ + 4 > text_.size()) return std::nullopt;
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(text_[at_++]);
            if (digit < 0) return std::nullopt;
            // For example, "00e9" builds 0x0, 0x0, 0xe and then 0xe9.
            unit = char16_t(unit << 4 | digit);
        }
        return unit;
    }

    std::optional<QString> parseString()
    {
        ++at_; // "
        QString text;
        qsizetype run = at_; // start of the bytes taken as they are
        // QString::fromUtf8 drops a byte-order mark at the start of what it decodes; in a string
        // it is text, and a settings file written back must keep it.
        const auto flushRun = [&] {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
            text += utf8.decode(text_.sliced(run, at_ - run));
        };
        while (!atEnd()) {
            const char c = peek();
            // Runs end only at '"' or '\\', which are single bytes, so a flushed run never splits
            // a UTF-8 sequence.
            if (c == '"') {
                flushRun();
                ++at_;
                return text;
            }
            // A raw control character, such as a literal line break, is not allowed inside a
            // string.
            if (uchar(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                ++at_;
                continue;
            }
            flushRun();
            ++at_;
            switch (atEnd() ? '\0' : text_[at_++]) {
            case '"': text += u'"'; break;
            case '\\': text += u'\\'; break;
            case '/': text += u'/'; break;
            case 'b': text += u'\b'; break;
            case 'f': text += u'\f'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                const std::optional<char16_t> unit = parseEscapedUnit();
                if (!unit) return std::nullopt;
                text += QChar(*unit);
                break;
            }
            default: return std::nullopt;
            }
            run = at_;
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    QByteArrayView text_;
    qsizetype at_ = 0;
};

std::optional<JsonValue> JsonValue::fromJson(QByteArrayView text)
{
    // The whole input is checked once, so the parser can decode runs of bytes without checking
    // them again.
    if (!text.isValidUtf8()) return std::nullopt;
    return Parser(text).document();
}

JsonValue::Layout JsonValue::layoutOf(QByteArrayView text)
{
    // The first line after the first that holds more than white space; no string can hold a line
    // break, so every one is white space between values.
    qsizetype lineStart = text.indexOf('\n') + 1;
    // lineStart is 0 when the text has no line break (indexOf gives -1), and the loop is skipped.
    while (lineStart > 0 && lineStart < text.size()) {
        const qsizetype lineEnd = text.indexOf('\n', lineStart);
        const QByteArrayView line = text.sliced(lineStart, (lineEnd < 0 ? text.size() : lineEnd) - lineStart);
        const qsizetype indentEnd = std::find_if(line.begin(), line.end(), [](char c) { return c != ' ' && c != '\t'; }) - line.begin();
        // Lines holding only white space, or only a carriage return, are passed over.
        if (indentEnd < line.size() && line[indentEnd] != '\r') {
            const QByteArrayView indent = line.first(indentEnd);
            const bool spaces = !indent.isEmpty() && std::all_of(indent.begin(), indent.end(), [](char c) { return c == ' '; });
            // Mixed indentation, or more than one tab, gives the default Layout, the same one
            // Format::indented uses. For example, "{\n  \"a\": 1\n}\n" gives an indent of two
            // spaces and a final newline.
            if (!spaces && indent != "\t") return {};
            return {indent.toByteArray(), text.endsWith('\n')};
        }
        lineStart = lineEnd + 1;
    }
    return {};
}

QByteArray JsonValue::toJson(Format format) const
{
    // Indented output uses the default layout; compact output passes no layout at all.
    if (format == Format::indented) return toJson(Layout());
    QByteArray out;
    write(out, nullptr, 0);
    return out;
}

QByteArray JsonValue::toJson(const Layout& layout) const
{
    QByteArray out;
    write(out, &layout, 0);
    // Only a layout can ask for a final newline; compact output never ends with one.
    if (layout.finalNewline) out += '\n';
    return out;
}

// depth is the nesting level used for indentation: elements and members go one level deeper, and
// the closing bracket returns to depth.
void JsonValue::write(QByteArray& out, const Layout* layout, int depth) const
{
    switch (type()) {
    case Type::null: out += "null"; return;
    case Type::boolean: out += std::get<bool>(value_) ? "true" : "false"; return;
    case Type::number: out += std::get<Number>(value_).text; return;
    case Type::string: appendString(out, std::get<QString>(value_)); return;
    // An empty array or object stays on its line ("deny": []), as the agent writes it.
    case Type::array: {
        const Array& elements = std::get<Array>(value_);
        out += '[';
        // The comma is written before the next element's line break, so it ends the previous line.
        const char* separator = "";
        for (const JsonValue& element : elements) {
            out += separator;
            appendNewline(out, layout, depth + 1);
            element.write(out, layout, depth + 1);
            separator = ",";
        }
        if (!elements.empty()) appendNewline(out, layout, depth);
        out += ']';
        return;
    }
    case Type::object: {
        const Object& members = std::get<Object>(value_);
        out += '{';
        const char* separator = "";
        for (const auto& [key, member] : members) {
            out += separator;
            appendNewline(out, layout, depth + 1);
            appendString(out, key);
            // A space follows the colon only when there is a layout; compact output has none.
            out += layout ? ": " : ":";
            member.write(out, layout, depth + 1);
            separator = ",";
        }
        if (!members.empty()) appendNewline(out, layout, depth);
        out += '}';
        return;
    }
    }
}

const JsonValue::Object& JsonValue::toObject() const
{
    // Any non-object yields a static empty object, so callers can iterate without checking the
    // type, and the returned reference stays valid.
    static const Object kEmpty;
    const Object* object = std::get_if<Object>(&value_);
    return object ? *object : kEmpty;
}

const JsonValue::Array& JsonValue::toArray() const
{
    static const Array kEmpty;
    const Array* array = std::get_if<Array>(&value_);
    return array ? *array : kEmpty;
}

QString JsonValue::toString() const
{
    const QString* text = std::get_if<QString>(&value_);
    return text ? *text : QString();
}

const JsonValue& JsonValue::member(const Object& object, const QString& key)
{
    static const JsonValue kNull;
    const auto found = object.find(key);
    // A missing key returns a reference to a static null value rather than failing.
    return found == object.end() ? kNull : found->second;
}

// A hash of the places taken keeps a large object read from a file linear; a lookup afterwards is
// a plain search.
JsonValue::Object::Object(std::vector<Member> members)
{
    members_.reserve(members.size());
    QHash<QString, std::size_t> places;
    for (Member& member : members) {
        const auto place = places.constFind(member.first);
        if (place != places.constEnd()) {
            // A repeated key replaces the value but keeps its first position: {"a":1,"b":2,"a":3}
            // reads as a:3, b:2.
            members_[*place].second = std::move(member.second);
            continue;
        }
        places.insert(member.first, members_.size());
        members_.push_back(std::move(member));
    }
}

JsonValue::Object::iterator JsonValue::Object::find(const QString& key)
{
    // A linear search over the members in their order.
    return std::find_if(members_.begin(), members_.end(), [&](const Member& member) { return member.first == key; });
}

JsonValue::Object::const_iterator JsonValue::Object::find(const QString& key) const
{
    return std::find_if(members_.begin(), members_.end(), [&](const Member& member) { return member.first == key; });
}

// An existing key keeps its place; a new key goes at the end, so a written-back file changes only
// where it was edited.
void JsonValue::Object::insert_or_assign(QString key, JsonValue value)
{
    const auto found = find(key);
    if (found != members_.end()) {
        found->second = std::move(value);
    } else {
        members_.emplace_back(std::move(key), std::move(value));
    }
}

std::size_t JsonValue::Object::erase(const QString& key)
{
    const auto found = find(key);
    // Returns how many members were removed, 0 or 1, since keys never repeat within members_.
    if (found == members_.end()) return 0;
    members_.erase(found);
    return 1;
}

bool operator==(const JsonValue::Object& a, const JsonValue::Object& b)
{
    // Order counts: {"a":1,"b":2} and {"b":2,"a":1} are not equal.
    return a.members_ == b.members_;
}

} // namespace brisvane

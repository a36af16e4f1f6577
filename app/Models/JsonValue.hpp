#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace brisvane {

// A JSON value of a file that belongs to the user and is read, edited and written back: every
// number keeps the text it was written with. A number read as a double would not survive the
// trip (12345678901234567890 comes back as 12345678901234567000, -0 as 0, 1.50 as 1.5), and the
// user's values must. Strings are kept decoded; object members are kept sorted by key, the
// order they are written in.
class JsonValue {
public:
    enum class Type { null, boolean, number, string, array, object };
    using Array = std::vector<JsonValue>;
    using Object = std::map<QString, JsonValue>;
    enum class Format {
        compact,  // no white space
        indented, // four spaces a level, one member or element a line, a newline at the end
    };
    // Deeper nesting is refused when reading.
    static constexpr int kMaxDepth = 1024;

    JsonValue() = default; // null
    JsonValue(bool value) : value_(value) {}
    // Written in decimal.
    JsonValue(int value) : value_(Number{QByteArray::number(value)}) {}
    JsonValue(QString value) : value_(std::move(value)) {}
    // Not a boolean: text is a QString.
    JsonValue(const char*) = delete;
    JsonValue(Array value) : value_(std::move(value)) {}
    JsonValue(Object value) : value_(std::move(value)) {}

    // The one JSON value of `text` (RFC 8259, UTF-8, white space around it and a byte-order mark
    // before it allowed). None when the text is anything else or nests deeper than kMaxDepth.
    // Of members with the same key, the last one counts.
    static std::optional<JsonValue> fromJson(QByteArrayView text);
    // Numbers as they were read; "/" is not escaped.
    QByteArray toJson(Format format) const;

    Type type() const { return Type(value_.index()); }
    bool isObject() const { return type() == Type::object; }
    bool isArray() const { return type() == Type::array; }
    bool isString() const { return type() == Type::string; }
    // The value, or an empty one when it is of another type.
    const Object& toObject() const;
    const Array& toArray() const;
    QString toString() const;
    // The member `key` of the object; null when there is none.
    static const JsonValue& member(const Object& object, const QString& key);

    friend bool operator==(const JsonValue&, const JsonValue&) = default;

private:
    class Parser;
    struct Number {
        QByteArray text;
        friend bool operator==(const Number&, const Number&) = default;
    };

    void write(QByteArray& out, Format format, int depth) const;

    // In the order of Type.
    std::variant<std::nullptr_t, bool, Number, QString, Array, Object> value_;
};

} // namespace brisvane

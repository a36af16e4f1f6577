#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace brisvane {

// A JSON value of a file that belongs to the user and is read, edited and written back: every
// number keeps the text it was written with, and object members keep the order they were written
// in. A number read as a double would not survive the trip (12345678901234567890 comes back as
// 12345678901234567000, -0 as 0, 1.50 as 1.5), and the user's values must; a file kept under
// version control must not show every line changed because its keys came back sorted. Strings are
// kept decoded.
class JsonValue {
public:
    enum class Type { null, boolean, number, string, array, object };
    using Array = std::vector<JsonValue>;
    // Members in order: as read, then each new key at the end. A key is found by a linear search,
    // which suits the small objects of a settings file; building one (reading included) takes
    // linear time however many members it has.
    class Object {
    public:
        using Member = std::pair<QString, JsonValue>;
        using iterator = std::vector<Member>::iterator;
        using const_iterator = std::vector<Member>::const_iterator;

        Object() = default;
        // Of members with the same key, the last value counts, in the place of the first: as
        // JavaScript reads it, and as a value set on an existing key keeps its place.
        explicit Object(std::vector<Member> members);
        Object(std::initializer_list<Member> members) : Object(std::vector<Member>(members)) {}

        iterator begin() { return members_.begin(); }
        iterator end() { return members_.end(); }
        const_iterator begin() const { return members_.begin(); }
        const_iterator end() const { return members_.end(); }
        std::size_t size() const { return members_.size(); }
        bool empty() const { return members_.empty(); }

        iterator find(const QString& key);
        const_iterator find(const QString& key) const;
        bool contains(const QString& key) const { return find(key) != end(); }
        // In the member's place when the key is there, at the end otherwise.
        void insert_or_assign(QString key, JsonValue value);
        // The others keep their order. How many were removed: 0 or 1.
        std::size_t erase(const QString& key);

        // Equal when the same members come in the same order, that is, when written alike.
        // Defined where JsonValue is complete.
        friend bool operator==(const Object& a, const Object& b);

    private:
        std::vector<Member> members_;
    };
    // How an indented document is laid out.
    struct Layout {
        // The white space of one level.
        QByteArray indent = "    ";
        bool finalNewline = true;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    enum class Format {
        compact,  // no white space
        indented, // as the default Layout: four spaces a level, a newline at the end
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
    // The layout of a document written indented, for writing it back the same way: the white
    // space before its first indented line when that is a run of spaces or one tab, and whether
    // it ends with a newline. The default Layout when there is no such line (the document is on
    // one line) or its white space is of another kind. Only these two are told: where the
    // document breaks its lines, and white space elsewhere, are not.
    static Layout layoutOf(QByteArrayView text);
    // Numbers as they were read; "/" is not escaped.
    QByteArray toJson(Format format) const;
    // Indented: one member or element a line, the layout's indent for each level.
    QByteArray toJson(const Layout& layout) const;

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

    // Compact without a layout.
    void write(QByteArray& out, const Layout* layout, int depth) const;

    // In the order of Type.
    std::variant<std::nullptr_t, bool, Number, QString, Array, Object> value_;
};

} // namespace brisvane

#include "app/Models/JsonValue.hpp"

#include "tests/app/Printers.hpp"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

std::optional<QByteArray> compact(const QByteArray& text)
{
    const std::optional<JsonValue> value = JsonValue::fromJson(text);
    if (!value) return std::nullopt;
    return value->toJson(JsonValue::Format::compact);
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

TEST(JsonValueTest, WritesBackEveryNumberAsItWasWritten)
{
    const struct {
        QByteArray text;
        QByteArray written; // empty: the text itself
    } cases[] = {
        {"12345678901234567890", {}},
        {"-0", {}},
        {"-0.0", {}},
        {"1.50", {}},
        {"1e400", {}},
        {"-1E+07", {}},
        {"0.1e-7", {}},
        {R"({"b":[1,2.0,-0],"a":{"x":98765432109876543210.5}})", {}},
        // Strings are kept as text: their escapes are written the one way JSON needs.
        {R"(["\u00e9\/\t\"\\\u0001","\ud83d\ude00","\ud800"," "])", "[\"\xc3\xa9/\\t\\\"\\\\\\u0001\",\"\xf0\x9f\x98\x80\",\"\\ud800\",\" \"]"},
        // Of two members with one key the last counts, as everywhere else, in the first one's place.
        {R"({"a":1,"a":2.5})", R"({"a":2.5})"},
        {R"({"z":1,"b":{"y":0,"x":[]},"z":{"k":2},"a":3,"b":4})", R"({"z":{"k":2},"b":4,"a":3})"},
        {"\xef\xbb\xbf \r\n\t{ \"a\" : [ true , false , null ] } \n", R"({"a":[true,false,null]})"},
        // A byte-order mark is skipped only before the document: in a string it is text, at its
        // start, twice, and after an escape.
        {"{\"\xef\xbb\xbf\xef\xbb\xbfkey\":\"\xef\xbb\xbfvalue\"}", {}},
        {"[\"\\n\xef\xbb\xbf\"]", {}},
        {"[]", {}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(compact(c.text), c.written.isEmpty() ? c.text : c.written);
        // What is written reads back as the same value.
        const QByteArray written = JsonValue::fromJson(c.text)->toJson(JsonValue::Format::indented);
        EXPECT_EQ(JsonValue::fromJson(written), JsonValue::fromJson(c.text));
    }
}

TEST(JsonValueTest, RefusesWhatIsNotOneJsonValue)
{
    const QByteArray texts[] = {
        "", " ", "{", "{}}", "{} {}", "[1,]", "{\"a\":1,}", "{a:1}", "{'a':1}", "{\"a\" 1}", "[1 2]",
        "01", "-", "+1", ".5", "1.", "1e", "1e+", "0x10", "NaN", "Infinity", "tru", "nul",
        "\"tab\there\"", "\"\\x41\"", "\"\\u12g4\"", "\"open", "// note\n{}", "{} // note",
        "\"caf\xe9\"", "[\"\xc3\"]", nested(JsonValue::kMaxDepth + 1),
    };
    for (const QByteArray& text : texts) {
        EXPECT_EQ(JsonValue::fromJson(text), std::nullopt) << text.left(40).toStdString();
    }
    EXPECT_TRUE(JsonValue::fromJson(nested(JsonValue::kMaxDepth)));
}

TEST(JsonValueTest, IndentsAsTheQtWriterDoes)
{
    // Where Qt's own reading changes nothing (no number it would convert, keys already in the
    // order it sorts them into), both layouts agree.
    // Empty arrays and objects aside: those stay on one line, as the agent writes them.
    const QByteArray text = R"({"env":{"A":"s3cr3t/with/slashes","B":"line\nbreak"},
        "hooks":{"Stop":[{"hooks":[{"command":"/x/say.sh","timeout":10}]},{"matcher":""}]},"model":"opus","n":-3,"t":true,"z":null})";
    EXPECT_EQ(JsonValue::fromJson(text)->toJson(JsonValue::Format::indented),
              QJsonDocument::fromJson(text).toJson(QJsonDocument::Indented));
}

TEST(JsonValueTest, KeepsMembersInTheOrderTheyWereReadOrAdded)
{
    // Unsorted at every level, in both layouts.
    const QByteArray text = R"({"statusLine":{"type":"command","command":"s.sh"},"model":"opus","hooks":{"Stop":[{"matcher":"","hooks":[]}],"PreToolUse":[]},"env":{"Z":"1","A":"2"}})";
    EXPECT_EQ(compact(text), text);
    const JsonValue read = *JsonValue::fromJson(text);
    EXPECT_EQ(JsonValue::fromJson(read.toJson(JsonValue::Format::indented)), read);
    // Order is part of the value: two objects that would be written differently differ.
    EXPECT_NE(JsonValue::fromJson(R"({"a":1,"b":2})"), JsonValue::fromJson(R"({"b":2,"a":1})"));

    JsonValue::Object object = read.toObject();
    object.insert_or_assign("model", QStringLiteral("sonnet"));
    object.insert_or_assign("cleanupPeriodDays", 30);
    EXPECT_EQ(object.erase("hooks"), 1u);
    EXPECT_EQ(object.erase("absent"), 0u);
    EXPECT_EQ(JsonValue(object).toJson(JsonValue::Format::compact),
              QByteArray(R"({"statusLine":{"type":"command","command":"s.sh"},"model":"sonnet","env":{"Z":"1","A":"2"},"cleanupPeriodDays":30})"));
    // Built in code, the same rules: the last value of a key counts, in the first one's place.
    EXPECT_EQ(JsonValue(JsonValue::Object{{"b", 1}, {"a", 2}, {"b", 3}}).toJson(JsonValue::Format::compact), QByteArray(R"({"b":3,"a":2})"));
}

TEST(JsonValueTest, WritesInTheLayoutOfTheFileItWasReadFrom)
{
    const JsonValue::Layout fallback;
    EXPECT_EQ(fallback, (JsonValue::Layout{"    ", true}));
    const struct {
        QByteArray text;
        JsonValue::Layout expected;
    } cases[] = {
        // As the agent writes it: two spaces, no line break at the end.
        {"{\n  \"a\": [\n    1\n  ]\n}", {"  ", false}},
        {"{\n    \"a\": 1\n}\n", {"    ", true}},
        {"{\n\t\"a\": {\n\t\t\"b\": null\n\t}\n}\n", {"\t", true}},
        {"{\r\n  \"a\": 1\r\n}\r\n", {"  ", true}},
        // Blank lines before the first indented one do not count.
        {"{\n\n  \r\n   \"a\": 1\n}", {"   ", false}},
        // Nothing to tell the layout by: the default.
        {"{\"a\":1}", fallback},
        {"{\"a\":1}\n", fallback},
        {"{}", fallback},
        {"", fallback},
        {"{\n\"a\": 1\n}", fallback},
        {"{\n \t\"a\": 1\n}", fallback},
        {"{\n\t\t\"a\": 1\n}", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(JsonValue::layoutOf(c.text), c.expected);
    }

    // A file in one of these layouts comes back byte for byte.
    const QByteArray files[] = {
        "{\n  \"model\": \"opus\",\n  \"hooks\": {\n    \"Stop\": [\n      {\n        \"hooks\": [\n          1.50\n        ]\n      }\n    ]\n  },\n  \"env\": {\n    \"A\": \"x/y\"\n  }\n}",
        "{\n\t\"z\": [\n\t\ttrue,\n\t\tnull\n\t],\n\t\"a\": -0\n}\n",
        "{\n    \"b\": 1,\n    \"a\": 2\n}\n",
        "{\n  \"permissions\": {\n    \"deny\": [],\n    \"allow\": [\n      {}\n    ]\n  },\n  \"env\": {}\n}",
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(JsonValue::fromJson(file)->toJson(JsonValue::layoutOf(file)), file);
    }
}

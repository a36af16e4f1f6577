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
        {R"({"b":[1,2.0,-0],"a":{"x":98765432109876543210.5}})", R"({"a":{"x":98765432109876543210.5},"b":[1,2.0,-0]})"},
        // Strings are kept as text: their escapes are written the one way JSON needs.
        {R"(["\u00e9\/\t\"\\\u0001","\ud83d\ude00","\ud800"," "])", "[\"\xc3\xa9/\\t\\\"\\\\\\u0001\",\"\xf0\x9f\x98\x80\",\"\\ud800\",\" \"]"},
        // Of two members with one key the last counts, as everywhere else.
        {R"({"a":1,"a":2.5})", R"({"a":2.5})"},
        {"\xef\xbb\xbf \r\n\t{ \"a\" : [ true , false , null ] } \n", R"({"a":[true,false,null]})"},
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
    // Where Qt's own reading changes nothing (no number it would convert), both layouts agree.
    const QByteArray text = R"({"model":"opus","env":{"A":"s3cr3t/with/slashes","B":"line\nbreak"},"empty":{},"none":[],
        "hooks":{"Stop":[{"hooks":[{"command":"/x/say.sh","timeout":10}]},{"matcher":"","hooks":[]}]},"n":-3,"t":true,"z":null})";
    EXPECT_EQ(JsonValue::fromJson(text)->toJson(JsonValue::Format::indented),
              QJsonDocument::fromJson(text).toJson(QJsonDocument::Indented));
}

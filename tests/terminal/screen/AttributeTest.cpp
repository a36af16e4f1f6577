/*
 * Tests Attribute and the types it is built from. Attribute::toSgr turns flags and colours into an
 * SGR parameter string that always starts with a reset. Underline fields take part in equality but
 * not in that string. Color compares and hashes by its case and payload. CharacterStyle behaves as
 * a bit set that can also be read from a legacy packed word, and UnderlineStyle converts from raw
 * values within range only.
 */
#include "terminal/screen/Attribute.hpp"
#include "terminal/screen/CharData.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace corvix;
using AttrColor = Attribute::Color;

TEST(Attribute, ToSgrReportsFlagsAndColoursInOrder)
{
    struct Case {
        Attribute attribute;
        std::string expected;
    };
    // The lambda leaves the underline fields at their defaults, so only style and colours vary.
    auto attr = [](CharacterStyle style, AttrColor fg, AttrColor bg) {
        Attribute a;
        a.style = style;
        a.fg = fg;
        a.bg = bg;
        return a;
    };
    const AttrColor none = AttrColor::defaultColor();
    // Colours 0 to 7 use 30s/40s and 8 to 15 use 90s/100s (bg 12 gives 104, bg 8 gives 100), 16
    // and above use the 38;5;n form, and true colour uses 38;2;r;g;b or 48;2;r;g;b.
    const Case cases[] = {
        {Attribute{}, "0m"},
        {attr(CharacterStyle::bold, AttrColor::ansi256(1), AttrColor::ansi256(12)), "0;1;31;104m"},
        {attr(CharacterStyle::none, AttrColor::ansi256(16), none), "0;38;5;16m"},
        {attr(CharacterStyle::none, AttrColor::ansi256(7), AttrColor::ansi256(8)), "0;37;100m"},
        {attr(CharacterStyle::none, AttrColor::ansi256(255), AttrColor::ansi256(15)), "0;38;5;255;107m"},
        {attr(CharacterStyle::none, AttrColor::trueColor(1, 20, 255), AttrColor::trueColor(0, 0, 0)),
         "0;38;2;1;20;255;48;2;0;0;0m"},
        // Inverted defaults report nothing, and neither do dim, italic and crossed-out.
        {attr(CharacterStyle::dim | CharacterStyle::italic | CharacterStyle::crossedOut,
              AttrColor::defaultInvertedColor(), AttrColor::defaultInvertedColor()),
         "0m"},
        {attr(CharacterStyle{255}, none, none), "0;1;4;5;7;8m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.attribute.toSgr(), c.expected);
    }
}

TEST(Attribute, UnderlineStyleAndColourNotInSgrButInEquality)
{
    Attribute a;
    a.underlineStyle = UnderlineStyle::curly;
    a.underlineColor = AttrColor::ansi256(3);
    EXPECT_EQ(a.toSgr(), "0m");

    Attribute b = a;
    EXPECT_EQ(a, b);
    // The underline colour is optional; resetting it alone makes the attributes unequal.
    b.underlineColor.reset();
    EXPECT_NE(a, b);
    // An absent underline colour equals only an absent one, not a present default.
    Attribute c;
    c.underlineColor = AttrColor::defaultColor();
    EXPECT_NE(Attribute{}, c);
}

TEST(Attribute, ColorsCompareByCaseAndPayload)
{
    EXPECT_EQ(AttrColor::ansi256(1), AttrColor::ansi256(1));
    EXPECT_NE(AttrColor::ansi256(1), AttrColor::trueColor(1, 0, 0));
    EXPECT_NE(AttrColor::defaultColor(), AttrColor::defaultInvertedColor());
    EXPECT_NE(AttrColor::defaultColor(), AttrColor::ansi256(0));
    // A default-constructed Color is the default colour.
    EXPECT_EQ(AttrColor{}, AttrColor::defaultColor());
    std::hash<AttrColor> hash;
    // Same first component but different case must hash differently.
    EXPECT_NE(hash(AttrColor::ansi256(1)), hash(AttrColor::trueColor(1, 0, 0)));
    EXPECT_EQ(std::hash<Attribute>{}(Attribute::empty), std::hash<Attribute>{}(Attribute::empty));
}

TEST(Attribute, EmptyDiffersFromTheNullCellAttribute)
{
    // Attribute::empty carries an inverted default background, so it is not the plain Attribute{}
    // held by the null cell.
    EXPECT_EQ(Attribute::empty.bg, AttrColor::defaultInvertedColor());
    EXPECT_EQ(CharData::Null.attribute, Attribute{});
    EXPECT_NE(Attribute::empty, CharData::Null.attribute);
}

TEST(CharacterStyle, SetAlgebraAndLegacyWord)
{
    CharacterStyle s = CharacterStyle::bold | CharacterStyle::italic;
    EXPECT_TRUE(s.contains(CharacterStyle::bold));
    EXPECT_FALSE(s.contains(CharacterStyle::bold | CharacterStyle::dim));
    s.remove(CharacterStyle::bold);
    EXPECT_EQ(s, CharacterStyle::italic);
    s.insert(CharacterStyle::crossedOut);
    // Italic is 64 and crossedOut 128 in the raw value.
    EXPECT_EQ(s.rawValue, 64 + 128);
    EXPECT_EQ((s & CharacterStyle::italic), CharacterStyle::italic);
    EXPECT_TRUE(CharacterStyle::none.isEmpty());

    // The style byte sits at bit 18; bits above it are cut off, bits below ignored.
    const uint32_t word = 0xFC000000u | (uint32_t{CharacterStyle::inverse.rawValue} << 18) | 0x3FFFFu;
    EXPECT_EQ(CharacterStyle::fromLegacyAttribute(word), CharacterStyle::inverse);
    // Bit 18 alone is bold, whose raw value is 1.
    EXPECT_EQ(CharacterStyle::fromLegacyAttribute(1u << 18), CharacterStyle::bold);
}

TEST(UnderlineStyle, FromRawValue)
{
    EXPECT_EQ(underlineStyleFromRaw(0), UnderlineStyle::none);
    EXPECT_EQ(underlineStyleFromRaw(5), UnderlineStyle::dashed);
    // Raw 5 is the highest accepted value; 6 and above give no style.
    EXPECT_FALSE(underlineStyleFromRaw(6).has_value());
    EXPECT_FALSE(underlineStyleFromRaw(255).has_value());
}

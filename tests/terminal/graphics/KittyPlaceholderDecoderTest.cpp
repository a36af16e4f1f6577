/*
 * Tests the decoding of one Kitty placeholder cell into ids and an image-grid position. The image
 * id comes from the foreground colour and the placement id from the underline colour. The
 * combining marks give the image row, the image column and a high id byte. A cell can instead take
 * these values from its left neighbour, whose decoded cell and attribute the caller passes in.
 */
#include "terminal/graphics/KittyPlaceholderDecoder.hpp"
#include "terminal/screen/UnicodeProperties.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace corvix;

namespace {

using AttrColor = Attribute::Color;

// Placeholder, then the marks standing for these numbers.
std::u32string placeholder(std::initializer_list<int> numbers)
{
    // The placeholder comes first. Each number indexes kDiacritics, so it must be between 0 and
    // 296.
    std::u32string text(1, KittyPlaceholder::kCharacter);
    for (int n : numbers) text += KittyPlaceholder::kDiacritics[size_t(n)];
    return text;
}

// The image id goes in the foreground colour. The placement id goes in the underline colour, which
// stays unset unless given.
Attribute colors(AttrColor fg, std::optional<AttrColor> underline = std::nullopt)
{
    Attribute a;
    a.fg = fg;
    a.underlineColor = underline;
    return a;
}

} // namespace

TEST(KittyPlaceholderDecoder, DiacriticTableIsThePublishedList)
{
    const auto& marks = KittyPlaceholder::kDiacritics;
    // With 297 marks the valid indices are 0 to 296, so the case using 296 probes the last one.
    ASSERT_EQ(marks.size(), 297u);
    EXPECT_EQ(marks.front(), U'\u0305');
    EXPECT_EQ(marks[1], U'\u030D');
    EXPECT_EQ(marks[2], U'\u030E');
    EXPECT_EQ(marks.back(), U'\U0001D244');
    // adjacent_find with greater_equal stops at the first pair that is not strictly rising.
    // Reaching the end proves the table is ascending with no duplicates.
    EXPECT_TRUE(std::adjacent_find(marks.begin(), marks.end(), std::greater_equal<>()) == marks.end());
    // The top byte of the property bits is the combining class. On failure the mark is printed in
    // hex.
    for (char32_t mark : marks) EXPECT_EQ(UnicodeProperties::of(mark).bits >> 24, 230u) << std::hex << uint32_t(mark);

    // diacriticIndex must invert the table exactly, position for position.
    for (size_t i = 0; i < marks.size(); i++) EXPECT_EQ(KittyPlaceholder::diacriticIndex(marks[i]), int(i));
    EXPECT_EQ(KittyPlaceholder::diacriticIndex(U'\u0300'), std::nullopt); // class 230, not in the list
    EXPECT_EQ(KittyPlaceholder::diacriticIndex(U'\U0001D245'), std::nullopt);
}

TEST(KittyPlaceholderDecoder, DecodesIdsAndGridPositionFromOneCell)
{
    const struct {
        const char* name;
        std::u32string character;
        Attribute attribute;
        // The expected fields are, in order: cell row, cell column, image id, placement id, image
        // row, image column and high byte.
        KittyPlaceholderCell expected;
    } cases[] = {
        {"row 0, column 1, palette 5", placeholder({0, 1}), colors(AttrColor::ansi256(5)), {3, 4, 5, 0, 0, 1, 0}},
        {"third mark is the high byte", placeholder({0, 1, 2}), colors(AttrColor::ansi256(5)), {3, 4, 0x02000005, 0, 0, 1, 2}},
        {"high byte limited, msb kept", placeholder({1, 2, 296}), colors(AttrColor::ansi256(5)),
         {3, 4, 0xFF000005, 0, 1, 2, 296}},
        {"true colour id", placeholder({0, 0}), colors(AttrColor::trueColor(0x12, 0x34, 0x56)), {3, 4, 0x123456, 0, 0, 0, 0}},
        {"underline colour is the placement", placeholder({0, 0}),
         colors(AttrColor::ansi256(5), AttrColor::trueColor(0, 1, 2)), {3, 4, 5, 0x102, 0, 0, 0}},
        {"default colours give 0", placeholder({0, 0}), colors(AttrColor::defaultColor(), AttrColor::defaultColor()),
         {3, 4, 0, 0, 0, 0, 0}},
        {"marks outside the list are skipped",
         std::u32string{KittyPlaceholder::kCharacter, U'\u0300', KittyPlaceholder::kDiacritics[4], U'\u0301',
                        KittyPlaceholder::kDiacritics[7]},
         colors(AttrColor::ansi256(5)), {3, 4, 5, 0, 4, 7, 0}},
        {"a fourth mark is ignored", placeholder({1, 2, 3, 4}), colors(AttrColor::ansi256(5)),
         {3, 4, 0x03000005, 0, 1, 2, 3}},
    };
    // Worked example: marks {1, 2, 296} give row 1 and column 2. 296 does not fit in a byte, so
    // the id's top byte is limited to 0xFF, giving 0xFF000005, while msb still reports 296.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses cell (3, 4) and passes no neighbour, so only the cell's own marks count.
        EXPECT_EQ(KittyPlaceholderDecoder::decode(c.character, c.attribute, 3, 4, std::nullopt, std::nullopt),
                  c.expected);
    }
}

TEST(KittyPlaceholderDecoder, OtherCharactersAreNotPlaceholders)
{
    const Attribute a = colors(AttrColor::ansi256(5));
    EXPECT_EQ(KittyPlaceholderDecoder::decode(U"", a, 0, 0, std::nullopt, std::nullopt), std::nullopt);
    // Valid marks on another base character do not make it a placeholder.
    EXPECT_EQ(KittyPlaceholderDecoder::decode(U"A\u0305\u030D", a, 0, 0, std::nullopt, std::nullopt), std::nullopt);
    const std::u32string later{U'A', KittyPlaceholder::kCharacter};
    // The placeholder must be the first character, not a later one.
    EXPECT_EQ(KittyPlaceholderDecoder::decode(later, a, 0, 0, std::nullopt, std::nullopt), std::nullopt);
}

TEST(KittyPlaceholderDecoder, CellsContinueTheirLeftNeighbour)
{
    // Every cell in this row shares one attribute, so each matches its left neighbour.
    const Attribute a = colors(AttrColor::ansi256(5), AttrColor::ansi256(9));
    // A row whose first cell names row 2, column 3 and high byte 1; the rest carry nothing.
    auto first = KittyPlaceholderDecoder::decode(placeholder({2, 3, 1}), a, 0, 0, std::nullopt, std::nullopt);
    ASSERT_TRUE(first);
    std::optional<KittyPlaceholderCell> previous = first;
    for (int col = 1; col < 4; col++) {
        // A cell with no marks keeps its neighbour's row and high byte and takes the next column.
        // For col 1 that is 3 + 1 = 4, and the id stays 0x01000005.
        previous = KittyPlaceholderDecoder::decode(placeholder({}), a, 0, col, previous, a);
        ASSERT_TRUE(previous);
        EXPECT_EQ(*previous, (KittyPlaceholderCell{0, col, 0x01000005, 9, 2, 3 + col, 1}));
    }
    // A row mark alone continues the column on the same image row, restarts it on another.
    EXPECT_EQ(KittyPlaceholderDecoder::decode(placeholder({2}), a, 0, 1, first, a),
              (KittyPlaceholderCell{0, 1, 0x01000005, 9, 2, 4, 1}));
    // Row 5 differs from the neighbour's row 2, so the column restarts at 0 and the high byte is
    // dropped, leaving id 5.
    EXPECT_EQ(KittyPlaceholderDecoder::decode(placeholder({5}), a, 0, 1, first, a),
              (KittyPlaceholderCell{0, 1, 5, 9, 5, 0, 0}));
    // Row and column keep the high byte only where they follow on.
    EXPECT_EQ(KittyPlaceholderDecoder::decode(placeholder({2, 4}), a, 0, 1, first, a),
              (KittyPlaceholderCell{0, 1, 0x01000005, 9, 2, 4, 1}));
    // Column 6 is not the next column after 3, so the high byte is not inherited.
    EXPECT_EQ(KittyPlaceholderDecoder::decode(placeholder({2, 6}), a, 0, 1, first, a),
              (KittyPlaceholderCell{0, 1, 5, 9, 2, 6, 0}));

    // No continuation: another colour, a gap, another row, or no neighbour's attribute.
    const struct {
        const char* name;
        Attribute attribute;
        int row;
        int col;
        bool withPreviousAttribute;
    } breaks[] = {
        {"foreground differs", colors(AttrColor::ansi256(6), AttrColor::ansi256(9)), 0, 1, true},
        {"underline differs", colors(AttrColor::ansi256(5)), 0, 1, true},
        {"not adjacent", a, 0, 2, true},
        {"other row", a, 1, 1, true},
        {"no previous attribute", a, 0, 1, false},
    };
    for (const auto& c : breaks) {
        SCOPED_TRACE(c.name);
        // Without the neighbour's attribute no match can be checked, so nothing continues.
        const std::optional<Attribute> previousAttribute = c.withPreviousAttribute ? std::optional(a) : std::nullopt;
        const auto none = KittyPlaceholderDecoder::decode(placeholder({}), c.attribute, c.row, c.col, first,
                                                          previousAttribute);
        // The cell still decodes, but its row, column and high byte fall back to 0.
        ASSERT_TRUE(none);
        EXPECT_EQ(none->placeholderRow, 0);
        EXPECT_EQ(none->placeholderCol, 0);
        EXPECT_EQ(none->msb, 0);
        const auto rowOnly = KittyPlaceholderDecoder::decode(placeholder({2}), c.attribute, c.row, c.col, first,
                                                             previousAttribute);
        // An explicit row mark is still read when there is no continuation; only the column
        // defaults to 0.
        EXPECT_EQ(rowOnly->placeholderRow, 2);
        EXPECT_EQ(rowOnly->placeholderCol, 0);
    }
}

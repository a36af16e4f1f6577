/*
 * Checks how the view splits an OSC 8 hyperlink payload into a URI and a parameter map, which
 * cells carry a link's payload, and whether a click opens a link under each highlight mode. The
 * first test is a table of payloads fed straight to urlAndParamsFrom. The fixture writes one
 * explicit link and one plain URL onto row 0. Its match helper looks for an explicit link first
 * and falls back to a detected URL; the click cases set the view's highlight range from that match
 * before asking linkForClick.
 */
#include "terminal/view/TerminalView.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;

namespace {

using Params = std::map<QString, QString>;

TEST(TerminalViewLinks, PayloadsSplitIntoParametersAndUri)
{
    // Each case pairs a raw payload with the target expected from it, or nullopt where the payload
    // yields none.
    struct Case {
        const char* payload;
        std::optional<TerminalView::LinkTarget> expected;
    };
    // Parameters sit before the first ";", separated by ":". A repeated key keeps its last value,
    // so "k=1:k=2" gives k=2. A payload with no ";" at all, including the empty one, yields no
    // target.
    const std::vector<Case> cases = {
        {"id=1:k=v;https://a.example/b",
         TerminalView::LinkTarget{"https://a.example/b", Params{{"id", "1"}, {"k", "v"}}}},
        {";https://a.example", TerminalView::LinkTarget{"https://a.example", {}}},
        // Whatever follows a further ";" is not part of the URI.
        {"k=v;https://a.example/x;y=z", TerminalView::LinkTarget{"https://a.example/x", Params{{"k", "v"}}}},
        // Two "=", none, or nothing before the "=" make no parameter; empty items are skipped.
        {"a=b=c:bare:=v:::k=v;u", TerminalView::LinkTarget{"u", Params{{"k", "v"}}}},
        {"k=1:k=2;u", TerminalView::LinkTarget{"u", Params{{"k", "2"}}}},
        {"https://no.separator", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the failing payload in the test output.
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(TerminalView::urlAndParamsFrom(QString::fromUtf8(c.payload)), c.expected);
    }
}

struct LinksFixture : ::testing::Test {
    TerminalView view{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    void SetUp() override
    {
        // The grid is sized explicitly, so the columns used below do not depend on the pixel
        // rectangle or the font.
        view.resizeGrid(80, 24);
        // An OSC 8 link over a wide character and "ok" (columns 0..3), then a detected URL.
        view.feed("\x1b]8;id=1;https://osc.example/\x1b\\\xe7\x95\x8cok\x1b]8;;\x1b\\ https://plain.example/\r\n");
    }

    // implicitLinkMatch is dereferenced unchecked, so this is only called at a column that holds
    // one of the two links.
    LinkMatch match(Position at)
    {
        Terminal& t = view.getTerminal();
        if (auto m = t.explicitLinkMatch(at, t.buffer())) return *m;
        return *t.implicitLinkMatch(at, t.buffer());
    }
};

TEST_F(LinksFixture, TheRightHalfOfAWideCharacterCarriesItsLink)
{
    // The wide character fills columns 0 and 1, and both halves report the same payload.
    EXPECT_EQ(view.payloadString({0, 0}), QStringLiteral("id=1;https://osc.example/"));
    EXPECT_EQ(view.payloadString({1, 0}), QStringLiteral("id=1;https://osc.example/"));
    // Column 4 is the space after "ok", outside the link.
    EXPECT_EQ(view.payloadString({4, 0}), std::nullopt);
}

TEST_F(LinksFixture, AClickOpensOnlyWhatTheHighlightModeAccepts)
{
    // Column 2 is the "o" of "ok", inside the OSC 8 link. Column 10 falls inside the plain URL,
    // which starts at column 5.
    const Position osc{2, 0};
    const Position plain{10, 0};
    enum class Highlight { none, same, other };
    struct Case {
        LinkHighlightMode mode;
        Position at;
        Highlight highlight;
        bool command;
        std::optional<QString> expected;
    };
    const QString oscUrl = QStringLiteral("https://osc.example/");
    const QString plainUrl = QStringLiteral("https://plain.example/");
    using M = LinkHighlightMode;
    const std::vector<Case> cases = {
        {M::hover, osc, Highlight::same, false, oscUrl},
        {M::hover, plain, Highlight::same, false, plainUrl},
        {M::hover, osc, Highlight::none, false, std::nullopt},
        {M::hover, osc, Highlight::other, false, std::nullopt},
        {M::hoverWithModifier, osc, Highlight::same, false, std::nullopt},
        {M::hoverWithModifier, osc, Highlight::same, true, oscUrl},
        {M::hoverWithModifier, plain, Highlight::same, true, plainUrl},
        {M::always, osc, Highlight::none, false, oscUrl},
        // Text that only looks like a URL is no link here, highlighted or not.
        {M::always, plain, Highlight::same, true, std::nullopt},
        {M::alwaysWithModifier, osc, Highlight::none, false, std::nullopt},
        {M::alwaysWithModifier, osc, Highlight::none, true, oscUrl},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        view.setLinkHighlightMode(c.mode);
        // A Highlight::none case leaves whatever range the previous case set, so the cases depend
        // on their order.
        if (c.highlight == Highlight::same) view.frameBuilder().style.linkHighlightRange = match(c.at).rowRanges;
        // For Highlight::other, the range of the other link is highlighted while the click lands
        // on this one.
        if (c.highlight == Highlight::other) view.frameBuilder().style.linkHighlightRange = match(c.at == osc ? plain : osc).rowRanges;
        const auto link = view.linkForClick(c.at, c.command);
        // Only the link string is compared; the parameters are ignored here.
        EXPECT_EQ(link ? std::optional(link->link) : std::nullopt, c.expected);
    }
}

} // namespace

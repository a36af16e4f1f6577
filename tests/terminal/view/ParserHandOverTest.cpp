// Output parsed on a session's parser thread reaches the view in one hand-over per drain: what the
// view shows afterwards must be what the same output fed on the GUI thread shows, even where a
// report means something only after the one before it, or where only some copies replace the
// clipboard.
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "terminal/view/TerminalProgressBarView.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SessionDelivery.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvix;

// A namespace of its own: the test files of this directory build as one unit.
namespace parser_hand_over {

// Told the titles the program sets: the last one marks the end of a hand-over.
struct TitleOwner final : LocalProcessTerminalViewDelegate {
    QString title;
    void sizeChanged(LocalProcessTerminalView&, int, int) override {}
    void setTerminalTitle(LocalProcessTerminalView&, const QString& newTitle) override { title = newTitle; }
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<QString>&) override {}
    void processTerminated(TerminalView&, std::optional<int32_t>) override {}
};

// A tile without a child: its output comes either way the test chooses.
struct HandOverTile {
    std::shared_ptr<LocalProcessSession> session = std::make_shared<LocalProcessSession>();
    LocalProcessTerminalView view{session, QRect(0, 0, 400, 200)};
    TitleOwner owner;

    HandOverTile()
    {
        view.processDelegate = &owner;
        view.show();
    }
    ~HandOverTile() { view.processDelegate = nullptr; }

    // On the GUI thread, each call reaching the view as it is made.
    void feedDirectly(const std::string& output) { view.feed(output); }

    // On the parser's thread while the GUI thread turns no event, so that everything it leaves
    // for the GUI thread is taken in one drain, which ends with the marking title.
    void handOver(const std::string& output)
    {
        const corvix::testing::SessionDelivery delivery(*session, output + "\x1b]0;handed over\a");
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.title == "handed over"; }, kChildPatienceMs));
    }
};

struct Progress {
    ProgressReportState state;
    std::optional<uint8_t> shown;
    std::optional<uint8_t> stored;
    bool visible;
    friend bool operator==(const Progress&, const Progress&) = default;
};

std::ostream& operator<<(std::ostream& out, const Progress& p)
{
    const auto value = [](std::optional<uint8_t> v) { return v ? std::to_string(int(*v)) : std::string("none"); };
    return out << "state " << int(p.state) << ", shown " << value(p.shown) << ", stored " << value(p.stored)
               << (p.visible ? ", visible" : ", hidden");
}

Progress progressOf(TerminalView& view)
{
    const TerminalProgressBarView& bar = *view.progressBar();
    return {bar.state(), bar.progress(), view.lastProgressValue(), bar.isVisibleTo(&view)};
}

std::string reports(const std::vector<const char*>& arguments)
{
    std::string output;
    for (const char* argument : arguments) output += std::string("\x1b]9;4;") + argument + "\x07";
    return output;
}

} // namespace parser_hand_over

using namespace parser_hand_over;

TEST(ParserHandOver, ProgressReportsInOneHandOverEndAsTheyDoOneByOne)
{
    struct Case {
        std::vector<const char*> before; // fed and shown first
        std::vector<const char*> together; // in one hand-over
    };
    const Case cases[] = {
        // A value-less error or pause shows the value a set before it in the same hand-over stored.
        {{}, {"1;50", "2"}},
        {{}, {"1;30", "4"}},
        // A removal forgets the stored value: the pause after it shows 100, not what was stored.
        {{"1;70"}, {"0", "4"}},
        {{"1;70"}, {"0", "2"}},
        // A value-less pause stores 100 for the error after it, across reports that store nothing.
        {{}, {"4", "3", "2"}},
        {{}, {"4", "2", "4", "3"}},
        // Reports that store nothing before the last one.
        {{"1;40"}, {"3", "2", "3", "2"}},
        {{"1;40"}, {"1;60", "3", "2;10", "4"}},
        // The last one stands alone.
        {{"1;20"}, {"2;60", "4", "0"}},
        {{}, {"2", "3", "1"}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const char* argument : c.before) label += std::string(argument) + " ";
        label += "| together:";
        for (const char* argument : c.together) label += std::string(" ") + argument;
        HandOverTile direct;
        direct.feedDirectly(reports(c.before));
        direct.feedDirectly(reports(c.together));
        HandOverTile handed;
        handed.feedDirectly(reports(c.before));
        ASSERT_NO_FATAL_FAILURE(handed.handOver(reports(c.together))) << label;
        EXPECT_EQ(progressOf(handed.view), progressOf(direct.view)) << label;
    }
}

TEST(ParserHandOver, AClipboardCopyInOneHandOverIsKeptOnlyWhenItWouldReplaceTheClipboard)
{
    // The base64 of "first", "second", and of a lone 0xff byte (not UTF-8).
    const std::string first = "\x1b]52;c;Zmlyc3Q=\x07";
    const std::string second = "\x1b]52;c;c2Vjb25k\x07";
    const std::string invalid = "\x1b]52;c;/w==\x07";
    const std::string cases[] = {
        first + invalid,
        first + invalid + invalid,
        invalid + first,
        first + second,
        first + invalid + second + invalid,
        invalid,
    };
    for (const std::string& copies : cases) {
        QGuiApplication::clipboard()->setText("before");
        HandOverTile direct;
        direct.feedDirectly(copies);
        const QString expected = QGuiApplication::clipboard()->text();

        QGuiApplication::clipboard()->setText("before");
        HandOverTile handed;
        ASSERT_NO_FATAL_FAILURE(handed.handOver(copies));
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected.toStdString()) << &copies - cases;
    }
    QGuiApplication::clipboard()->clear();
}

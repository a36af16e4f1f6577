/*
 * Tests the static functions of SettingsJSONMerger on parsed settings objects. statusLineState
 * sorts the statusLine entry against a list of owned paths, and stopHookCommands lists the
 * commands under Stop. installingStopHook and removingStopHook return edited copies of the
 * settings. Every case goes from text through json() and comes back through compact(), so key
 * order and the spelling of numbers are checked as well as content. The cases expect a command
 * that holds an owned path among other words, quoted or wrapped in a shell call, to count as the
 * application's.
 */
#include "app/Services/integration/SettingsJSONMerger.hpp"

#include "tests/app/HookPrinters.hpp"
#include "tests/app/Printers.hpp"

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

// kOurs is the only path installingStopHook writes, as the expected group in the install test
// shows.
const QString kOurs = QStringLiteral("/data/Brisvane/hooks/brisvane-say.sh");
const QString kLegacy = QStringLiteral("/home/u/.claude/brisvane-say.sh");
// Every form the merger must recognise as the application's: both paths, and kOurs in single
// quotes.
const QStringList kOwned{kOurs, kLegacy, u'\'' + kOurs + u'\''};

// A parse failure records a non-fatal test failure naming the text and returns an empty object, so
// a mistyped case fails visibly instead of quietly testing {}.
JsonValue::Object json(const char* text)
{
    const std::optional<JsonValue> document = JsonValue::fromJson(text);
    EXPECT_TRUE(document && document->isObject()) << text;
    return document ? document->toObject() : JsonValue::Object{};
}

// Comparing std::string keeps gtest's failure output readable, and the compact form keeps written
// numbers such as 1.50, 1E+1 or -0 as they were.
std::string compact(const JsonValue::Object& object)
{
    return JsonValue(object).toJson(JsonValue::Format::compact).toStdString();
}

} // namespace

TEST(SettingsJSONMergerTest, ReadsTheStatusLineState)
{
    // Both owned paths appear bare, quoted and with arguments around them in the cases below, and
    // each is reported as installed.
    const QStringList owned{"/data/Brisvane/hooks/brisvane-statusline.sh", "/home/u/.claude/brisvane-statusline.sh"};
    const struct {
        const char* settings;
        QStringList owned;
        HookInstallState expected;
    } cases[] = {
        {"{}", owned, HookInstallState::notInstalled()},
        {R"({"statusLine":{"command":"'/data/Brisvane/hooks/brisvane-statusline.sh'"}})", owned, HookInstallState::installed()},
        {R"({"statusLine":{"command":"bash /data/Brisvane/hooks/brisvane-statusline.sh --compact"}})", owned,
         HookInstallState::installed()},
        {R"({"statusLine":{"command":"/home/u/.claude/brisvane-statusline.sh"}})", owned, HookInstallState::installed()},
        {R"({"statusLine":{"type":"command","command":"~/bin/status.sh"}})", owned, HookInstallState::conflicting("~/bin/status.sh")},
        {R"({"statusLine":"status.sh"})", owned, HookInstallState::conflicting(R"("status.sh")")},
        {R"({"statusLine":5})", owned, HookInstallState::conflicting("5")},
        {R"({"statusLine":null})", owned, HookInstallState::conflicting("null")},
        {R"({"statusLine":{"type":"command"}})", owned, HookInstallState::conflicting(R"({"type":"command"})")},
        {R"({"statusLine":{"command":["a"]}})", owned, HookInstallState::conflicting(R"({"command":["a"]})")},
        // Empty owned strings own nothing, not every command.
        {R"({"statusLine":{"command":"/x/brisvane-statusline.sh"}})", {"", ""}, HookInstallState::conflicting("/x/brisvane-statusline.sh")},
    };
    // A conflict carries the user's command when it is a string, else the compact JSON of the
    // whole statusLine value; for example, 5 gives "5" and a bare string keeps its quotes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        EXPECT_EQ(SettingsJSONMerger::statusLineState(json(c.settings), c.owned), c.expected);
    }
}

TEST(SettingsJSONMergerTest, ListsStopCommandsSkippingWhatIsNotAnObject)
{
    const JsonValue::Object settings = json(R"({"hooks":{"Stop":[
        {"hooks":[{"command":"a"},{"type":"command"},7,{"command":"b"}]},
        "stray",
        {"matcher":"x"},
        {"hooks":"not an array"},
        {"hooks":[{"command":"c"}]}]}})");
    // Order follows the document. Non-object groups, groups without a hooks array, non-object
    // entries and entries without a command are skipped, not treated as errors.
    EXPECT_EQ(SettingsJSONMerger::stopHookCommands(settings), (QStringList{"a", "b", "c"}));
    // A hooks array in place of an object, Stop as an object, and hooks only for other events all
    // give an empty list.
    for (const char* empty : {"{}", R"({"hooks":[]})", R"({"hooks":{"Stop":{}}})", R"({"hooks":{"PreToolUse":[{"hooks":[{"command":"a"}]}]}})"}) {
        EXPECT_TRUE(SettingsJSONMerger::stopHookCommands(json(empty)).isEmpty()) << empty;
    }
}

TEST(SettingsJSONMergerTest, InstallsTheStopHookOnceBesideTheUsersHooks)
{
    // The group the merger appends: a single command entry with a timeout of 10.
    const std::string ours = R"({"hooks":[{"type":"command","command":"/data/Brisvane/hooks/brisvane-say.sh","timeout":10}]})";
    const struct {
        const char* name;
        const char* settings;
        std::string expected; // empty: unchanged
    } cases[] = {
        {"empty document", "{}", R"({"hooks":{"Stop":[)" + ours + "]}}"},
        {"already there at the legacy path", R"({"hooks":{"Stop":[{"hooks":[{"command":"/home/u/.claude/brisvane-say.sh"}]}]}})", ""},
        {"already there, wrapped", R"({"hooks":{"Stop":[{"hooks":[{"command":"sh '/data/Brisvane/hooks/brisvane-say.sh' -v"}]}]}})", ""},
        {"other events and groups keep their order",
         R"({"model":"opus","hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"command":"guard"}]}],"Stop":[{"hooks":[{"command":"notify"}]}]}})",
         R"({"model":"opus","hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"command":"guard"}]}],"Stop":[{"hooks":[{"command":"notify"}]},)"
             + ours + R"(]}})"},
        // What is there keeps its place; what is new goes at the end of its object.
        {"hooks between other keys", R"({"statusLine":{"type":"command"},"hooks":{"PreToolUse":[]},"env":{}})",
         R"({"statusLine":{"type":"command"},"hooks":{"PreToolUse":[],"Stop":[)" + ours + R"(]},"env":{}})"},
        {"no hooks yet", R"({"model":"opus","env":{}})", R"({"model":"opus","env":{},"hooks":{"Stop":[)" + ours + "]}}"},
        {"hooks of another type in its place", R"({"model":"opus","hooks":"none","env":{}})",
         R"({"model":"opus","hooks":{"Stop":[)" + ours + R"(]},"env":{}})"},
        // A stray element stays where it is; the user's group is not lost.
        {"a non-object element in Stop", R"({"hooks":{"Stop":[5,{"hooks":[{"command":"notify"}]}]}})",
         R"({"hooks":{"Stop":[5,{"hooks":[{"command":"notify"}]},)" + ours + "]}}"},
        // Numbers that a double would change come through as written.
        {"the user's numbers", R"({"big":12345678901234567890,"hooks":{"Stop":[{"hooks":[{"command":"notify","timeout":-0}]}]}})",
         R"({"big":12345678901234567890,"hooks":{"Stop":[{"hooks":[{"command":"notify","timeout":-0}]},)" + ours + "]}}"},
        {"hooks of another type", R"({"hooks":"none"})", R"({"hooks":{"Stop":[)" + ours + "]}}"},
        {"Stop of another type", R"({"hooks":{"Stop":{"command":"x"}}})", R"({"hooks":{"Stop":[)" + ours + "]}}"},
    };
    // Each case is checked twice: once for the expected text, and once to confirm that a second
    // install on the result changes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonValue::Object settings = json(c.settings);
        const JsonValue::Object installed = SettingsJSONMerger::installingStopHook(settings, kOurs, kOwned);
        // An empty expectation means no group is added, because an owned command is already
        // present under Stop, even at the second path or wrapped in sh with flags.
        EXPECT_EQ(compact(installed), c.expected.empty() ? compact(settings) : c.expected);
        // Installing is idempotent.
        EXPECT_EQ(SettingsJSONMerger::installingStopHook(installed, kOurs, kOwned), installed);
    }
}

// Removal prunes upward. An entry goes, a group left with no entries goes, an empty Stop goes, and
// then hooks goes if nothing is left. An empty hooks object with no Stop, however, is left as it
// is.
TEST(SettingsJSONMergerTest, RemovesOnlyTheApplicationsStopEntries)
{
    const struct {
        const char* name;
        const char* settings;
        const char* expected; // nullptr: unchanged
    } cases[] = {
        {"the only group, beside another event",
         R"({"hooks":{"PreToolUse":[{"hooks":[{"command":"guard"}]}],"Stop":[{"hooks":[{"command":"/data/Brisvane/hooks/brisvane-say.sh"}]}]}})",
         R"({"hooks":{"PreToolUse":[{"hooks":[{"command":"guard"}]}]}})"},
        {"the only event", R"({"model":"opus","hooks":{"Stop":[{"hooks":[{"command":"'/data/Brisvane/hooks/brisvane-say.sh'"}]}]}})",
         R"({"model":"opus"})"},
        {"a shared group keeps the user's entry and its other members",
         R"({"hooks":{"Stop":[{"matcher":"*","hooks":[{"command":"notify"},{"command":"/home/u/.claude/brisvane-say.sh"}]}]}})",
         R"({"hooks":{"Stop":[{"matcher":"*","hooks":[{"command":"notify"}]}]}})"},
        {"a shared group keeps the numbers of what stays",
         R"({"hooks":{"Stop":[{"n":1.50,"hooks":[{"command":"notify","timeout":1E+1},{"command":"/home/u/.claude/brisvane-say.sh"}]}]}})",
         R"({"hooks":{"Stop":[{"n":1.50,"hooks":[{"command":"notify","timeout":1E+1}]}]}})"},
        // What stays keeps its order around what goes.
        {"Stop before another event, hooks between other keys",
         R"({"statusLine":{},"hooks":{"Stop":[{"hooks":[{"command":"notify"},{"command":"/data/Brisvane/hooks/brisvane-say.sh"}],"matcher":""}],"PreToolUse":[]},"env":{}})",
         R"({"statusLine":{},"hooks":{"Stop":[{"hooks":[{"command":"notify"}],"matcher":""}],"PreToolUse":[]},"env":{}})"},
        {"hooks between other keys goes", R"({"z":1,"hooks":{"Stop":[{"hooks":[{"command":"/data/Brisvane/hooks/brisvane-say.sh"}]}]},"a":2})",
         R"({"z":1,"a":2})"},
        {"a non-object element stays in place",
         R"({"hooks":{"Stop":[5,{"hooks":[{"command":"/data/Brisvane/hooks/brisvane-say.sh"}]},{"hooks":[{"command":"notify"}]}]}})",
         R"({"hooks":{"Stop":[5,{"hooks":[{"command":"notify"}]}]}})"},
        {"a non-object entry stays in its group",
         R"({"hooks":{"Stop":[{"hooks":["x",{"command":"/data/Brisvane/hooks/brisvane-say.sh"}]}]}})",
         R"({"hooks":{"Stop":[{"hooks":["x"]}]}})"},
        {"an empty Stop goes", R"({"hooks":{"Stop":[],"PreToolUse":[]}})", R"({"hooks":{"PreToolUse":[]}})"},
        {"nothing of ours", R"({"hooks":{"Stop":[{"hooks":[{"command":"notify"}]},{}]}})", nullptr},
        {"Stop of another type", R"({"hooks":{"Stop":{"hooks":[{"command":"/data/Brisvane/hooks/brisvane-say.sh"}]}}})", nullptr},
        {"empty hooks", R"({"hooks":{}})", nullptr},
        {"empty document", "{}", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonValue::Object settings = json(c.settings);
        // Unchanged cases include a Stop that is not an array: the merger leaves it alone even
        // though it holds an owned command.
        EXPECT_EQ(compact(SettingsJSONMerger::removingStopHook(settings, kOwned)), c.expected ? c.expected : compact(settings));
    }
}

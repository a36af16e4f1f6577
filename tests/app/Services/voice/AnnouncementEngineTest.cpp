/*
 * Drives AnnouncementEngine through timed snapshots of session states and checks the announcements
 * it returns and the delay after which it asks to be evaluated again. Each Scenario is a list of
 * Steps. A new engine per scenario receives each step's snapshot at kStart plus the step's
 * seconds, and the test builds the expected results from projectOf and message. The timelines pin
 * the rules: a completion once idle has lasted 10 s after a busy stretch at least as long as the
 * threshold, a waiting announcement after 8 s, gaps under 30 s bridged, and sessions missing from
 * a snapshot forgotten. A second test shows a changed threshold taking effect at the next
 * evaluation.
 */
#include "app/Services/voice/AnnouncementEngine.hpp"

#include "tests/app/AnnouncementPrinters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace brisvane;

namespace {

// A fixed UTC origin; the engine only ever sees offsets from it.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'796'917'700'000, Qt::UTC);
// kSessionA sorts before kSessionB, which the key-order scenario relies on when it expects A's
// completion first.
const QString kSessionA = QStringLiteral("t:0C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E");
const QString kSessionB = QStringLiteral("t:A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9");

// Session A gets an ASCII name with punctuation and every other key a Japanese one, so both
// wordings are checked against both kinds of name.
QString projectOf(const QString& key)
{
    return key == kSessionA ? QStringLiteral("my_proj.v2") : QString::fromUtf8("日本語");
}

struct Expected {
    QString key;
    AnnouncementKind kind;
    // Seconds of the busy stretch, set only for completions.
    std::optional<double> busyDuration;
};

Expected done(const QString& key, double busyDuration)
{
    return {key, AnnouncementKind::completed, busyDuration};
}

Expected waits(const QString& key)
{
    return {key, AnnouncementKind::waitingForApproval, std::nullopt};
}

// Rebuilds the spoken text the engine is expected to produce; it must match character for
// character.
QString message(AnnouncementKind kind, const QString& project, bool japanese)
{
    if (kind == AnnouncementKind::completed) {
        return japanese ? project + QString::fromUtf8("のタスクが完了しました")
                        : "Task completed for " + project;
    }
    return japanese ? project + QString::fromUtf8("が確認待ちです") : project + " is waiting for approval";
}

struct Step {
    double at; // seconds after kStart
    QList<std::pair<QString, SessionState>> sessions;
    QList<Expected> results;
    // The expected re-evaluation delay in seconds; kNone expects the engine to request none.
    std::optional<double> delay;
};

struct Scenario {
    const char* name;
    QList<Step> steps;
    // Completion threshold in seconds, 30 unless a scenario overrides it.
    double threshold = 30;
    bool japanese = true;
};

const SessionState kBusy = SessionState::busy();
const SessionState kIdle = SessionState::idle();
const SessionState kWaiting = SessionState::waiting(QStringLiteral("permission prompt"));
// A second waiting state with a different reason, used to show that a change of reason continues
// the same waiting streak.
const SessionState kDialog = SessionState::waiting(QStringLiteral("dialog open"));
const SessionState kTerminated = SessionState::terminated();
const SessionState kUnknown = SessionState::unknown();
const std::optional<double> kNone;

// In the first timeline, busy from 0 s and idle from 40 s gives a delay of 10 at 40 s and 5 at 45
// s. At 50 s the completion reports 40 s, from the busy start to the idle start. In the bridged
// interruption, idle from 100 to 105 s is absorbed, so the completion at 210 s reports 200 s. Each
// delay is the time left until the nearest pending 10 s idle mark or 8 s waiting mark.
const Scenario kScenarios[] = {
    {"completion after 10 s idle, once per streak; the completion clears the stretch", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {40, {{kSessionA, kIdle}}, {}, 10},
        {45, {{kSessionA, kIdle}}, {}, 5},
        {50, {{kSessionA, kIdle}}, {done(kSessionA, 40)}, kNone},
        {70, {{kSessionA, kIdle}}, {}, kNone},
        {75, {{kSessionA, kWaiting}}, {}, 8},
        {80, {{kSessionA, kIdle}}, {}, kNone},
        {95, {{kSessionA, kIdle}}, {}, kNone},
    }},
    {"a stretch exactly as long as the threshold is announced; a moment shorter is not", {
        {0, {{kSessionA, kBusy}, {kSessionB, kBusy}}, {}, kNone},
        {29.999, {{kSessionA, kBusy}, {kSessionB, kIdle}}, {}, kNone},
        {30, {{kSessionA, kIdle}, {kSessionB, kIdle}}, {}, 10},
        {40, {{kSessionA, kIdle}, {kSessionB, kIdle}}, {done(kSessionA, 30)}, kNone},
    }},
    {"first seen idle: no busy stretch is known", {
        {0, {{kSessionA, kIdle}}, {}, kNone},
        {20, {{kSessionA, kIdle}}, {}, kNone},
    }},
    {"a stretch below the threshold keeps its start for a later idle streak", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {20, {{kSessionA, kIdle}}, {}, kNone},
        {31, {{kSessionA, kIdle}}, {}, kNone},
        {35, {{kSessionA, kWaiting}}, {}, 8},
        {40, {{kSessionA, kIdle}}, {}, 10},
        {50, {{kSessionA, kIdle}}, {done(kSessionA, 40)}, kNone},
    }},
    {"an interruption under 30 s is bridged", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {100, {{kSessionA, kIdle}}, {}, 10},
        {105, {{kSessionA, kBusy}}, {}, kNone},
        {200, {{kSessionA, kIdle}}, {}, 10},
        {210, {{kSessionA, kIdle}}, {done(kSessionA, 200)}, kNone},
    }},
    {"waiting 29.9 s is bridged, and the wait counts as busy time", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {10, {{kSessionA, kWaiting}}, {}, 8},
        {39.9, {{kSessionA, kBusy}}, {}, kNone},
        {50, {{kSessionA, kIdle}}, {}, 10},
        {60, {{kSessionA, kIdle}}, {done(kSessionA, 50)}, kNone},
    }},
    {"leaving busy for 30 s starts a new stretch", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {10, {{kSessionA, kWaiting}}, {}, 8},
        {18, {{kSessionA, kWaiting}}, {waits(kSessionA)}, kNone},
        {40, {{kSessionA, kBusy}}, {}, kNone},
        {50, {{kSessionA, kIdle}}, {}, kNone},
        {60, {{kSessionA, kIdle}}, {}, kNone},
    }},
    {"the debounce holds a waiting announcement back and asks again when it ends", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {40, {{kSessionA, kIdle}}, {}, 10},
        {50, {{kSessionA, kIdle}}, {done(kSessionA, 40)}, kNone},
        {50.5, {{kSessionA, kWaiting}}, {}, 8},
        {58.5, {{kSessionA, kWaiting}}, {}, 1.5},
        {60, {{kSessionA, kWaiting}}, {waits(kSessionA)}, kNone},
    }},
    {"waiting is announced once per streak; a new reason is the same streak", {
        {0, {{kSessionA, kWaiting}}, {}, 8},
        {7.9, {{kSessionA, kWaiting}}, {}, 0.1},
        {8, {{kSessionA, kWaiting}}, {waits(kSessionA)}, kNone},
        {9, {{kSessionA, kDialog}}, {}, kNone},
        {20, {{kSessionA, kIdle}}, {}, kNone},
        {21, {{kSessionA, kWaiting}}, {}, 8},
        {29, {{kSessionA, kWaiting}}, {waits(kSessionA)}, kNone},
    }},
    {"terminated and unknown end the streaks and are never announced", {
        {0, {{kSessionA, kBusy}, {kSessionB, kWaiting}}, {}, 8},
        {40, {{kSessionA, kIdle}, {kSessionB, kUnknown}}, {}, 10},
        {45, {{kSessionA, kTerminated}, {kSessionB, kUnknown}}, {}, kNone},
        {60, {{kSessionA, kTerminated}, {kSessionB, kUnknown}}, {}, kNone},
    }},
    {"a session missing from a snapshot is forgotten", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {40, {{kSessionB, kIdle}}, {}, kNone},
        {41, {{kSessionA, kIdle}}, {}, kNone},
        {60, {{kSessionA, kIdle}}, {}, kNone},
    }},
    {"an empty snapshot clears everything", {
        {0, {{kSessionA, kBusy}, {kSessionB, kWaiting}}, {}, 8},
        {40, {}, {}, kNone},
        {41, {{kSessionA, kIdle}, {kSessionB, kWaiting}}, {}, 8},
        {49, {{kSessionA, kIdle}, {kSessionB, kWaiting}}, {waits(kSessionB)}, kNone},
    }},
    {"threshold 0: any observed busy stretch earns a completion", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {0.5, {{kSessionA, kIdle}}, {}, 10},
        {10.5, {{kSessionA, kIdle}}, {done(kSessionA, 0.5)}, kNone},
    }, 0},
    {"sessions in key order, the smallest delay of all", {
        {0, {{kSessionB, kBusy}, {kSessionA, kBusy}}, {}, kNone},
        {40, {{kSessionB, kIdle}, {kSessionA, kIdle}}, {}, 10},
        {43, {{kSessionB, kIdle}, {kSessionA, kIdle}}, {}, 7},
        {50, {{kSessionB, kIdle}, {kSessionA, kIdle}}, {done(kSessionA, 40), done(kSessionB, 40)}, kNone},
        {52, {{kSessionB, kWaiting}, {kSessionA, kIdle}}, {}, 8},
        {55, {{kSessionB, kWaiting}, {kSessionA, kWaiting}}, {}, 5},
    }},
    {"English wording", {
        {0, {{kSessionA, kBusy}}, {}, kNone},
        {40, {{kSessionA, kIdle}}, {}, 10},
        {50, {{kSessionA, kIdle}}, {done(kSessionA, 40)}, kNone},
        {51, {{kSessionA, kWaiting}}, {}, 8},
        {59, {{kSessionA, kWaiting}}, {}, 1},
        {60, {{kSessionA, kWaiting}}, {waits(kSessionA)}, kNone},
    }, 30, false},
};

} // namespace

TEST(AnnouncementEngine, Timelines)
{
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // A new engine per scenario keeps one timeline's streaks and stretches out of the next.
        AnnouncementEngine engine(scenario.threshold, scenario.japanese);
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE("at " + std::to_string(step.at) + " s");
            QMap<QString, AnnouncementSessionInfo> snapshot;
            // QMap keeps keys sorted, so listing B before A in a step does not change the order
            // the engine sees.
            for (const auto& [key, state] : step.sessions) snapshot.insert(key, {projectOf(key), state});
            QList<AnnouncementResult> expected;
            for (const Expected& e : step.results) {
                const QString project = projectOf(e.key);
                expected.append({e.key, {e.kind, project, message(e.kind, project, scenario.japanese)}, e.busyDuration});
            }

            // Step seconds become whole milliseconds, for example 29.999 s becomes 29,999 ms past
            // kStart.
            const AnnouncementEngine::ProcessingOutcome outcome = engine.processSnapshotDetailed(
                snapshot, kStart.addMSecs(std::llround(step.at * 1000)));

            EXPECT_EQ(outcome.results, expected);
            // Whether a delay is present must match before any value is compared, and values are
            // allowed 1e-9 since a delay such as 8 - 7.9 is not exact in binary.
            ASSERT_EQ(outcome.reevaluationDelay.has_value(), step.delay.has_value());
            if (step.delay) {
                EXPECT_NEAR(*outcome.reevaluationDelay, *step.delay, 1e-9);
            }
        }
    }
}

TEST(AnnouncementEngine, ALoweredThresholdCountsAtTheNextEvaluation)
{
    AnnouncementEngine engine(600, true);
    const QMap<QString, AnnouncementSessionInfo> busy{{kSessionA, {projectOf(kSessionA), kBusy}}};
    const QMap<QString, AnnouncementSessionInfo> idle{{kSessionA, {projectOf(kSessionA), kIdle}}};
    engine.processSnapshotDetailed(busy, kStart);
    // With a 600 s threshold, a 40 s stretch earns nothing, so no re-evaluation is requested.
    EXPECT_EQ(engine.processSnapshotDetailed(idle, kStart.addSecs(40)).reevaluationDelay, std::nullopt);
    engine.setCompletionThreshold(30);
    // After lowering the threshold to 30 s, the next evaluation announces the stretch kept from
    // before, still measured as 40 s.
    const auto outcome = engine.processSnapshotDetailed(idle, kStart.addSecs(55));
    ASSERT_EQ(outcome.results.size(), 1);
    EXPECT_EQ(outcome.results.front().busyDuration, 40.0);
}

/*
 * Checks VoicevoxSpeaker. For each announcement it asks the engine for an audio query and then a
 * synthesis, and it plays the clips through an audio player one after another, in the order the
 * announcements arrived. When synthesis or playback fails, it falls back to another speaker and
 * posts a failure notice. The fixture wires a speaker to a FakeVoicevoxEngine through a real HTTP
 * client wrapped in SynthesisAnswerCounter, plus a fake player that plays until finishClip, a
 * recording fallback and an AppNotificationCenter. Requests can be held at the engine and released
 * one by one, so the tests choose the order of the engine's answers and check the order of
 * playback, fallbacks and turn endings.
 */
#include "app/Services/voice/VoicevoxSpeaker.hpp"

#include "app/Services/platform/AppNotificationCenter.hpp"
#include "app/Services/voice/QtAudioVoicevoxAudioPlayer.hpp"
#include "app/Services/voice/QtNetworkVoicevoxHTTPClient.hpp"
#include "tests/app/AnnouncementPrinters.hpp"
#include "tests/app/Services/EventLoopWaiting.hpp"
#include "tests/app/Services/FakeVoicevoxEngine.hpp"
#include "tests/app/Services/SpeakerFakes.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace brisvane;
using test::FakeHTTPReply;
using test::FakeHTTPRequest;
using test::waitUntil;

namespace {

// Titles the tests expect on the synthesis and playback notices, compared as they stand.
const QString kSynthesisTitle = QStringLiteral("VOICEVOXに接続できません。システム標準の声で読み上げます");
const QString kPlaybackTitle = QStringLiteral("音声の再生に失敗しました");

Announcement announcement(const QString& project)
{
    // The announcement text is the project name followed by a fixed suffix, so each project's name
    // appears in its audio query and, through the echoing handlers, in its synthesis body.
    return {AnnouncementKind::completed, project, project + QStringLiteral("のタスクが完了しました")};
}

// The speaker's HTTP client, counting the syntheses it has answered. The count goes up once the
// speaker's completion has returned: when it reaches n, the speaker has handled n answers, which
// is the marker for checks that they changed nothing.
class SynthesisAnswerCounter final : public VoicevoxHTTPRequesting {
public:
    explicit SynthesisAnswerCounter(std::shared_ptr<VoicevoxHTTPRequesting> client) : client_(std::move(client)) {}
    void fetchAudioQuery(const QString& text, int64_t speakerId, Completion completion) override
    {
        client_->fetchAudioQuery(text, speakerId, std::move(completion));
    }
    void synthesize(const QByteArray& audioQuery, int64_t speakerId, Completion completion) override
    {
        client_->synthesize(audioQuery, speakerId,
                            [this, completion = std::move(completion)](Result<QByteArray, VoicevoxRequestError> wav) {
                                completion(std::move(wav));
                                // Counted only after the completion returns, so once a wait on
                                // answered succeeds, the speaker has finished reacting to that
                                // answer.
                                ++answered;
                            });
    }

    int answered = 0;

private:
    std::shared_ptr<VoicevoxHTTPRequesting> client_;
};

class VoicevoxSpeakerTest : public testing::Test {
protected:
    // A speaker for voice 3 on the fake engine, with the fake player, the recording fallback and
    // the notification centre; `reportsFailures` false leaves out the reporter.
    std::unique_ptr<VoicevoxSpeaker> makeSpeaker(const QUrl& engineURL, bool reportsFailures = true,
                                                 std::shared_ptr<VoicevoxAudioPlaying> audioPlayer = nullptr)
    {
        VoicevoxSpeaker::FailureReporter reporter;
        if (reportsFailures) {
            // Posts each failure to the notification centre as an error under the given key, so
            // repeats of one key add to one notice.
            reporter = [this](const QString& key, const QString& title, const std::optional<QString>& detail) {
                center.post(AppNotificationSeverity::error, key, title, detail);
            };
        }
        // Each call replaces the fixture's client, so client->answered counts only the latest
        // speaker's syntheses; 5.0 is the request timeout in seconds.
        client = std::make_shared<SynthesisAnswerCounter>(std::make_shared<QtNetworkVoicevoxHTTPClient>(engineURL, 5.0));
        // Voice 3, and the fixture's fake player unless a test passes its own.
        return std::make_unique<VoicevoxSpeaker>(3, client, audioPlayer ? audioPlayer : player, fallback, reporter);
    }
    // Says the announcement and notes when its turn has ended.
    void speak(VoicevoxSpeaker& speaker, const Announcement& said)
    {
        // Copies the announcement so the end callback can record its project name after the
        // caller's object is gone.
        speaker.speak(said, [this, said] { ended << said.projectName; });
    }
    static std::function<bool(const FakeHTTPRequest&)> synthesisOf(const QString& project)
    {
        return [project](const FakeHTTPRequest& request) {
            // Matches a synthesis by its body, which carries the audio query's JSON and so, with
            // handlers that echo the text, the project's name.
            return request.path() == "/synthesis" && QString::fromUtf8(request.body).contains(project);
        };
    }

    test::FakeVoicevoxEngine engine;
    // The last speaker's client; it outlives the speaker.
    std::shared_ptr<SynthesisAnswerCounter> client;
    std::shared_ptr<test::FakeAudioPlayer> player = std::make_shared<test::FakeAudioPlayer>();
    std::shared_ptr<test::RecordingSpeaker> fallback = std::make_shared<test::RecordingSpeaker>();
    AppNotificationCenter center{[] { return QDateTime::currentDateTimeUtc(); }};
    QStringList ended;
};

} // namespace

TEST(VoicevoxSpeakerIdTest, EachCharacterHasItsEngineVoice)
{
    // The system voice has no engine speaker id; each character maps to its own id.
    EXPECT_EQ(VoicevoxSpeaker::speakerId(AnnouncementVoice::system), std::nullopt);
    EXPECT_EQ(VoicevoxSpeaker::speakerId(AnnouncementVoice::zundamon), 3);
    EXPECT_EQ(VoicevoxSpeaker::speakerId(AnnouncementVoice::tohokuZunko), 107);
    EXPECT_EQ(VoicevoxSpeaker::speakerId(AnnouncementVoice::kuronoTakehiro), 11);
    EXPECT_EQ(VoicevoxSpeaker::speakerId(AnnouncementVoice::aoyamaRyuusei), 13);
    EXPECT_EQ(VoicevoxSpeaker::speakerId(AnnouncementVoice::kotoneNia), 74);
}

TEST_F(VoicevoxSpeakerTest, ASynthesisedClipIsPlayedAndItsEndEndsTheTurn)
{
    const QByteArray wav("RIFF-not-parsed-by-the-fake\x00\x01", 29);
    engine.setHandler([&](const FakeHTTPRequest& request) {
        if (request.path() == "/audio_query") return FakeHTTPReply{200, "{\"q\":1}", {}, false};
        // Every request other than the audio query, here only the synthesis, gets the WAV bytes.
        return FakeHTTPReply{200, wav, {}, false};
    });
    auto speaker = makeSpeaker(engine.baseURL());
    speak(*speaker, announcement(QStringLiteral("alpha")));

    ASSERT_TRUE(waitUntil([&] { return player->played.size() == 1; }));
    EXPECT_EQ(player->played[0], wav);
    ASSERT_EQ(engine.requests().size(), 2);
    EXPECT_EQ(engine.requests()[0].target,
              "/audio_query?text=alpha%E3%81%AE%E3%82%BF%E3%82%B9%E3%82%AF%E3%81%8C%E5%AE%8C%E4%BA%86%E3%81%97%E3%81%BE"
              "%E3%81%97%E3%81%9F&speaker=3");
    EXPECT_EQ(engine.requests()[1].target, "/synthesis?speaker=3");
    // The synthesis body is the audio query reply passed on unchanged, and the played clip is the
    // engine's bytes unchanged.
    EXPECT_EQ(engine.requests()[1].body, "{\"q\":1}");
    // The turn stays open while the clip is playing.
    EXPECT_TRUE(ended.isEmpty());

    player->finishClip();
    EXPECT_EQ(ended, QStringList{"alpha"});
    EXPECT_TRUE(center.activeNotifications().isEmpty());
    EXPECT_TRUE(fallback->spoken.isEmpty());
}

TEST_F(VoicevoxSpeakerTest, ClipsPlayInArrivalOrderEachAfterThePreviousEndsWhateverOrderTheEngineAnswersIn)
{
    engine.setHandler([](const FakeHTTPRequest& request) {
        if (request.path() == "/audio_query") {
            return FakeHTTPReply{200, "{\"text\":\"" + request.queryValue("text").toUtf8() + "\"}", {}, false};
        }
        // Synthesis replies are held until released, while audio queries are answered at once;
        // each WAV names the query it came from.
        return FakeHTTPReply{200, "WAV of " + request.body, {}, true};
    });
    auto speaker = makeSpeaker(engine.baseURL());
    for (const char* project : {"alpha", "beta", "gamma"}) speak(*speaker, announcement(QString::fromLatin1(project)));

    // All three are at the engine at once: none waited for another.
    ASSERT_TRUE(waitUntil([&] { return engine.heldRequests().size() == 3; }));
    engine.releaseHeld(synthesisOf(QStringLiteral("gamma")));
    engine.releaseHeld(synthesisOf(QStringLiteral("beta")));
    // Gamma and beta have been answered and handled, yet nothing plays while alpha, the first to
    // arrive, is still pending.
    ASSERT_TRUE(waitUntil([&] { return client->answered == 2; }));
    EXPECT_TRUE(player->played.isEmpty()) << "a later clip went before the first";

    engine.releaseHeld(synthesisOf(QStringLiteral("alpha")));
    ASSERT_TRUE(waitUntil([&] { return client->answered == 3; }));
    ASSERT_EQ(player->played.size(), 1);
    EXPECT_TRUE(player->played[0].contains("alpha"));

    // Each clip's end starts the next one straight away, within finishClip.
    player->finishClip();
    ASSERT_EQ(player->played.size(), 2);
    EXPECT_TRUE(player->played[1].contains("beta"));
    player->finishClip();
    ASSERT_EQ(player->played.size(), 3);
    EXPECT_TRUE(player->played[2].contains("gamma"));
    player->finishClip();

    EXPECT_EQ(ended, (QStringList{"alpha", "beta", "gamma"}));
    // The fake player notes whether a clip was started while another was still playing.
    EXPECT_FALSE(player->overlapped);
    EXPECT_TRUE(fallback->spoken.isEmpty());
}

TEST_F(VoicevoxSpeakerTest, AFallbackWaitsItsTurnAndTheNextClipWaitsForIt)
{
    engine.setHandler([](const FakeHTTPRequest& request) {
        if (request.path() == "/audio_query") {
            return FakeHTTPReply{200, "{\"text\":\"" + request.queryValue("text").toUtf8() + "\"}", {}, false};
        }
        // Beta's synthesis fails with 500, alpha's is held and gamma's is answered at once.
        if (request.body.contains("beta")) return FakeHTTPReply{500, "boom", {}, false};
        return FakeHTTPReply{200, "WAV of " + request.body, {}, request.body.contains("alpha")};
    });
    // The fallback keeps its turn until finishOne, so the test can check that gamma waits for it.
    fallback->endsAtOnce = false;
    auto speaker = makeSpeaker(engine.baseURL());
    for (const char* project : {"alpha", "beta", "gamma"}) speak(*speaker, announcement(QString::fromLatin1(project)));

    // Beta has failed and gamma is ready, but alpha has not answered yet.
    ASSERT_TRUE(waitUntil([&] { return client->answered == 2 && engine.heldRequests().size() == 1; }));
    EXPECT_TRUE(fallback->spoken.isEmpty());
    EXPECT_TRUE(player->played.isEmpty());

    engine.releaseHeld(synthesisOf(QStringLiteral("alpha")));
    ASSERT_TRUE(waitUntil([&] { return player->played.size() == 1; }));
    EXPECT_TRUE(fallback->spoken.isEmpty());

    // Alpha's end hands the turn to beta's fallback, not to gamma's ready clip.
    player->finishClip();
    ASSERT_EQ(fallback->spoken.size(), 1);
    EXPECT_EQ(fallback->spoken[0], announcement(QStringLiteral("beta")));
    EXPECT_EQ(player->played.size(), 1) << "gamma played over the fallback voice";

    fallback->finishOne();
    ASSERT_EQ(player->played.size(), 2);
    EXPECT_TRUE(player->played[1].contains("gamma"));
    player->finishClip();
    EXPECT_EQ(ended, (QStringList{"alpha", "beta", "gamma"}));
}

TEST_F(VoicevoxSpeakerTest, AnEngineThatIsDownGivesOneRisingNoticeAndTheSystemVoice)
{
    // Runs once with a failure reporter and once without. Notices, the fallback record and endings
    // are cleared first, so each round counts only its own.
    for (const bool reportsFailures : {true, false}) {
        SCOPED_TRACE(reportsFailures);
        while (!center.activeNotifications().isEmpty()) center.dismiss(center.activeNotifications().front().id);
        fallback->spoken.clear();
        ended.clear();
        auto speaker = makeSpeaker(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(test::FakeVoicevoxEngine::closedPort())), reportsFailures);
        speak(*speaker, announcement(QStringLiteral("alpha")));
        speak(*speaker, announcement(QStringLiteral("beta")));

        ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }));
        EXPECT_EQ(fallback->spoken,
                  (QList<Announcement>{announcement(QStringLiteral("alpha")), announcement(QStringLiteral("beta"))}));
        EXPECT_EQ(ended, (QStringList{"alpha", "beta"}));
        EXPECT_TRUE(player->played.isEmpty());
        if (!reportsFailures) {
            EXPECT_TRUE(center.activeNotifications().isEmpty());
            continue;
        }
        ASSERT_EQ(center.activeNotifications().size(), 1);
        const AppNotification& notice = center.activeNotifications()[0];
        EXPECT_EQ(notice.dedupeKey, "voicevox.synthesis");
        EXPECT_EQ(notice.title, kSynthesisTitle);
        // Both failures share the voicevox.synthesis key, so they make one notice with a count of
        // two.
        EXPECT_EQ(notice.occurrenceCount, 2);
        // The network layer's own words, not one of the client's error names.
        ASSERT_TRUE(notice.detail.has_value());
        EXPECT_FALSE(notice.detail->isEmpty());
        // A transport failure carries the network message, not the status description used for
        // error statuses.
        EXPECT_FALSE(notice.detail->startsWith(QStringLiteral("unexpectedStatusCode")));
    }
}

TEST_F(VoicevoxSpeakerTest, AnEngineErrorStatusIsTheNoticeDetail)
{
    struct Case {
        QByteArray failingPath;
        int status;
        int requestsSent;
    };
    // A failed audio query ends the attempt before any synthesis.
    const Case cases[] = {{"/synthesis", 500, 2}, {"/audio_query", 422, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingPath.toStdString());
        test::FakeVoicevoxEngine failing;
        failing.setHandler([&](const FakeHTTPRequest& request) {
            if (request.path() == c.failingPath) return FakeHTTPReply{c.status, "{\"detail\":\"x\"}", {}, false};
            return FakeHTTPReply{200, "{}", {}, false};
        });
        fallback->spoken.clear();
        auto speaker = makeSpeaker(failing.baseURL());
        speak(*speaker, announcement(QStringLiteral("alpha")));

        ASSERT_TRUE(waitUntil([&] { return fallback->spoken.size() == 1; }));
        EXPECT_EQ(failing.requests().size(), c.requestsSent);
        ASSERT_FALSE(center.activeNotifications().isEmpty());
        // Notices from earlier cases are not dismissed, so the last one is taken.
        const AppNotification& notice = center.activeNotifications().back();
        EXPECT_EQ(notice.dedupeKey, "voicevox.synthesis");
        // An HTTP status failure gives the status description as its detail.
        EXPECT_EQ(notice.detail, QStringLiteral("unexpectedStatusCode(%1)").arg(c.status));
        EXPECT_TRUE(player->played.isEmpty());
    }
}

TEST_F(VoicevoxSpeakerTest, AClipThatCannotBePlayedGivesAPlaybackNoticeAndTheSystemVoice)
{
    struct Case {
        const char* name;
        std::shared_ptr<VoicevoxAudioPlaying> player;
        QString detail;
    };
    auto refusing = std::make_shared<test::FakeAudioPlayer>();
    // A default-constructed playback error, whose description the case below expects to be
    // playReturnedFalse.
    refusing->failure = VoicevoxPlaybackError{};
    const Case cases[] = {
        // The real player refuses bytes that are not WAV before it touches any sound device.
        {"not audio", std::make_shared<QtAudioVoicevoxAudioPlayer>(), QStringLiteral("invalidAudio(notRiffWave)")},
        {"output refused", refusing, QStringLiteral("playReturnedFalse")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fallback->spoken.clear();
        ended.clear();
        auto speaker = makeSpeaker(engine.baseURL(), true, c.player);
        speak(*speaker, announcement(QStringLiteral("alpha")));
        speak(*speaker, announcement(QStringLiteral("beta")));

        ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }));
        EXPECT_EQ(fallback->spoken,
                  (QList<Announcement>{announcement(QStringLiteral("alpha")), announcement(QStringLiteral("beta"))}));
        // Both playback failures share one notice, which is dismissed after each case so the next
        // case starts from none.
        ASSERT_EQ(center.activeNotifications().size(), 1);
        const AppNotification notice = center.activeNotifications()[0];
        EXPECT_EQ(notice.dedupeKey, "voicevox.playback");
        EXPECT_EQ(notice.title, kPlaybackTitle);
        EXPECT_EQ(notice.detail, c.detail);
        center.dismiss(notice.id);
    }
}

TEST_F(VoicevoxSpeakerTest, ASpeakerDestroyedMidwayHearsNothingMore)
{
    engine.setHandler([](const FakeHTTPRequest& request) {
        if (request.path() == "/audio_query") {
            return FakeHTTPReply{200, "{\"text\":\"" + request.queryValue("text").toUtf8() + "\"}", {}, false};
        }
        return FakeHTTPReply{200, "WAV of " + request.body, {}, true};
    });
    auto speaker = makeSpeaker(engine.baseURL());
    speak(*speaker, announcement(QStringLiteral("alpha")));
    speak(*speaker, announcement(QStringLiteral("beta")));
    ASSERT_TRUE(waitUntil([&] { return engine.heldRequests().size() == 2; }));
    engine.releaseHeld(synthesisOf(QStringLiteral("alpha")));
    ASSERT_TRUE(waitUntil([&] { return player->played.size() == 1; }));

    // The clip's end and beta's answer come after the speaker has gone (its client lives on).
    speaker.reset();
    player->finishClip();
    engine.releaseHeld(synthesisOf(QStringLiteral("beta")));
    // Beta's answer still reaches the surviving client, yet nothing further plays, ends or falls
    // back.
    ASSERT_TRUE(waitUntil([&] { return client->answered == 2; }));
    EXPECT_EQ(player->played.size(), 1);
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_TRUE(fallback->spoken.isEmpty());
}

/*
 * Exercises SessionGridBuilder::build against session files and transcripts written into a
 * temporary agent home, and sortedTiles against tiles built by hand. Each fixture test writes JSON
 * session files, calls build with the sessions directory, the agent home, a recording reader, the
 * tiles known so far, a time and a retention, and then compares the returned tiles and
 * listing-failure flag. The recording reader passes every call to the local reader and notes each
 * readTail size per file, so a test can tell how far into a transcript the builder read. The tiles
 * from one build are passed back as the known map of the next, which is how termination, retention
 * and revival are driven.
 */
#include "app/Services/sessions/SessionGridBuilder.hpp"

#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/FakeFileSystemReader.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brisvane;

namespace {

const QString kUnknownModel = QString::fromUtf8("不明");
const QString kUnknownProject = QString::fromUtf8("不明なプロジェクト");
// A fixed instant passed as "now" to every build, so terminatedAt values and retention cut-offs
// compare exactly.
const QDateTime kGridTime = QDateTime::fromMSecsSinceEpoch(1'796'917'700'000, Qt::UTC);

// Compact JSON is the on-disk form writeSession uses for a session file.
QByteArray sessionFile(const QJsonObject& fields)
{
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

// The real reader, noting the tail sizes asked for.
class TailRecordingReader final : public FileSystemReading {
public:
    Result<QStringList, FileSystemReadingError> contentsOfDirectory(const QString& path) const override
    {
        return local.contentsOfDirectory(path);
    }
    Result<QDateTime, FileSystemReadingError> modificationDate(const QString& path) const override
    {
        return local.modificationDate(path);
    }
    Result<FileTail, FileSystemReadingError> readTail(const QString& path, int64_t maxBytes) const override
    {
        // Keyed by completeBaseName, so "s-last.jsonl" is noted under "s-last". Each call appends,
        // so two sizes for one name mean the builder read that transcript twice.
        tails[QFileInfo(path).completeBaseName()].append(maxBytes);
        return local.readTail(path, maxBytes);
    }
    Result<QByteArray, FileSystemReadingError> readData(const QString& path) const override
    {
        return local.readData(path);
    }
    bool fileExists(const QString& path) const override { return local.fileExists(path); }

    LocalFileSystemReader local;
    // Mutable because readTail is const in the interface, yet it must record.
    mutable QMap<QString, QList<int64_t>> tails;
};

class SessionGridBuilderTest : public testing::Test {
protected:
    // With the default retention, a tile terminated 299 s earlier stays and one terminated 300 s
    // earlier is dropped, as the retention test checks.
    SessionGridBuildResult build(const QMap<QString, SessionTile>& known, const QDateTime& now,
                                 double retention = SessionGridBuildParameters::kTerminatedRetention)
    {
        return SessionGridBuilder::build({home.sessionsDirectory(), home.claudeHome(), reader, known, now, retention});
    }
    void writeSession(const QString& id, const QJsonObject& fields)
    {
        // The file name without ".json" becomes the tile's key.
        test::writeFile(home.sessionsDirectory() + u'/' + id + ".json", sessionFile(fields));
    }
    void removeSession(const QString& id) { QFile::remove(home.sessionsDirectory() + u'/' + id + ".json"); }

    // An empty home per test. Only the first test uses the populated fixture.
    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    // Shared so that the builder and the test hold the same reader, and the recorded tails can be
    // read after a build.
    std::shared_ptr<TailRecordingReader> reader = std::make_shared<TailRecordingReader>();
};

// A transcript of Japanese user lines with one assistant line, `bytesAfter` bytes from the end,
// shifted so that both tail cuts (64 KiB and 512 KiB from the end) fall inside a character.
QByteArray japaneseTranscript(const char* model, qsizetype bytesAfter)
{
    // Each user line is about 3 KB, almost all of it 3-byte UTF-8 characters, so a byte cut into
    // it usually lands mid-character.
    const QByteArray user = R"({"type":"user","message":{"content":")" + QString(1000, QChar(0x3042)).toUtf8() + "\"}}\n";
    const QByteArray answer = QByteArray(R"({"type":"assistant","message":{"model":")") + model
        + R"(","content":[{"type":"text","text":"日本語の答え"}]}})" "\n";
    QByteArray body;
    while (body.size() < 600 * 1024) body += user;
    body += answer;
    QByteArray after;
    while (after.size() < bytesAfter) after += user;
    body += after;
    // UTF-8 continuation bytes have 10 as their top two bits.
    auto isContinuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; };
    // Each 'x' added to the last-prompt line moves both cut points by one byte. Padding grows
    // until both tail starts fall on continuation bytes, so each tail read begins with a broken
    // character.
    for (int shift = 0;; ++shift) {
        const QByteArray transcript = body + R"({"type":"last-prompt","text":")" + QByteArray(shift, 'x') + "\"}\n";
        // The 64 KiB and 512 KiB tails start at these offsets from the end.
        if (isContinuation(transcript[transcript.size() - 64 * 1024])
            && isContinuation(transcript[transcript.size() - 512 * 1024])) {
            return transcript;
        }
    }
}

} // namespace

TEST_F(SessionGridBuilderTest, BuildsTilesFromTheAgentsFiles)
{
    // Uses the default, populated home rather than the empty member home. Retention is left to its
    // default.
    const test::TemporaryHome fixture;
    const auto result = SessionGridBuilder::build({fixture.sessionsDirectory(), fixture.claudeHome(), reader, {}, kGridTime});
    const QMap<QString, SessionTile> expected{
        {"22207",
         {"22207", SessionState::waiting("permission prompt"), {"my_proj.v2", "my-proj-v2-74", false}, "claude-opus-4-8",
          std::nullopt}},
        // The transcript's folder is "-home-user-work----": one "-" per character of the name.
        {"17147",
         {"17147", SessionState::idle(), {QString::fromUtf8("日本語"), "claude-a0", false}, "claude-opus-4-8", std::nullopt}},
    };
    // false: the directory listing succeeded.
    EXPECT_EQ(result, (SessionGridBuildResult{expected, false}));
    // Small transcripts are read once.
    EXPECT_EQ(reader->tails.value("4c5462cb-f206-426f-aca1-f3d8198d8546"), QList<int64_t>{64 * 1024});
}

TEST_F(SessionGridBuilderTest, KeepsVanishedSessionsForTheRetentionTime)
{
    writeSession("100", {{"pid", 100}, {"status", "busy"}, {"cwd", "/w/app"}});
    auto live = build({}, kGridTime).tiles;
    ASSERT_EQ(live.value("100").state, SessionState::busy());

    removeSession("100");
    // A file gone since the last build turns its known tile terminated. The tile is stamped with
    // this build's time, and every other field is kept.
    const auto gone = build(live, kGridTime.addSecs(5)).tiles;
    SessionTile terminated = live.value("100");
    terminated.state = SessionState::terminated();
    terminated.terminatedAt = kGridTime.addSecs(5);
    EXPECT_EQ(gone, (QMap<QString, SessionTile>{{"100", terminated}}));

    // Terminated tiles keep their time; they go when the retention is up, strictly.
    EXPECT_EQ(build(gone, kGridTime.addSecs(5 + 299)).tiles, gone);
    // At 5 + 300 s the tile is 300 s past its termination and is dropped. At 299 s it was still
    // returned unchanged.
    EXPECT_TRUE(build(gone, kGridTime.addSecs(5 + 300)).tiles.isEmpty());
    // Zero retention: "100" has no file, is terminated in this build, and is dropped in the same
    // build.
    EXPECT_TRUE(build(live, kGridTime, 0).tiles.isEmpty());

    // A session whose file comes back is live again.
    writeSession("100", {{"pid", 100}, {"status", "idle"}, {"cwd", "/w/app"}});
    // Rebuilt from the terminated tile: the state comes from the file again and terminatedAt is
    // cleared.
    const SessionTile back = build(gone, kGridTime.addSecs(10)).tiles.value("100");
    EXPECT_EQ(back.state, SessionState::idle());
    EXPECT_EQ(back.terminatedAt, std::nullopt);
}

TEST_F(SessionGridBuilderTest, ShowsUnreadableSessionsAndSkipsOtherKinds)
{
    writeSession("a", {{"status", "busy"}, {"cwd", "/w/alpha"}});
    // Malformed JSON still yields a tile, so the session shows as unreadable rather than
    // vanishing.
    test::writeFile(home.sessionsDirectory() + "/b.json", "{not json");
    // A FIFO with a ".json" name is listed but is not a regular file, and it comes out with the
    // unknown state.
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.sessionsDirectory() + "/fifo.json").constData(), 0600), 0);
    // A session whose kind is "sdk" gets no live tile of its own. It is passed in as known below,
    // so its exclusion shows up as termination.
    writeSession("sdk", {{"kind", "sdk"}, {"status", "busy"}, {"cwd", "/w/sdk"}});
    writeSession("nokind", {{"status", "idle"}, {"cwd", "/w/plain"}});
    // A ".json.tmp" name is not a session: "c" is absent from the keys.
    test::writeFile(home.sessionsDirectory() + "/c.json.tmp", "{}");
    const SessionTile knownSdk{"sdk", SessionState::busy(), {"sdk", std::nullopt, false}, "m", std::nullopt};

    const auto result = build({{"sdk", knownSdk}}, kGridTime);
    EXPECT_FALSE(result.directoryListingFailed);
    // The keys are file names without ".json", in QMap's sorted order.
    EXPECT_EQ(result.tiles.keys(), QStringList({"a", "b", "fifo", "nokind", "sdk"}));
    EXPECT_EQ(result.tiles.value("a").state, SessionState::busy());
    // An unreadable file gives the unknown state, kUnknownProject with the flag set,
    // kUnknownModel, and no termination time.
    const SessionTile unreadable{"b", SessionState::unknown(), {kUnknownProject, std::nullopt, true}, kUnknownModel,
                                 std::nullopt};
    EXPECT_EQ(result.tiles.value("b"), unreadable);
    EXPECT_EQ(result.tiles.value("fifo").state, SessionState::unknown());
    // A session that turns out not to be interactive is no longer one of the grid's.
    EXPECT_EQ(result.tiles.value("sdk").state, SessionState::terminated());
    EXPECT_EQ(result.tiles.value("nokind").state, SessionState::idle());
}

TEST_F(SessionGridBuilderTest, ReportsListingFailuresWithoutEndingSessions)
{
    const QString sessions = "/h/.claude/sessions";
    const SessionTile live{"7", SessionState::busy(), {"app", std::nullopt, false}, "m", std::nullopt};
    const SessionTile ended{"8", SessionState::terminated(), {"old", std::nullopt, false}, "m", kGridTime.addSecs(-10)};
    const QMap<QString, SessionTile> known{{"7", live}, {"8", ended}};
    using Kind = FileSystemReadingError::Kind;
    // Either error kind returns the known tiles untouched with the failure flag set, so a listing
    // failure never ends a session.
    for (const Kind kind : {Kind::permissionDenied, Kind::ioFailed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto fake = std::make_shared<test::FakeFileSystemReader>();
        fake->setError(sessions, kind);
        const auto result = SessionGridBuilder::build({sessions, "/h/.claude", fake, known, kGridTime});
        EXPECT_EQ(result, (SessionGridBuildResult{known, true}));
    }

    // A missing folder lists as empty, and no failure: its sessions have ended.
    QDir(home.sessionsDirectory()).removeRecursively();
    const auto result = build(known, kGridTime);
    EXPECT_FALSE(result.directoryListingFailed);
    // Tile "7" was live and has no file, so it is terminated at this build's time. Tile "8" was
    // already terminated 10 s earlier and keeps its old time.
    EXPECT_EQ(result.tiles.value("7").state, SessionState::terminated());
    EXPECT_EQ(result.tiles.value("7").terminatedAt, kGridTime);
    EXPECT_EQ(result.tiles.value("8"), ended);
}

TEST_F(SessionGridBuilderTest, ReadsTheModelFromTheTranscriptsTail)
{
    auto addSession = [&](const QString& id, const QString& cwd, const QByteArray& transcript) {
        writeSession(id, {{"status", "idle"}, {"cwd", cwd}, {"sessionId", "s-" + id}});
        if (transcript.isEmpty()) return;
        // The transcript folder is the cwd with every character other than A–Z, a–z and 0–9
        // replaced by "-". For example, "/w/日本語 project" becomes "-w-----project", with one dash
        // per non-ASCII character.
        const QString folder = home.projectsDirectory() + u'/' + QString(cwd).replace(QRegularExpression("[^A-Za-z0-9]"), "-");
        test::writeFile(folder + "/s-" + id + ".jsonl", transcript);
    };
    addSession("last", QString::fromUtf8("/w/日本語 project"), japaneseTranscript("claude-last", 0));
    // 100 KiB after the answer puts it beyond the 64 KiB tail but inside the 512 KiB tail.
    addSession("deep", "/w/deep", japaneseTranscript("claude-deep", 100 * 1024));
    // 520 KiB after the answer puts it beyond both tails, so the model stays unknown.
    addSession("tooDeep", "/w/too.deep", japaneseTranscript("claude-too-deep", 520 * 1024));
    addSession("space", "/w/my app", R"({"type":"assistant","message":{"model":"claude-space"}})" "\n");
    // No transcript file exists, so no tail is read.
    addSession("noTranscript", "/w/none", {});
    // Without a sessionId there is no transcript name to look for, so nothing is read.
    writeSession("noSessionId", {{"status", "idle"}, {"cwd", "/w/space"}});

    const auto tiles = build({}, kGridTime).tiles;
    // The tails column shows the read order: 64 KiB first, then 512 KiB only when the model was
    // not found in the smaller tail.
    const struct {
        const char* id;
        QString model;
        QList<int64_t> tails;
    } cases[] = {
        {"last", "claude-last", {64 * 1024}},
        {"deep", "claude-deep", {64 * 1024, 512 * 1024}},
        {"tooDeep", kUnknownModel, {64 * 1024, 512 * 1024}},
        {"space", "claude-space", {64 * 1024}},
        {"noTranscript", kUnknownModel, {}},
        {"noSessionId", kUnknownModel, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(tiles.value(c.id).modelName, c.model);
        EXPECT_EQ(reader->tails.value(QString("s-") + c.id), c.tails);
    }
}

TEST(SessionGridBuilder, SortsByPrimaryNameThenId)
{
    auto tile = [](const QString& id, const QString& primary) {
        return SessionTile{id, SessionState::idle(), {primary, std::nullopt, false}, "m", std::nullopt};
    };
    const QString composed = QString::fromUtf8("\xC3\xA9"); // é
    const QString decomposed = QString::fromUtf8("e\xCC\x81");
    const QMap<QString, SessionTile> tiles{
        {"b", tile("b", "same")},
        {"a", tile("a", "same")},
        {"z", tile("z", "Zeta")},
        {"y", tile("y", "alpha")},
        // By scalar value U+FF21 comes before U+1F600, though its UTF-16 unit is the larger.
        {"emoji", tile("emoji", QString::fromUtf8("😀"))},
        {"fullwidth", tile("fullwidth", QString::fromUtf8("Ａ"))},
        // Canonically equal names tie, and the id decides.
        {"e2", tile("e2", composed)},
        {"e1", tile("e1", decomposed)},
    };
    QStringList order;
    for (const SessionTile& t : SessionGridBuilder::sortedTiles(tiles)) order.append(t.id);
    // "Zeta" sorts before "alpha", so names are not compared case-insensitively. The two "same"
    // tiles tie and are ordered by id. Decomposed é begins with "e", which comes before "s", yet
    // it sorts after "same", so the names are compared in composed form.
    EXPECT_EQ(order, QStringList({"z", "y", "a", "b", "e1", "e2", "fullwidth", "emoji"}));
}

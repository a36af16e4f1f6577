#include "app/Services/usage/UsageSelfAggregator.hpp"

#include "app/Models/Calendar.hpp"
#include "app/Services/platform/LocalFileSystemReader.hpp"
#include "tests/app/AgentHome.hpp"
#include "tests/app/Dates.hpp"
#include "tests/app/Printers.hpp"
#include "tests/app/Services/FakeFileSystemReader.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <random>

#include <sys/stat.h>

using namespace brisvane;
using test::setModified;
using Table = QMap<QString, int64_t>;

namespace {

// The fixture transcripts were written on 2026-12-10 between 15:43 and 15:48 UTC.
const QDateTime kDayStart = QDateTime(QDate(2026, 12, 10), QTime(0, 0), Qt::UTC);
const QDateTime kDayEnd = kDayStart.addDays(1);
const QDateTime kModified = QDateTime(QDate(2026, 12, 10), QTime(15, 50), Qt::UTC);

const char* const kUsage =
    R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})";

QByteArray assistantLine(const QByteArray& timestamp, const QByteArray& usage = kUsage, const QByteArray& model = "\"m\"",
                     const QByteArray& extra = {})
{
    return R"({"type":"assistant","timestamp":)" + timestamp + R"(,"message":{"model":)" + model
        + R"(,"usage":)" + usage + "}" + extra + "}";
}

// Assistant lines at noon of the period's day.
QByteArray withUsage(const QByteArray& usage)
{
    return assistantLine(R"("2026-12-10T12:00:00Z")", usage);
}

QByteArray withModel(const QByteArray& model)
{
    return assistantLine(R"("2026-12-10T12:00:00Z")", kUsage, model);
}

// A user line of exactly `bytes` bytes with its line feed (at least 50).
QByteArray userLine(qsizetype bytes)
{
    const QByteArray head = R"({"type":"user","message":{"content":")";
    const QByteArray tail = "\"}}\n";
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
}

QByteArray assistantAt(const char* timestamp)
{
    return assistantLine(QByteArray("\"") + timestamp + "\"");
}

class UsageSelfAggregatorTest : public testing::Test {
protected:
    // Writes a transcript under the projects folder, modified at `modified`.
    QString write(const QString& relativePath, const QByteArray& contents, const QDateTime& modified = kModified)
    {
        const QString path = home.projectsDirectory() + u'/' + relativePath;
        test::writeFile(path, contents);
        setModified(path, modified);
        return path;
    }
    Table aggregate(const QDateTime& start = kDayStart, const QDateTime& end = kDayEnd)
    {
        return UsageSelfAggregator::aggregateTokensByModel(home.projectsDirectory(), reader, start, end);
    }

    test::TemporaryHome home{test::TemporaryHome::Content::empty};
    LocalFileSystemReader reader;
};

} // namespace

TEST_F(UsageSelfAggregatorTest, CountsEachReplyOnceAcrossTranscripts)
{
    test::TemporaryHome fixture;
    const QString projects = fixture.projectsDirectory();
    const QString myProject = projects + "/-home-user-work-my-proj-v2/422f8e9a-0da1-4a54-8388-8912e6a4f6d7.jsonl";
    const QString japanese = projects + "/-home-user-work----/4c5462cb-f206-426f-aca1-f3d8198d8546.jsonl";
    // A resumed conversation starts a new file holding copies of the earlier lines.
    const QString resumed = projects + "/-home-user-work-my-proj-v2/resumed.jsonl";
    test::writeFile(resumed, test::readFile(myProject));
    for (const QString& path : {myProject, japanese, resumed}) setModified(path, kModified);

    // My project: five replies (120+15 or 200+30 tokens each), the second written as a text line and a
    // tool_use line repeating its ids and usage. The Japanese one: one reply without a request id,
    // whose message id the other transcript uses too, for another request.
    EXPECT_EQ(UsageSelfAggregator::aggregateTokensByModel(projects, reader, kDayStart, kDayEnd),
              (Table{{"claude-opus-4-8", 865 + 135}}));
}

TEST_F(UsageSelfAggregatorTest, CountsOnlyQualifyingLines)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const Table none;
    const struct {
        const char* label;
        QByteArray line;
        Table expected;
    } cases[] = {
        {"whole seconds, Z", assistantAt("2026-12-10T12:00:00Z"), {{"m", 10}}},
        {"milliseconds, +09:00", assistantAt("2026-12-10T21:00:00.123+09:00"), {{"m", 10}}},
        {"the offset moves it to the day before", assistantAt("2026-12-10T08:00:00+09:00"), none},
        {"negative offset", assistantAt("2026-12-09T23:30:00-01:00"), {{"m", 10}}},
        {"microseconds", assistantAt("2026-12-10T12:00:00.123456Z"), {{"m", 10}}},
        {"no time zone", assistantAt("2026-12-10T12:00:00"), none},
        {"no time zone, milliseconds", assistantAt("2026-12-10T12:00:00.500"), none},
        {"offset without colon", assistantAt("2026-12-10T12:00:00+0900"), none},
        {"empty fraction", assistantAt("2026-12-10T12:00:00.Z"), none},
        {"a day that does not exist", assistantAt("2026-02-30T12:00:00Z"), none},
        {"date only", assistantAt("2026-12-10"), none},
        {"timestamp not text", assistantLine("1796904000"), none},
        {"no timestamp", R"({"type":"assistant","message":{"model":"m","usage":{"input_tokens":1}}})", none},
        {"at the period's start", assistantAt("2026-12-10T00:00:00Z"), {{"m", 10}}},
        {"just before its end", assistantAt("2026-12-10T23:59:59.999Z"), {{"m", 10}}},
        {"at its end", assistantAt("2026-12-11T00:00:00Z"), none},
        {"user line with usage",
         R"({"type":"user","timestamp":"2026-12-10T12:00:00Z","message":{"model":"m","usage":{"input_tokens":1}}})",
         none},
        {"no cache-read count", withUsage(R"({"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":3})"),
         {{"m", 6}}},
        {"fractional output count",
         withUsage(R"({"input_tokens":1,"output_tokens":12.5,"cache_creation_input_tokens":3,"cache_read_input_tokens":4})"),
         {{"m", 8}}},
        {"count as text", withUsage(R"({"input_tokens":"1","output_tokens":2})"), {{"m", 2}}},
        {"no counts: the model is still there", withUsage("{}"), {{"m", 0}}},
        {"counts saturate", withUsage(R"({"input_tokens":9223372036854775807,"output_tokens":1})"), {{"m", kMax}}},
        {"usage not an object", withUsage("[]"), none},
        {"no model", withModel("null"), none},
        {"model not text", withModel("7"), none},
        {"model used unchanged", withModel(R"("<synthetic>")"), {{"<synthetic>", 10}}},
        {"message not an object", R"({"type":"assistant","timestamp":"2026-12-10T12:00:00Z","message":"m"})", none},
        {"not an object", "[1]", none},
        {"count past 64 bits signed", withUsage(R"({"input_tokens":9223372036854775808,"output_tokens":1})"), {{"m", 1}}},
        {"count past 64 bits unsigned", withUsage(R"({"input_tokens":100000000000000000000,"output_tokens":1})"),
         {{"m", 1}}},
        {"whole count written with a fraction", withUsage(R"({"input_tokens":2.0,"output_tokens":1})"), {{"m", 3}}},
        {"type spelled with an escape",
         R"({"type":"\u0061ssistant","timestamp":"2026-12-10T12:00:00Z","message":{"model":"m","usage":{"input_tokens":1}}})",
         {{"m", 1}}},
        {"broken JSON", assistantAt("2026-12-10T12:00:00Z").chopped(1), none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        write("-p/t.jsonl", c.line + "\n");
        EXPECT_EQ(aggregate(), c.expected);
    }
}

TEST_F(UsageSelfAggregatorTest, SkipsWhatCannotHoldThePeriod)
{
    const QByteArray line = assistantAt("2026-12-10T12:00:00Z") + "\n";
    write("-a/kept.jsonl", line);
    write("-a/at-start.jsonl", line, kDayStart);
    // Last written before the period: never opened, whatever its lines say.
    write("-a/yesterday.jsonl", line, kDayStart.addMSecs(-1));
    write("-a/at-end.jsonl", line, kDayEnd);
    write("-a/upper.JSONL", line);
    write("-a/backup.jsonl.bak", line);
    write("-a/deeper/nested.jsonl", line);
    write("top-level.jsonl", line);
    QDir().mkpath(home.projectsDirectory() + "/-a/folder.jsonl");
    setModified(home.projectsDirectory() + "/-a/folder.jsonl", kModified);
    EXPECT_EQ(aggregate(), (Table{{"m", 20}}));

    EXPECT_EQ(UsageSelfAggregator::aggregateTokensByModel(home.path() + "/missing", reader, kDayStart, kDayEnd), Table{});
}

// The usage summary reads today and this week in one pass; each must come out as if read alone:
// its own files (by modification time), its own lines and its own once-only replies.
TEST_F(UsageSelfAggregatorTest, SeveralPeriodsInOnePassMatchEachAlone)
{
    const auto reply = [](const char* timestamp, const char* id) {
        return assistantLine(QByteArray("\"") + timestamp + "\"", kUsage, "\"m\"",
                         QByteArray(R"(,"requestId":"r)") + id + "\"")
            .replace(R"("message":{)", QByteArray(R"("message":{"id":"i)") + id + "\",");
    };
    // Yesterday's file holds a reply that today's file repeats (a resumed conversation).
    write("-a/yesterday.jsonl", reply("2026-12-09T10:00:00Z", "1") + "\n" + assistantAt("2026-12-09T11:00:00Z") + "\n",
          kDayStart.addSecs(-3600));
    write("-a/today.jsonl",
          reply("2026-12-09T10:00:00Z", "1") + "\n" + reply("2026-12-10T09:00:00Z", "2") + "\n"
              + reply("2026-12-10T09:00:00Z", "2") + "\n" + assistantAt("2026-12-10T12:00:00Z") + "\n");
    const UsageSelfAggregator::Period today{kDayStart, kDayEnd};
    const UsageSelfAggregator::Period week{kDayStart.addDays(-6), kDayEnd};

    const QList<Table> both = UsageSelfAggregator::aggregateTokensByModel(home.projectsDirectory(), reader, {today, week});
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0], aggregate(today.start, today.end));
    EXPECT_EQ(both[1], aggregate(week.start, week.end));
    EXPECT_EQ(both[0], (Table{{"m", 20}}));
    EXPECT_EQ(both[1], (Table{{"m", 40}}));
    EXPECT_TRUE(UsageSelfAggregator::aggregateTokensByModel(home.projectsDirectory(), reader, {}).isEmpty());
}

TEST_F(UsageSelfAggregatorTest, BadLinesCostOnlyThemselves)
{
    const QByteArray good = assistantAt("2026-12-10T12:00:00Z");
    write("-a/t.jsonl", good + "\n" + "not json\n" + "\n\n"
                            + assistantLine("\"2026-12-10T12:00:00Z\"", kUsage, "\"broken \xff text\"") + "\n"
                            + "{\"type\":\"assistant\",\n" + good + "\r\n" + good);
    // The CRLF line is still JSON; the last line lacks its line feed and counts too.
    EXPECT_EQ(aggregate(), (Table{{"m", 30}}));
}

TEST_F(UsageSelfAggregatorTest, UnreadablePlacesAreSkipped)
{
    test::FakeFileSystemReader fake;
    const QByteArray line = assistantAt("2026-12-10T12:00:00Z") + "\n";
    fake.setListing("/p", {"a", "b", "c", "file"});
    fake.setListing("/p/a", {"1.jsonl", "2.jsonl"});
    fake.setListing("/p/c", {"4.jsonl"});
    for (const char* path : {"/p/a/1.jsonl", "/p/a/2.jsonl", "/p/c/4.jsonl", "/p/file"}) {
        fake.setFile(path, line, kModified);
    }
    fake.setError("/p/b", FileSystemReadingError::Kind::permissionDenied);
    fake.setError("/p/a/2.jsonl", FileSystemReadingError::Kind::permissionDenied);
    fake.setError("/p/c", FileSystemReadingError::Kind::ioFailed);
    EXPECT_EQ(UsageSelfAggregator::aggregateTokensByModel("/p", fake, kDayStart, kDayEnd), (Table{{"m", 10}}));
    fake.setError("/p", FileSystemReadingError::Kind::permissionDenied);
    EXPECT_EQ(UsageSelfAggregator::aggregateTokensByModel("/p", fake, kDayStart, kDayEnd), Table{});
}

TEST_F(UsageSelfAggregatorTest, StreamsLinesAcrossChunksAndDropsOverlongOnes)
{
    // Filler user lines bring each assistant line across a chunk boundary.
    const QByteArray line = assistantAt("2026-12-10T12:00:00Z");
    QByteArray transcript;
    int assistantLines = 0;
    for (int64_t boundary = UsageSelfAggregator::kChunkBytes; boundary <= 3 * UsageSelfAggregator::kChunkBytes;
         boundary += UsageSelfAggregator::kChunkBytes) {
        const qsizetype target = boundary - line.size() / 2;
        while (transcript.size() < target) {
            const qsizetype remaining = target - transcript.size();
            transcript += userLine(remaining >= 1050 ? 1000 : remaining);
        }
        ASSERT_EQ(transcript.size(), target);
        transcript += line + "\n";
        ++assistantLines;
    }
    write("-a/long.jsonl", transcript);
    EXPECT_EQ(aggregate(), (Table{{"m", 10 * assistantLines}}));

    // Lines beyond the bound are dropped, inside a chunk or across several; the next line counts.
    const QByteArray overlongUser = R"({"type":"user","message":{"content":")"
        + QByteArray(UsageSelfAggregator::kMaxLineBytes, 'y') + "\"}}";
    const QByteArray overlongAssistant =
        assistantLine("\"2026-12-10T12:00:00Z\"", kUsage, "\"big\"",
                  R"(,"content":")" + QByteArray(UsageSelfAggregator::kMaxLineBytes, 'z') + "\"");
    test::FakeFileSystemReader fake;
    fake.setListing("/p", {"a"});
    fake.setListing("/p/a", {"t.jsonl"});
    fake.setFile("/p/a/t.jsonl", line + "\n" + overlongUser + "\n" + line + "\n" + overlongAssistant + "\n" + line + "\n"
                                     + overlongAssistant,
                 kModified);
    EXPECT_EQ(UsageSelfAggregator::aggregateTokensByModel("/p", fake, kDayStart, kDayEnd), (Table{{"m", 30}}));
}

// ---- Reading on between passes ------------------------------------------------------------------

namespace {

// A reader counting the transcript bytes it hands over: `bytes` those past the furthest byte of
// the path handed over before, `reread` the others (the checks of what was read).
class CountingReader final : public FileSystemReading {
public:
    explicit CountingReader(const FileSystemReading& inner) : inner_(inner) {}

    Result<QStringList, FileSystemReadingError> contentsOfDirectory(const QString& path) const override
    {
        return inner_.contentsOfDirectory(path);
    }
    Result<QDateTime, FileSystemReadingError> modificationDate(const QString& path) const override
    {
        return inner_.modificationDate(path);
    }
    Result<FileTail, FileSystemReadingError> readTail(const QString& path, int64_t maxBytes) const override
    {
        return inner_.readTail(path, maxBytes);
    }
    Result<QByteArray, FileSystemReadingError> readData(const QString& path) const override
    {
        return inner_.readData(path);
    }
    bool fileExists(const QString& path) const override { return inner_.fileExists(path); }
    Result<FileVersion, FileSystemReadingError> fileVersion(const QString& path) const override
    {
        return inner_.fileVersion(path);
    }
    Result<FileVersion, FileSystemReadingError> readChunks(const QString& path, int64_t chunkBytes,
                                                           const std::function<bool(QByteArrayView)>& consume,
                                                           const ChunkRange& range) const override
    {
        int64_t position = std::max<int64_t>(range.offset, 0);
        return inner_.readChunks(
            path, chunkBytes,
            [&](QByteArrayView chunk) {
                int64_t& furthest = furthest_[path];
                const int64_t end = position + chunk.size();
                const int64_t fresh = std::max<int64_t>(0, end - std::max(furthest, position));
                bytes += fresh;
                reread += chunk.size() - fresh;
                furthest = std::max(furthest, end);
                position = end;
                return consume(chunk);
            },
            range);
    }

    mutable std::atomic<int64_t> bytes = 0;
    mutable std::atomic<int64_t> reread = 0;

private:
    const FileSystemReading& inner_;
    mutable std::map<QString, int64_t> furthest_;
};

// A reply's line: its ids, and a usage of `tokens` (all input).
QByteArray reply(const char* timestamp, const char* id, int tokens, const char* model = "m")
{
    return QByteArray(R"({"type":"assistant","timestamp":")") + timestamp + R"(","requestId":"r)" + id
        + R"(","message":{"id":"i)" + id + R"(","model":")" + model + R"(","usage":{"input_tokens":)"
        + QByteArray::number(tokens) + "}}}";
}

class TranscriptStoreTest : public UsageSelfAggregatorTest {
protected:
    const UsageSelfAggregator::Period today{kDayStart, kDayEnd};
    const UsageSelfAggregator::Period week{kDayStart.addDays(-6), kDayEnd};

    void append(const QString& relativePath, const QByteArray& bytes, const QDateTime& modified)
    {
        const QString path = home.projectsDirectory() + u'/' + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        setModified(path, modified);
    }
    QList<Table> whole(const QList<UsageSelfAggregator::Period>& periods)
    {
        return UsageSelfAggregator::aggregateTokensByModel(home.projectsDirectory(), reader, periods);
    }
    QList<Table> pass(const QList<UsageSelfAggregator::Period>& periods, UsageSelfAggregator::PassLimits limits = {})
    {
        return store.aggregate(home.projectsDirectory(), counting, periods, limits);
    }

    CountingReader counting{reader};
    UsageSelfAggregator::TranscriptStore store;
};

} // namespace

// A conversation written line by line, and resumed into a second file part-way: every pass reads
// only what was appended, and sums as a whole reading of the files as they stand.
TEST_F(TranscriptStoreTest, AGrowingTranscriptIsReadOnceAndSumsAsAWholeReading)
{
    const QByteArray r3 = reply("2026-12-10T11:00:00Z", "3", 300);
    // Today's figures after each step.
    const struct {
        const char* label;
        const char* file;
        QByteArray bytes;
        Table today;
    } steps[] = {
        {"a reply", "-a/t.jsonl", reply("2026-12-10T10:00:00Z", "1", 100) + "\n", {{"m", 100}}},
        {"its second block, a line without ids", "-a/t.jsonl",
         reply("2026-12-10T10:00:01Z", "1", 100) + "\n" + assistantAt("2026-12-10T10:01:00Z") + "\n", {{"m", 110}}},
        {"yesterday's reply, for the week alone", "-a/t.jsonl",
         userLine(200) + reply("2026-12-09T23:50:00Z", "2", 20) + "\n", {{"m", 110}}},
        {"a last line without its line feed", "-a/t.jsonl", reply("2026-12-10T10:30:00Z", "4", 4000), {{"m", 4110}}},
        {"its line feed, and half a line", "-a/t.jsonl", "\n" + r3.first(40), {{"m", 4110}}},
        {"the rest of that line", "-a/t.jsonl", r3.sliced(40) + "\n", {{"m", 4410}}},
        {"resumed: copies of earlier replies, one with another usage", "-b/resumed.jsonl",
         reply("2026-12-10T10:00:00Z", "1", 100) + "\n" + reply("2026-12-09T23:50:00Z", "2", 99) + "\n", {{"m", 4410}}},
        {"a reply's blocks on both sides of a quarter hour", "-a/t.jsonl",
         reply("2026-12-10T12:14:59Z", "5", 50) + "\n" + reply("2026-12-10T12:15:01Z", "5", 50) + "\n", {{"m", 4460}}},
        {"the resumed file's last line, unfinished, repeats a reply of the first", "-b/resumed.jsonl", r3,
         {{"m", 4460}}},
        {"a new reply there", "-b/resumed.jsonl", "\n" + reply("2026-12-10T13:00:00Z", "6", 6000, "n") + "\n",
         {{"m", 4460}, {"n", 6000}}},
    };
    int64_t written = 0;
    int step = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        append(s.file, s.bytes, kModified.addSecs(++step));
        written += s.bytes.size();
        const int64_t rereadBefore = counting.reread;
        const QList<Table> sums = pass({today, week});
        EXPECT_EQ(sums, whole({today, week}));
        EXPECT_EQ(sums[0], s.today);
        EXPECT_EQ(counting.bytes, written);
        // The one file appended to is checked: its first and last bytes read before, at most.
        EXPECT_LE(counting.reread - rereadBefore, 2 * UsageSelfAggregator::kCheckBytes);
    }
    // The listing order decides which file's copy of reply 2 counts in the week.
    const QList<Table> final = pass({today, week});
    EXPECT_TRUE(final[1] == (Table{{"m", 4460 + 20}, {"n", 6000}}) || final[1] == (Table{{"m", 4460 + 99}, {"n", 6000}}))
        << testing::PrintToString(final[1]);
    EXPECT_EQ(counting.bytes, written);
    EXPECT_FALSE(store.hasUnreadBytes());
}

// A reply that one file ends with, unfinished, and another holds: the file listed first counts it,
// and a model that then has no line left is not in the table.
TEST_F(TranscriptStoreTest, AnUnfinishedLastLineCountsInListingOrder)
{
    const struct {
        QStringList listing;
        Table expected;
    } cases[] = {
        {{"ends.jsonl", "holds.jsonl"}, {{"n", 5}}},
        {{"holds.jsonl", "ends.jsonl"}, {{"m", 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing.join(' ').toStdString());
        test::FakeFileSystemReader fake;
        fake.setListing("/p", {"a"});
        fake.setListing("/p/a", c.listing);
        fake.setFile("/p/a/ends.jsonl", reply("2026-12-10T10:00:00Z", "1", 5, "n"), kModified);
        fake.setFile("/p/a/holds.jsonl", reply("2026-12-10T10:00:00Z", "1", 7) + "\n", kModified);
        UsageSelfAggregator::TranscriptStore fresh;
        EXPECT_EQ(fresh.aggregate("/p", fake, {today}).first(), c.expected);
        EXPECT_EQ(UsageSelfAggregator::aggregateTokensByModel("/p", fake, kDayStart, kDayEnd), c.expected);
    }
}

TEST_F(TranscriptStoreTest, AShrunkReplacedOrRewrittenFileIsReadAgain)
{
    const QByteArray first = reply("2026-12-10T10:00:00Z", "1", 100) + "\n" + reply("2026-12-10T10:05:00Z", "2", 200) + "\n";
    const QByteArray shorter = reply("2026-12-10T10:00:00Z", "1", 7, "n") + "\n";
    // The same length as `first`, other figures.
    const QByteArray sameLength = reply("2026-12-10T10:00:00Z", "1", 300) + "\n" + reply("2026-12-10T10:05:00Z", "2", 400) + "\n";
    const QByteArray longer = first + reply("2026-12-10T10:10:00Z", "3", 1) + "\n";
    const QByteArray reordered = reply("2026-12-10T10:05:00Z", "2", 900, "n") + "\n" + reply("2026-12-10T10:00:00Z", "1", 100) + "\n"
        + reply("2026-12-10T10:10:00Z", "3", 1) + "\n";
    enum class How { truncateInPlace, renameOver };
    const struct {
        const char* label;
        How how;
        QByteArray after;
        Table expected;
    } cases[] = {
        {"shrank in place", How::truncateInPlace, shorter, {{"n", 7}}},
        {"rewritten in place with the same length", How::truncateInPlace, sameLength, {{"m", 700}}},
        {"replaced by a shorter file", How::renameOver, shorter, {{"n", 7}}},
        {"replaced by one of the same length", How::renameOver, sameLength, {{"m", 700}}},
        // Longer than what was read: reading on from the old end would miss the new start.
        {"replaced by a longer file", How::renameOver, reordered, {{"m", 101}, {"n", 900}}},
        {"grown", How::truncateInPlace, longer, {{"m", 301}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = write("-a/t.jsonl", first, kModified);
        ASSERT_EQ(pass({today}).first(), (Table{{"m", 300}}));
        if (c.how == How::truncateInPlace) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            file.write(c.after);
        } else {
            write("-a/new", c.after);
            ASSERT_TRUE(std::filesystem::remove(QFile::encodeName(path).toStdString()));
            ASSERT_TRUE(QFile::rename(home.projectsDirectory() + "/-a/new", path));
        }
        setModified(path, kModified.addSecs(1));
        EXPECT_EQ(pass({today}).first(), c.expected);
        EXPECT_EQ(whole({today}).first(), c.expected);
    }
}

// Today and the week move at midnight while the store keeps what it read: in a zone whose days
// start at a quarter hour (+05:45), and for a period not on quarter hours at all.
TEST_F(TranscriptStoreTest, TodayAndTheWeekMoveAtMidnight)
{
    const Calendar calendar(QTimeZone(QByteArrayLiteral("Asia/Kathmandu")));
    ASSERT_TRUE(calendar.timeZone().isValid());
    const auto periods = [&](const QDateTime& now) {
        const QDateTime dayStart = calendar.startOfDay(now);
        const QDateTime dayEnd = *calendar.addingDays(1, dayStart);
        return QList<UsageSelfAggregator::Period>{{dayStart, dayEnd}, {*calendar.addingDays(-6, dayStart), dayEnd}};
    };
    // Local midnight of 2026-12-11 is 2026-12-10T18:15:00Z.
    const QDateTime beforeMidnight = test::at("2026-12-10T18:10:00Z");
    const QDateTime afterMidnight = test::at("2026-12-10T18:20:00Z");
    append("-a/t.jsonl",
           reply("2026-12-04T18:14:59Z", "0", 1) + "\n" + reply("2026-12-09T18:15:00Z", "1", 10) + "\n"
               + reply("2026-12-10T18:14:59.999Z", "2", 100) + "\n",
           beforeMidnight);
    append("-a/old.jsonl", reply("2026-12-09T12:00:00Z", "3", 1000) + "\n", test::at("2026-12-09T18:00:00Z"));
    QList<Table> sums = pass(periods(beforeMidnight));
    EXPECT_EQ(sums, whole(periods(beforeMidnight)));
    EXPECT_EQ(sums, (QList<Table>{{{"m", 110}}, {{"m", 1111}}}));

    // Nothing written since: today is empty, and the week lost its first day.
    sums = pass(periods(afterMidnight));
    EXPECT_EQ(sums, whole(periods(afterMidnight)));
    EXPECT_EQ(sums, (QList<Table>{{}, {{"m", 1110}}}));

    append("-a/t.jsonl", reply("2026-12-10T18:15:00Z", "4", 10000) + "\n", afterMidnight);
    sums = pass(periods(afterMidnight));
    EXPECT_EQ(sums, whole(periods(afterMidnight)));
    EXPECT_EQ(sums, (QList<Table>{{{"m", 10000}}, {{"m", 11110}}}));

    // Half a second around one reply: the store sums per millisecond for it, and reads again.
    const QList<UsageSelfAggregator::Period> odd{{test::at("2026-12-10T18:14:59.500Z"), afterMidnight.addSecs(1)}};
    EXPECT_EQ(pass(odd), whole(odd));
    EXPECT_EQ(pass(odd).first(), (Table{{"m", 10100}}));
}

namespace {

QStringList loggedMessages;

void keepAggregatorMessages(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "brisvane.UsageSelfAggregator") loggedMessages.append(message);
}

} // namespace

// A file beyond the pass's bound is read on by the following passes, each where the last
// stopped, while bytes appended to other files are read at once.
TEST_F(TranscriptStoreTest, AFileBeyondTheBoundIsReadOnAcrossPasses)
{
    constexpr int64_t kBound = 4096;
    QByteArray big;
    for (int i = 0; big.size() < 10 * kBound; ++i)
        big += reply("2026-12-10T09:00:00Z", QByteArray::number(100 + i).constData(), 1) + "\n" + userLine(150);
    // Listed before the small file that grows at every pass.
    test::FakeFileSystemReader fake;
    fake.setListing("/p", {"a"});
    fake.setListing("/p/a", {"big.jsonl", "small.jsonl"});
    fake.setFile("/p/a/big.jsonl", big, kModified);
    fake.setFile("/p/a/small.jsonl", {}, kModified);
    CountingReader counted(fake);
    loggedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepAggregatorMessages);
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });

    int64_t smallTokens = 0;
    int64_t before = 0;
    int passes = 0;
    int64_t lastSum = 0;
    do {
        ++passes;
        ASSERT_LT(passes, 20);
        smallTokens += 1000;
        fake.appendToFile("/p/a/small.jsonl",
                          reply("2026-12-10T10:00:00Z", QByteArray::number(passes).constData(), 1000, "n") + "\n",
                          kModified.addSecs(passes));
        const int64_t rereadBefore = counted.reread;
        const Table sums = store.aggregate("/p", counted, {today}, {kBound, {}}).first();
        EXPECT_LE(counted.bytes - before, kBound);
        // Beyond the bound, the checks of the two files read on.
        EXPECT_LE(counted.reread - rereadBefore, 2 * 2 * UsageSelfAggregator::kCheckBytes);
        before = counted.bytes;
        // The small file is always current; the big one's figures only grow.
        EXPECT_EQ(sums.value("n"), smallTokens);
        ASSERT_GE(sums.value("m"), lastSum);
        lastSum = sums.value("m");
    } while (store.hasUnreadBytes());
    EXPECT_GE(passes, 10);
    EXPECT_EQ(store.aggregate("/p", counted, {today}), UsageSelfAggregator::aggregateTokensByModel("/p", fake, {today}));
    EXPECT_EQ(counted.bytes, fake.readData("/p/a/big.jsonl")->size() + fake.readData("/p/a/small.jsonl")->size());
    EXPECT_EQ(loggedMessages.size(), 1) << loggedMessages.join('\n').toStdString();
}

// A 1 TiB sparse transcript (no line feed in it): one pass reads at most its bound, the other
// transcripts first, and a stop request ends the pass within a chunk.
TEST_F(TranscriptStoreTest, AHugeTranscriptCostsOnePassItsBoundAndStopsWhenAsked)
{
    append("-a/t.jsonl", reply("2026-12-10T10:00:00Z", "1", 100) + "\n", kModified);
    const QString huge = home.projectsDirectory() + "/-p/t.jsonl";
    QDir().mkpath(home.projectsDirectory() + "/-p");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(int64_t(1) << 40));
    }
    setModified(huge, kModified);

    EXPECT_EQ(pass({today}).first(), (Table{{"m", 100}}));
    EXPECT_LE(counting.bytes, UsageSelfAggregator::kPassBytes + 1024);
    EXPECT_GT(counting.bytes, UsageSelfAggregator::kPassBytes / 2);
    EXPECT_TRUE(store.hasUnreadBytes());

    // Asked before the first chunk and after each; the stop comes after the second. The chunks
    // start with the check of the last bytes read, and the first ones are checked before.
    const int64_t before = counting.bytes;
    const int64_t rereadBefore = counting.reread;
    int asked = 0;
    EXPECT_EQ(pass({today}, {UsageSelfAggregator::kPassBytes, [&] { return ++asked > 2; }}).first(), (Table{{"m", 100}}));
    EXPECT_EQ(counting.bytes - before, 2 * UsageSelfAggregator::kChunkBytes - UsageSelfAggregator::kCheckBytes);
    EXPECT_EQ(counting.reread - rereadBefore, 2 * UsageSelfAggregator::kCheckBytes);
    EXPECT_TRUE(store.hasUnreadBytes());
}

// A transcript cut and rewritten under the same inode, longer than what was read: reading on from
// the old end would keep the old lines' figures and miss the new ones. The bytes read before are
// checked (the first and the last `kCheckBytes` of them), and the file is read again from its start.
TEST_F(TranscriptStoreTest, ATranscriptCutAndRewrittenLongerInPlaceIsReadAgain)
{
    // About 40 KiB of replies, ten times the checked bytes at each end.
    const auto transcript = [](int replies, int tokensOfReply7, const char* model) {
        QByteArray bytes;
        for (int i = 0; i < replies; ++i) {
            const int tokens = i == 7 ? tokensOfReply7 : 100 + i;
            bytes += reply("2026-12-10T10:00:00Z", QByteArray::number(1000 + i).constData(), tokens, model) + "\n"
                + userLine(200);
        }
        return bytes;
    };
    const QByteArray original = transcript(120, 107, "m");
    ASSERT_GT(original.size(), 8 * UsageSelfAggregator::kCheckBytes);
    // What the bytes before the old end turn into, and more after it.
    const struct {
        const char* label;
        QByteArray after;
    } cases[] = {
        // Other figures everywhere, so the last bytes read differ.
        {"another conversation", transcript(150, 1, "n")},
        // Only a reply near the start changed: the last bytes read are the same.
        {"a reply near the start changed", transcript(120, 9'000'007, "m") + transcript(150, 0, "m").sliced(original.size())},
        // The same start, other bytes just before the old end.
        {"the end rewritten", original.first(original.size() - 500) + transcript(150, 3, "n").sliced(original.size() - 500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_GT(c.after.size(), original.size());
        const QString path = write("-a/t.jsonl", original, kModified);
        const QList<Table> before = pass({today, week});
        ASSERT_EQ(before, whole({today, week}));

        const auto inodeOf = [&] {
            struct stat info {};
            ::stat(QFile::encodeName(path).constData(), &info);
            return info.st_ino;
        };
        const ino_t inodeBefore = inodeOf();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
            ASSERT_EQ(file.write(c.after), c.after.size());
        }
        setModified(path, kModified.addSecs(1));
        ASSERT_EQ(inodeOf(), inodeBefore);

        const QList<Table> after = pass({today, week});
        EXPECT_EQ(after, whole({today, week}));
        EXPECT_NE(after, before);
        EXPECT_FALSE(store.hasUnreadBytes());
        // The unchanged file is not read again.
        const int64_t read = counting.bytes + counting.reread;
        EXPECT_EQ(pass({today, week}), after);
        EXPECT_EQ(counting.bytes + counting.reread, read);
    }
}

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime later(SteadyTime from, double seconds)
{
    return from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

double secondsBetween(SteadyTime from, SteadyTime to)
{
    return std::chrono::duration<double>(to - from).count();
}

// A projects folder of one transcript of `size` bytes, made on the fly as it is read: equal
// lines, each a reply of its own with 1 token, stamped at noon of the period's day. Handing bytes
// over moves a fake clock by `secondsPerMiB`, the time reading them would take.
class VirtualTranscriptReader final : public FileSystemReading {
public:
    static constexpr const char* kPath = "/p/a/huge.jsonl";

    VirtualTranscriptReader(int64_t size, SteadyTime& clock, double secondsPerMiB)
        : size_(size), clock_(clock), secondsPerMiB_(secondsPerMiB)
    {
    }

    static qsizetype lineBytes() { return line(0).size(); }

    Result<QStringList, FileSystemReadingError> contentsOfDirectory(const QString& path) const override
    {
        if (path == "/p") return QStringList{"a"};
        if (path == "/p/a") return QStringList{"huge.jsonl"};
        return FileSystemReadingError{FileSystemReadingError::Kind::fileNotFound, path};
    }
    Result<QDateTime, FileSystemReadingError> modificationDate(const QString&) const override { return kModified; }
    Result<FileTail, FileSystemReadingError> readTail(const QString& path, int64_t) const override
    {
        return FileSystemReadingError{FileSystemReadingError::Kind::tooLarge, path};
    }
    Result<QByteArray, FileSystemReadingError> readData(const QString& path) const override
    {
        return FileSystemReadingError{FileSystemReadingError::Kind::tooLarge, path};
    }
    bool fileExists(const QString&) const override { return true; }
    Result<FileVersion, FileSystemReadingError> fileVersion(const QString&) const override
    {
        return FileVersion{1, 1, size_, kModified.toMSecsSinceEpoch() * 1'000'000, 0};
    }
    Result<FileVersion, FileSystemReadingError> readChunks(const QString& path, int64_t chunkBytes,
                                                           const std::function<bool(QByteArrayView)>& consume,
                                                           const ChunkRange& range) const override
    {
        const int64_t lineSize = lineBytes();
        int64_t position = std::clamp<int64_t>(range.offset, 0, size_);
        const int64_t end = position + std::clamp<int64_t>(range.maxBytes, 0, size_ - position);
        QByteArray chunk;
        while (position < end) {
            const int64_t count = std::min(chunkBytes, end - position);
            chunk.clear();
            for (int64_t at = position; at < position + count;) {
                const int64_t number = at / lineSize;
                const int64_t within = at % lineSize;
                const qsizetype take = qsizetype(std::min(lineSize - within, position + count - at));
                chunk += line(number).sliced(qsizetype(within), take);
                at += take;
            }
            position += count;
            furthest = std::max(furthest, position);
            const double seconds = double(count) / (1024 * 1024) * secondsPerMiB_;
            clock_ = later(clock_, seconds);
            readingSeconds += seconds;
            if (!consume(chunk)) break;
        }
        (void)path;
        return fileVersion(path);
    }

    // The end of the bytes handed over so far.
    mutable int64_t furthest = 0;
    mutable double readingSeconds = 0;

private:
    static QByteArray line(int64_t number)
    {
        return QByteArray(R"({"type":"assistant","timestamp":"2026-12-10T12:00:00Z","requestId":"r)")
            + QByteArray::number(number).rightJustified(12, '0') + R"(","message":{"id":"i)"
            + QByteArray::number(number).rightJustified(12, '0') + R"(","model":"m","usage":{"input_tokens":1}}})" + "\n";
    }

    int64_t size_;
    SteadyTime& clock_;
    double secondsPerMiB_;
};

// The dashboard's loop for the transcripts alone: a pass at the start, then one more whenever a
// pass leaves bytes unread, after the wait the store asks for (what the model's timer does); also,
// when `watcherEvery` > 0, a pass every so many seconds whatever the store says (agents at work).
// The passes of one minute; `clock` is the fake clock the store and the reader share.
struct MinuteOfPasses {
    int passes = 0;
    int followUps = 0;
};
MinuteOfPasses runAMinute(UsageSelfAggregator::TranscriptStore& store, const FileSystemReading& reader,
                          const QString& projects, SteadyTime& clock, double watcherEvery = 0)
{
    const SteadyTime start = clock;
    const QList<UsageSelfAggregator::Period> periods{{kDayStart, kDayEnd}, {kDayStart.addDays(-6), kDayEnd}};
    MinuteOfPasses minute;
    std::optional<double> followUpAt = 0.0;
    double nextWatcher = watcherEvery > 0 ? watcherEvery : 1e300;
    while (true) {
        const double at = std::min(followUpAt.value_or(1e300), nextWatcher);
        if (at >= 60) break;
        // A pass starts no sooner than the last one ended.
        if (at > secondsBetween(start, clock)) clock = later(start, at);
        if (followUpAt && at == *followUpAt) {
            if (minute.passes > 0) ++minute.followUps;
        } else {
            nextWatcher += watcherEvery;
        }
        (void)store.aggregate(projects, reader, periods);
        ++minute.passes;
        followUpAt.reset();
        if (store.hasUnreadBytes()) followUpAt = secondsBetween(start, clock) + store.secondsUntilReadingOn();
    }
    return minute;
}

} // namespace

// A transcript that cannot be opened (a root-owned 0600 file among the user's): skipped, logged
// once, and not tried again until it changes. It asks for no pass of its own: over a minute of
// the dashboard's loop there are as many passes as in the same home without it.
TEST_F(TranscriptStoreTest, AnUnreadableTranscriptCostsNoPassAndIsTriedAgainWhenItChanges)
{
    const QString locked = "/p/a/locked.jsonl";
    const auto home = [&](bool withLocked) {
        auto fake = std::make_unique<test::FakeFileSystemReader>();
        fake->setListing("/p", {"a"});
        fake->setListing("/p/a", withLocked ? QStringList{"locked.jsonl", "open.jsonl"} : QStringList{"open.jsonl"});
        fake->setFile("/p/a/open.jsonl", reply("2026-12-10T10:00:00Z", "1", 100) + "\n", kModified);
        if (withLocked) {
            fake->setFile(locked, reply("2026-12-10T10:00:00Z", "2", 7000) + "\n", kModified);
            fake->setError(locked, FileSystemReadingError::Kind::permissionDenied, /*onlyReads=*/true);
        }
        return fake;
    };
    loggedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepAggregatorMessages);
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });

    MinuteOfPasses minutes[2];
    for (const bool withLocked : {false, true}) {
        SteadyTime clock{};
        auto fake = home(withLocked);
        UsageSelfAggregator::TranscriptStore paced({0.2, 1, 1, [&] { return clock; }});
        minutes[withLocked] = runAMinute(paced, *fake, "/p", clock);
        EXPECT_EQ(paced.aggregate("/p", *fake, {today}).first(), (Table{{"m", 100}}));
    }
    EXPECT_EQ(minutes[1].passes, minutes[0].passes);
    EXPECT_EQ(minutes[1].passes, 1);
    EXPECT_EQ(minutes[1].followUps, 0);
    EXPECT_EQ(loggedMessages.size(), 1) << loggedMessages.join('\n').toStdString();

    // Passes that come anyway (agents at work, one a second) do not try it again, nor log.
    loggedMessages.clear();
    auto fake = home(true);
    CountingReader counted(*fake);
    SteadyTime clock{};
    UsageSelfAggregator::TranscriptStore paced({0.2, 1, 1, [&] { return clock; }});
    const MinuteOfPasses busy = runAMinute(paced, counted, "/p", clock, 1.0);
    EXPECT_EQ(busy.passes, 60);
    EXPECT_EQ(busy.followUps, 0);
    EXPECT_EQ(loggedMessages.size(), 1);
    EXPECT_FALSE(paced.hasUnreadBytes());

    // Its permissions put right (its status-change time moves): read at the next pass.
    fake->clearError(locked);
    EXPECT_EQ(paced.aggregate("/p", counted, {today}).first(), (Table{{"m", 7100}}));
    EXPECT_EQ(paced.aggregate("/p", counted, {today}).first(),
              UsageSelfAggregator::aggregateTokensByModel("/p", *fake, kDayStart, kDayEnd));
    EXPECT_EQ(loggedMessages.size(), 1);
    // Unreadable again after it changed: logged again, once.
    fake->appendToFile(locked, reply("2026-12-10T11:00:00Z", "3", 1) + "\n", kModified.addSecs(1));
    fake->setError(locked, FileSystemReadingError::Kind::permissionDenied, /*onlyReads=*/true);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(paced.aggregate("/p", counted, {today}).first(), (Table{{"m", 7100}}));
    EXPECT_EQ(loggedMessages.size(), 2);
}

// A 1 TiB transcript (made on the fly; reading costs 1 s a MiB of a fake clock): over a minute
// the store reads it for at most the pacing's burst plus its share of the minute, plus one chunk,
// with at most one pass of its own a second, and still gets on with it. Passes coming anyway
// (one every 0.2 s) change neither bound.
TEST_F(TranscriptStoreTest, ABacklogIsReadAtABoundedShareOfTime)
{
    constexpr double kSecondsPerMiB = 1;
    const double chunkSeconds = double(UsageSelfAggregator::kChunkBytes) / (1024 * 1024) * kSecondsPerMiB;
    const UsageSelfAggregator::Pacing pacing = UsageSelfAggregator::backlogPacing();
    for (const double watcherEvery : {0.0, 0.2}) {
        SCOPED_TRACE(watcherEvery);
        SteadyTime clock{};
        VirtualTranscriptReader huge(int64_t(1) << 40, clock, kSecondsPerMiB);
        UsageSelfAggregator::TranscriptStore store({pacing.share, pacing.burstSeconds, pacing.minimumInterval, [&] { return clock; }});
        const MinuteOfPasses minute = runAMinute(store, huge, "/p", clock, watcherEvery);

        EXPECT_LE(huge.readingSeconds, pacing.burstSeconds + pacing.share * 60 + chunkSeconds);
        // Going on: at least half its share.
        EXPECT_GE(huge.readingSeconds, pacing.share * 60 / 2);
        EXPECT_LE(minute.followUps, int(60 / pacing.minimumInterval));
        EXPECT_TRUE(store.hasUnreadBytes());
        // Every byte read went to the sums: 1 token a line.
        const Table sums = store.aggregate("/p", huge, {today}, {0, {}}).first();
        EXPECT_EQ(sums.value("m"), huge.furthest / VirtualTranscriptReader::lineBytes());
    }
}

// A backlog of 16 MiB read by the dashboard's loop alone comes out as a whole reading.
TEST_F(TranscriptStoreTest, ABacklogReadInPacedPassesSumsAsAWholeReading)
{
    SteadyTime clock{};
    const int64_t lines = 16 * 1024 * 1024 / VirtualTranscriptReader::lineBytes();
    VirtualTranscriptReader transcript(lines * VirtualTranscriptReader::lineBytes(), clock, 0.3);
    UsageSelfAggregator::TranscriptStore store({0.2, 1, 1, [&] { return clock; }});
    const MinuteOfPasses minute = runAMinute(store, transcript, "/p", clock);
    EXPECT_FALSE(store.hasUnreadBytes());
    EXPECT_GT(minute.followUps, 10);
    EXPECT_EQ(store.aggregate("/p", transcript, {today}).first(), (Table{{"m", lines}}));
}

// The work beyond one step a line, counted (not timed): lines whose (quarter hour, model) pairs
// come in reverse order, and one reply repeated in many quarter hours, at two sizes. Twice the
// lines must cost at most 2.5 times twice the work (it was n² before).
TEST_F(TranscriptStoreTest, OutOfOrderSlotsAndARepeatedReplyCostLinearWork)
{
    const auto work = [&](const char* shape, int lines) {
        QByteArray bytes;
        const qint64 endMs = kDayEnd.toMSecsSinceEpoch();
        for (int i = 0; i < lines; ++i) {
            const QByteArray at = QDateTime::fromMSecsSinceEpoch(endMs - 1 - qint64(i) * 15 * 60 * 1000, Qt::UTC)
                                      .toString(Qt::ISODateWithMs)
                                      .toUtf8();
            if (QByteArrayView(shape) == "reverse") {
                bytes += assistantLine("\"" + at + "\"", kUsage, i % 2 ? "\"a\"" : "\"b\"") + "\n";
            } else {
                bytes += reply(at.constData(), "same", 1) + "\n";
            }
        }
        test::FakeFileSystemReader fake;
        fake.setListing("/p", {"a"});
        fake.setListing("/p/a", {"t.jsonl"});
        fake.setFile("/p/a/t.jsonl", bytes, kModified);
        UsageSelfAggregator::TranscriptStore fresh;
        const QList<UsageSelfAggregator::Period> years{{kDayStart.addYears(-10), kDayEnd}};
        const Table sums = fresh.aggregate("/p", fake, years, {std::numeric_limits<int64_t>::max(), {}}).first();
        EXPECT_EQ(sums, (QByteArrayView(shape) == "reverse" ? Table{{"a", 10 * (lines / 2)}, {"b", 10 * (lines - lines / 2)}}
                                                            : Table{{"m", 1}}));
        return fresh.statistics().extraWork;
    };
    for (const char* shape : {"reverse", "repeated"}) {
        SCOPED_TRACE(shape);
        const int64_t small = work(shape, 20'000);
        const int64_t large = work(shape, 40'000);
        EXPECT_LE(double(large) / double(std::max<int64_t>(small, 1)), 2.5 * 2) << small << " then " << large;
        EXPECT_LE(large, int64_t(40'000) * 40) << "about a logarithm a line";
    }
}

// A distinct reply is kept in a 128-bit key and its one place: about 50 bytes with the index
// (160 to 300 before, when the ids were kept as text in a node of their own).
TEST_F(TranscriptStoreTest, ADistinctReplyIsKeptInAboutFiftyBytes)
{
    QByteArray bytes;
    constexpr int kReplies = 100'000;
    for (int i = 0; i < kReplies; ++i) {
        // Ids as long as the agent's: "msg_" and "req_" with 24 characters.
        const QByteArray id = QByteArray::number(i).rightJustified(24, 'x');
        bytes += R"({"type":"assistant","timestamp":"2026-12-10T10:00:00Z","requestId":"req_)" + id
            + R"(","message":{"id":"msg_)" + id + R"(","model":"m","usage":{"input_tokens":1}}})" + "\n";
    }
    test::FakeFileSystemReader fake;
    fake.setListing("/p", {"a"});
    fake.setListing("/p/a", {"t.jsonl"});
    fake.setFile("/p/a/t.jsonl", bytes, kModified);
    UsageSelfAggregator::TranscriptStore fresh;
    EXPECT_EQ(fresh.aggregate("/p", fake, {today}, {std::numeric_limits<int64_t>::max(), {}}).first(), (Table{{"m", kReplies}}));
    const UsageSelfAggregator::TranscriptStore::Statistics statistics = fresh.statistics();
    EXPECT_EQ(statistics.replies, kReplies);
    EXPECT_LE(double(statistics.keptBytes) / kReplies, 64);
}

// Files appended to out of order, replies shared among them, files rewritten, replaced and gone:
// after every change a pass of the kept store sums as a whole reading.
TEST_F(TranscriptStoreTest, RandomChangesSumAsAWholeReading)
{
    std::mt19937 random(20261210);
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    test::FakeFileSystemReader fake;
    const QStringList names{"0.jsonl", "1.jsonl", "2.jsonl", "3.jsonl", "4.jsonl", "5.jsonl"};
    fake.setListing("/p", {"a"});
    QStringList listing = names;
    fake.setListing("/p/a", listing);
    for (const QString& name : names) fake.setFile("/p/a/" + name, {}, kModified);
    const auto someLines = [&] {
        QByteArray bytes;
        for (int n = pick(12); n >= 0; --n) {
            // Within the week, in any order; a few dozen replies, so that many are shared.
            const QDateTime at = kDayStart.addDays(-pick(8)).addSecs(pick(86400));
            const QByteArray stamp = at.toString(Qt::ISODateWithMs).toUtf8();
            const char* model = pick(3) == 0 ? "n" : "m";
            if (pick(4) == 0)
                bytes += assistantLine("\"" + stamp + "\"", kUsage, QByteArray("\"") + model + "\"") + "\n";
            else
                bytes += reply(stamp.constData(), QByteArray::number(pick(40)).constData(), 1 + pick(1000), model) + "\n";
        }
        return bytes;
    };
    UsageSelfAggregator::TranscriptStore kept;
    int second = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const QString path = "/p/a/" + names[pick(names.size())];
        const QDateTime modified = kModified.addSecs(++second);
        switch (pick(10)) {
        case 0: fake.setFile(path, someLines(), modified); break;                         // replaced
        case 1: {                                                                          // rewritten in place
            const QByteArray now = *fake.readData(path);
            fake.rewriteFile(path, someLines() + now.sliced(now.size() / 2) + someLines(), modified);
            break;
        }
        case 2:                                                                           // gone, or back
            if (listing.contains(path.section('/', -1))) listing.removeOne(path.section('/', -1));
            else listing.append(path.section('/', -1));
            fake.setListing("/p/a", listing);
            break;
        default: fake.appendToFile(path, someLines(), modified); break;
        }
        const QList<UsageSelfAggregator::Period> periods{{kDayStart, kDayEnd}, {kDayStart.addDays(-6), kDayEnd}};
        ASSERT_EQ(kept.aggregate("/p", fake, periods), UsageSelfAggregator::aggregateTokensByModel("/p", fake, periods));
    }
}

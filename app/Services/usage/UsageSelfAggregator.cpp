#include "app/Services/usage/UsageSelfAggregator.hpp"

#include "app/Models/Saturating.hpp"
#include "app/Models/StrictJson.hpp"
#include "app/Services/usage/ByteHash.hpp"
#include "app/Services/usage/SlotSums.hpp"
#include "app/Services/usage/TranscriptReplies.hpp"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QJsonObject>
#include <QStringView>

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcUsageSelfAggregator, "brisvane.UsageSelfAggregator")

namespace brisvane::UsageSelfAggregator {

namespace {

struct AssistantUsageLine {
    std::string model;
    int64_t timestamp = 0; // milliseconds since 1970 UTC
    int64_t tokens = 0;
    // The key of "message"."id" and "requestId", when the line has both.
    std::optional<ReplyKey> reply;
};

// The decimal number in text[from, from + length); -1 when a character is not a digit.
int digits(std::string_view text, size_t from, size_t length)
{
    int value = 0;
    for (size_t i = from; i < from + length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// An internet date and time, "2026-12-10T15:43:16Z" or "2026-12-10T15:43:16.579+09:00", as
// milliseconds since 1970 UTC. The time-zone designator is required: a time without one names
// no instant.
std::optional<int64_t> parseTimestamp(std::string_view text)
{
    constexpr size_t kSecondsEnd = 19; // "yyyy-MM-ddTHH:mm:ss"
    if (text.size() < kSecondsEnd + 1) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // A year of -1 would be a valid date (1 BC) to QDate.
    const int year = digits(text, 0, 4);
    if (year < 0) return std::nullopt;
    const QDate date(year, digits(text, 5, 2), digits(text, 8, 2));
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (!date.isValid() || !QTime::isValid(hour, minute, second, 0)) return std::nullopt;

    size_t position = kSecondsEnd;
    int millisecond = 0;
    if (text[position] == '.') {
        const size_t fractionStart = ++position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
        if (position == fractionStart) return std::nullopt;
        // Digits past the milliseconds are dropped.
        for (size_t i = fractionStart; i < fractionStart + 3; ++i) {
            millisecond = millisecond * 10 + (i < position ? text[i] - '0' : 0);
        }
    }

    int offsetSeconds = 0;
    const std::string_view zone = text.substr(position);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const int offsetHours = digits(zone, 1, 2);
        const int offsetMinutes = digits(zone, 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    const QDateTime wallClock(date, QTime(hour, minute, second, millisecond), Qt::UTC);
    return wallClock.toMSecsSinceEpoch() - int64_t{offsetSeconds} * 1000;
}

// 0 when the count is missing or not a whole number within 64 bits.
int64_t count(const QJsonObject& usage, const char* key)
{
    return StrictJson::integer(usage.value(QLatin1String(key))).value_or(0);
}

constexpr const char* kCountKeys[] = {"input_tokens", "output_tokens", "cache_creation_input_tokens",
                                      "cache_read_input_tokens"};

// The reference reading of a line, through Qt's parser: used for the lines the fast reader below
// turns down, so both agree on every line.
std::optional<AssistantUsageLine> parseWithQt(QByteArrayView line)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("type")).toString() != u"assistant") return std::nullopt;
    const QJsonValue timestampValue = object.value(QLatin1String("timestamp"));
    if (!timestampValue.isString()) return std::nullopt;
    const std::optional<int64_t> timestamp = parseTimestamp(timestampValue.toString().toStdString());
    if (!timestamp) return std::nullopt;
    const QJsonValue messageValue = object.value(QLatin1String("message"));
    if (!messageValue.isObject()) return std::nullopt;
    const QJsonObject message = messageValue.toObject();
    const QJsonValue model = message.value(QLatin1String("model"));
    const QJsonValue usageValue = message.value(QLatin1String("usage"));
    if (!model.isString() || !usageValue.isObject()) return std::nullopt;
    const QJsonObject usage = usageValue.toObject();

    AssistantUsageLine result;
    result.model = model.toString().toStdString();
    result.timestamp = *timestamp;
    for (const char* key : kCountKeys) result.tokens = Saturating::add(result.tokens, count(usage, key));
    const QJsonValue messageId = message.value(QLatin1String("id"));
    const QJsonValue requestId = object.value(QLatin1String("requestId"));
    if (messageId.isString() && requestId.isString())
        result.reply = replyKey(messageId.toString().toStdString(), requestId.toString().toStdString());
    return result;
}

// Reads transcript lines with simdjson, about ten times faster than Qt's parser (a week of a busy
// user's transcripts is gigabytes). A line it cannot parse goes to `parseWithQt`, so numbers past
// 64 bits, escaped surrogates and the like read exactly as they always did.
class AssistantLineReader {
public:
    std::optional<AssistantUsageLine> read(QByteArrayView line)
    {
        // A line that never says "assistant", even escaped, is not an assistant line.
        const bool mayBeAssistant = line.contains("assistant") || line.contains("\\u");
        if (!mayBeAssistant) return std::nullopt;
        padded_.resize(size_t(line.size()) + simdjson::SIMDJSON_PADDING);
        std::memcpy(padded_.data(), line.data(), size_t(line.size()));
        simdjson::dom::element root;
        if (parser_.parse(padded_.data(), size_t(line.size()), false).get(root) != simdjson::SUCCESS)
            return parseWithQt(line);
        return fromDocument(root);
    }

private:
    static std::optional<std::string_view> string(simdjson::dom::object object, std::string_view key)
    {
        std::string_view text;
        if (object.at_key(key).get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
        return text;
    }

    // As `StrictJson::integer` reads the number Qt would have made of it.
    static int64_t count(simdjson::dom::object usage, const char* key)
    {
        simdjson::dom::element value;
        if (usage.at_key(key).get(value) != simdjson::SUCCESS) return 0;
        switch (value.type()) {
        case simdjson::dom::element_type::INT64: return int64_t(value);
        case simdjson::dom::element_type::UINT64: return StrictJson::integer(QJsonValue(double(uint64_t(value)))).value_or(0);
        case simdjson::dom::element_type::DOUBLE: return StrictJson::integer(QJsonValue(double(value))).value_or(0);
        default: return 0;
        }
    }

    static std::optional<AssistantUsageLine> fromDocument(simdjson::dom::element root)
    {
        simdjson::dom::object object;
        if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        if (string(object, "type") != std::optional<std::string_view>("assistant")) return std::nullopt;
        const std::optional<std::string_view> timestampText = string(object, "timestamp");
        if (!timestampText) return std::nullopt;
        const std::optional<int64_t> timestamp = parseTimestamp(*timestampText);
        if (!timestamp) return std::nullopt;
        simdjson::dom::object message;
        if (object.at_key("message").get_object().get(message) != simdjson::SUCCESS) return std::nullopt;
        const std::optional<std::string_view> model = string(message, "model");
        simdjson::dom::object usage;
        if (!model || message.at_key("usage").get_object().get(usage) != simdjson::SUCCESS) return std::nullopt;

        AssistantUsageLine result;
        result.model = std::string(*model);
        result.timestamp = *timestamp;
        for (const char* key : kCountKeys) result.tokens = Saturating::add(result.tokens, count(usage, key));
        const std::optional<std::string_view> messageId = string(message, "id");
        const std::optional<std::string_view> requestId = string(object, "requestId");
        if (messageId && requestId) result.reply = replyKey(*messageId, *requestId);
        return result;
    }

    simdjson::dom::parser parser_;
    std::vector<char> padded_;
};

// Cuts a stream of chunks into lines at line feeds while holding at most one line: a line that
// grows beyond `kMaxLineBytes` is dropped as it streams past. Empty lines are not handed on.
class LineSplitter {
public:
    template <typename OnLine>
    void feed(QByteArrayView chunk, OnLine&& onLine)
    {
        while (!chunk.isEmpty()) {
            const qsizetype lineFeed = chunk.indexOf('\n');
            const QByteArrayView piece = lineFeed < 0 ? chunk : chunk.first(lineFeed);
            if (lineFeed >= 0 && pending_.isEmpty() && !overlong_) {
                deliver(piece, onLine); // the whole line lies in this chunk: no copy
            } else {
                append(piece);
                if (lineFeed >= 0) {
                    if (!overlong_) deliver(pending_, onLine);
                    pending_.clear();
                    overlong_ = false;
                }
            }
            if (lineFeed < 0) return;
            chunk = chunk.sliced(lineFeed + 1);
        }
    }

    // The bytes after the last line feed, when they can still make a line: at the end of a file
    // they are its last line.
    std::optional<QByteArrayView> pendingLine() const
    {
        if (overlong_ || pending_.isEmpty()) return std::nullopt;
        return QByteArrayView(pending_);
    }

private:
    void append(QByteArrayView piece)
    {
        if (overlong_) return;
        if (piece.size() > kMaxLineBytes - pending_.size()) {
            overlong_ = true;
            pending_ = QByteArray();
            return;
        }
        pending_.append(piece);
    }

    template <typename OnLine>
    static void deliver(QByteArrayView line, OnLine& onLine)
    {
        if (!line.isEmpty() && line.size() <= kMaxLineBytes) onLine(line);
    }

    QByteArray pending_;
    bool overlong_ = false;
};

int64_t clamped(ExactSum sum)
{
    if (sum > ExactSum(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
    if (sum < ExactSum(std::numeric_limits<int64_t>::min())) return std::numeric_limits<int64_t>::min();
    return int64_t(sum);
}

// Lines are summed per slot of time. Periods starting and ending at quarter hours (every day
// start of every time zone in use) take whole slots; any other period gets one slot per
// millisecond.
constexpr int64_t kQuarterHourMs = 15 * 60 * 1000;

int64_t floorDivide(int64_t value, int64_t divisor)
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// What a file's bytes are checked against.
uint64_t contentHash(QByteArrayView bytes)
{
    return ByteHash::hash128(std::string_view(bytes.data(), size_t(bytes.size()))).low;
}

// The last `kCheckBytes` bytes of a stream.
class LastBytes {
public:
    void feed(QByteArrayView chunk)
    {
        if (chunk.size() >= kCheckBytes) {
            bytes_ = chunk.last(kCheckBytes).toByteArray();
            return;
        }
        bytes_.append(chunk);
        if (bytes_.size() > kCheckBytes) bytes_.remove(0, bytes_.size() - kCheckBytes);
    }
    QByteArrayView bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

const char* describe(FileSystemReadingError::Kind kind)
{
    switch (kind) {
    case FileSystemReadingError::Kind::fileNotFound:
    case FileSystemReadingError::Kind::directoryNotFound: return "not found";
    case FileSystemReadingError::Kind::permissionDenied: return "permission denied";
    case FileSystemReadingError::Kind::notRegularFile: return "not a regular file";
    case FileSystemReadingError::Kind::tooLarge: return "too large";
    case FileSystemReadingError::Kind::ioFailed: break;
    }
    return "I/O error";
}

struct ReplyKeyHash {
    size_t operator()(const ReplyKey& key) const { return size_t(key.low); }
};

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

} // namespace

struct TranscriptStore::State {
    // A line as read for the sums.
    struct Line {
        int64_t slot = 0;
        uint32_t model = 0;
        int64_t tokens = 0;
        std::optional<ReplyKey> reply;
    };
    struct File {
        QString path;
        // Its number in the replies' places.
        uint32_t id = 0;
        // As opened by the last read.
        FileVersion version;
        // The bytes read so far; the splitter holds those after the last line feed.
        int64_t offset = 0;
        LineSplitter lines;
        // Lines without reply ids, and replies found only here and in one slot.
        SlotSums sums;
        // The last line when the file, read to its end, does not end with a line feed. It is
        // counted but not kept, since the writer may still be adding to it.
        std::optional<Line> lastLine;
        // Hashes of the first `kCheckBytes` (set once `offset` reaches them) and of the
        // `kCheckBytes` before `offset` (all of them when fewer).
        uint64_t headHash = 0;
        uint64_t tailHash = 0;
        // The version that could not be read: not tried again while the file stands so.
        std::optional<FileVersion> unreadable;
        bool loggedUnreadable = false;
        bool loggedReadingInParts = false;
        // This pass: whether listed, its position in the listing, and in which of the periods
        // it lies.
        int64_t seenInPass = 0;
        qsizetype listed = 0;
        std::vector<char> inPeriod;
    };
    enum class ReadEnd { done, failed, changed };

    explicit State(Pacing p) : pacing(std::move(p)), credit(pacing.burstSeconds) {}

    Pacing pacing;
    int64_t slotMs = 0;
    std::unordered_map<QString, std::unique_ptr<File>> files;
    // By id; null where free.
    std::vector<File*> fileById;
    std::vector<uint32_t> freeIds;
    TranscriptReplies replies;
    std::vector<std::string> models;
    std::unordered_map<std::string, uint32_t> modelIndex;
    AssistantLineReader reader;
    bool unread = false;
    int64_t passes = 0;
    // The sums' merging work of files no longer kept.
    int64_t mergedByGoneFiles = 0;
    // Pacing: the reading time in hand, in seconds, as of `credited`, and the wait asked for by
    // the last pass.
    double credit = 0;
    std::optional<std::chrono::steady_clock::time_point> credited;
    double readOnDelay = 0;

    bool paced() const { return pacing.share < 1; }
    std::chrono::steady_clock::time_point now() const
    {
        return pacing.clock ? pacing.clock() : std::chrono::steady_clock::now();
    }

    uint32_t model(const std::string& name)
    {
        const auto [entry, inserted] = modelIndex.try_emplace(name, uint32_t(models.size()));
        if (inserted) models.push_back(name);
        return entry->second;
    }

    std::optional<Line> parse(QByteArrayView bytes)
    {
        std::optional<AssistantUsageLine> line = reader.read(bytes);
        if (!line) return std::nullopt;
        return Line{floorDivide(line->timestamp, slotMs), model(line->model), line->tokens, line->reply};
    }

    File& fileAt(const QString& path)
    {
        std::unique_ptr<File>& slot = files[path];
        if (!slot) {
            slot = std::make_unique<File>();
            slot->path = path;
            if (!freeIds.empty()) {
                slot->id = freeIds.back();
                freeIds.pop_back();
                fileById[slot->id] = slot.get();
            } else {
                slot->id = uint32_t(fileById.size());
                fileById.push_back(slot.get());
            }
        }
        return *slot;
    }

    void add(File& file, const Line& line)
    {
        if (!line.reply) {
            file.sums.add(line.slot, line.model, line.tokens, 1);
            return;
        }
        const TranscriptReplies::Addition addition =
            replies.add(*line.reply, ReplyOccurrence{file.id, line.model, line.slot, line.tokens});
        switch (addition.added) {
        case TranscriptReplies::Added::first: file.sums.add(line.slot, line.model, line.tokens, 1); break;
        case TranscriptReplies::Added::nowShared: {
            // Counted with its file until now: decided at each pass from here on.
            const ReplyOccurrence& first = addition.firstOccurrence;
            fileById[first.file]->sums.add(first.slot, first.model, -ExactSum(first.tokens), -1);
            break;
        }
        case TranscriptReplies::Added::again:
        case TranscriptReplies::Added::sharedAgain: break;
        }
    }

    // Forgets what was read of the files, to read them again from their start: one walk over
    // the replies for all of them.
    void forget(const std::vector<File*>& forgotten)
    {
        if (forgotten.empty()) return;
        std::vector<char> dropped(fileById.size(), 0);
        for (const File* file : forgotten) dropped[file->id] = 1;
        replies.forget(dropped);
        for (File* file : forgotten) {
            file->sums.clear();
            file->offset = 0;
            file->lines = LineSplitter();
            file->lastLine.reset();
            file->version = {};
            file->headHash = 0;
            file->tailHash = 0;
        }
    }

    void erase(std::unordered_map<QString, std::unique_ptr<File>>::iterator entry)
    {
        File& file = *entry->second;
        mergedByGoneFiles += file.sums.entriesMerged();
        fileById[file.id] = nullptr;
        freeIds.push_back(file.id);
        files.erase(entry);
    }

    void clear()
    {
        for (const auto& [path, file] : files) mergedByGoneFiles += file->sums.entriesMerged();
        files.clear();
        fileById.clear();
        freeIds.clear();
        replies.clear();
        models.clear();
        modelIndex.clear();
    }

    ReadEnd failed(File& file, const FileVersion& listed, const FileSystemReadingError& error)
    {
        // Kept as the file it was, so that what was read before the failure stays.
        file.version = listed;
        file.unreadable = listed;
        file.lastLine.reset();
        if (file.offset == file.version.size) {
            if (const std::optional<QByteArrayView> pending = file.lines.pendingLine()) file.lastLine = parse(*pending);
        }
        if (!file.loggedUnreadable) {
            file.loggedUnreadable = true;
            qCWarning(lcUsageSelfAggregator, "読めない記録を飛ばします（変更されるまで読みません）: %s (%s)",
                      qUtf8Printable(file.path), describe(error.kind));
        }
        return ReadEnd::failed;
    }

    // Checks that the bytes read before are still there and reads on, at most `maxBytes` new
    // bytes, adding them to `read`.
    ReadEnd readOnce(File& file, const FileSystemReading& fileSystem, const FileVersion& listed, int64_t maxBytes,
                     const std::function<bool()>& stop, int64_t& read)
    {
        const int64_t kept = file.offset;
        // The first bytes, when the check of the last ones does not reach back to them.
        if (kept > kCheckBytes) {
            QByteArray head;
            const auto opened = fileSystem.readChunks(
                file.path, kCheckBytes,
                [&](QByteArrayView chunk) {
                    head.append(chunk);
                    return head.size() < kCheckBytes;
                },
                ChunkRange{0, kCheckBytes, listed});
            if (!opened) return failed(file, listed, opened.error());
            if (head.size() != kCheckBytes || contentHash(head) != file.headHash) return ReadEnd::changed;
        }

        const int64_t from = kept - std::min(kept, kCheckBytes);
        int64_t position = from;
        QByteArray checked; // [from, kept)
        QByteArray head;    // [0, kCheckBytes), read from the start
        LastBytes last;
        bool differs = false;
        const auto opened = fileSystem.readChunks(
            file.path, kChunkBytes,
            [&](QByteArrayView chunk) {
                if (from == 0 && position < kCheckBytes)
                    head.append(chunk.first(qsizetype(std::min<int64_t>(chunk.size(), kCheckBytes - position))));
                last.feed(chunk);
                if (position < kept) {
                    const qsizetype take = qsizetype(std::min<int64_t>(chunk.size(), kept - position));
                    checked.append(chunk.first(take));
                    position += take;
                    chunk = chunk.sliced(take);
                    if (position == kept && contentHash(checked) != file.tailHash) {
                        differs = true;
                        return false;
                    }
                    if (chunk.isEmpty()) return true;
                }
                file.lines.feed(chunk, [&](QByteArrayView bytes) {
                    if (std::optional<Line> line = parse(bytes)) add(file, *line);
                });
                file.offset += chunk.size();
                position += chunk.size();
                read += chunk.size();
                // Asked after each chunk, before the next is read.
                return !stop();
            },
            ChunkRange{from, maxBytes + (kept - from), listed});
        if (differs) return ReadEnd::changed;
        if (position < kept) return opened ? ReadEnd::changed : failed(file, listed, opened.error());

        if (kept < kCheckBytes && file.offset >= kCheckBytes)
            file.headHash = contentHash(QByteArrayView(head).first(kCheckBytes));
        file.tailHash = contentHash(last.bytes());
        // A file that fails part-way keeps the lines read before the failure.
        if (!opened) return failed(file, listed, opened.error());
        file.version = *opened;
        file.unreadable.reset();
        file.loggedUnreadable = false;
        file.lastLine.reset();
        if (file.offset == file.version.size) {
            if (const std::optional<QByteArrayView> pending = file.lines.pendingLine()) file.lastLine = parse(*pending);
        }
        return ReadEnd::done;
    }

    // Reads the file on from where the last read stopped, at most `budget` new bytes; the new
    // bytes read. A file whose bytes read before have changed is read again from its start.
    int64_t readOn(File& file, const FileSystemReading& fileSystem, const FileVersion& listed, int64_t budget,
                   const std::function<bool()>& stop)
    {
        int64_t read = 0;
        ReadEnd end = readOnce(file, fileSystem, listed, std::min(listed.size - file.offset, budget), stop, read);
        if (end == ReadEnd::changed) {
            qCInfo(lcUsageSelfAggregator, "書き換えられた記録を初めから読み直します: %s", qUtf8Printable(file.path));
            forget({&file});
            end = readOnce(file, fileSystem, listed, std::min(listed.size, budget - read), stop, read);
        }
        return read;
    }

    // Per model: the tokens and the lines counted (a model with counted lines is in the table,
    // also at 0 tokens).
    struct PeriodTotals {
        std::vector<ExactSum> tokens;
        std::vector<int64_t> lines;

        void add(uint32_t model, ExactSum count, int64_t lineCount = 1)
        {
            if (model >= tokens.size()) {
                tokens.resize(model + 1, 0);
                lines.resize(model + 1, 0);
            }
            tokens[model] += count;
            lines[model] += lineCount;
        }
    };

    // The sums of one period over the files listed this pass, each in the period or not.
    QMap<QString, int64_t> total(size_t period, int64_t startMs, int64_t endMs, const std::vector<File*>& listed)
    {
        const int64_t firstSlot = floorDivide(startMs, slotMs);
        const int64_t endSlot = floorDivide(endMs, slotMs);
        PeriodTotals totals;
        for (File* file : listed) {
            if (!file->inPeriod[period]) continue;
            for (const SlotSums::Entry& sum : file->sums.range(firstSlot, endSlot))
                totals.add(sum.model, sum.tokens, sum.lines);
        }

        // A reply counts once: in the first file of the listing that has it in the period, as
        // its first line there. A file's unfinished last line comes after all its other lines.
        struct Candidate {
            qsizetype listed;
            uint32_t model;
            int64_t tokens;
        };
        const auto first = [&](std::span<const ReplyOccurrence> occurrences) {
            std::optional<Candidate> best;
            for (const ReplyOccurrence& occurrence : occurrences) {
                const File& file = *fileById[occurrence.file];
                if (!file.inPeriod[period] || occurrence.slot < firstSlot || occurrence.slot >= endSlot) continue;
                if (!best || file.listed < best->listed) best = Candidate{file.listed, occurrence.model, occurrence.tokens};
            }
            return best;
        };
        std::unordered_set<ReplyKey, ReplyKeyHash> decidedByLastLine;
        std::vector<char> decided(replies.sharedCapacity(), 0);
        for (const File* file : listed) {
            const std::optional<Line>& last = file->lastLine;
            if (!last || !file->inPeriod[period] || last->slot < firstSlot || last->slot >= endSlot) continue;
            if (!last->reply) {
                totals.add(last->model, last->tokens);
                continue;
            }
            // An earlier file's last line was the same reply, and decided it.
            if (!decidedByLastLine.insert(*last->reply).second) continue;
            std::optional<Candidate> best;
            if (const std::optional<TranscriptReplies::Found> found = replies.find(*last->reply)) {
                if (found->shared) decided[found->sharedIndex] = 1;
                best = first(found->occurrences);
                // Summed with its file's lines: taken back out to be decided here.
                if (!found->shared && best) totals.add(best->model, -ExactSum(best->tokens), -1);
            }
            if (!best || file->listed < best->listed) best = Candidate{file->listed, last->model, last->tokens};
            totals.add(best->model, best->tokens);
        }
        replies.forEachShared([&](uint32_t number, std::span<const ReplyOccurrence> occurrences) {
            if (decided[number]) return;
            if (const std::optional<Candidate> best = first(occurrences)) totals.add(best->model, best->tokens);
        });

        QMap<QString, int64_t> table;
        for (size_t model = 0; model < totals.tokens.size(); ++model)
            if (totals.lines[model] > 0) table.insert(QString::fromStdString(models[model]), clamped(totals.tokens[model]));
        return table;
    }
};

TranscriptStore::TranscriptStore(Pacing pacing) : state_(std::make_unique<State>(std::move(pacing))) {}

TranscriptStore::~TranscriptStore() = default;

bool TranscriptStore::hasUnreadBytes() const
{
    const std::lock_guard lock(mutex_);
    return state_->unread;
}

double TranscriptStore::secondsUntilReadingOn() const
{
    const std::lock_guard lock(mutex_);
    return state_->readOnDelay;
}

TranscriptStore::Statistics TranscriptStore::statistics() const
{
    const std::lock_guard lock(mutex_);
    const State& state = *state_;
    Statistics statistics;
    statistics.replies = int64_t(state.replies.size());
    statistics.keptBytes = int64_t(state.replies.keptBytes());
    statistics.extraWork = state.mergedByGoneFiles + state.replies.placesCompared();
    for (const auto& [path, file] : state.files) {
        statistics.keptBytes += int64_t(file->sums.keptBytes());
        statistics.extraWork += file->sums.entriesMerged();
    }
    return statistics;
}

QList<QMap<QString, int64_t>> TranscriptStore::aggregate(const QString& projectsDirectory,
                                                        const FileSystemReading& fileSystem,
                                                        const QList<Period>& periods, const PassLimits& limits)
{
    const std::lock_guard lock(mutex_);
    State& state = *state_;
    const int64_t pass = ++state.passes;
    state.unread = false;
    state.readOnDelay = 0;
    if (periods.isEmpty()) return {};

    // Time earned since the last pass.
    const auto passStart = state.now();
    if (state.paced()) {
        if (state.credited) {
            state.credit = std::min(state.pacing.burstSeconds,
                                    state.credit + state.pacing.share * seconds(passStart - *state.credited));
        }
        state.credited = passStart;
    }

    std::vector<std::pair<int64_t, int64_t>> bounds;
    int64_t slotMs = kQuarterHourMs;
    for (const Period& period : periods) {
        bounds.emplace_back(period.start.toMSecsSinceEpoch(), period.end.toMSecsSinceEpoch());
        if (bounds.back().first % kQuarterHourMs != 0 || bounds.back().second % kQuarterHourMs != 0) slotMs = 1;
    }
    if (slotMs != state.slotMs) {
        state.clear();
        state.slotMs = slotMs;
    }
    int64_t earliest = bounds.front().first;
    int64_t latest = bounds.front().second;
    for (const auto& [start, end] : bounds) {
        earliest = std::min(earliest, start);
        latest = std::max(latest, end);
    }

    // The transcripts modified in the periods, in listing order, with their versions.
    std::vector<State::File*> listed;
    std::vector<FileVersion> versions;
    std::vector<State::File*> toForget;
    if (const auto projects = fileSystem.contentsOfDirectory(projectsDirectory)) {
        for (const QString& project : *projects) {
            const QString directory = projectsDirectory + u'/' + project;
            const auto names = fileSystem.contentsOfDirectory(directory);
            if (!names) continue;
            for (const QString& name : *names) {
                if (!name.endsWith(QLatin1String(".jsonl"), Qt::CaseSensitive)) continue;
                const QString path = directory + u'/' + name;
                const auto modified = fileSystem.modificationDate(path);
                if (!modified) continue;
                const int64_t modifiedMs = modified->toMSecsSinceEpoch();
                if (modifiedMs < earliest || modifiedMs >= latest) continue;
                const auto version = fileSystem.fileVersion(path);
                if (!version) continue;
                State::File& file = state.fileAt(path);
                const bool rewritten = version->size == file.version.size
                    && version->modifiedNanoseconds != file.version.modifiedNanoseconds;
                if (file.offset > 0 && (!version->isSameFile(file.version) || version->size < file.offset || rewritten))
                    toForget.push_back(&file);
                file.seenInPass = pass;
                file.listed = qsizetype(listed.size());
                file.inPeriod.assign(bounds.size(), 0);
                for (size_t i = 0; i < bounds.size(); ++i)
                    file.inPeriod[i] = bounds[i].first <= modifiedMs && modifiedMs < bounds[i].second;
                listed.push_back(&file);
                versions.push_back(*version);
            }
        }
    }
    // Files gone, unreadable or out of the periods are read again should they come back.
    std::vector<QString> gone;
    for (const auto& [path, file] : state.files) {
        if (file->seenInPass == pass) continue;
        if (file->offset > 0) toForget.push_back(file.get());
        gone.push_back(path);
    }
    state.forget(toForget);
    for (const QString& path : gone) state.erase(state.files.find(path));

    // What was appended to small files first, so that one huge file does not hold up the rest. A
    // file that could not be read waits until it changes.
    std::vector<std::pair<State::File*, FileVersion>> toRead;
    for (size_t i = 0; i < listed.size(); ++i) {
        State::File& file = *listed[i];
        if (file.unreadable && *file.unreadable == versions[i]) continue;
        if (versions[i].size > file.offset) toRead.emplace_back(&file, versions[i]);
    }
    std::stable_sort(toRead.begin(), toRead.end(), [](const auto& a, const auto& b) {
        return a.second.size - a.first->offset < b.second.size - b.first->offset;
    });

    const auto readingStart = state.now();
    const std::function<bool()> stop = [&] {
        if (limits.stopRequested && limits.stopRequested()) return true;
        return state.paced() && state.credit - seconds(state.now() - readingStart) <= 0;
    };
    int64_t budget = std::max<int64_t>(limits.maxBytes, 0);
    for (auto& [file, version] : toRead) {
        if (stop()) {
            state.unread = true;
            break;
        }
        const int64_t unread = version.size - file->offset;
        if (unread > budget) {
            state.unread = true;
            // Said of a file beyond a whole pass's bound, not of one the rest of a pass missed.
            if (unread > limits.maxBytes && !file->loggedReadingInParts) {
                file->loggedReadingInParts = true;
                qCInfo(lcUsageSelfAggregator, "大きな記録を数回に分けて読みます: %s (%lld バイト)",
                       qUtf8Printable(file->path), qlonglong(version.size));
            }
        }
        if (budget == 0) break;
        budget -= state.readOn(*file, fileSystem, version, budget, stop);
        if (file->offset < version.size && !(file->unreadable && *file->unreadable == version)) state.unread = true;
    }
    if (state.paced()) {
        const auto readingEnd = state.now();
        state.credit -= seconds(readingEnd - readingStart);
        // The next pass may read on once it has earned a minimum interval's share again.
        const double interval = state.pacing.minimumInterval;
        const double earnedSincePassStart = seconds(readingEnd - passStart);
        state.readOnDelay = std::max(interval, interval - state.credit / state.pacing.share - earnedSincePassStart);
    }

    QList<QMap<QString, int64_t>> tables;
    for (size_t i = 0; i < bounds.size(); ++i) tables.append(state.total(i, bounds[i].first, bounds[i].second, listed));
    return tables;
}

QList<QMap<QString, int64_t>> aggregateTokensByModel(const QString& projectsDirectory, const FileSystemReading& fileSystem,
                                                    const QList<Period>& periods)
{
    TranscriptStore store;
    return store.aggregate(projectsDirectory, fileSystem, periods, {std::numeric_limits<int64_t>::max(), {}});
}

QMap<QString, int64_t> aggregateTokensByModel(const QString& projectsDirectory, const FileSystemReading& fileSystem,
                                              const QDateTime& periodStart, const QDateTime& periodEnd)
{
    return aggregateTokensByModel(projectsDirectory, fileSystem, {Period{periodStart, periodEnd}}).first();
}

} // namespace brisvane::UsageSelfAggregator

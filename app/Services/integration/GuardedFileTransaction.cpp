#include "app/Services/integration/GuardedFileTransaction.hpp"

#include <QFileInfo>
#include <QUuid>

namespace brisvane::GuardedFileTransaction {

namespace {

// Enough for any burst of edits a person can make in one second.
constexpr int kMaxBackupsPerSecond = 100;

constexpr int kFolderPermissions = 0700;

const QString kTemporaryInfix = QStringLiteral(".brisvane-tmp-");

QString temporaryName(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// A transaction killed before its rename leaves its temporary file behind. Only files named as
// `commit` names them are removed: anything else beside the user's file is not ours.
void removeLeftovers(const QString& path, const FileSystemReading& reader, const FileSystemWriting& writer)
{
    const QFileInfo file(path);
    const auto names = reader.contentsOfDirectory(file.path());
    if (!names) return;
    const QString prefix = file.fileName() + kTemporaryInfix;
    for (const QString& name : *names) {
        if (!name.startsWith(prefix)) continue;
        const QString uuid = name.sliced(prefix.size());
        const QUuid parsed = QUuid::fromString(uuid);
        const QString leftover = file.path() + u'/' + name;
        if (parsed.isNull() || temporaryName(parsed) != uuid || !reader.fileVersion(leftover)) continue;
        writer.removeItem(leftover);
    }
}

// The path of the backup made.
Result<QString, Failure> createBackup(const Snapshot& snapshot, const QDateTime& now, const FileSystemWriting& writer)
{
    const QString base = snapshot.path + QStringLiteral(".brisvane-backup-") + backupTimestamp(now);
    for (int attempt = 1; attempt <= kMaxBackupsPerSecond; ++attempt) {
        QString path = attempt == 1 ? base : base + u'-' + QString::number(attempt);
        const auto created = writer.createFile(*snapshot.content, path, snapshot.permissions);
        if (created) return path;
        if (created.error().kind != FileSystemWritingError::Kind::itemExists) break;
    }
    return Failure::backupFailed;
}

// Whether the file still holds what was read (and is still missing if it was).
bool isUnchanged(const Snapshot& snapshot, const FileSystemReading& reader)
{
    const auto current = reader.readData(snapshot.path);
    if (!snapshot.content) return !current && current.error().kind == FileSystemReadingError::Kind::fileNotFound;
    return current && *current == *snapshot.content;
}

} // namespace

QString backupTimestamp(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

Result<Snapshot, Failure> read(const QString& path, const FileSystemReading& reader)
{
    const auto resolved = reader.resolvingSymbolicLinks(path);
    if (!resolved) return Failure::unreadable;
    Snapshot snapshot{*resolved, std::nullopt, std::nullopt};
    auto content = reader.readData(snapshot.path);
    if (!content) {
        if (content.error().kind == FileSystemReadingError::Kind::fileNotFound) return snapshot;
        return Failure::unreadable;
    }
    const auto permissions = reader.permissions(snapshot.path);
    if (!permissions) return Failure::unreadable;
    snapshot.content = std::move(content).value();
    snapshot.permissions = *permissions;
    return snapshot;
}

Result<void, Failure> commit(const Snapshot& snapshot, const QByteArray& content, const QDateTime& now,
                             const FileSystemReading& reader, const FileSystemWriting& writer)
{
    // A file its owner made read-only is not replaced behind their back, though the folder
    // would allow the rename.
    if (snapshot.content && !reader.isWritable(snapshot.path)) return Failure::writeFailed;

    // A file made for the first time may lack its folder too: the agent's home before the agent
    // ever ran. It is made as the user's alone, since the agent keeps credentials and transcripts
    // there; a folder that exists keeps its mode.
    if (!snapshot.content && !writer.createDirectory(QFileInfo(snapshot.path).path(), kFolderPermissions))
        return Failure::writeFailed;
    removeLeftovers(snapshot.path, reader, writer);
    const QString temporary = snapshot.path + kTemporaryInfix + temporaryName(QUuid::createUuid());
    if (!writer.createFile(content, temporary, snapshot.permissions)) return Failure::writeFailed;
    std::optional<QString> backup;
    const auto failing = [&](Failure failure) -> Result<void, Failure> {
        writer.removeItem(temporary);
        // A backup stands for a change made: none is left by an attempt that changed nothing.
        if (backup) writer.removeItem(*backup);
        return failure;
    };

    const auto written = reader.readData(temporary);
    if (!written || *written != content) return failing(Failure::verificationFailed);
    // The last look before the rename: an edit made since the read is not overwritten.
    if (!isUnchanged(snapshot, reader)) return failing(Failure::changedSinceRead);
    if (snapshot.content) {
        auto created = createBackup(snapshot, now, writer);
        if (!created) return failing(created.error());
        backup = std::move(created).value();
    }
    if (!writer.replaceItem(snapshot.path, temporary)) return failing(Failure::writeFailed);
    return {};
}

} // namespace brisvane::GuardedFileTransaction

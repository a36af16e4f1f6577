#pragma once

#include "app/Models/Result.hpp"
#include "app/Services/platform/FileSystemReading.hpp"
#include "app/Services/platform/FileSystemWriting.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The one way a file that belongs to the user (the agent's settings, its CLAUDE.md) is changed:
// read it, let the caller edit it in memory, write the new bytes to a temporary file beside it,
// read that back, check that the file still holds what was read, keep a backup of the old bytes,
// and only then put the new file in place. Until that last rename the file is never touched.
namespace brisvane::GuardedFileTransaction {

enum class Failure {
    unreadable,         // the file exists but cannot be read (or the path cannot be resolved)
    backupFailed,       // no backup could be created
    writeFailed,        // the file is read-only, or the temporary file could not be written or
                        // could not replace it
    verificationFailed, // the temporary file did not read back as written
    changedSinceRead,   // someone changed the file after it was read: their edit wins
};

// The file as read, and where its new content has to go.
struct Snapshot {
    // The path with a symbolic link followed to its end: writing there keeps the link a link
    // (users keep these files in a dotfiles repository). Backup and temporary file go beside it.
    QString path;
    // None when nothing is there yet.
    std::optional<QByteArray> content;
    // The file's permission bits, given to the backup and the temporary file so that a private
    // file (settings may hold secrets under "env") is never copied world-readable.
    std::optional<int> permissions;
};

// Reads the file at `path`; only a regular file of bounded size is read.
Result<Snapshot, Failure> read(const QString& path, const FileSystemReading& reader);

// Replaces the file read into `snapshot` by `content`, unless the file is read-only. A file not
// there yet is created, with its folder (mode 0700) when that is missing too. The backup
// (only when there was a file) is `<path>.brisvane-backup-<timestamp of now>`, with "-2", "-3",
// ... added when that name is taken: a backup is never overwritten. It is made just before the
// replacement and stays when that succeeds; an attempt that fails leaves the file as it was and
// neither a backup nor the temporary file. Temporary files of this name scheme that an attempt
// killed before its end left beside the file are removed first.
Result<void, Failure> commit(const Snapshot& snapshot, const QByteArray& content, const QDateTime& now,
                             const FileSystemReading& reader, const FileSystemWriting& writer);

// "20261209T085516Z": the time in UTC, to the second.
QString backupTimestamp(const QDateTime& time);

} // namespace brisvane::GuardedFileTransaction

#pragma once

#include "app/Services/platform/FileSystemReading.hpp"

#include <QMap>

namespace brisvane::test {

// An in-memory `FileSystemReading`: folders list exactly the names given, in the order given,
// and any path can be made to fail with a chosen error (what root cannot see on a real disk).
// Every change of a file, an error set on it or cleared included, moves its status-change time.
class FakeFileSystemReader final : public FileSystemReading {
public:
    void setListing(const QString& directory, QStringList names) { listings_[directory] = std::move(names); }
    // A new file: a later `setFile` on the path stands for a file replaced under the same name.
    void setFile(const QString& path, QByteArray data, QDateTime modified = {})
    {
        files_[path] = {std::move(data), std::move(modified), ++lastInode_, ++lastChange_};
    }
    // The same file, grown.
    void appendToFile(const QString& path, const QByteArray& data, QDateTime modified)
    {
        File& file = files_[path];
        file.data += data;
        file.modified = std::move(modified);
        file.changed = ++lastChange_;
    }
    // The same file, cut and written anew.
    void rewriteFile(const QString& path, QByteArray data, QDateTime modified)
    {
        File& file = files_[path];
        file.data = std::move(data);
        file.modified = std::move(modified);
        file.changed = ++lastChange_;
    }
    // Reads of the path fail from now on: for a file, the error of `readChunks`, `readData` and `readTail`
    // (`fileVersion` and `modificationDate` still answer for it, as a stat does for a file that
    // cannot be opened) when `onlyReads`, of every call otherwise.
    void setError(const QString& path, FileSystemReadingError::Kind kind, bool onlyReads = false)
    {
        (onlyReads ? readErrors_ : errors_)[path] = kind;
        touch(path);
    }
    void clearError(const QString& path)
    {
        errors_.remove(path);
        readErrors_.remove(path);
        touch(path);
    }

    Result<QStringList, FileSystemReadingError> contentsOfDirectory(const QString& path) const override
    {
        if (auto error = errorAt(path)) return *error;
        if (!listings_.contains(path)) return notFound(path);
        return listings_.value(path);
    }
    Result<QDateTime, FileSystemReadingError> modificationDate(const QString& path) const override
    {
        if (auto error = errorAt(path)) return *error;
        if (!files_.contains(path)) return notFound(path);
        return files_.value(path).modified;
    }
    Result<FileTail, FileSystemReadingError> readTail(const QString& path, int64_t maxBytes) const override
    {
        if (auto error = errorAt(path)) return *error;
        if (readErrors_.contains(path)) return FileSystemReadingError{readErrors_.value(path), path};
        if (!files_.contains(path)) return notFound(path);
        const QByteArray& data = files_[path].data;
        const qsizetype count = std::min<qsizetype>(data.size(), std::max<int64_t>(maxBytes, 0));
        return FileTail{data.right(count), count != data.size()};
    }
    Result<QByteArray, FileSystemReadingError> readData(const QString& path) const override
    {
        if (auto error = errorAt(path)) return *error;
        if (readErrors_.contains(path)) return FileSystemReadingError{readErrors_.value(path), path};
        if (!files_.contains(path)) return notFound(path);
        return files_.value(path).data;
    }
    Result<FileVersion, FileSystemReadingError> fileVersion(const QString& path) const override
    {
        if (auto error = errorAt(path)) return *error;
        if (!files_.contains(path)) return notFound(path);
        const File& file = files_[path];
        return FileVersion{1, file.inode, file.data.size(), file.modified.toMSecsSinceEpoch() * 1'000'000, file.changed};
    }
    bool fileExists(const QString& path) const override
    {
        return files_.contains(path) || listings_.contains(path) || errors_.contains(path);
    }

private:
    struct File {
        QByteArray data;
        QDateTime modified;
        uint64_t inode = 0;
        int64_t changed = 0;
    };

    void touch(const QString& path)
    {
        if (files_.contains(path)) files_[path].changed = ++lastChange_;
    }

    std::optional<FileSystemReadingError> errorAt(const QString& path) const
    {
        if (!errors_.contains(path)) return std::nullopt;
        return FileSystemReadingError{errors_.value(path), path};
    }
    static FileSystemReadingError notFound(const QString& path)
    {
        return {FileSystemReadingError::Kind::fileNotFound, path};
    }

    QMap<QString, QStringList> listings_;
    QMap<QString, File> files_;
    QMap<QString, FileSystemReadingError::Kind> errors_;
    QMap<QString, FileSystemReadingError::Kind> readErrors_;
    uint64_t lastInode_ = 0;
    int64_t lastChange_ = 0;
};

} // namespace brisvane::test

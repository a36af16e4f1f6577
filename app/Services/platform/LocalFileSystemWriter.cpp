/*
 * Writes, creates, replaces and removes files and folders with POSIX calls and std::filesystem,
 * and reports each failure as a FileSystemWritingError carrying an operation-specific kind and the
 * path. `write` makes a temporary file through createTemporaryFile, fills it with writeAll, fsyncs
 * it and renames it over the target, so the target holds either the old content or the new content
 * in full. `createFile` opens exclusively and unlinks only the file it made itself. Every path
 * reaches the system as bytes from QFile::encodeName.
 */
#include "app/Services/platform/LocalFileSystemWriter.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brisvane {

namespace {

using Kind = FileSystemWritingError::Kind;

// Uses the same encoding as QFile, so std::filesystem sees the same bytes as the POSIX calls in
// this file.
std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Loops because one write may take fewer bytes than asked for. A call interrupted by a signal
// (EINTR) is retried, and any other error returns false. Empty data returns true at once.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

// A new file beside `path`, hidden, with a random suffix; -1 when none could be made.
int createTemporaryFile(const QString& path, QByteArray& temporaryPath)
{
    const QFileInfo info(path);
    // Eight names are tried at most. Only a name clash (EEXIST) moves on to the next name; any
    // other open failure returns -1 at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The random value is zero-padded to 16 hex digits, so "notes.txt" becomes ".notes.txt.<16
        // hex digits>.tmp".
        const QString name = QStringLiteral(".%1.%2.tmp")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        // Placed in the target's folder so that the later rename stays within one file system.
        temporaryPath = QFile::encodeName(info.dir().filePath(name));
        // 0666 under the umask: the mode a newly written file gets anyway.
        const int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

FileSystemWriting::Outcome LocalFileSystemWriter::write(const QByteArray& data, const QString& path) const
{
    const FileSystemWritingError failed{Kind::writeFailed, path};
    QByteArray temporaryPath;
    const int fd = createTemporaryFile(path, temporaryPath);
    if (fd < 0) return failed;
    // fsync runs before the rename, so the data reaches the disk before the name points at it.
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    // Close runs even after a failed write, so the descriptor is always released. A failed close
    // also counts as a failure.
    const bool closed = ::close(fd) == 0;
    // rename replaces the target in one step. On any failure only the temporary file is removed.
    if (!written || !closed || ::rename(temporaryPath.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporaryPath.constData());
        return failed;
    }
    return {};
}

FileSystemWriting::Outcome LocalFileSystemWriter::createFile(const QByteArray& data, const QString& path,
                                                             std::optional<int> permissions) const
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL also refuses a symbolic link at the path, dangling or not, so nothing is written
    // through one.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions ? *permissions & 0777 : 0666);
    // Any existing item at the path, a symbolic link included, is itemExists; every other failure
    // is writeFailed.
    if (fd < 0) return FileSystemWritingError{errno == EEXIST ? Kind::itemExists : Kind::writeFailed, path};
    // The umask narrowed the mode given to open; a copy gets the original's bits exactly.
    bool written = (!permissions || ::fchmod(fd, static_cast<mode_t>(*permissions & 0777)) == 0) && writeAll(fd, data)
        && ::fsync(fd) == 0;
    // The descriptor is closed before `written` is tested, so it is released on both paths.
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(native.constData());
        return FileSystemWritingError{Kind::writeFailed, path};
    }
    return {};
}

FileSystemWriting::Outcome LocalFileSystemWriter::createDirectory(const QString& path,
                                                                  std::optional<int> permissions) const
{
    const FileSystemWritingError failed{Kind::createDirectoryFailed, path};
    // Without a mode, create_directories makes every missing parent, and an existing folder is not
    // an error.
    if (!permissions) {
        std::error_code error;
        std::filesystem::create_directories(nativePath(path), error);
        if (error) return failed;
        return {};
    }
    // Each missing folder from the outermost in, so that every one of them gets the mode.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path folder = nativePath(path).lexically_normal();
    // After normalising, "a/b/" has an empty filename, so it steps up to "a/b".
    if (!folder.has_filename()) folder = folder.parent_path(); // a trailing slash
    std::error_code error;
    // For "/x/y/z" with only "/x" present, `missing` becomes ["/x/y/z", "/x/y"], and the loop
    // below creates them in reverse.
    while (!folder.empty() && !std::filesystem::exists(folder, error)) {
        missing.push_back(folder);
        const std::filesystem::path parent = folder.parent_path();
        // At the root the parent is the path itself, which ends the walk.
        if (parent == folder) break;
        folder = parent;
    }
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        // A folder that already exists is accepted. mkdir's mode is still narrowed by the umask.
        if (::mkdir(folder->c_str(), mode_t(*permissions & 0777)) != 0 && errno != EEXIST) return failed;
    }
    // Catches the case where a non-folder, such as a regular file, ends up at the path.
    if (!std::filesystem::is_directory(nativePath(path), error)) return failed;
    return {};
}

FileSystemWriting::Outcome LocalFileSystemWriter::replaceItem(const QString& target, const QString& source) const
{
    const FileSystemWritingError failed{Kind::replaceFailed, target};
    const QByteArray nativeTarget = QFile::encodeName(target);
    const QByteArray nativeSource = QFile::encodeName(source);
    struct stat info {};
    // stat follows links. With no target, the source keeps its own mode.
    if (::stat(nativeTarget.constData(), &info) == 0) {
        // A settings file the user keeps private stays private after the replacement.
        if (::chmod(nativeSource.constData(), info.st_mode & 07777) != 0) return failed;
    }
    // Source and target must be on the same file system for rename to succeed.
    if (::rename(nativeSource.constData(), nativeTarget.constData()) != 0) return failed;
    return {};
}

FileSystemWriting::Outcome LocalFileSystemWriter::removeItem(const QString& path) const
{
    const std::filesystem::path native = nativePath(path);
    std::error_code error;
    // symlink_status makes a symbolic link get removed itself rather than followed. A missing path
    // counts as success.
    const auto status = std::filesystem::symlink_status(native, error);
    if (status.type() == std::filesystem::file_type::not_found) return {};
    // remove_all deletes a folder together with everything in it.
    if (!error) std::filesystem::remove_all(native, error);
    if (error) return FileSystemWritingError{Kind::removeFailed, path};
    return {};
}

FileSystemWriting::Outcome LocalFileSystemWriter::setExecutable(const QString& path) const
{
    // The mode is set to exactly 0755, whatever it was before. chmod ignores the umask.
    if (::chmod(QFile::encodeName(path).constData(), 0755) != 0) return FileSystemWritingError{Kind::writeFailed, path};
    return {};
}

} // namespace brisvane

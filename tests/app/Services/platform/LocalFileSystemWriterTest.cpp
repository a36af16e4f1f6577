/*
 * Checks the local file-system writer in a fresh temporary folder for each test. It covers
 * whole-file writes made through a temporary file and a rename, folder creation with an optional
 * mode, removal, replacing one item with another while keeping the target's mode, making files
 * executable, and exclusive creation with exact permissions. Failures are provoked with a lowered
 * file-size limit, folders in the way and missing parents. Each test checks the error's kind and
 * path, and uses the folder listing to show that no leftover file remains.
 */
#include "app/Services/platform/LocalFileSystemWriter.hpp"

#include "tests/app/AgentHome.hpp"
#include "tests/app/Printers.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace brisvane;
using WriteErrorKind = FileSystemWritingError::Kind;

namespace {

class LocalFileSystemWriterTest : public testing::Test {
protected:
    QString path(const char* name) const { return dir.path() + u'/' + QString::fromUtf8(name); }
    // Hidden names are listed too, so a leftover temporary file would show up here.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
    static mode_t mode(const QString& path)
    {
        // The stat result is not checked: for a missing path the zeroed struct gives mode 0. The
        // mask keeps the permission bits together with the setuid, setgid and sticky bits.
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    }

    QTemporaryDir dir;
    LocalFileSystemWriter writer;
};

// Makes every write beyond `bytes` fail with EFBIG for the lifetime of the object.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, so an oversized write fails with EFBIG
    // instead of killing the test process. Only the soft limit changes, and the hard limit is kept
    // from the saved values.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limit first and then the earlier signal handler, so later tests write
    // without a cap.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

TEST_F(LocalFileSystemWriterTest, WritesAndReplacesWholeFiles)
{
    // The second, longer write replaces the whole file, and the listing shows that no other file
    // was left beside it.
    EXPECT_TRUE(writer.write("first", path("settings.json")));
    EXPECT_TRUE(writer.write("second, longer", path("settings.json")));
    EXPECT_EQ(test::readFile(path("settings.json")), "second, longer");
    EXPECT_EQ(entries(), QStringList{"settings.json"});
    // A missing parent folder is not created, and the write fails with writeFailed.
    EXPECT_EQ(writer.write("x", path("missing/settings.json")).error(),
              (FileSystemWritingError{WriteErrorKind::writeFailed, path("missing/settings.json")}));
}

TEST_F(LocalFileSystemWriterTest, FailedWriteLeavesTheOldFileWhole)
{
    const QByteArray old = R"({"statusLine":{"command":"old"}})";
    ASSERT_TRUE(writer.write(old, path("settings.json")));
    {
        // The 8-byte limit is far below the 4096 bytes written, so the write fails partway. The
        // old content surviving shows the file is not truncated in place.
        const FileSizeLimit limit(8);
        EXPECT_EQ(writer.write(QByteArray(4096, 'n'), path("settings.json")).error(),
                  (FileSystemWritingError{WriteErrorKind::writeFailed, path("settings.json")}));
    }
    EXPECT_EQ(test::readFile(path("settings.json")), old);
    // The temporary file went with the failure.
    EXPECT_EQ(entries(), QStringList{"settings.json"});

    // A folder in the way fails at the rename, and cleans up too.
    QDir().mkdir(path("taken"));
    EXPECT_FALSE(writer.write("x", path("taken")));
    EXPECT_EQ(entries(), QStringList({"settings.json", "taken"}));
}

TEST_F(LocalFileSystemWriterTest, CreatesFoldersAndRemovesItems)
{
    // Parents are made as needed, and asking again for a folder that already exists succeeds.
    EXPECT_TRUE(writer.createDirectory(path("a/b/c"), std::nullopt));
    EXPECT_TRUE(writer.createDirectory(path("a/b/c"), std::nullopt));
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
    ASSERT_TRUE(writer.write("x", path("a/b/c/file")));
    // A file in the middle of the path makes creation fail with createDirectoryFailed.
    EXPECT_EQ(writer.createDirectory(path("a/b/c/file/d"), std::nullopt).error(),
              (FileSystemWritingError{WriteErrorKind::createDirectoryFailed, path("a/b/c/file/d")}));

    // Removal takes the folder and everything under it, and removing something already gone still
    // succeeds.
    EXPECT_TRUE(writer.removeItem(path("a")));
    EXPECT_FALSE(QFileInfo::exists(path("a")));
    EXPECT_TRUE(writer.removeItem(path("a")));
}

TEST_F(LocalFileSystemWriterTest, CreatesPrivateFoldersWithTheModeAsked)
{
    const auto mode = [&](const char* name) {
        struct stat info {};
        // Gives -1 when stat fails, so a missing folder cannot pass for any mode.
        return ::stat(QFile::encodeName(path(name)).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    ASSERT_TRUE(QDir().mkdir(path("open")));
    ::chmod(QFile::encodeName(path("open")).constData(), 0755);
    EXPECT_TRUE(writer.createDirectory(path("open/x/y"), 0700));
    // Every folder made gets the mode; one that was there keeps its own.
    EXPECT_EQ(mode("open/x"), 0700);
    EXPECT_EQ(mode("open/x/y"), 0700);
    EXPECT_EQ(mode("open"), 0755);
    EXPECT_TRUE(writer.createDirectory(path("open/x/y"), 0700));
    ASSERT_TRUE(writer.write("x", path("open/file")));
    EXPECT_FALSE(writer.createDirectory(path("open/file/z"), 0700));
    // A path already taken by a file fails even when it is the whole path and not a parent.
    EXPECT_FALSE(writer.createDirectory(path("open/file"), 0700));
}

TEST_F(LocalFileSystemWriterTest, ReplacesItemsKeepingTheTargetsMode)
{
    // Onto a missing target: a move.
    ASSERT_TRUE(writer.write("new", path("source")));
    // The target's place takes the source, and the source name is gone afterwards.
    EXPECT_TRUE(writer.replaceItem(path("target"), path("source")));
    EXPECT_EQ(test::readFile(path("target")), "new");
    EXPECT_FALSE(QFileInfo::exists(path("source")));

    // Onto a private file: the content changes, the privacy stays.
    ASSERT_EQ(::chmod(QFile::encodeName(path("target")).constData(), 0600), 0);
    ASSERT_TRUE(writer.write("newer", path("source")));
    ASSERT_EQ(::chmod(QFile::encodeName(path("source")).constData(), 0644), 0);
    // The source is 0644 but the target keeps its own 0600.
    EXPECT_TRUE(writer.replaceItem(path("target"), path("source")));
    EXPECT_EQ(test::readFile(path("target")), "newer");
    EXPECT_EQ(mode(path("target")), 0600u);

    // A missing source fails with the target's path, and the target's content is left as it was.
    EXPECT_EQ(writer.replaceItem(path("target"), path("gone")).error(),
              (FileSystemWritingError{WriteErrorKind::replaceFailed, path("target")}));
    EXPECT_EQ(test::readFile(path("target")), "newer");
}

TEST_F(LocalFileSystemWriterTest, MakesFilesExecutable)
{
    ASSERT_TRUE(writer.write("#!/bin/sh\n", path("hook.sh")));
    // The file ends up at 0755.
    EXPECT_TRUE(writer.setExecutable(path("hook.sh")));
    EXPECT_EQ(mode(path("hook.sh")), 0755u);
    EXPECT_EQ(writer.setExecutable(path("missing")).error(), (FileSystemWritingError{WriteErrorKind::writeFailed, path("missing")}));
}

TEST_F(LocalFileSystemWriterTest, CreatesNewFilesExclusivelyWithExactPermissions)
{
    // Under umask 077 an explicit mode of 0640 is still given exactly. With no mode, the umask
    // applies: under 022 a new file gets 0644.
    const mode_t savedMask = ::umask(077);
    EXPECT_TRUE(writer.createFile("backup", path("a"), 0640));
    EXPECT_EQ(mode(path("a")), 0640u);
    EXPECT_EQ(test::readFile(path("a")), "backup");
    ::umask(022);
    EXPECT_TRUE(writer.createFile("x", path("b"), std::nullopt));
    EXPECT_EQ(mode(path("b")), 0644u);
    ::umask(savedMask);

    // Nothing at the path is ever replaced, not even through a dangling link.
    ASSERT_TRUE(QFile::link("elsewhere", path("link")));
    for (const char* taken : {"a", "link"}) {
        // A dangling link counts as taken, and its target "elsewhere" is not created through it.
        EXPECT_EQ(writer.createFile("new", path(taken), 0600).error(), (FileSystemWritingError{WriteErrorKind::itemExists, path(taken)}));
    }
    EXPECT_EQ(test::readFile(path("a")), "backup");
    EXPECT_FALSE(QFileInfo::exists(path("elsewhere")));

    EXPECT_EQ(writer.createFile("x", path("missing/c"), 0600).error(), (FileSystemWritingError{WriteErrorKind::writeFailed, path("missing/c")}));
    {
        const FileSizeLimit limit(8);
        EXPECT_EQ(writer.createFile(QByteArray(4096, 'n'), path("d"), 0600).error(), (FileSystemWritingError{WriteErrorKind::writeFailed, path("d")}));
    }
    // A failed creation leaves nothing behind (the dangling link is not listed).
    EXPECT_EQ(entries(), QStringList({"a", "b"}));
}

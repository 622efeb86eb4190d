/*
 * Runs path and descriptor wrappers on a small tree that SetUp builds anew for each test, so a
 * test may rename parts of it without affecting the next. The wrappers answer with 0 or an errno
 * value, while descriptors, byte counts and paths come back through reference arguments.
 */
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>

namespace lv {
namespace {

class SyscallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here ends SetUp, and GoogleTest then does not run the test body on a
        // half-built tree.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(path("dir/sub")));
        QFile file(path("file"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        file.close();
        ASSERT_TRUE(QFile::link(path("dir"), path("linkdir")));
        ASSERT_TRUE(QFile::link(path("file"), path("linkfile")));
    }
    QString path(const char* relative) const { return root.filePath(QLatin1String(relative)); }

    QTemporaryDir root;
};

using OpenFunction = int (*)(const QString&, int, FileDescriptor&);

TEST_F(SyscallsTest, OpeningWithoutSymlinksRefusesLinksAnywhere)
{
    // ELOOP marks a link at any place in the path, ENOTDIR a file used as a folder, and ENOENT a
    // missing name, whether last or further up.
    const struct {
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"dir/sub", O_PATH, 0},
        {"file", O_RDONLY, 0},
        {"linkdir", O_PATH, ELOOP},
        {"linkdir/sub", O_PATH, ELOOP},
        {"linkfile", O_RDONLY, ELOOP},
        {"file/sub", O_PATH, ENOTDIR},
        {"missing", O_PATH, ENOENT},
        {"dir/missing/sub", O_PATH, ENOENT},
    };
    const struct {
        const char* name;
        OpenFunction open;
    } routes[] = {{"openat2", &sys::openWithoutSymlinks}, {"walk", &sys::openWithoutSymlinksByWalking}};
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            FileDescriptor descriptor;
            EXPECT_EQ(route.open(path(c.path), c.flags | O_CLOEXEC, descriptor), c.error) << route.name << " " << c.path;
            // A refused open must leave the descriptor invalid as well as return the error.
            EXPECT_EQ(descriptor.isValid(), c.error == 0) << route.name << " " << c.path;
        }
    }
}

TEST_F(SyscallsTest, PositionedReadsStopAtTheEnd)
{
    FileDescriptor descriptor;
    ASSERT_EQ(sys::openPath(path("file"), O_RDONLY | O_CLOEXEC, descriptor), 0);
    const struct {
        qint64 offset;
        qint64 length;
        QByteArray expected;
    } cases[] = {{0, 4, "0123"}, {6, 10, "6789"}, {10, 3, ""}, {20, 3, ""}};
    for (const auto& c : cases) {
        // Sized for the whole request. Only the first done bytes are compared, so the zero filling
        // behind a short read is not taken for file data.
        QByteArray buffer(c.length, '\0');
        qint64 done = -1;
        EXPECT_EQ(sys::readAt(descriptor.get(), c.offset, buffer.data(), c.length, done), 0);
        EXPECT_EQ(buffer.left(done), c.expected) << c.offset;
    }
    qint64 done = 0;
    char byte = 0;
    EXPECT_EQ(sys::readAt(-1, 0, &byte, 1, done), EBADF);
}

TEST_F(SyscallsTest, NoReplaceRenameAndLinkRefuseATakenName)
{
    EXPECT_EQ(sys::renameNoReplace(path("dir"), path("file")), EEXIST);
    EXPECT_EQ(sys::hardLink(path("file"), path("linkfile")), EEXIST);
    EXPECT_EQ(sys::renameNoReplace(path("file"), path("moved")), 0);
    EXPECT_TRUE(QFile::exists(path("moved")));
    // The target name is free here, so the error can only come from the source, which was moved
    // away above.
    EXPECT_EQ(sys::renameNoReplace(path("file"), path("again")), ENOENT);
}

TEST_F(SyscallsTest, DescriptorPathFollowsARename)
{
    FileDescriptor descriptor;
    ASSERT_EQ(sys::openPath(path("dir"), O_PATH | O_DIRECTORY | O_CLOEXEC, descriptor), 0);
    ASSERT_TRUE(QDir().rename(path("dir"), path("renamed")));
    QByteArray reported;
    ASSERT_EQ(sys::descriptorPath(descriptor.get(), reported), 0);
    // The kernel reports a path without links, so the expected one is resolved too, in case the
    // temporary folder is itself reached through a link.
    EXPECT_EQ(sys::decodedPath(reported), QDir(path("renamed")).canonicalPath());
}

} // namespace
} // namespace lv

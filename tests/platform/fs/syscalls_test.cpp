/*
 * Checks wrappers over Linux file calls that return 0 or an errno value and hand their results
 * back through arguments. The fixture supplies folders, a file of ten bytes and symbolic links.
 * Path conversion is tested separately: bytes that are not valid UTF-8 travel through QString as
 * lone surrogates, so that files with such names can still be listed, examined and removed. The
 * last test interrupts a blocked read with a signal to show that it is repeated.
 */
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lv {
namespace {

class SyscallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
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
    // In "linkdir/sub" the link is in the middle of the path. O_NOFOLLOW alone would let it
    // through, as it looks only at the last component.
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
    // Both routes must agree on every case, error numbers included, so that callers see no
    // difference between them.
    const struct {
        const char* name;
        OpenFunction open;
    } routes[] = {{"openat2", &sys::openWithoutSymlinks}, {"walk", &sys::openWithoutSymlinksByWalking}};
    for (const auto& route : routes) {
        for (const auto& c : cases) {
            FileDescriptor descriptor;
            EXPECT_EQ(route.open(path(c.path), c.flags | O_CLOEXEC, descriptor), c.error) << route.name << " " << c.path;
            EXPECT_EQ(descriptor.isValid(), c.error == 0) << route.name << " " << c.path;
        }
    }
}

TEST_F(SyscallsTest, PositionedReadsStopAtTheEnd)
{
    FileDescriptor descriptor;
    ASSERT_EQ(sys::openPath(path("file"), O_RDONLY | O_CLOEXEC, descriptor), 0);
    // Reaching the end is no error: 10 bytes asked for at offset 6 give the 4 that are left, and
    // reads starting at or past offset 10 give none.
    const struct {
        qint64 offset;
        qint64 length;
        QByteArray expected;
    } cases[] = {{0, 4, "0123"}, {6, 10, "6789"}, {10, 3, ""}, {20, 3, ""}};
    for (const auto& c : cases) {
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
    // Plain rename answers ENOTDIR for a folder over a file; without replacing, the taken name is
    // what counts.
    EXPECT_EQ(sys::renameNoReplace(path("dir"), path("file")), EEXIST);
    // The destination is a symbolic link, which takes the name itself and is not followed.
    EXPECT_EQ(sys::hardLink(path("file"), path("linkfile")), EEXIST);
    EXPECT_EQ(sys::renameNoReplace(path("file"), path("moved")), 0);
    EXPECT_TRUE(QFile::exists(path("moved")));
    EXPECT_EQ(sys::renameNoReplace(path("file"), path("again")), ENOENT);
}

TEST_F(SyscallsTest, MakeFoldersCreatesEveryMissingFolderAndAcceptsOnesThatExist)
{
    EXPECT_EQ(sys::makeFolders(path("a/b/c")), 0);
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
    EXPECT_EQ(sys::makeFolders(path("a/b/c")), 0);
    // The trailing slash must not count as one more, empty folder name.
    EXPECT_EQ(sys::makeFolders(path("dir/sub/new/")), 0);
    EXPECT_TRUE(QFileInfo(path("dir/sub/new")).isDir());
    EXPECT_EQ(sys::makeFolders(path("file/below")), ENOTDIR);
    EXPECT_EQ(sys::makeFolders(QStringLiteral("/")), 0);
}

TEST_F(SyscallsTest, DescriptorPathFollowsARename)
{
    FileDescriptor descriptor;
    // The descriptor stands for the folder itself, not for the name it was opened by, so the
    // kernel reports the new name after the rename.
    ASSERT_EQ(sys::openPath(path("dir"), O_PATH | O_DIRECTORY | O_CLOEXEC, descriptor), 0);
    ASSERT_TRUE(QDir().rename(path("dir"), path("renamed")));
    QByteArray reported;
    ASSERT_EQ(sys::descriptorPath(descriptor.get(), reported), 0);
    EXPECT_EQ(sys::decodedPath(reported), QDir(path("renamed")).canonicalPath());
}

QString utf16(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar*>(units.begin()), static_cast<qsizetype>(units.size()));
}

TEST(PathConversionTest, DecodesStrictlyAndEscapesEveryOtherByte)
{
    // Each byte outside valid UTF-8 becomes 0xDC00 plus its value, so FF turns into U+DCFF. That
    // covers cut-off sequences, overlong forms, values above U+10FFFF and encoded surrogates. ED
    // B2 80 would decode loosely to U+DC80, which is already the escape for the single byte 80, so
    // it has to become three escapes.
    const struct {
        // Literals are split after an escape where the next letter would be read as another hex
        // digit, such as the "b" after \xFF.
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Album", QStringLiteral("Album")},
        {"\xEF\xBB\xBF" "Album", QStringLiteral("\uFEFFAlbum")},
        {"Caf\xC3\xA9", QStringLiteral("Caf\u00E9")},
        {"\xF0\x9F\x98\x80", QString::fromUcs4(U"\U0001F600", 1)},
        {"a\xFF" "b", utf16({u'a', 0xDCFF, u'b'})},
        {"\xC3", utf16({0xDCC3})},
        {"\xC0\xAF", utf16({0xDCC0, 0xDCAF})},
        {"\xED\xB2\x80", utf16({0xDCED, 0xDCB2, 0xDC80})},
        {"\xF4\x90\x80\x80", utf16({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
        {"\xE2\x82", utf16({0xDCE2, 0xDC82})},
    };
    // Both directions count, since a name read from disk must encode to the very same bytes to
    // reach the same file. For that reason a leading byte order mark is kept as U+FEFF.
    for (const auto& c : cases) {
        EXPECT_EQ(sys::decodedPath(c.bytes), c.text) << c.bytes.toHex().toStdString();
        EXPECT_EQ(sys::encodedPath(c.text), c.bytes) << c.bytes.toHex().toStdString();
    }
    // A lone surrogate that is no escape keeps its bytes stable from the first write on.
    const QByteArray written = sys::encodedPath(utf16({0xD800}));
    EXPECT_EQ(sys::encodedPath(sys::decodedPath(written)), written);
}

TEST(PathConversionTest, EveryByteStringSurvivesARoundTrip)
{
    QRandomGenerator random(12);
    for (int round = 0; round < 2000; ++round) {
        // The upper bounds are exclusive: 1 to 23 bytes with values from 1 to 255. Zero is left
        // out because it ends a path.
        QByteArray bytes(random.bounded(1, 24), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random.bounded(1, 256));
        ASSERT_EQ(sys::encodedPath(sys::decodedPath(bytes)), bytes) << bytes.toHex().toStdString();
    }
}

TEST_F(SyscallsTest, NamesThatAreNotUtf8CanBeListedAndOpened)
{
    FileDescriptor folder;
    ASSERT_EQ(sys::openPath(root.path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder), 0);
    const QByteArray raw = "bad\xFF\xFE" "name";
    FileDescriptor created;
    // The name is passed as raw bytes here, while the calls after the listing take it as converted
    // text. A byte lost on the way would make them miss the file.
    ASSERT_EQ(sys::openAt(folder.get(), raw, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created), 0);
    QString listed;
    ASSERT_EQ(sys::listFolder(folder.get(), [&](const QByteArray& name, quint64) {
        if (name == raw)
            listed = sys::decodedPath(name);
    }), 0);
    ASSERT_FALSE(listed.isEmpty());
    struct stat status {};
    EXPECT_EQ(sys::statPath(root.path() + u'/' + listed, false, status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(sys::unlinkPath(root.path() + u'/' + listed), 0);
}

// Global because the handler, a lambda without captures, cannot reach locals; atomic because it
// runs on the reader thread while the test polls the count.
std::atomic<int> interruptions{0};

// True while the thread sleeps in read(2), as the kernel reports it.
bool isBlockedInRead(pid_t thread)
{
    QFile status(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
    // The first field is the number of the system call the thread is blocked in, or a word if it
    // is running.
    return status.open(QIODevice::ReadOnly) && status.readAll().split(' ').value(0) == QByteArray::number(SYS_read);
}

TEST(InterruptedCallTest, AReadInterruptedByASignalIsRepeated)
{
    struct sigaction action {};
    action.sa_handler = [](int) { ++interruptions; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the kernel hands EINTR to the caller
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    interruptions = 0;

    std::atomic<pid_t> readerThread{0};
    std::atomic<int> result{-1};
    QByteArray contents;
    std::thread reader([&] {
        readerThread = static_cast<pid_t>(::syscall(SYS_gettid));
        result = sys::readToEnd(readEnd.get(), contents);
    });
    // The signal has to hit a sleeping read. Sent earlier, the handler would run before the call
    // and interrupt nothing.
    while (readerThread == 0 || !isBlockedInRead(readerThread))
        std::this_thread::yield();
    ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGUSR1), 0);
    // Nothing is written until the handler has run, or the data could end the read before the
    // signal does.
    while (interruptions == 0)
        std::this_thread::yield();
    ASSERT_EQ(sys::writeAll(writeEnd.get(), "after", 5), 0);
    // Closing the only write end gives the reader its end of file; without it readToEnd and the
    // join would wait forever.
    writeEnd.reset();
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(contents, "after");
}

} // namespace
} // namespace lv

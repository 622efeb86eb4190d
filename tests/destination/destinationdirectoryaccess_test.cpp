/*
 * Checks how relative export paths are turned into folders below a root, on a real temporary
 * directory behind a file service that counts its calls. The fixture records the root's identity
 * when it builds the access, and the tests then vary the path, the folders on disk or the root
 * itself. Three kinds of outcome are told apart: a path refused by its form, a folder that is gone
 * or in the wrong shape, and a root that is no longer the recorded one. The number of directory
 * openings serves as the view into the cache.
 */
#include "destination/destinationdirectoryaccess.h"

#include "model/destination/exportdestinationerror.h"
#include "persistence/files/productionfileioservice.h"
#include "support/fakefileioservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace lv {
namespace {

using Operation = test::FakeFileIOService::Operation;

class DestinationDirectoryAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        ASSERT_TRUE(QDir().mkpath(m_root));
        m_access = makeAccess();
    }

    std::unique_ptr<DestinationDirectoryAccess> makeAccess() const
    {
        // The identity is taken here, so the root must already exist; SetUp creates it first. A
        // folder put at the same path later has another identity and is refused.
        return std::make_unique<DestinationDirectoryAccess>(m_root, m_files->directoryIdentity(m_root, true), m_files);
    }
    QString inRoot(const QString& relative) const { return m_root + u'/' + relative; }
    bool isFolder(const QString& relative) const { return QFileInfo(inRoot(relative)).isDir(); }
    // A resolution that leaves this count unchanged was answered from the cache.
    int openings() const { return m_files->callCount(Operation::openDirectory); }

    // The error `relativePath` fails with, or nothing.
    template <class E>
    std::optional<E> failure(const QString& relativePath, bool create)
    {
        // Only E is caught. An exception of another type escapes and fails the test, so the
        // template argument is itself part of what is checked.
        try {
            m_access->resolveDirectory(relativePath, create);
        } catch (const E& error) {
            return error;
        }
        return std::nullopt;
    }

    // The order of these members matters: m_root is computed from m_temporary, and SetUp builds
    // m_access from both m_root and m_files.
    QTemporaryDir m_temporary;
    QString m_root = QDir::cleanPath(m_temporary.filePath(QStringLiteral("Backup")));
    std::shared_ptr<test::FakeFileIOService> m_files = std::make_shared<test::FakeFileIOService>();
    std::unique_ptr<DestinationDirectoryAccess> m_access;
};

TEST_F(DestinationDirectoryAccessTest, RefusesPathsBeforeTouchingTheDisk)
{
    // One trailing slash is accepted, as the caching test shows with "2024/05/"; two leave an
    // empty component and are refused.
    const struct {
        const char* path;
        const char* description;
    } cases[] = {
        {"", "Invalid relative path: path is empty"},
        {"/2024", "Invalid relative path: absolute path: /2024"},
        {"2024//05", "Invalid relative path: empty component in path: 2024//05"},
        {"2024/05//", "Invalid relative path: empty component in path: 2024/05//"},
        {"2024/./05", "Invalid relative path: . segment in path: 2024/./05"},
        {"2024/../05", "Invalid relative path: .. segment in path: 2024/../05"},
        {"..", "Invalid relative path: .. segment in path: .."},
    };
    for (const auto& c : cases) {
        const auto error = failure<ExportDestinationError>(QString::fromUtf8(c.path), true);
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->description(), QString::fromUtf8(c.description));
    }
    // The single identity read is the one SetUp made for the access, so none of the refused paths
    // got as far as looking at the root.
    EXPECT_EQ(m_files->callCount(Operation::directoryIdentity), 1);
    EXPECT_TRUE(QDir(m_root).isEmpty());
}

TEST_F(DestinationDirectoryAccessTest, CreatesAndCachesOneEntryPerFolder)
{
    EXPECT_EQ(m_access->resolveDirectory(QStringLiteral("2024/05"), true), inRoot(QStringLiteral("2024/05")));
    EXPECT_TRUE(isFolder(QStringLiteral("2024/05")));
    const int afterFirst = openings();
    // A path that is not cached costs one opening per component, here "2024" and then "2024/05".
    EXPECT_EQ(afterFirst, 2);
    // The trailing slash leads to the same cache entry, and with create off the known folder is
    // still found.
    EXPECT_EQ(m_access->resolveDirectory(QStringLiteral("2024/05/"), false), inRoot(QStringLiteral("2024/05")));
    EXPECT_EQ(openings(), afterFirst);
}

TEST_F(DestinationDirectoryAccessTest, PathLengthIsCountedInUtf8Bytes)
{
    // root + "/" + the relative path; components stay below the 255-byte name limit.
    const auto relativePathOfTotal = [&](qsizetype total) {
        QString path;
        // The root's bytes and the joining slash come off first, then each slash between
        // components. With 250 bytes left the parts are 100, 100 and 48, and two slashes make up
        // the rest.
        qsizetype remaining = total - m_root.toUtf8().size() - 1;
        while (remaining > 0) {
            const qsizetype part = std::min<qsizetype>(remaining, 100);
            path += QString(part, u'a');
            remaining -= part;
            if (remaining > 0) {
                path += u'/';
                --remaining;
            }
        }
        return path;
    };
    // With create off nothing has to exist, so only the length decides: 999 bytes pass and 1000
    // are refused.
    EXPECT_EQ(m_access->resolveDirectory(relativePathOfTotal(999), false).toUtf8().size(), 999);
    const auto error = failure<ExportDestinationError>(relativePathOfTotal(1000), false);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ExportDestinationError::pathTooLong());
}

TEST_F(DestinationDirectoryAccessTest, LinksMayLeadOnlyToFoldersInsideTheRoot)
{
    ASSERT_TRUE(QDir().mkpath(m_temporary.filePath(QStringLiteral("outside"))));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("real"))));
    // "out" points beside the root and "in" points to a folder within it, so the two differ only
    // in where they lead.
    ASSERT_TRUE(QFile::link(m_temporary.filePath(QStringLiteral("outside")), inRoot(QStringLiteral("out"))));
    ASSERT_TRUE(QFile::link(inRoot(QStringLiteral("real")), inRoot(QStringLiteral("in"))));

    const auto error = failure<ExportDestinationError>(QStringLiteral("out/2024"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(),
              QStringLiteral("Invalid relative path: path resolves outside the export root: out/2024"));
    // The refusal has to come before any folder is made, or the export would already have written
    // through the link.
    EXPECT_FALSE(QFileInfo::exists(m_temporary.filePath(QStringLiteral("outside/2024"))));
    // The returned path keeps the link's name, although the new folder appears in the link's
    // target.
    EXPECT_EQ(m_access->resolveDirectory(QStringLiteral("in/05"), true), inRoot(QStringLiteral("in/05")));
    EXPECT_TRUE(isFolder(QStringLiteral("real/05")));
}

TEST_F(DestinationDirectoryAccessTest, AFileWhereAMonthFolderBelongs)
{
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("2024"))));
    // The temporary QFile closes at the end of this statement and leaves an empty regular file
    // under the month's name.
    QFile(inRoot(QStringLiteral("2024/05"))).open(QIODevice::WriteOnly);
    const auto error = failure<ExportDestinationError>(QStringLiteral("2024/05"), true);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, ExportDestinationError::notDirectory(inRoot(QStringLiteral("2024/05"))));
}

TEST_F(DestinationDirectoryAccessTest, WithoutCreateAMissingFolderIsOnlyNamed)
{
    EXPECT_EQ(m_access->resolveDirectory(QStringLiteral("2024/05"), false), inRoot(QStringLiteral("2024/05")));
    EXPECT_TRUE(QDir(m_root).isEmpty());
    EXPECT_EQ(openings(), 0);
    // Not remembered either: it may still be created later.
    EXPECT_EQ(m_access->resolveDirectory(QStringLiteral("2024/05"), true), inRoot(QStringLiteral("2024/05")));
    EXPECT_TRUE(isFolder(QStringLiteral("2024/05")));
}

TEST_F(DestinationDirectoryAccessTest, AVanishedFolderIsNeverCreatedAgain)
{
    m_access->resolveDirectory(QStringLiteral("2024/05"), true);
    // The parent goes as well. Since "2024/05" was resolved before, its absence is reported as
    // ENOENT even with create on, instead of the tree being built again.
    ASSERT_TRUE(QDir(inRoot(QStringLiteral("2024"))).removeRecursively());
    const auto error = failure<Error>(QStringLiteral("2024/05"), true);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isPosix(ENOENT));
    EXPECT_FALSE(isFolder(QStringLiteral("2024")));
}

TEST_F(DestinationDirectoryAccessTest, RevalidationReturnsAndRemembersTheFolder)
{
    m_access->resolveDirectory(QStringLiteral("2024/05"), true);
    m_access->revalidateDirectory(QStringLiteral("2024/05/"));
    ASSERT_TRUE(QDir(inRoot(QStringLiteral("2024/05"))).removeRecursively());
    try {
        m_access->revalidateDirectory(QStringLiteral("2024/05"));
        FAIL() << "a vanished folder revalidated";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOENT));
    }
    // The failed revalidation does not make the access forget the folder: resolving with create on
    // still fails and makes nothing.
    EXPECT_TRUE(failure<Error>(QStringLiteral("2024/05"), true));
    EXPECT_FALSE(isFolder(QStringLiteral("2024/05")));
}

TEST_F(DestinationDirectoryAccessTest, AReplacedRootIsNotAvailable)
{
    m_access->resolveDirectory(QStringLiteral("2024/05"), true);
    // Renaming keeps the old root alive, so its inode cannot be reused and the new folder at the
    // same path is sure to have another identity.
    ASSERT_TRUE(QDir().rename(m_root, m_temporary.filePath(QStringLiteral("Old backup"))));
    ASSERT_TRUE(QDir().mkpath(inRoot(QStringLiteral("2024/05"))));
    for (const bool create : {false, true}) {
        const auto error = failure<ExportDestinationError>(QStringLiteral("2024/05"), create);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, ExportDestinationError::notAvailable());
    }
    EXPECT_THROW(m_access->verifyRootIdentity(), ExportDestinationError);
    EXPECT_THROW(m_access->revalidateDirectory(QStringLiteral("2024/05")), ExportDestinationError);
    // An access built without a recorded identity has nothing to compare with and fails the check
    // too.
    EXPECT_THROW(DestinationDirectoryAccess(m_root, std::nullopt, m_files).verifyRootIdentity(),
                 ExportDestinationError);
}

TEST_F(DestinationDirectoryAccessTest, TheSeventeenthFolderEmptiesTheCache)
{
    // Pads to two digits, so 1 becomes "2024/01".
    const auto month = [](int i) { return QStringLiteral("2024/%1").arg(i, 2, 10, QChar(u'0')); };
    for (int i = 1; i <= 16; ++i)
        m_access->resolveDirectory(month(i), true);
    const int filled = openings();
    m_access->resolveDirectory(month(16), true);
    EXPECT_EQ(openings(), filled);
    // The cache is full with 16 entries. Folder 17 empties it and is stored alone, at a cost of
    // two openings; asking for it again costs none, and folder 16 has to be opened anew for two
    // more, which gives filled + 4.
    m_access->resolveDirectory(month(17), true);
    EXPECT_EQ(openings(), filled + 2);
    m_access->resolveDirectory(month(17), true);
    EXPECT_EQ(openings(), filled + 2);
    m_access->resolveDirectory(month(16), true);
    EXPECT_EQ(openings(), filled + 4);
}

TEST_F(DestinationDirectoryAccessTest, TwoThreadsResolveAtOnce)
{
    // More folders than the cache holds, taken in opposite orders.
    QStringList paths;
    // Gives "2020/1", "2021/2", "2020/3" and so on: 20 distinct folders under two shared parents,
    // so both threads may try to create the same parent at once.
    for (int i = 0; i < 20; ++i)
        paths.append(QStringLiteral("%1/%2").arg(2020 + i % 2).arg(i + 1));
    const auto resolveAll = [this, paths](bool reversed) {
        for (int round = 0; round < 3; ++round) {
            for (qsizetype i = 0; i < paths.size(); ++i) {
                const QString& path = paths[reversed ? paths.size() - 1 - i : i];
                EXPECT_EQ(m_access->resolveDirectory(path, true), inRoot(path));
            }
        }
    };
    // Each thread gets its own copy of the lambda and its path list; what they share is the one
    // access, with its cache and the disk.
    std::thread forward(resolveAll, false);
    std::thread backward(resolveAll, true);
    forward.join();
    backward.join();
    for (const QString& path : paths)
        EXPECT_TRUE(isFolder(path)) << path.toStdString();
}

} // namespace
} // namespace lv

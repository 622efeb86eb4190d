/*
 * Checks that a copy out of a root folder takes regular files inside it and refuses other paths
 * with a fitting error. The fixture lays out a root with a photo, links that lead outside and a
 * pipe; copyFailure then copies one relative path to "staged" and turns a thrown error into its
 * errno. Further tests call the path walk directly and check synchronize.
 */
#include "persistence/fileiotestfolder.h"
#include "persistence/files/productionfileioservice.h"
#include "platform/core/error.h"
#include "platform/fs/syscalls.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace lv {
namespace {

struct PathCase {
    const char* relative;
    int error;
};

class CopyBeneathTest : public test::FileIOTestFolder {
protected:
    void SetUp() override
    {
        FileIOTestFolder::SetUp();
        makeFolder(QStringLiteral("root/2024/05"));
        makeFolder(QStringLiteral("outside"));
        writeFile(QStringLiteral("root/2024/05/IMG_0001.JPG"), QByteArrayLiteral("inside"));
        // Differs from the file inside the root, so the contents tell which of the two a copy has
        // read.
        writeFile(QStringLiteral("outside/IMG_0001.JPG"), QByteArrayLiteral("secret"));
        makeLink(path(QStringLiteral("outside")), QStringLiteral("root/linked"));
        makeLink(path(QStringLiteral("outside/IMG_0001.JPG")), QStringLiteral("root/2024/05/link.JPG"));
        // A blocking open of a pipe for reading waits for a writer, so a copy that opened it that
        // way would hang instead of giving EINVAL.
        ASSERT_EQ(::mkfifo(sys::encodedPath(path(QStringLiteral("root/2024/05/pipe"))).constData(), 0600), 0);
    }

    // The errno of the copy of `relative` below "root" to "staged", or 0.
    int copyFailure(const QString& relative, const std::function<bool()>& shouldStop = {}) const
    {
        try {
            service.copyItemBeneath(path(QStringLiteral("root")), relative, path(QStringLiteral("staged")), shouldStop);
        } catch (const Error& error) {
            return static_cast<int>(error.code());
        }
        return 0;
    }

    const ProductionFileIOService service;
};

TEST_F(CopyBeneathTest, CopiesOnlyRegularFilesReachedWithoutLinks)
{
    // A link gives ELOOP both as the last part and as a folder on the way; leaving the root gives
    // EXDEV even where the target exists.
    const PathCase cases[] = {
        {"2024/05/IMG_0001.JPG", 0},
        {"2024/05/link.JPG", ELOOP},
        {"linked/IMG_0001.JPG", ELOOP},
        {"../outside/IMG_0001.JPG", EXDEV},
        {"2024/05", EINVAL},
        {"2024/05/pipe", EINVAL},
        {"2024/05/IMG_0002.JPG", ENOENT},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.relative);
        EXPECT_EQ(copyFailure(QString::fromUtf8(entry.relative)), entry.error);
        EXPECT_EQ(contents(QStringLiteral("staged")), entry.error == 0 ? QByteArrayLiteral("inside") : QByteArray());
        // The copy refuses an existing target, so a file left by one row would make the next fail
        // with EEXIST.
        sys::unlinkPath(path(QStringLiteral("staged")));
    }
}

TEST_F(CopyBeneathTest, AStoppedCopyLeavesNoTarget)
{
    EXPECT_EQ(copyFailure(QStringLiteral("2024/05/IMG_0001.JPG"), [] { return true; }), ECANCELED);
    EXPECT_FALSE(exists(QStringLiteral("staged")));
}

TEST_F(CopyBeneathTest, NeverReplacesTheTarget)
{
    writeFile(QStringLiteral("staged"), QByteArrayLiteral("mine"));
    EXPECT_EQ(copyFailure(QStringLiteral("2024/05/IMG_0001.JPG")), EEXIST);
    EXPECT_EQ(contents(QStringLiteral("staged")), QByteArrayLiteral("mine"));
}

TEST_F(CopyBeneathTest, TheWalkWithoutOpenat2RefusesTheSameWays)
{
    FileDescriptor root;
    // O_PATH yields a handle that cannot be read from but serves as the starting folder for
    // relative opens.
    ASSERT_EQ(sys::openPath(path(QStringLiteral("root")), O_PATH | O_DIRECTORY | O_CLOEXEC, root), 0);
    // The fourth path goes down one level and up two, so it leaves the root in the middle of the
    // path rather than at its start.
    const PathCase cases[] = {
        {"2024/05/IMG_0001.JPG", 0},
        {"2024/05/link.JPG", ELOOP},
        {"linked/IMG_0001.JPG", ELOOP},
        {"2024/../../outside/IMG_0001.JPG", EXDEV},
        {"/etc/hostname", EXDEV},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.relative);
        FileDescriptor file;
        EXPECT_EQ(sys::openBeneathByWalking(root.get(), QString::fromUtf8(entry.relative), O_RDONLY | O_CLOEXEC, file),
                  entry.error);
    }
}

TEST_F(CopyBeneathTest, SynchronizeTakesFilesAndFoldersAndNamesAMissingPath)
{
    EXPECT_NO_THROW(service.synchronize(path(QStringLiteral("root/2024/05/IMG_0001.JPG"))));
    EXPECT_NO_THROW(service.synchronize(path(QStringLiteral("root/2024/05"))));
    try {
        service.synchronize(path(QStringLiteral("root/missing")));
        FAIL() << "a missing path synchronized";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOENT));
        EXPECT_EQ(error.path(), path(QStringLiteral("root/missing")));
    }
}

} // namespace
} // namespace lv

/*
 * Checks how the file service tells file system items apart: folder identities, item status,
 * stored names, sizes, not-found tests and trash detection, run against real files. The fixture
 * tests share a small tree of one file, nested folders and a link to each kind, built afresh by
 * SetUp. For the table of folder identities the expected value is read separately through statx,
 * so the service is compared with the kernel. The trash test also changes a process-wide
 * environment variable and must put it back.
 */
#include "persistence/fileiotestfolder.h"
#include "persistence/files/fileitemidentity.h"
#include "persistence/files/productionfileioservice.h"
#include "support/replacedfolder.h"

#include <QStandardPaths>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lv {
namespace {

using test::FileIOTestFolder;

class FileIdentityTest : public FileIOTestFolder {
protected:
    // The base set-up runs before its helpers are used. Both links get full paths as targets,
    // which FileStatusDescribesTheItemItself relies on when it checks the size of linkfile; the
    // five bytes in file are checked there too.
    void SetUp() override
    {
        FileIOTestFolder::SetUp();
        makeFolder(QStringLiteral("dir/sub"));
        writeFile(QStringLiteral("file"), "12345");
        makeLink(path(QStringLiteral("dir")), QStringLiteral("linkdir"));
        makeLink(path(QStringLiteral("file")), QStringLiteral("linkfile"));
    }

    // Flags of 0 make statx follow a link at the end of the path, so callers pass the real folder
    // and not a link to it.
    FileItemIdentity folderIdentity(const QString& relative) const
    {
        struct statx status {};
        EXPECT_EQ(::statx(AT_FDCWD, QFile::encodeName(path(relative)).constData(), 0,
                          STATX_BASIC_STATS | STATX_BTIME, &status),
                  0);
        FileItemIdentity identity;
        identity.device = static_cast<qint64>(makedev(status.stx_dev_major, status.stx_dev_minor));
        identity.inode = status.stx_ino;
        // The kernel leaves this bit out when the file system keeps no birth time, and the field
        // then stays at its default. Otherwise seconds and nanoseconds become one count: 2 s and 5
        // ns give 2000000005.
        if (status.stx_mask & STATX_BTIME)
            identity.birthNanoseconds = status.stx_btime.tv_sec * qint64(1'000'000'000) + status.stx_btime.tv_nsec;
        return identity;
    }

    const ProductionFileIOService service;
};

// absent means an empty result without an error, while notADirectory means a thrown ENOTDIR.
enum class Expect { identity, absent, notADirectory };

struct DirectoryCase {
    const char* path;
    bool following;
    Expect expect;
    // Folder whose statx identity is expected; null unless expect is identity, and read only in
    // that case.
    const char* identityOf;
};

// Without following, a link gives an empty result even when it is only a parent, as in
// linkdir/sub. The link also counts before the type of its target: linkfile is absent, though it
// leads to a regular file. A regular file itself throws ENOTDIR in both modes, as does a path
// below it.
TEST_F(FileIdentityTest, DirectoryIdentityRefusesLinksWhenNotFollowing)
{
    const DirectoryCase cases[] = {
        {"dir", true, Expect::identity, "dir"},
        {"dir", false, Expect::identity, "dir"},
        {"linkdir", true, Expect::identity, "dir"},
        {"linkdir", false, Expect::absent, nullptr},
        {"linkdir/sub", true, Expect::identity, "dir/sub"},
        {"linkdir/sub", false, Expect::absent, nullptr},
        {"missing", true, Expect::absent, nullptr},
        {"missing", false, Expect::absent, nullptr},
        {"file", true, Expect::notADirectory, nullptr},
        {"file", false, Expect::notADirectory, nullptr},
        {"linkfile", false, Expect::absent, nullptr},
        {"file/sub", true, Expect::notADirectory, nullptr},
        {"file/sub", false, Expect::notADirectory, nullptr},
    };
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.following ? " following" : " not following"));
        const QString target = path(QLatin1String(c.path));
        // Throwing rows are handled apart, because the plain call further down would let the
        // exception end the whole test and skip the remaining rows.
        if (c.expect == Expect::notADirectory) {
            try {
                service.directoryIdentity(target, c.following);
                ADD_FAILURE() << "no error";
            } catch (const Error& error) {
                EXPECT_TRUE(error.isPosix(ENOTDIR));
                EXPECT_FALSE(error.path());
            }
            continue;
        }
        const auto identity = service.directoryIdentity(target, c.following);
        if (c.expect == Expect::absent)
            EXPECT_FALSE(identity);
        else
            EXPECT_EQ(identity, folderIdentity(QLatin1String(c.identityOf)));
    }
}

// With path and inode both equal, the birth time is what is left to tell the new folder from the
// old one.
TEST_F(FileIdentityTest, AFolderMadeAgainUnderTheOldInodeHasAnotherIdentity)
{
    const auto before = service.directoryIdentity(path(QStringLiteral("dir")), true);
    // Without a birth time the comparison at the end could not work, so the test stops here.
    ASSERT_TRUE(before && before->birthNanoseconds);
    // Whether an inode number is used again is up to the file system; without that there is
    // nothing to test.
    if (!test::remakeFolderUnderItsInode(path(QStringLiteral("dir"))))
        GTEST_SKIP() << "the file system gave the new folder another inode";
    const auto after = service.directoryIdentity(path(QStringLiteral("dir")), true);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->inode, before->inode);
    EXPECT_NE(after, before);
}

// The identity belongs to the folder and not to its path: the new folder at the old path differs,
// and the old one keeps its identity under its new name.
TEST_F(FileIdentityTest, FolderReplacedAtTheSamePathHasAnotherIdentity)
{
    const auto before = service.directoryIdentity(path(QStringLiteral("dir")), false);
    // The old folder is kept so that its inode cannot be handed to the new one.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("dir")), path(QStringLiteral("dir-old"))));
    makeFolder(QStringLiteral("dir"));
    const auto after = service.directoryIdentity(path(QStringLiteral("dir")), false);
    ASSERT_TRUE(before && after);
    EXPECT_NE(*before, *after);
    EXPECT_EQ(service.directoryIdentity(path(QStringLiteral("dir-old")), false), before);
}

TEST_F(FileIdentityTest, FileStatusDescribesTheItemItself)
{
    // The second name brings the link count to the 2 expected below.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("file"))).constData(),
                     QFile::encodeName(path(QStringLiteral("hardlink"))).constData()), 0);
    EXPECT_FALSE(service.fileStatus(path(QStringLiteral("missing"))));
    // A path that runs through a regular file counts as missing, not as an error.
    EXPECT_FALSE(service.fileStatus(path(QStringLiteral("file/below"))));

    const auto file = service.fileStatus(path(QStringLiteral("file")));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isRegularFile);
    EXPECT_EQ(file->size, 5);
    EXPECT_EQ(file->linkCount, 2);

    const auto link = service.fileStatus(path(QStringLiteral("linkfile")));
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->isRegularFile);
    EXPECT_NE(link->inode, file->inode);
    // The size of a symbolic link is the byte length of its target text, hence the count of UTF-8
    // bytes and not of QString characters.
    EXPECT_EQ(link->size, path(QStringLiteral("file")).toUtf8().size());
}

// Both hard links share one inode, so a search by inode alone could return either name. The name
// asked for has to win, and a symbolic link gives its own name, not that of its target.
TEST_F(FileIdentityTest, StoredNamePrefersTheNameAskedFor)
{
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("file"))).constData(),
                     QFile::encodeName(path(QStringLiteral("Zweiter Name"))).constData()), 0);
    EXPECT_EQ(service.storedName(path(QStringLiteral("file"))), QStringLiteral("file"));
    EXPECT_EQ(service.storedName(path(QStringLiteral("Zweiter Name"))), QStringLiteral("Zweiter Name"));
    EXPECT_EQ(service.storedName(path(QStringLiteral("linkfile"))), QStringLiteral("linkfile"));
    try {
        service.storedName(path(QStringLiteral("missing")));
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.isPosix(ENOENT));
        EXPECT_EQ(error.path(), std::optional<QString>(path(QStringLiteral("missing"))));
    }
}

TEST_F(FileIdentityTest, StoredNameKeepsEveryByteAndALeadingMark)
{
    for (const QString& name : {notUtf8Name(), byteOrderMarkName()}) {
        writeFile(name, "x");
        EXPECT_EQ(service.storedName(path(name)), name);
    }
}

// An item of another kind gives an empty result, but a missing one throws, so callers can tell the
// two apart.
TEST_F(FileIdentityTest, RegularFileSizeOnlyForRegularFiles)
{
    EXPECT_EQ(service.regularFileSize(path(QStringLiteral("file"))), std::optional<qint64>(5));
    EXPECT_FALSE(service.regularFileSize(path(QStringLiteral("dir"))));
    EXPECT_FALSE(service.regularFileSize(path(QStringLiteral("linkfile"))));
    EXPECT_THROW(service.regularFileSize(path(QStringLiteral("missing"))), Error);
}

// The search goes down the chain of underlying errors at any depth tested here. The domain counts
// as well as the number: "Export 2" has the same code as ENOENT on Linux and still is no missing
// file.
TEST(FileItemIdentityTest, NotFoundFollowsUnderlyingErrors)
{
    const auto enoent = std::make_shared<Error>(Error::posix(ENOENT));
    const auto wrapped = std::make_shared<Error>(QStringLiteral("Wrapper"), 1, QStringLiteral("read"), std::nullopt, enoent);
    const struct {
        const char* name;
        std::shared_ptr<const std::exception> error;
        bool notFound;
    } cases[] = {
        {"ENOENT", enoent, true},
        {"EIO", std::make_shared<Error>(Error::posix(EIO)), false},
        {"underlying ENOENT", wrapped, true},
        {"two levels down", std::make_shared<Error>(QStringLiteral("Outer"), 2, QString(), std::nullopt, wrapped), true},
        {"Export 2", std::make_shared<Error>(QStringLiteral("Export"), 2, QString()), false},
        {"not an lv::Error", std::make_shared<std::runtime_error>("x"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileItemIdentity::isFileNotFound(*c.error), c.notFound) << c.name;
}

// True needs both halves: the item is missing and its parent is a folder. In file/missing the
// parent exists but is a regular file.
TEST_F(FileIdentityTest, MissingWithExistingParent)
{
    const struct {
        const char* path;
        bool expected;
    } cases[] = {
        {"dir/missing", true},
        {"missing/missing", false},
        {"file/missing", false},
        {"file", false},
        {"dir", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileItemIdentity::isMissingWithExistingParent(path(QLatin1String(c.path))), c.expected) << c.path;
}

// The Volume paths are never created, so they must be recognised by a component of the path. The
// data rows depend on the user's trash folder: trashlink/album reaches it through a link, and
// data/Trash-not shows that a shared beginning of the name is not enough.
TEST_F(FileIdentityTest, TrashIsFoundByComponentOrByTheUserTrash)
{
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("data"))));
    makeFolder(QStringLiteral("data/Trash/files/album"));
    makeLink(path(QStringLiteral("data/Trash/files")), QStringLiteral("trashlink"));
    const struct {
        const char* path;
        bool inTrash;
    } cases[] = {
        {"Volume/.Trashes/501/photo.jpg", true},
        {"Volume/.Trash/0/photo.jpg", true},
        {"Volume/.Trash-1000/files/photo.jpg", true},
        {"data/Trash/files/album", true},
        {"trashlink/album", true},
        {"data/Trash-not", false},
        {"dir/sub", false},
    };
    // EXPECT lets a failing row go on, whereas ASSERT would return before the environment is
    // restored.
    for (const auto& c : cases)
        EXPECT_EQ(service.isInTrash(path(QLatin1String(c.path))), c.inTrash) << c.path;
    // A null array means the variable was not set before; writing it back would leave the variable
    // set to an empty value.
    if (savedDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
}

} // namespace
} // namespace lv

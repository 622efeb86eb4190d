/*
 * Fills a temporary folder with files of chosen ages and names, sweeps it once and checks which
 * ones are gone. The sweeper and the tests share one StagingFileNames, so a name claimed in a test
 * counts as held during the sweep until it is released. Both the files' ages and the sweep's idea
 * of the present come from the same fixed time, which keeps cases near the age limit exact.
 */
#include "pipeline/stagingfilesweeper.h"

#include "pipeline/stagingfilenames.h"
#include "platform/fs/syscalls.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <ctime>

namespace lv {
namespace {

constexpr auto kStale = ".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp";

class StagingFileSweeperTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString path(const QString& name) const { return m_folder.filePath(name); }
    void writeFile(const QString& name, qint64 ageSeconds) const
    {
        FileDescriptor file;
        ASSERT_EQ(sys::openPath(path(name), O_WRONLY | O_CREAT | O_CLOEXEC, file, 0644), 0);
        ASSERT_EQ(sys::writeAll(file.get(), "x", 1), 0);
        // Has to come after the write, which would itself set the modification time to the
        // present.
        ASSERT_EQ(sys::setModificationTime(path(name), m_now - ageSeconds, 0), 0);
    }
    bool exists(const QString& name) const
    {
        struct stat status {};
        return sys::statPath(path(name), false, status) == 0;
    }
    // Returns the number of files removed. A new sweeper each time is enough, since the claims
    // live in names.
    int sweep() const { return StagingFileSweeper(names).sweep(m_folder.path(), Date::fromUnixSeconds(m_now)); }

    StagingFileNames names;

private:
    QTemporaryDir m_folder;
    // Read once per test, so a slow run cannot push a file of 3500 seconds over the limit.
    const qint64 m_now = std::time(nullptr);
};

TEST_F(StagingFileSweeperTest, RemovesOnlyStaleStagingFilesNobodyHolds)
{
    const QString stale = QString::fromLatin1(kStale);
    const QString held = names.claim();
    // Exactly 3600 seconds old and removed, while the one of 3500 below stays, so the limit itself
    // already counts as stale.
    writeFile(stale, 3600);
    // A side file is swept on its own, even with no staging file beside it.
    writeFile(StagingFileNames::heicSourceName(QStringLiteral(".lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp")),
              7200);
    writeFile(held, 7200);
    // The claim covers the side file too, although only the staging name was claimed.
    writeFile(StagingFileNames::heicSourceName(held), 7200);
    writeFile(QStringLiteral(".lumvale-2F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"), 3500);
    // Old enough, but the lower-case digits, the extra ending and the ordinary photo name below
    // are not staging names.
    writeFile(QStringLiteral(".lumvale-3f6a2c1e-8b3d-4e5f-9a7b-1c2d3e4f5a6b.tmp"), 7200);
    writeFile(QStringLiteral(".lumvale-4F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp.bak"), 7200);
    writeFile(QStringLiteral("IMG_0001.JPG.tmp"), 7200);
    // The staging name added next is a second hard link to this old file, so age and name alone
    // would not spare it.
    writeFile(QStringLiteral("shared"), 7200);
    ASSERT_EQ(sys::hardLink(path(QStringLiteral("shared")),
                            path(QStringLiteral(".lumvale-5F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"))),
              0);
    // A folder and a symbolic link with proper staging names must survive as well, since neither
    // is a regular file.
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral(".lumvale-6F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("shared")),
                            path(QStringLiteral(".lumvale-7F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"))));

    // The stale file and the side file without a claim.
    EXPECT_EQ(sweep(), 2);

    EXPECT_FALSE(exists(stale));
    EXPECT_FALSE(exists(QStringLiteral(".lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp.heic-source")));
    const QStringList kept = {held,
                              StagingFileNames::heicSourceName(held),
                              QStringLiteral(".lumvale-2F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"),
                              QStringLiteral(".lumvale-3f6a2c1e-8b3d-4e5f-9a7b-1c2d3e4f5a6b.tmp"),
                              QStringLiteral(".lumvale-4F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp.bak"),
                              QStringLiteral("IMG_0001.JPG.tmp"),
                              QStringLiteral(".lumvale-5F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"),
                              QStringLiteral(".lumvale-6F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"),
                              QStringLiteral(".lumvale-7F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp")};
    for (const QString& name : kept)
        EXPECT_TRUE(exists(name)) << name.toStdString();
}

TEST_F(StagingFileSweeperTest, AReleasedNameIsSweptLikeAnyOther)
{
    const QString name = names.claim();
    writeFile(name, 7200);
    // 7200 seconds is well past the limit, so the claim alone keeps the file.
    EXPECT_EQ(sweep(), 0);
    names.release(name);
    EXPECT_EQ(sweep(), 1);
    EXPECT_FALSE(exists(name));
}

TEST(StagingFileNamesTest, ClaimsAreNewStagingNames)
{
    StagingFileNames names;
    const QString first = names.claim();
    EXPECT_TRUE(StagingFileNames::isStagingName(first));
    EXPECT_TRUE(StagingFileNames::isStagingName(StagingFileNames::heicSourceName(first)));
    // The first name is still claimed here, so a second claim must give another.
    EXPECT_NE(names.claim(), first);
}

TEST(StagingFileSweeperMissingFolderTest, AMissingFolderRemovesNothing)
{
    StagingFileNames names;
    // A folder that cannot be found counts as nothing to remove and does not raise an error.
    EXPECT_EQ(StagingFileSweeper(names).sweep(QStringLiteral("/nonexistent/folder"), Date::now()), 0);
}

} // namespace
} // namespace lv

#include "platform/core/error.h"
#include "platform/fs/exclusivemove.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace lv {
namespace {

class ExclusiveMoveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QString path(const char* relative) const { return root.filePath(QLatin1String(relative)); }
    void writeFile(const char* relative, const QByteArray& contents) const
    {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QByteArray contents(const char* relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
};

TEST_F(ExclusiveMoveTest, NeverReplacesFilesOrFolders)
{
    writeFile("new", "new");
    writeFile("taken", "mine");
    ASSERT_TRUE(QDir().mkpath(path("legacy/records")));
    writeFile("legacy/records/log", "history");
    ASSERT_TRUE(QDir().mkpath(path("current")));

    const struct {
        const char* source;
        const char* destination;
        int error;
    } refusals[] = {{"new", "taken", EEXIST}, {"legacy", "current", EEXIST}, {"missing", "free", ENOENT}};
    for (const auto& c : refusals) {
        try {
            moveExclusively(path(c.source), path(c.destination));
            ADD_FAILURE() << c.source << " moved";
        } catch (const Error& error) {
            EXPECT_TRUE(error.isPosix(c.error)) << c.source << ": " << error.code();
        }
    }
    EXPECT_EQ(contents("taken"), "mine");
    EXPECT_TRUE(QDir(path("current")).isEmpty());

    moveExclusively(path("legacy"), path("moved"));
    EXPECT_EQ(contents("moved/records/log"), "history");
    EXPECT_FALSE(QFile::exists(path("legacy")));
}

TEST_F(ExclusiveMoveTest, ExclusiveCopyKeepsATakenNameAndLeavesNoPartialFile)
{
    writeFile("source", QByteArray(3 << 20, 'x'));
    writeFile("taken", "mine");
    EXPECT_THROW(copyFileExclusively(path("source"), path("taken")), Error);
    EXPECT_EQ(contents("taken"), "mine");
    copyFileExclusively(path("source"), path("copy"));
    EXPECT_EQ(contents("copy"), contents("source"));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    EXPECT_THROW(copyFileExclusively(path("folder"), path("folder-copy")), Error);
    EXPECT_FALSE(QFile::exists(path("folder-copy")));
}

} // namespace
} // namespace lv

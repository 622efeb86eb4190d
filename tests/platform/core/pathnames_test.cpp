/*
 * Pins how a path is cut at its last slash into a last component and a parent, and how a folder
 * and a name are joined.
 */
#include "platform/core/pathnames.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

struct PathCase {
    // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
    // underscores and must be unique in the table.
    const char* name;
    QString path;
    QString last;
    QString parent;
};

class PathNamesTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathNamesTest, SplitsAtTheLastSlash)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(lastPathComponent(c.path), c.last);
    EXPECT_EQ(parentPath(c.path), c.parent);
}

INSTANTIATE_TEST_SUITE_P(Table, PathNamesTest,
    ::testing::Values(
        PathCase{"Nested", u"/Volumes/Backup/2024/05/IMG_0001.HEIC"_qs, u"IMG_0001.HEIC"_qs, u"/Volumes/Backup/2024/05"_qs},
        PathCase{"ItemAtTheRoot", u"/Backup"_qs, u"Backup"_qs, u"/"_qs},
        PathCase{"TheRootItself", u"/"_qs, QString(), u"/"_qs},
        PathCase{"NameWithoutFolder", u"IMG_0001.HEIC"_qs, u"IMG_0001.HEIC"_qs, u"."_qs},
        PathCase{"TrailingSlash", u"/Backup/2024/"_qs, QString(), u"/Backup/2024"_qs},
        PathCase{"NamesAreKeptAsTheyAre", u"/a/ b\u00e9 .jpg"_qs, u" b\u00e9 .jpg"_qs, u"/a"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathInFolderTest, PutsOneSlashBetweenFolderAndName)
{
    EXPECT_EQ(pathInFolder(u"/Backup"_qs, u"a.jpg"), u"/Backup/a.jpg"_qs);
    EXPECT_EQ(pathInFolder(u"/Backup/"_qs, u"a.jpg"), u"/Backup/a.jpg"_qs);
    EXPECT_EQ(pathInFolder(u"/"_qs, u"a.jpg"), u"/a.jpg"_qs);
    // An empty folder adds no slash, so the result stays relative instead of pointing at the root.
    EXPECT_EQ(pathInFolder(QString(), u"a.jpg"), u"a.jpg"_qs);
}

} // namespace
} // namespace lv

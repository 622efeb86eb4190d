/*
 * Pins the text, domain and number of destination errors, then how two errors compare and how a
 * copy behaves once only a base handle to it is left. Errors come straight from their factories
 * and POSIX causes from errno constants, so no real folder is involved.
 */
#include "model/destination/exportdestinationerror.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace lv {
namespace {

using E = ExportDestinationError;

TEST(ExportDestinationErrorTest, DescriptionsAndSignatures)
{
    const struct {
        E error;
        const char* description;
        // Numbers are written out as literals, so a reordering that shifts the codes fails here.
        // The rows jump from 5 to 9; the year and month errors appear only in the equality test.
        qint64 code;
    } cases[] = {
        {E::notDirectory(QStringLiteral("/media/b/x")), "Path exists but is not a folder: /media/b/x", 0},
        {E::failedToCreateFolder(QStringLiteral("/media/b/2024"), Error::posix(EACCES, QStringLiteral("Denied"))),
         "Failed to create folder at /media/b/2024: Denied", 1},
        {E::invalidRelativePath(QStringLiteral("../up")), "Invalid relative path: ../up", 2},
        {E::noSelection(), "No export folder selected.", 3},
        {E::notAvailable(), "Export folder is not reachable (drive unplugged?).", 4},
        {E::notWritable(), "Export folder is read-only.", 5},
        {E::pathTooLong(), "The generated export path is too long.", 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromLatin1(c.description));
        EXPECT_EQ(c.error.domain(), QStringLiteral("ExportDestinationError"));
        EXPECT_EQ(c.error.code(), c.code) << c.description;
    }
}

TEST(ExportDestinationErrorTest, EqualityComparesCaseAndPayloadButNotTheCause)
{
    const QString path = QStringLiteral("/media/b/2024");
    // One path with EACCES and with ENOSPC counts as the same error: the cause feeds the
    // description but not equality.
    EXPECT_EQ(E::failedToCreateFolder(path, Error::posix(EACCES)), E::failedToCreateFolder(path, Error::posix(ENOSPC)));
    EXPECT_NE(E::failedToCreateFolder(path, Error::posix(EACCES)),
              E::failedToCreateFolder(QStringLiteral("/media/b"), Error::posix(EACCES)));
    // An equal payload is not enough, since both errors carry the same path and differ only in
    // case.
    EXPECT_NE(E::notDirectory(path), E::failedToCreateFolder(path, Error::posix(EACCES)));
    EXPECT_NE(E::invalidRelativePath(QStringLiteral("a")), E::invalidRelativePath(QStringLiteral("b")));
    EXPECT_EQ(E::notAvailable(), E::notAvailable());
    EXPECT_NE(E::invalidYear(), E::invalidMonth());
}

TEST(ExportDestinationErrorTest, KeepsItsTypeThroughClone)
{
    const auto copy = E::failedToCreateFolder(QStringLiteral("/b"), Error::posix(EROFS)).clone();
    // A copy sliced to its base would fail the cast. ASSERT ends the test before the lines below
    // dereference a null pointer.
    ASSERT_NE(dynamic_cast<const E*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->underlying()->isPosix(EROFS));
    EXPECT_THROW(copy->raise(), E);
}

} // namespace
} // namespace lv

/*
 * Checks how a coordinator brings earlier export history under the current id, using real folders
 * in a temporary directory. Each table case lays out folders and files, calls prepare with the new
 * id and a list of legacy ids, and compares both the returned error and the folders left behind. A
 * separate test makes the move itself fail and expects the legacy folder to stay.
 */
#include "persistence/recordstore/exportrecordsdirectorycoordinator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv {
namespace {

using Coordinator = ExportRecordsDirectoryCoordinator;

// An empty error means prepare succeeded. foldersAfter must be in name order, because foldersIn
// sorts its listing and QStringList comparison depends on order.
struct PrepareCase {
    const char* name;
    QStringList folders; // history folders present before
    QStringList files;   // plain files present before
    QStringList legacyIds;
    std::optional<Coordinator::DirectoryPrepareError> error;
    QStringList foldersAfter;
};

// In first_of_two_moved, "gone" has no folder, so "old1" becomes "new" and "old2" stays untouched.
// In file_named_like_new a plain file is enough to cause the conflict, yet foldersAfter holds just
// "old" because the listing skips files.
const PrepareCase kPrepareCases[] = {
    {"nothing_there", {}, {}, {}, std::nullopt, {}},
    {"legacy_missing", {"new"}, {}, {"old"}, std::nullopt, {"new"}},
    {"legacy_equals_new", {"new"}, {}, {"new", "./new"}, std::nullopt, {"new"}},
    {"only_legacy", {"old"}, {}, {"old"}, std::nullopt, {"new"}},
    {"both_exist", {"new", "old"}, {}, {"old"}, Coordinator::Conflict{"new", "old"}, {"new", "old"}},
    {"first_of_two_moved", {"old1", "old2"}, {}, {"gone", "old1", "old2"}, std::nullopt, {"new", "old2"}},
    {"file_named_like_new", {"old"}, {"new"}, {"old"}, Coordinator::Conflict{"new", "old"}, {"old"}},
};

class PrepareTest : public ::testing::TestWithParam<PrepareCase> {};

QStringList foldersIn(const QString& root)
{
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_P(PrepareTest, FindsHistoryUnderTheCurrentId)
{
    const PrepareCase& c = GetParam();
    QTemporaryDir dir;
    const QString root = dir.path() + "/ExportRecords";
    ASSERT_TRUE(QDir().mkpath(root));
    for (const QString& folder : c.folders) {
        ASSERT_TRUE(QDir().mkpath(root + u'/' + folder));
        // The marker holds its folder's original name, so after a move its content still tells
        // where the folder came from.
        QFile marker(root + u'/' + folder + "/collection-records.json");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(folder.toUtf8());
    }
    for (const QString& file : c.files)
        ASSERT_TRUE(QFile(root + u'/' + file).open(QIODevice::WriteOnly));

    const Coordinator coordinator(root, std::make_shared<Logger>("ExportRecordsDirectory"));
    EXPECT_EQ(coordinator.prepare("new", c.legacyIds), c.error);
    EXPECT_EQ(foldersIn(root), c.foldersAfter);
    if (c.name == std::string("only_legacy")) {
        QFile moved(root + "/new/collection-records.json");
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), "old");
    }
}

// gtest builds test names from these strings, so case names must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrepareTest, ::testing::ValuesIn(kPrepareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportRecordsDirectoryCoordinatorTest, FailedMoveIsReportedAndLeavesTheLegacyFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/ExportRecords";
    ASSERT_TRUE(QDir().mkpath(root + "/old"));
    const Coordinator coordinator(root, std::make_shared<Logger>("ExportRecordsDirectory"));

    // The new id names a folder whose parent does not exist, so the move cannot land.
    const auto error = coordinator.prepare("missing/new", {"old"});

    ASSERT_TRUE(error && std::holds_alternative<Coordinator::MigrationFailed>(*error));
    EXPECT_FALSE(std::get<Coordinator::MigrationFailed>(*error).message.isEmpty());
    EXPECT_EQ(foldersIn(root), QStringList{"old"});
}

} // namespace
} // namespace lv

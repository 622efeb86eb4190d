/*
 * Scans a list of 40,000 paths in a temporary folder and checks what comes back for the ones that
 * are absent or refused. The fixture builds the path names but no files, so a path counts as
 * missing until a test creates something there. Results are judged by position in the list, not by
 * the order in which the work finishes.
 */
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "records/recordedfilescan.h"
#include "support/asynctest.h"
#include "support/rootidentityaccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

// Large enough to be tested in several slices.
constexpr qsizetype kPaths = 40'000;

class RecordedFileScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (qsizetype index = 0; index < kPaths; ++index)
            paths.append(root.path() + u"/f%1"_qs.arg(index));
    }
    RecordedFileScan scan()
    {
        return RecordedFileScan(root.path(), std::make_shared<ReconciliationFileChecker>(),
                                std::make_shared<RootIdentityAccess>(root.path()));
    }
    void touch(qsizetype index)
    {
        QFile file(paths[index]);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
    QStringList paths;
};

TEST_F(RecordedFileScanTest, MissingIndexesComeInListOrderAcrossSlices)
{
    // First index, last index and one between: 40,000 - 3 = 39,997 are left missing, and a slice
    // that drops or repeats its edge changes the count or the order.
    const QList<qsizetype> present{0, 12'345, 39'999};
    for (const qsizetype index : present)
        touch(index);
    const QList<qsizetype> missing = run(scan().missingPaths(paths));
    ASSERT_EQ(missing.size(), kPaths - present.size());
    EXPECT_TRUE(std::is_sorted(missing.cbegin(), missing.cend()));
    for (const qsizetype index : present)
        EXPECT_FALSE(std::binary_search(missing.cbegin(), missing.cend(), index)) << index;
}

TEST_F(RecordedFileScanTest, TheFirstRefusedPathInListOrderIsReported)
{
    // The later path is created first, so 15,000 can win only by its place in the list.
    ASSERT_TRUE(QDir().mkpath(paths[30'000]));
    ASSERT_TRUE(QDir().mkpath(paths[15'000]));
    try {
        run(scan().missingPaths(paths));
        ADD_FAILURE() << "a folder where a file belongs must fail the test";
    } catch (const ReconciliationVerificationError& error) {
        EXPECT_EQ(error.verifiedPath(), paths[15'000]);
        EXPECT_EQ(error.detail(), u"The target is not a regular file"_qs);
    }
}

} // namespace
} // namespace lv::test

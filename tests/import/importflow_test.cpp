#include "import/importcoordinator.h"

#include "backuptree.h"
#include "roundtripfixture.h"

#include <gtest/gtest.h>

namespace lv::test {
namespace {

// Imports through the manager's own coordinator, over the real stores, destination and library.
class ImportFlowTest : public ImportRoundTripTest {
protected:
    void SetUp() override
    {
        ImportRoundTripTest::SetUp();
        selectDestination(destinationRoot);
        importFactory = ImportCoordinator::factory(
            {&library.manager, &destination(), store.get(), collections.get(), nullptr});
    }

    void exportEverything()
    {
        manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
        manager().setLivePhotosPairedExport(true);
        exportMonth(2024, 3);
        exportMonth(2024, 4);
        exportAllCollections();
        applyFileDates();
    }
    // Both histories gone from the state folder, the stores reloaded empty.
    void forgetHistory()
    {
        run(store->flushRecords());
        run(collections->flushRecords());
        ASSERT_TRUE(QDir(folder(u"D1"_qs)).removeRecursively());
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        ASSERT_TRUE(store->storedRecords().isEmpty());
    }
    void importAndWait(bool verifyAgainstHistory = false, bool reportNoBackupFound = false)
    {
        ImportCoordinating& coordinator = manager().importCoordinator();
        coordinator.startImport(verifyAgainstHistory, reportNoBackupFound);
        ASSERT_TRUE(coordinator.isImportingPublisher().value());
        ASSERT_TRUE(detail::spinUntil([&coordinator] { return !coordinator.isImportingPublisher().value(); },
                                      QDeadlineTimer(std::chrono::seconds(20))));
        settle();
    }
    std::optional<ImportCoordinating::Failure> failure()
    {
        return manager().importCoordinator().importFailurePublisher().value();
    }
};

TEST_F(ImportFlowTest, AnImportIntoAnEmptyHistoryRecordsEveryExportedFileAndNothingIsExportedAgain)
{
    exportEverything();
    const Found timeline = recordedFiles();
    const QStringList collectionHistory = describe(recordedCollections());
    forgetHistory();

    importAndWait();
    const std::optional<ImportReport>& report = manager().importResult();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->matchedCount, qint64(timeline.size()));
    EXPECT_EQ(report->totalScanned, qint64(timeline.size()));
    EXPECT_EQ(report->ambiguousCount, 0);
    EXPECT_EQ(report->unmatchedCount, 0);
    EXPECT_EQ(report->unrecognizedCollectionFolders, QStringList());
    EXPECT_FALSE(report->collectionsSkipped);
    EXPECT_EQ(report->collectionMatchedCount, report->collectionFilesScanned);
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(lines(recordedFiles()), lines(timeline));
    EXPECT_EQ(describe(recordedCollections()).join(u'\n').toStdString(), collectionHistory.join(u'\n').toStdString());

    const FileTree exported = destinationFiles();
    writer->typedWrites.clear();
    manager().startExportAll();
    waitUntilIdle();
    exportAllCollections();
    EXPECT_TRUE(writer->typedWrites.isEmpty());
    EXPECT_EQ(namesIn(destinationFiles()), namesIn(exported));
    EXPECT_EQ(destinationFiles(), exported);
}

TEST_F(ImportFlowTest, ARecordedFileDeletedBeforeTheImportIsPrunedAndCounted)
{
    exportEverything();
    ASSERT_TRUE(QDir(destinationRoot + u"/2024/04"_qs).removeRecursively());
    importAndWait();
    const std::optional<ImportReport>& report = manager().importResult();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->prunedVariants, 1);
    EXPECT_EQ(report->prunedRecords, 1);
    EXPECT_FALSE(recordedFiles().contains(u"2024/04/Spring.JPG"_qs));
}

TEST_F(ImportFlowTest, AnEmptyFolderIsNoBackupOnlyWhenAskedToSaySo)
{
    importAndWait(false, true);
    EXPECT_EQ(failure(), (ImportCoordinating::Failure{ImportCoordinating::Failure::Kind::noBackupFound, {}}));
    EXPECT_EQ(manager().importResult(), std::nullopt);
    importAndWait(false, false);
    ASSERT_TRUE(manager().importResult());
    EXPECT_EQ(manager().importResult()->totalScanned, 0);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(),
              ImportCoordinating::Stage{ImportCoordinating::Stage::Kind::done});
}

TEST_F(ImportFlowTest, AFolderWithoutTheHistorysFilesIsReportedMissing)
{
    exportEverything();
    ASSERT_TRUE(QDir(destinationRoot + u"/2024"_qs).removeRecursively());
    ASSERT_TRUE(QDir(destinationRoot + u"/Collections"_qs).removeRecursively());
    importAndWait(true, true);
    EXPECT_TRUE(manager().importCoordinator().previousBackupMissingPublisher().value());
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
    EXPECT_TRUE(logged(u"Import skipped: none of the export history's files are in"_qs));
    EXPECT_FALSE(recordedFiles().empty());
}

TEST_F(ImportFlowTest, AnUnlistableFolderFailsTheImport)
{
    importFactory = ImportCoordinator::factory({&library.manager, &destination(), store.get(), collections.get(),
                                                std::make_shared<FailingListingReader>(destinationRoot, EIO)});
    importAndWait();
    EXPECT_EQ(failure(),
              (ImportCoordinating::Failure{ImportCoordinating::Failure::Kind::message,
                                           u"Import failed: Could not read backup path "_qs + destinationRoot
                                               + u": "_qs + Error::posix(EIO).description()}));
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_TRUE(logged(u"Import failed: "_qs));
}

} // namespace
} // namespace lv::test

#include "import/importcoordinator.h"

#include "backuptree.h"
#include "roundtripfixture.h"

#include "platform/async/mainthread.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

// Imports through the manager's own coordinator, over the real stores, destination and library.
class ImportFlowTest : public ImportRoundTripTest {
public:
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

TEST_F(ImportFlowTest, AFolderHoldingOnlyCollectionsIsNotEmpty)
{
    exportAllCollections();
    applyFileDates();
    forgetHistory();
    importAndWait(false, true);
    EXPECT_EQ(failure(), std::nullopt);
    ASSERT_TRUE(manager().importResult());
    EXPECT_EQ(manager().importResult()->totalScanned, 0);
    EXPECT_GT(manager().importResult()->collectionMatchedCount, 0);
    EXPECT_EQ(manager().importResult()->collectionMatchedCount, manager().importResult()->collectionFilesScanned);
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

class HistoryPresenceTest;

struct PresenceCase {
    const char* name;
    std::function<void(HistoryPresenceTest&)> arrange;
    bool skipped;
};

class HistoryPresenceTest : public ImportFlowTest, public testing::WithParamInterface<PresenceCase> {
public:
    using ImportFlowTest::destinationRoot;
    using ImportFlowTest::exportAllCollections;
    using ImportFlowTest::exportMonth;
    using ImportFlowTest::removeMarch;
    void removeCollections() { ASSERT_TRUE(QDir(destinationRoot + u"/Collections"_qs).removeRecursively()); }
};

TEST_P(HistoryPresenceTest, TheFolderIsSkippedOnlyWhenNoStoreFindsARecordedFile)
{
    GetParam().arrange(*this);
    importAndWait(true, true);
    EXPECT_EQ(manager().importCoordinator().previousBackupMissingPublisher().value(), GetParam().skipped);
    EXPECT_EQ(manager().importResult().has_value(), !GetParam().skipped);
    EXPECT_EQ(failure(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    , HistoryPresenceTest,
    testing::Values(
        PresenceCase{"TimelineFound", [](HistoryPresenceTest& test) { test.exportMonth(2024, 3); }, false},
        PresenceCase{"OnlyCollectionsFound",
                     [](HistoryPresenceTest& test) {
                         test.exportMonth(2024, 3);
                         test.exportAllCollections();
                         test.removeMarch();
                     },
                     false},
        PresenceCase{"NeitherFound",
                     [](HistoryPresenceTest& test) {
                         test.exportMonth(2024, 3);
                         test.exportAllCollections();
                         test.removeMarch();
                         test.removeCollections();
                     },
                     true},
        PresenceCase{"NoTimelineHistoryAndCollectionsGone",
                     [](HistoryPresenceTest& test) {
                         test.exportAllCollections();
                         test.removeCollections();
                     },
                     true},
        PresenceCase{"NoHistoryAtAll",
                     [](HistoryPresenceTest& test) {
                         test.exportMonth(2024, 3);
                         test.forgetHistory();
                     },
                     false}),
    [](const testing::TestParamInfo<PresenceCase>& info) { return info.param.name; });

TEST_F(ImportFlowTest, AMovedQueueGenerationEndsTheImportSilently)
{
    exportMonth(2024, 3);
    manager().importCoordinator().startImport(false, false);
    manager().queueCoordinator().advanceGeneration();
    ASSERT_TRUE(detail::spinUntil([this] { return !manager().importCoordinator().isImportingPublisher().value(); },
                                  QDeadlineTimer(std::chrono::seconds(20))));
    settle();
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
    EXPECT_FALSE(logged(u"Import task cancelled"_qs));
}

// The drive unplugged: an empty folder now stands at the destination's path.
class UnpluggedDestinationTest : public ImportFlowTest, public testing::WithParamInterface<bool> {};

TEST_P(UnpluggedDestinationTest, TheImportFailsWithTheIdentityErrorAndKeepsBothHistories)
{
    exportEverything();
    const Found timeline = recordedFiles();
    const QStringList collectionHistory = describe(recordedCollections());
    ASSERT_TRUE(QDir().rename(destinationRoot, otherRoot + u"/unplugged"_qs));
    ASSERT_TRUE(QDir().mkpath(destinationRoot));
    importAndWait(GetParam(), false);
    ASSERT_TRUE(failure());
    EXPECT_TRUE(failure()->message.startsWith(u"Import failed: "_qs)) << qPrintable(failure()->message);
    EXPECT_FALSE(manager().importCoordinator().previousBackupMissingPublisher().value());
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(lines(recordedFiles()), lines(timeline));
    EXPECT_EQ(describe(recordedCollections()).join(u'\n').toStdString(), collectionHistory.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(, UnpluggedDestinationTest, testing::Bool());

TEST_F(ImportFlowTest, AStoreSwitchedToAnotherDestinationWhileLoadingAbandonsTheImport)
{
    exportMonth(2024, 3);
    manager().importCoordinator().startImport(false, false);
    store->configure(u"D2"_qs);
    ASSERT_TRUE(detail::spinUntil([this] { return !manager().importCoordinator().isImportingPublisher().value(); },
                                  QDeadlineTimer(std::chrono::seconds(20))));
    settle();
    EXPECT_TRUE(logged(u"Import abandoned: the destination changed while its history loaded"_qs));
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
}

TEST_F(ImportFlowTest, WithoutAlbumHistoryOnlyTheTimelineIsImported)
{
    exportEverything();
    const qsizetype timelineFiles = qsizetype(recordedFiles().size());
    forgetHistory();
    configureCollections(std::nullopt);
    importAndWait();
    const std::optional<ImportReport>& report = manager().importResult();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->collectionsSkipped);
    EXPECT_EQ(report->collectionMatchedCount, 0);
    EXPECT_GT(report->collectionFilesScanned, 0);
    EXPECT_EQ(report->unrecognizedCollectionFolders, QStringList());
    EXPECT_EQ(qsizetype(recordedFiles().size()), timelineFiles);
    EXPECT_TRUE(logged(u"Album history isn't ready (state=unconfigured); importing the timeline only"_qs));
}

// Cancels the import from the main thread while the scan lists the root.
class CancellingReader : public ProductionBackupDirectoryReader {
public:
    QList<QString> contentsOfDirectory(const QString& folder) const override
    {
        if (cancel && !isMainThread())
            QMetaObject::invokeMethod(qApp, cancel, Qt::BlockingQueuedConnection);
        return ProductionBackupDirectoryReader::contentsOfDirectory(folder);
    }
    std::function<void()> cancel;
};

TEST_F(ImportFlowTest, CancellingDuringTheScanPublishesNothingMore)
{
    auto reader = std::make_shared<CancellingReader>();
    importFactory = ImportCoordinator::factory({&library.manager, &destination(), store.get(), collections.get(), reader});
    exportMonth(2024, 3);
    reader->cancel = [this, reader] {
        reader->cancel = nullptr;
        manager().importCoordinator().cancelImport();
    };
    const qint64 generation = manager().queueCoordinator().generation();
    importAndWait();
    EXPECT_EQ(manager().queueCoordinator().generation(), generation + 1);
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
    EXPECT_FALSE(logged(u"Import failed"_qs));
    EXPECT_FALSE(logged(u"Import complete"_qs));
}

TEST_F(ImportFlowTest, EveryImportedRecordCarriesOneExportDate)
{
    exportEverything();
    forgetHistory();
    importAndWait();
    QSet<double> dates;
    for (const ExportRecord& record : reloadedTimeline()) {
        for (const ExportVariantRecord& variant : record.variants)
            dates.insert(variant.exportDate.value_or(Date()).secondsSinceReferenceDate());
    }
    EXPECT_EQ(dates.size(), 1);
}

} // namespace
} // namespace lv::test

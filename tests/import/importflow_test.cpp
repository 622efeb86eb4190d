/*
 * Runs whole imports through the export manager over a real folder. Typically a test exports
 * first, then alters the files, a store or the directory reader, starts an import, waits until it
 * is no longer importing and inspects the report, the failure, the stage and both histories. An
 * import ends in a report, in a failure with a cause, or silently with neither, as after a
 * cancellation or a switched store. A custom reader is installed before the manager is first used,
 * and closed store admissions hold a running import at a known point so that a test can step in.
 */
#include "importflowfixture.h"

#include <QProcess>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

namespace lv::test {
namespace {

// The history is kept here, so the import finds a record whose file is gone. April holds one
// recorded file; removing its only variant removes the record as well, which is why both counts
// are 1.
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

TEST_F(ImportFlowTest, ATruncatedFileIsNamedAmongTheSkipped)
{
    exportEverything();
    // Without the history the import has to match the file against the library. The name still
    // fits but half the content is missing, so the file is listed as ambiguous and not recorded.
    forgetHistory();
    QFile cut(destinationRoot + u"/2024/04/Spring.JPG"_qs);
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    importAndWait();
    const std::optional<ImportReport>& report = manager().importResult();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->ambiguousCount, 1);
    EXPECT_EQ(report->ambiguousFiles, QStringList{u"2024/04/Spring.JPG"_qs});
}

// Checking and pruning the history only read the destination.
TEST_F(ImportFlowTest, AReadOnlyDestinationIsImportedAndPruned)
{
    exportEverything();
    ASSERT_TRUE(QDir(destinationRoot + u"/2024/04"_qs).removeRecursively());
    // The status changes only after the export, which needs a writable destination. The probe's
    // new answer takes effect through validate(), so that has to settle before the import starts.
    probe->setStatus(ExportDestinationStatus::readOnly);
    destination().validate(destinationRoot, std::nullopt, {});
    run(destination().waitForValidationToSettle());
    ASSERT_EQ(destination().status(), ExportDestinationStatus::readOnly);
    importAndWait(true);
    EXPECT_EQ(failure(), std::nullopt);
    ASSERT_TRUE(manager().importResult());
    EXPECT_EQ(manager().importResult()->prunedVariants, 1);
}

TEST_F(ImportFlowTest, AnEmptyFolderIsNoBackupOnlyWhenAskedToSaySo)
{
    // The second argument asks for an empty folder to be reported as no backup, which gives a
    // failure and no report. Without it the same folder gives a finished import with a report of 0
    // scanned files.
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
    // totalScanned covers the timeline files alone, so it is 0 although the album files are there.
    // Those have their own counts, and each scanned one is expected to match.
    EXPECT_EQ(manager().importResult()->totalScanned, 0);
    EXPECT_GT(manager().importResult()->collectionMatchedCount, 0);
    EXPECT_EQ(manager().importResult()->collectionMatchedCount, manager().importResult()->collectionFilesScanned);
}

TEST_F(ImportFlowTest, AFolderWithoutTheHistorysFilesIsReportedMissing)
{
    exportEverything();
    // Both places where recorded files could be found are removed. The import then stops before
    // pruning: the missing flag is raised, no failure is published, and the history is still there
    // at the end.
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
    // Listing the destination itself fails with EIO, so the message names the root path and the
    // system's text for that error, and the cause marks the backup as unreadable.
    useReader(std::make_shared<FailingListingReader>(destinationRoot, EIO));
    importAndWait();
    EXPECT_EQ(failure(),
              (ImportCoordinating::Failure{ImportCoordinating::Failure::Kind::message,
                                           u"Import failed: Could not read backup path "_qs + destinationRoot
                                               + u": "_qs + Error::posix(EIO).description(),
                                           ImportCoordinating::Failure::Cause::backupUnreadable}));
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_TRUE(logged(u"Import failed: "_qs));
}

TEST_F(ImportFlowTest, AFolderLaidOutAsNoBackupIsFailedWithItsOwnCause)
{
    using Cause = Failure::Cause;
    const QString videos = destinationRoot + u"/2024/03/videos"_qs;
    QString deep = destinationRoot + u"/Collections/Albums"_qs;
    // Adds the levels L0 to L32 below Collections/Albums, 33 folders in all. The error is expected
    // to name the deepest one, so the whole path is kept for the check.
    for (int level = 0; level < 33; ++level)
        deep += u"/L"_qs + QString::number(level);
    const struct {
        const char* name;
        std::function<void()> lay;
        QString named;
        Cause cause;
    } cases[] = {
        {"a file named videos in a month",
         [&] {
             QFile file(videos);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         videos, Cause::notAFolder},
        {"album folders 33 deep", [&] { ASSERT_TRUE(QDir().mkpath(deep)); }, deep, Cause::nestedTooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a clean layout: a videos file left over from the first case would
        // make the second fail with the wrong cause. In the first round there is nothing to
        // remove, so the result is ignored.
        QFile::remove(videos);
        ASSERT_TRUE(QDir(destinationRoot + u"/Collections"_qs).removeRecursively());
        // Opening a file for writing does not create its parent folders, so the month has to exist
        // before the first case lays its file.
        ASSERT_TRUE(QDir().mkpath(destinationRoot + u"/2024/03"_qs));
        c.lay();
        importAndWait();
        ASSERT_TRUE(failure());
        EXPECT_EQ(failure()->cause, c.cause);
        EXPECT_TRUE(failure()->message.contains(c.named)) << qPrintable(failure()->message);
    }
}

// A reader that fails in a way no step of the import expects, the one set last.
class ThrowingReader : public ProductionBackupDirectoryReader {
public:
    QList<QString> contentsOfDirectory(const QString&) const override
    {
        // The mutex covers both the call and the replacement of the function, so failWith() cannot
        // swap it while a scan is running it. The lock is released when the exception leaves this
        // method. An empty function would throw std::bad_function_call, so failWith() has to come
        // before the first scan.
        const std::lock_guard lock(m_mutex);
        m_fail();
        return {};
    }
    void failWith(std::function<void()> fail)
    {
        const std::lock_guard lock(m_mutex);
        m_fail = std::move(fail);
    }

private:
    mutable std::mutex m_mutex;
    std::function<void()> m_fail;
};

TEST_F(ImportFlowTest, AnyExceptionEndsTheImportWithAFailure)
{
    // The first two exceptions carry a text of their own from the standard library, so only the
    // start of the message is checked. A thrown int has no what() to quote and gets a fixed
    // sentence instead; a handler for std::exception alone would let it through.
    const struct {
        const char* name;
        std::function<void()> fail;
        QString message;
    } cases[] = {
        {"system error", [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         u"Import failed: "_qs},
        {"no memory", [] { throw std::bad_alloc(); }, u"Import failed: "_qs},
        {"no exception type", [] { throw 7; }, u"Import failed: an unexpected error occurred."_qs},
    };
    const auto reader = std::make_shared<ThrowingReader>();
    useReader(reader);
    // The manager and the reader stay the same in all rounds, so this also checks that a failed
    // import leaves the coordinator able to start again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reader->failWith(c.fail);
        importAndWait();
        ASSERT_TRUE(failure());
        EXPECT_TRUE(failure()->message.startsWith(c.message)) << qPrintable(failure()->message);
        EXPECT_EQ(failure()->cause, ImportCoordinating::Failure::Cause::other);
        EXPECT_EQ(manager().importResult(), std::nullopt);
    }
}

// Declared ahead because PresenceCase takes the class in its function type, while the class itself
// needs PresenceCase as its parameter.
class HistoryPresenceTest;

struct PresenceCase {
    const char* name;
    std::function<void(HistoryPresenceTest&)> arrange;
    bool skipped;
};

// The using-declarations make inherited members public, since the lambdas in the table are not
// members and could not reach protected ones.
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
    // The missing flag and the report exclude each other: a skipped import has the flag and no
    // report, any other has the report and no flag. A missing backup does not count as a failure.
    EXPECT_EQ(manager().importCoordinator().previousBackupMissingPublisher().value(), GetParam().skipped);
    EXPECT_EQ(manager().importResult().has_value(), !GetParam().skipped);
    EXPECT_EQ(failure(), std::nullopt);
}

// One recorded file found by either store is enough to go on, so albums alone save the import once
// March is gone. An empty timeline history does not excuse missing album files. With no history at
// all there is nothing that could be missing, and the import runs.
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
    // Advances the generation behind the coordinator's back instead of calling cancelImport(). The
    // import has to notice on its own that it is out of date and end without a report, a failure
    // or a stage left over.
    manager().queueCoordinator().advanceGeneration();
    ASSERT_TRUE(detail::spinUntil([this] { return !manager().importCoordinator().isImportingPublisher().value(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
    EXPECT_FALSE(logged(u"Import task cancelled"_qs));
}

// The drive unplugged: an empty folder now stands at the destination's path.
class UnpluggedDestinationTest : public ImportFlowTest, public testing::WithParamInterface<bool> {};

// Runs with and without the check against the history. An empty folder at the old path must count
// neither as a missing backup nor as a reason to prune: the import fails, and both histories read
// the same as before.
TEST_P(UnpluggedDestinationTest, TheImportFailsWithTheIdentityErrorAndKeepsBothHistories)
{
    exportEverything();
    const Found timeline = recordedFiles();
    const QStringList collectionHistory = describe(recordedCollections());
    // The exported tree is moved away whole and a new folder is made under the old name. The path
    // is valid and listable again, so only the folder's identity can tell the two apart.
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

// The drive's file system lazily unmounted from under the destination. Mounting
// needs a mount namespace of the test's own, so the test runs in a child
// process inside one.
class UnmountedDestinationTest : public ImportFlowTest {
protected:
    void SetUp() override
    {
        // Calls the round-trip fixture's SetUp() and not that of ImportFlowTest, because the tmpfs
        // has to be mounted before the destination is selected; otherwise the folder beneath the
        // mount would be the one selected.
        ImportRoundTripTest::SetUp();
        if (::mount("lumvale-test", QFile::encodeName(destinationRoot).constData(), "tmpfs", 0, "size=64m") != 0)
            GTEST_SKIP() << "tmpfs refused: " << std::strerror(errno);
        selectDestination(destinationRoot);
        useReader(nullptr);
    }
};

// The DISABLED_ prefix keeps ordinary runs from trying to mount anything. The test below starts it
// by name in a child process.
TEST_F(UnmountedDestinationTest, DISABLED_TheImportFailsWithTheIdentityErrorAndKeepsBothHistories)
{
    exportEverything();
    const std::string timeline = timelineHistory();
    const std::string albums = collectionHistory();
    // MNT_DETACH takes the mount out of the tree at once, even while it is in use, and the path
    // then shows the plain folder underneath. The unmount happens once; both kinds of import are
    // then tried in that same state.
    ASSERT_EQ(::umount2(QFile::encodeName(destinationRoot).constData(), MNT_DETACH), 0) << std::strerror(errno);
    for (const bool verifyAgainstHistory : {true, false}) {
        SCOPED_TRACE(verifyAgainstHistory);
        importAndWait(verifyAgainstHistory, false);
        ASSERT_TRUE(failure());
        EXPECT_TRUE(failure()->message.startsWith(u"Import failed: "_qs)) << qPrintable(failure()->message);
        EXPECT_FALSE(coordinator().previousBackupMissingPublisher().value());
        EXPECT_EQ(report(), std::nullopt);
        EXPECT_EQ(timelineHistory(), timeline);
        EXPECT_EQ(collectionHistory(), albums);
    }
}

TEST(UnmountedDestination, TheImportFailsWithTheIdentityErrorInAPrivateMountNamespace)
{
    // Private propagation keeps the tmpfs mount inside the child's namespace, so it does not show
    // up in the rest of the system.
    const QStringList privateMounts{u"--mount"_qs, u"--propagation"_qs, u"private"_qs};
    // A trial run with the command true. execute() also returns a nonzero value when the program
    // cannot be started, so a system without unshare skips the test just like one that refuses the
    // namespace.
    if (QProcess::execute(u"unshare"_qs, privateMounts + QStringList{u"true"_qs}) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test binary again inside the namespace, with the filter narrowed to the
    // disabled test and the flag that lets it run.
    inner.start(u"unshare"_qs, privateMounts
                                  + QStringList{QCoreApplication::applicationFilePath(),
                                                u"--gtest_also_run_disabled_tests"_qs,
                                                u"--gtest_filter=UnmountedDestinationTest.DISABLED_*"_qs});
    ASSERT_TRUE(inner.waitForFinished(180'000));
    const QByteArray output = inner.readAll();
    // The child skips when tmpfs is refused. That has to be looked for before the checks below, as
    // a skipped test also exits with 0 but is not counted as passed.
    if (output.contains("[  SKIPPED ] 1 test"))
        GTEST_SKIP() << output.constData();
    EXPECT_EQ(inner.exitCode(), 0) << output.constData();
    // The exit code alone is not enough: a run whose filter matches no test ends with 0 too.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

TEST_F(ImportFlowTest, AStoreSwitchedToAnotherDestinationWhileLoadingAbandonsTheImport)
{
    exportMonth(2024, 3);
    manager().importCoordinator().startImport(false, false);
    // Configures the store for D2 while the import for D1 still waits for its history. Going on
    // would write D1's files into D2's history, so the import gives up, with a log line but no
    // failure.
    store->configure(u"D2"_qs);
    ASSERT_TRUE(detail::spinUntil([this] { return !manager().importCoordinator().isImportingPublisher().value(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    settle();
    EXPECT_TRUE(logged(u"Import abandoned: the destination changed while its history loaded"_qs));
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
}

TEST_F(ImportFlowTest, WithoutAlbumHistoryOnlyTheTimelineIsImported)
{
    exportEverything();
    // Taken before the history is forgotten, to compare with what the import restores.
    const qsizetype timelineFiles = qsizetype(recordedFiles().size());
    forgetHistory();
    // Leaves the album store without a destination. The album files are still scanned and counted,
    // but none is matched and no folder is called unrecognized, since there is no album history to
    // judge them by.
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

TEST_F(ImportFlowTest, CancellingDuringTheScanPublishesNothingMore)
{
    auto reader = std::make_shared<SteppingReader>();
    useReader(reader);
    exportMonth(2024, 3);
    // The step is set only after the export, so it cancels the import's scan and nothing earlier.
    // The generation is read just before the import for the same reason, and the cancellation has
    // to raise it by exactly one.
    reader->step = [this] { coordinator().cancelImport(); };
    const qint64 generation = manager().queueCoordinator().generation();
    importAndWait();
    EXPECT_EQ(manager().queueCoordinator().generation(), generation + 1);
    EXPECT_EQ(failure(), std::nullopt);
    EXPECT_EQ(manager().importResult(), std::nullopt);
    EXPECT_EQ(manager().importCoordinator().importStagePublisher().value(), std::nullopt);
    EXPECT_FALSE(logged(u"Import failed"_qs));
    EXPECT_FALSE(logged(u"Import complete"_qs));
}

// The owner goes, then both stores, while the import waits for the album
// history: the import ends without touching them (the reader it holds goes with it).
TEST_F(ImportFlowTest, ATeardownInTheMiddleEndsTheImportWithoutTouchingTheStores)
{
    auto reader = std::make_shared<ProductionBackupDirectoryReader>();
    // Watches the reader without keeping it alive. It expires once the last owner lets go, which
    // is how the test learns that the import has ended after the manager is gone.
    const std::weak_ptr<const BackupDirectoryReading> heldByTheImport = reader;
    useReader(std::move(reader));
    exportEverything();
    forgetHistory();
    // Holds the import at the album history while the timeline side can finish. Records appearing
    // in the timeline store below show that it has come that far.
    closeAdmission(collections->mutationAdmission());
    coordinator().startImport(false, false);
    ASSERT_TRUE(detail::spinUntil([this] { return !store->storedRecords().isEmpty(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
    destroyManager();
    importFactory = nullptr;
    collections.reset();
    store.reset();
    // Opened only now, so that the waiting import resumes when its owner and both stores no longer
    // exist.
    openAdmissions();
    EXPECT_TRUE(detail::spinUntil([&heldByTheImport] { return heldByTheImport.expired(); },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
}

TEST_F(ImportFlowTest, EveryImportedRecordCarriesOneExportDate)
{
    exportEverything();
    forgetHistory();
    importAndWait();
    QSet<double> dates;
    for (const ExportRecord& record : reloadedTimeline()) {
        // A variant without a date adds the value of Date(), so a mix of dated and undated
        // variants would make the set larger than one.
        for (const ExportVariantRecord& variant : record.variants)
            dates.insert(variant.exportDate.value_or(Date()).secondsSinceReferenceDate());
    }
    EXPECT_EQ(dates.size(), 1);
}

class FlowEdgeTest;

// Arranged before the start, stepped while the import runs, checked after it ended.
struct FlowCase {
    const char* name;
    std::function<void(FlowEdgeTest&)> arrange;
    bool verifyAgainstHistory;
    std::function<void(FlowEdgeTest&)> whileImporting;
    std::function<void(FlowEdgeTest&)> expect;
};

class FlowEdgeTest : public ImportFlowTest, public testing::WithParamInterface<FlowCase> {
public:
    using ImportFlowTest::collectionSnapshotPath;
    using ImportFlowTest::collections;
    using ImportFlowTest::configureCollections;
    using ImportFlowTest::destinationRoot;
    using ImportFlowTest::exportMonth;
    using ImportFlowTest::flushReportingFailure;
    using ImportFlowTest::logIO;
    using ImportFlowTest::logged;
    using ImportFlowTest::settleStore;
    using ImportFlowTest::snapshotPath;
    using ImportFlowTest::store;
    using ImportFlowTest::upsert;
    using ImportFlowTest::write;

    // Everything exported, then both histories forgotten; the exported timeline kept for the checks.
    void exportAndForget()
    {
        exportEverything();
        // Read before forgetHistory() empties the store. expectTimelineOnly() compares against
        // this copy, so it works only after this method has run.
        exported = timelineHistory();
        forgetHistory();
    }
    // A month exported; the timeline history loads again from a snapshot that cannot be read.
    void exportThenBreakTimelineHistory()
    {
        exportMonth(2024, 3);
        // Flushed before the snapshot is overwritten. The store is then left loading on purpose: a
        // store that had already failed would be refused at the start, whereas here the failure
        // shows only while the import waits.
        run(store->flushRecords());
        write(snapshotPath(u"D1"_qs), "not json");
        store->configure(u"D1"_qs);
        ASSERT_EQ(store->state(), RecordStoreState::loading);
    }
    // The album history reloads after the import gave up on it; read it once it has.
    void settleCollections()
    {
        run(collections->waitUntilSettled());
        settle();
    }
    void breakAlbumHistory()
    {
        write(collectionSnapshotPath(u"D1"_qs), "not json");
        configureCollections(u"D1"_qs);
        ASSERT_EQ(collections->state(), RecordStoreState::failed);
    }
    // The next scan runs the step on the main thread; before the manager is made.
    void duringTheScan(std::function<void()> step)
    {
        auto reader = std::make_shared<SteppingReader>();
        reader->step = std::move(step);
        useReader(std::move(reader));
    }
    // Each of these comes from the history's state.
    void expectFailure(const QString& message)
    {
        EXPECT_EQ(failure(), (Failure{Failure::Kind::message, message, Failure::Cause::historyUnavailable}));
        EXPECT_EQ(report(), std::nullopt);
        EXPECT_EQ(stage(), std::nullopt);
    }
    void expectCancelledInside()
    {
        // The log line tells this ending from the silent one after a moved generation, where it
        // must be absent. In both cases no report, failure or stage remains.
        EXPECT_TRUE(logged(u"Import task cancelled"_qs));
        EXPECT_EQ(failure(), std::nullopt);
        EXPECT_EQ(report(), std::nullopt);
        EXPECT_EQ(stage(), std::nullopt);
    }
    // Completed with the timeline imported and the collection side skipped.
    void expectTimelineOnly()
    {
        EXPECT_EQ(failure(), std::nullopt);
        ASSERT_TRUE(report());
        EXPECT_TRUE(report()->collectionsSkipped);
        EXPECT_EQ(report()->collectionMatchedCount, 0);
        EXPECT_GT(report()->collectionFilesScanned, 0);
        EXPECT_EQ(report()->unrecognizedCollectionFolders, QStringList());
        EXPECT_EQ(timelineHistory(), exported);
    }

    std::string exported;
};

TEST_P(FlowEdgeTest, TheImportEndsAsTheStoresLeftIt)
{
    GetParam().arrange(*this);
    // The second argument is false throughout, so none of these cases can end in the failure for
    // an empty folder.
    coordinator().startImport(GetParam().verifyAgainstHistory, false);
    ASSERT_TRUE(coordinator().isImportingPublisher().value());
    if (GetParam().whileImporting)
        GetParam().whileImporting(*this);
    waitForImport();
    GetParam().expect(*this);
}

const QString kStorageLost
    = u"Import failed: Export progress could not be saved. Restore storage access and retry saving records."_qs;

// The cases go through the points where an import depends on a store: waiting for the timeline
// history, cleaning up either store, rebuilding, and pruning. Trouble with the timeline store ends
// the import, either as a failure or, when the store is reloaded, as a cancellation. An unready
// album history costs the collection side only, and the timeline is still imported.
INSTANTIATE_TEST_SUITE_P(
    , FlowEdgeTest,
    testing::Values(
        FlowCase{"TimelineHistoryFailedAfterSettling",
                 &FlowEdgeTest::exportThenBreakTimelineHistory,
                 false, nullptr,
                 [](FlowEdgeTest& test) {
                     test.expectFailure(QString::fromUtf8(ImportFlow::kHistoryUnavailable));
                     EXPECT_TRUE(
                         FlowEdgeTest::logged(u"Cannot import: timeline record store state=failed (need .ready)"_qs));
                 }},
        FlowCase{"TimelineHistoryFailedAfterSettlingWhileVerifying",
                 &FlowEdgeTest::exportThenBreakTimelineHistory,
                 true, nullptr,
                 [](FlowEdgeTest& test) {
                     // The same broken snapshot as in the case before, but the check against the
                     // history gives the short refusal text. A history that cannot be read must
                     // not raise the flag for a missing backup.
                     test.expectFailure(QString::fromUtf8(ImportCoordinator::kShortRefusal));
                     EXPECT_FALSE(test.coordinator().previousBackupMissingPublisher().value());
                 }},
        FlowCase{"TimelineStoreReloadedDuringItsCleanupWait",
                 [](FlowEdgeTest& test) {
                     test.exportAndForget();
                     // With its admission closed the store keeps the import waiting in the
                     // rebuilding stage, which gives the next step time to reload the store under
                     // it.
                     test.closeAdmission(test.store->mutationAdmission());
                 },
                 false,
                 [](FlowEdgeTest& test) {
                     test.waitForStage(ImportFlowTest::Stage::Kind::rebuildingLocalState);
                     // Reloads the same destination, so its name does not change; the import still
                     // has to see that the store is no longer in the state it was waiting on.
                     test.store->configure(u"D1"_qs);
                     test.openAdmissions();
                 },
                 [](FlowEdgeTest& test) {
                     test.expectCancelledInside();
                     test.settleStore();
                     // The reload came before the timeline was written, so neither history has
                     // gained anything. In the next case the timeline is already in and stays.
                     EXPECT_EQ(test.timelineHistory(), "");
                     EXPECT_EQ(test.collectionHistory(), "");
                 }},
        FlowCase{"CollectionStoreReloadedDuringItsCleanupWait",
                 [](FlowEdgeTest& test) {
                     test.exportAndForget();
                     test.closeAdmission(test.collections->mutationAdmission());
                 },
                 false,
                 [](FlowEdgeTest& test) {
                     // The timeline side is in: the import waits for the album history.
                     ASSERT_TRUE(detail::spinUntil([&test] { return !test.store->storedRecords().isEmpty(); },
                                                   QDeadlineTimer(lv::test::defaultRunDeadline)));
                     test.collections->configure(u"D1"_qs);
                     test.openAdmissions();
                 },
                 [](FlowEdgeTest& test) {
                     test.expectCancelledInside();
                     test.settleCollections();
                     EXPECT_EQ(test.timelineHistory(), test.exported);
                     EXPECT_EQ(test.collectionHistory(), "");
                 }},
        FlowCase{"TimelineStoreFailsBetweenScanAndRebuild",
                 [](FlowEdgeTest& test) {
                     // Runs during the scan: one append fails with EIO, which puts the store into
                     // persistenceFailed. The error is then switched off, so the import's failure
                     // comes from the state the store has kept and not from a new write error.
                     test.duringTheScan([&test] {
                         test.logIO->appendErrno = EIO;
                         test.upsert(ExportRecordStoreTest::photo(u"P1"_qs));
                         test.flushReportingFailure();
                         test.logIO->appendErrno = 0;
                     });
                     test.exportMonth(2024, 3);
                 },
                 false, nullptr,
                 [](FlowEdgeTest& test) {
                     EXPECT_EQ(test.store->state(), RecordStoreState::persistenceFailed);
                     test.expectFailure(kStorageLost);
                 }},
        FlowCase{"AlbumHistoryFailsDuringTheScan",
                 [](FlowEdgeTest& test) {
                     // Registered before the export, since the reader has to be in place when the
                     // manager is made.
                     test.duringTheScan([&test] { test.breakAlbumHistory(); });
                     test.exportAndForget();
                 },
                 false, nullptr,
                 [](FlowEdgeTest& test) {
                     test.expectTimelineOnly();
                     EXPECT_TRUE(FlowEdgeTest::logged(
                         u"Album history isn't ready (state=failed); importing the timeline only"_qs));
                 }},
        FlowCase{"AlbumHistoryUnreadyAtRebuildAndAtPruning",
                 [](FlowEdgeTest& test) {
                     test.exportAndForget();
                     // A folder that belongs to no album. It would normally be listed as
                     // unrecognized in the report; without the album history it appears only as a
                     // count of 1 in the log.
                     FlowEdgeTest::write(test.destinationRoot + u"/Collections/Albums/Gone/Gone.JPG"_qs, "gone");
                     test.closeAdmission(test.store->mutationAdmission());
                 },
                 false,
                 [](FlowEdgeTest& test) {
                     // At this stage the scan is over and the timeline store's closed admission
                     // holds the import. The album history therefore breaks after the scan but
                     // before the import reaches the collection side.
                     test.waitForStage(ImportFlowTest::Stage::Kind::rebuildingLocalState);
                     test.breakAlbumHistory();
                     test.openAdmissions();
                 },
                 [](FlowEdgeTest& test) {
                     // Pruned, not flushed: a flush of the broken history would have failed the import.
                     test.expectTimelineOnly();
                     EXPECT_EQ(test.stage(), ImportFlowTest::Stage{ImportFlowTest::Stage::Kind::done});
                     EXPECT_TRUE(
                         FlowEdgeTest::logged(u"1 unrecognized collection folders (album history unavailable)"_qs));
                 }}),
    [](const testing::TestParamInfo<FlowCase>& info) { return info.param.name; });

} // namespace
} // namespace lv::test

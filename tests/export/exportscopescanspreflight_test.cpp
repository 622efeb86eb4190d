/*
 * Checks the pass that looks, ahead of an export, for recorded files that are gone from the
 * destination. The fixture joins real record stores and a real destination manager to a temporary
 * folder, and a scripted file checker counts, refuses or interrupts the folder listings. Tests
 * write history and files together, remove some files, run the check and read the count from the
 * feedback of the manual run. Three outcomes are told apart: a count, a logged failure that lets
 * the run go on, and a CancellationError that ends it.
 */
#include "destination/destinationmanagerfixture.h"
#include "storebackedmanager.h"

#include "model/runs/exportruncontext.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "platform/async/cancellation.h"
#include "platform/async/continuation.h"
#include "platform/async/mainthread.h"
#include "platform/async/spawn.h"

#include <QSemaphore>
#include <QUuid>

#include <atomic>

namespace lv::test {
namespace {

// The production listings; a folder can be refused as unreadable, and a hook sees
// each folder listing (off the main thread).
class ScriptedFileChecker : public ReconciliationFileChecker {
public:
    QStringList contentsOfDirectory(const QString& path) const override
    {
        ++listings;
        return ReconciliationFileChecker::contentsOfDirectory(path);
    }
    // Counted first, then the hook, then the refusal, so a refused folder still counts as touched
    // and the hook may change things before the listing is made.
    QSet<QString> fileNames(const QString& path) const override
    {
        ++listings;
        if (onListing)
            onListing(path);
        if (refused.contains(path))
            throw ReconciliationVerificationError(path, u"Permission denied"_qs);
        return ReconciliationFileChecker::fileNames(path);
    }

    // Compared as whole path strings, so a test has to insert the folder exactly as the store
    // builds it.
    QSet<QString> refused;
    std::function<void(const QString&)> onListing;
    // Mutable because the overrides are const, and atomic because the listing happens off the main
    // thread while tests read the counter on it.
    mutable std::atomic<int> listings = 0;
};

// Both stores use the scripted checker; the real destination manager holds a
// temporary backup folder; a manual run is in progress.
class RecordedFilePreflightTest : public StoreBackedManagerTest {
protected:
    // The order matters. The folders must exist before one is selected, both stores share one
    // environment so that one checker sees all listings, and the manager is made once the stores
    // and the destination are ready.
    void SetUp() override
    {
        StoreBackedManagerTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(backup));
        ASSERT_TRUE(QDir().mkpath(other));
        const RecordStoreEnvironment environment{recordsRoot, replacer, logIO, checker, clock, &signposter};
        store = std::make_unique<ExportRecordStore>(environment);
        collections = std::make_unique<CollectionExportRecordStore>(environment);
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        exportDestination = std::make_unique<ExportDestinationManager>(ExportDestinationManager::Dependencies{
            &destinationDefaults, std::make_shared<ProductionFileIOService>(), probe, bookmarks, &panel, &alert,
            nullptr});
        ASSERT_TRUE(run(exportDestination->selectFolder(backup)));
        makeManager(nullptr, exportDestination.get());
        beginManualRun();
        // Last, so that checkFailureLines() counts nothing that was logged during the setup.
        Logger::clearRecentEntries();
    }

    // The manager holds a plain pointer to exportDestination, and members of this class are
    // destroyed before those of its base. Resetting the manager here ends that use in time, and
    // settling lets work already posted finish.
    void TearDown() override
    {
        manager.reset();
        settle();
    }

    // Fresh feedback tied to the current generation, with a missing count of 0. Calling it again
    // restarts the count for the next case.
    void beginManualRun()
    {
        ExportRunLedger::ManualRunFeedback feedback;
        feedback.generation = generation();
        ledgerOf(manager).setManualRunFeedback(feedback);
    }
    qint64 generation() const { return manager->queueCoordinator().generation(); }
    // Gives -1 when there is no feedback, which keeps "no manual run" apart from "nothing
    // missing".
    qint64 missing() const
    {
        return ledgerOf(manager).manualRunFeedback() ? ledgerOf(manager).manualRunFeedback()->missingFileCount : -1;
    }

    // Done files A, B and C of May 2024, in the history and in the destination.
    void exportMay()
    {
        for (const QString& name : {u"A"_qs, u"B"_qs, u"C"_qs}) {
            upsert(record(name, 2024, 5, {{ExportVariant::original, variantRecord(name + u".JPG"_qs)}}));
            write(backup + u"/2024/05/"_qs + name + u".JPG"_qs, "x");
        }
    }
    // An album's done files in the collection history and the destination.
    ExportPlacement exportAlbum(const QString& name, int files)
    {
        const ExportPlacement album = albumPlacement(name);
        storePlacement(album);
        // Each file gets its own asset id: for Trip, n = 0 gives the asset Trip-0 with the file
        // 0.JPG.
        for (int n = 0; n < files; ++n) {
            const QString file = QStringLiteral("%1.JPG").arg(n);
            storeRecord(album, QStringLiteral("%1-%2").arg(name).arg(n), doneBody(file));
            write(backup + u'/' + album.relativePath + file, "x");
        }
        return album;
    }
    void checkMay() { run(scansOf(manager).checkRecordedFiles(generation(), 2024, 5)); }
    static int checkFailureLines() { return messagesStartingWith(u"Could not check recorded files: "_qs); }

    QString backup = root.path() + u"/drive/Backups"_qs;
    QString other = root.path() + u"/other"_qs;
    std::shared_ptr<ScriptedFileChecker> checker = std::make_shared<ScriptedFileChecker>();
    // Must stay above probe and bookmarks, whose initialisers call volumes.info(); members are
    // initialised in the order of declaration.
    FakeVolumes volumes{root.path() + u"/system"_qs};
    InMemoryUserDefaults destinationDefaults;
    std::shared_ptr<ScriptedProbe> probe = std::make_shared<ScriptedProbe>(volumes.info());
    std::shared_ptr<FolderBookmark> bookmarks = std::make_shared<FolderBookmark>(volumes.info());
    FakeFolderPanel panel;
    FakeSameFolderAlert alert;
    // Declared last, so it is destroyed before the defaults, the panel and the alert it points to.
    std::unique_ptr<ExportDestinationManager> exportDestination;
};

// The check compares names and nothing else: a B.JPG with other contents still counts as present,
// and a deleted month folder counts all three of its files.
TEST_F(RecordedFilePreflightTest, CountsTheRecordedFilesGoneFromTheMonth)
{
    const struct {
        const char* name;
        std::function<void(const QString& month)> change;
        qint64 missing;
    } cases[] = {
        {"nothing changed", [](const QString&) {}, 0},
        {"a deleted file", [](const QString& month) { QFile::remove(month + u"/B.JPG"_qs); }, 1},
        {"a deleted month folder", [](const QString& month) { QDir(month).removeRecursively(); }, 3},
        {"a same-name replacement of another size",
         [](const QString& month) { write(month + u"/B.JPG"_qs, "another size"); }, 0},
    };
    for (const auto& c : cases) {
        // Earlier cases delete or replace files, so the year folder is rebuilt for each one.
        QDir(backup + u"/2024"_qs).removeRecursively();
        exportMay();
        beginManualRun();
        c.change(backup + u"/2024/05"_qs);
        checkMay();
        EXPECT_EQ(missing(), c.missing) << c.name;
        // The check reports and does not repair: B stays done in the history even when its file is
        // gone.
        EXPECT_EQ(store->storedRecords().value(u"B"_qs).variants.value(ExportVariant::original).status,
                  ExportStatus::done)
            << c.name;
        EXPECT_EQ(checkFailureLines(), 0) << c.name;
    }
}

TEST_F(RecordedFilePreflightTest, AlbumsMissingTwoAndThreeFilesGiveFive)
{
    const ExportPlacement trip = exportAlbum(u"Trip"_qs, 4);
    const ExportPlacement home = exportAlbum(u"Home"_qs, 3);
    for (const QString& file : {u"0.JPG"_qs, u"2.JPG"_qs})
        QFile::remove(backup + u'/' + trip.relativePath + file);
    QDir(backup + u'/' + home.relativePath).removeRecursively();

    // Both checks add to the same run's feedback: Trip lacks 0.JPG and 2.JPG, Home lacks all
    // three, and 2 + 3 = 5.
    run(scansOf(manager).checkRecordedCollectionFiles(generation(), scansOf(manager).collectionFileCheck(trip.id)));
    run(scansOf(manager).checkRecordedCollectionFiles(generation(), scansOf(manager).collectionFileCheck(home.id)));

    EXPECT_EQ(missing(), 5);
}

TEST_F(RecordedFilePreflightTest, NothingRecordedOrAnAutomaticRunTouchesNoFolder)
{
    checkMay();
    EXPECT_EQ(checker->listings, 0);

    exportMay();
    QFile::remove(backup + u"/2024/05/A.JPG"_qs);
    // The manual feedback is removed and an automatic run begun in its place. A.JPG is missing, so
    // a check that ignored the kind of run would list the folder.
    ledgerOf(manager).setManualRunFeedback(std::nullopt);
    ExportRunContext context;
    context.runId = QUuid::createUuid();
    context.source = ExportRunSource::autoSync;
    // The task stays suspended until the ledger resumes its continuation, which finishActiveRun()
    // below brings about. The settle() after it lets the run begin before the check is made.
    TaskHandle<ExportRunSummary> automatic = spawn([this, context] {
        return withCheckedContinuation<ExportRunSummary>(
            [this, context](Continuation<ExportRunSummary> resume) { ledgerOf(manager).beginActiveRun(context, resume); });
    });
    settle();
    checkMay();
    EXPECT_EQ(checker->listings, 0);
    ledgerOf(manager).finishActiveRun(ExportRunResult::cancelled);
    settle();
}

TEST_F(RecordedFilePreflightTest, AnUnreadableFolderOrAReadOnlyDestinationIsLoggedAndTheRunGoesOn)
{
    exportMay();
    QFile::remove(backup + u"/2024/05/A.JPG"_qs);
    checker->refused.insert(backup + u"/2024/05"_qs);
    checkMay();
    // A.JPG is gone, but a folder that cannot be read proves nothing about its files, so the count
    // stays 0 and one line is logged.
    EXPECT_EQ(missing(), 0);
    EXPECT_EQ(checkFailureLines(), 1);

    checker->refused.clear();
    probe->setStatus(ExportDestinationStatus::readOnly);
    // The probe just scripts the next answer; the destination manager learns of it through a
    // validation, which has to settle before the check.
    exportDestination->validate(backup, exportDestination->validatedRootIdentity(), {});
    run(exportDestination->waitForValidationToSettle());
    ASSERT_FALSE(exportDestination->isWritable());
    checkMay();
    EXPECT_EQ(missing(), 0);
    // One line from the unreadable folder and one from the read-only destination. The feedback is
    // still there, so neither failure ended the run.
    EXPECT_EQ(checkFailureLines(), 2);
    EXPECT_TRUE(ledgerOf(manager).manualRunFeedback());
}

TEST_F(RecordedFilePreflightTest, AnotherFolderChosenDuringTheWalkEndsTheScanUncounted)
{
    exportMay();
    QFile::remove(backup + u"/2024/05/A.JPG"_qs);
    // The walk waits until the main thread has switched folders.
    std::atomic<bool> switching = false;
    QSemaphore switched;
    // Runs on the thread that walks the folders. The exchange lets the first listing alone trigger
    // the switch; later ones return at once.
    checker->onListing = [&](const QString&) {
        if (switching.exchange(true))
            return;
        postToMainThread([&] {
            exportDestination->applySelection(other, FolderSelectionDecision::newDestination);
            switched.release();
        });
        // Blocks the walk until the main thread has applied the other folder. This works because
        // the main thread is free during the walk; on the main thread it would wait for itself.
        switched.acquire();
    };
    EXPECT_THROW(checkMay(), CancellationError);
    // The missing A.JPG belongs to the folder that was left, so it is not counted. A value of 0
    // rather than -1 shows that the feedback is still set.
    EXPECT_EQ(missing(), 0);
    EXPECT_EQ(checkFailureLines(), 0);
    EXPECT_EQ(manager->progressState().manualSummary(), std::nullopt);
}

TEST_F(RecordedFilePreflightTest, AnUnreachableDestinationStopsTheRunWithItsSummary)
{
    exportMay();
    QFile::remove(backup + u"/2024/05/A.JPG"_qs);
    checkMay();
    // Shows that the check works while the folder is in place, so the later failure comes from the
    // swap alone.
    ASSERT_EQ(missing(), 1);
    // The drive is gone: an empty folder now stands at its path.
    ASSERT_TRUE(QDir().rename(backup, backup + u".away"_qs));
    // A bare existence test would pass here. Taking the empty folder for the backup would report
    // every recorded file as missing.
    ASSERT_TRUE(QDir().mkpath(backup));
    const qint64 started = generation();
    const qint64 validations = exportDestination->validationGeneration();

    EXPECT_THROW(checkMay(), CancellationError);

    // The run is really ended: the generation moves on, the feedback is gone, and a summary with
    // the failure message takes its place.
    EXPECT_NE(generation(), started);
    EXPECT_EQ(ledgerOf(manager).manualRunFeedback(), std::nullopt);
    const std::optional<ManualExportSummary> summary = manager->progressState().manualSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->failureMessage, QString::fromUtf8(ExportRunLedger::kDestinationUnreachableMessage));
    // The one file found missing by the earlier check is not carried into this summary.
    EXPECT_EQ(summary->missingFileCount, 0);
    EXPECT_EQ(summary->completedCount, 0);
    EXPECT_EQ(checkFailureLines(), 0);
    // The folder is checked again in the background.
    EXPECT_TRUE(detail::spinUntil([&] { return exportDestination->validationGeneration() > validations; },
                                  QDeadlineTimer(lv::test::defaultRunDeadline)));
}

TEST_F(RecordedFilePreflightTest, AStaleRunChecksNothing)
{
    exportMay();
    // Kept from before the cancel. The stale generation must be noticed before any folder is
    // listed, hence the 0 listings.
    const qint64 started = generation();
    ledgerOf(manager).cancelCurrentExportAndClearQueue();
    EXPECT_THROW(run(scansOf(manager).checkRecordedFiles(started, 2024, 5)), CancellationError);
    EXPECT_EQ(checker->listings, 0);
}

} // namespace
} // namespace lv::test

/*
 * Publishes destination identities into an observable and checks the verdict that a
 * DestinationSafetyMonitor gives back, which says for one stable id whether a confirmation is
 * needed. A test steers the inputs: the contents of a real folder, a timeline and a collection
 * history source, and a confirmation store that writes below the state folder. The monitor is
 * built on first use, so a derived fixture can swap a history source in SetUp and a test can start
 * loading before the monitor looks. Evaluations are asynchronous, so helpers drain the event loop
 * and the thread pool before a verdict is read. A counter around the folder scan shows which
 * answers were reached without one. Later fixtures put real record stores in place of a fake.
 */
#include "destinationmanagerfixture.h"

#include "destination/collectiondestinationhistory.h"
#include "destination/destinationfolderscanner.h"
#include "destination/destinationhistorysource.h"
#include "destination/destinationsafetymonitor.h"
#include "destination/filebackeddestinationsafetyconfirmationstore.h"
#include "destination/timelinedestinationhistory.h"
#include "persistence/autoexport/productionautosyncmetadatafileio.h"
#include "persistence/recordlog/productionjsonlrecordlogio.h"
#include "persistence/reconciliation/reconciliationfilechecker.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportrecordstore.h"
#include "platform/async/continuation.h"
#include "platform/async/manualclock.h"

#include <QFile>
#include <QThreadPool>

namespace lv {
namespace {

using Verdict = DestinationSafetyVerdict;
using test::run;

// A record store's history as the monitor reads it; loading until settled.
class FakeHistorySource : public DestinationHistorySource {
public:
    bool isLoading() const override { return m_loading; }
    // An empty optional compares unequal to every string, so a source settled with nullopt holds
    // history for no id.
    bool holdsHistory(const QString& stableId) const override { return m_historyFor == stableId; }
    // Returns at once when nothing is loading; otherwise the caller is parked in m_waiters until
    // settle() resumes it. The list lets several evaluations wait on one source at the same time.
    Task<void> waitUntilSettled() override
    {
        if (!m_loading)
            co_return;
        auto settled = withCheckedContinuation<void>([this](Continuation<void> c) { m_waiters.append(c); });
        co_await std::move(settled);
    }
    // The callback is dropped, so this fake cannot announce a change made after it has settled. An
    // evaluation learns of settle() through its waiter alone; tests of later changes need a real
    // store.
    QMetaObject::Connection connectHistoryChanges(QObject*, std::function<void()>) override { return {}; }

    void startLoading() { m_loading = true; }
    void settle(std::optional<QString> historyFor)
    {
        // Both fields are written before a waiter is resumed, because a resumed evaluation may ask
        // isLoading() and holdsHistory() right away.
        m_loading = false;
        m_historyFor = std::move(historyFor);
        // The list is emptied before the loop runs. A waiter that starts waiting again while being
        // resumed is appended to the fresh list, not to the one being walked, and nobody is
        // resumed twice.
        for (const Continuation<void>& waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    }

private:
    bool m_loading = false;
    std::optional<QString> m_historyFor;
    QList<Continuation<void>> m_waiters;
};

class DestinationSafetyMonitorTest : public test::DestinationManagerFixture {
protected:
    void SetUp() override
    {
        DestinationManagerFixture::SetUp();
        // The stable id comes from selecting the folder, so this has to run before the optional is
        // dereferenced on the next line.
        useFolder(folder);
        id = *manager().identity().stableId;
    }

    // Builds and starts the monitor on the first call. The source pointers are read at that
    // moment, so changing timelineSource or collectionSource later has no effect until m_monitor
    // is reset.
    DestinationSafetyMonitor& monitor()
    {
        if (!m_monitor) {
            const auto baseScan = DestinationSafetyMonitor::folderScan(&manager());
            // The scan is wrapped rather than replaced: the real folder is still looked at, and
            // the count tells whether the monitor needed to. baseScan is captured by value because
            // the lambda outlives this call.
            m_monitor = std::make_unique<DestinationSafetyMonitor>(DestinationSafetyMonitor::Sources{
                &identity, timelineSource, collectionSource, &confirmations, [this, baseScan] {
                    ++scans;
                    return baseScan();
                }});
            // Subscribed before start() so that no verdict is missed. The list therefore also
            // holds the empty verdict a new monitor has before its first evaluation ends, which
            // the tests count.
            m_verdicts = m_monitor->verdictObservable().subscribe([this](const Verdict& v) { verdicts.append(v); });
            m_monitor->start();
        }
        return *m_monitor;
    }

    // Publishes an identity and lets every evaluation it starts run to its end.
    Verdict deliver(std::optional<QString> stableId)
    {
        // Set before monitor() is called, so a monitor built here finds the identity already there
        // when it starts, while one that exists already sees it as a change.
        identity.set(present(std::move(stableId)));
        monitor();
        settleAll();
        return monitor().verdict();
    }
    // The identity delivered to a new monitor, as after the next launch.
    Verdict deliverAfresh(const QString& stableId)
    {
        // The old monitor goes first, so it does not react to the cleared identity. Without a new
        // monitor a repeated id would not be evaluated again.
        m_monitor.reset();
        identity.set({});
        return deliver(stableId);
    }
    // The identity of a folder that is there; without an id, none.
    static DestinationIdentity present(std::optional<QString> stableId)
    {
        const bool known = stableId.has_value();
        // An id without a fingerprint stands for a folder that is away, so a present folder gets
        // at least a default fingerprint.
        return {std::move(stableId), known ? std::optional(DestinationFingerprint{}) : std::nullopt};
    }
    // Work on the event loop can start a job in the thread pool, and that job can post its result
    // back, so the two are drained in turn. The last settle picks up what the final job posted.
    static void settleAll()
    {
        for (int i = 0; i < 4; ++i) {
            test::settle();
            QThreadPool::globalInstance()->waitForDone();
        }
        test::settle();
    }
    // Creates an empty file in the folder. It returns void because ASSERT_TRUE needs that; a
    // failure ends this helper but not the calling test.
    void touch(const char* name)
    {
        ASSERT_TRUE(QFile(folder + u'/' + QString::fromUtf8(name)).open(QIODevice::WriteOnly));
    }
    // Looks at the file itself instead of asking the store, so a confirmation that was accepted
    // but not written does not count.
    bool confirmationOnDisk(const QString& stableId) const
    {
        return QFile::exists(stateFolder + u'/' + stableId + QStringLiteral("/safetyRecord.json"));
    }

    const QString folder = path("drive/Backups");
    const QString stateFolder = path("state/AutoSync/destinations");
    QString id;
    Observable<DestinationIdentity> identity;
    FakeHistorySource timeline;
    FakeHistorySource collection;
    DestinationHistorySource* timelineSource = &timeline;
    DestinationHistorySource* collectionSource = &collection;
    // Kept as a shared pointer so that a test can make a file operation fail after the store has
    // been built with it.
    std::shared_ptr<test::FakeFileIOService> confirmationFiles = std::make_shared<test::FakeFileIOService>();
    FileBackedDestinationSafetyConfirmationStore confirmations{
        stateFolder, std::make_shared<ProductionAutoSyncMetadataFileIO>(), confirmationFiles,
        std::make_shared<ManualClock>(Date(12.5))};
    int scans = 0;
    QList<Verdict> verdicts;
    ObservableSubscription m_verdicts;
    // Declared last in this fixture and so destroyed before the identity and the confirmations
    // above, to which it was given pointers.
    std::unique_ptr<DestinationSafetyMonitor> m_monitor;
};

TEST_F(DestinationSafetyMonitorTest, NoStableIdNeedsNothingAndARepeatedIdIsEvaluatedOnce)
{
    EXPECT_EQ(deliver(std::nullopt), Verdict{});
    EXPECT_EQ(scans, 0);
    touch("IMG_0001.JPG");
    EXPECT_EQ(deliver(id), (Verdict{id, true}));
    // An equal identity for a settled id starts no new scan: the count stays at the 1 reached by
    // the delivery before.
    identity.set(present(id));
    settleAll();
    EXPECT_EQ(scans, 1);
}

// Away, the folder cannot be looked at: the verdict stays as it was, and the
// folder is looked at again when it is back.
TEST_F(DestinationSafetyMonitorTest, AnAwayFolderIsLookedAtAgainWhenItIsBack)
{
    EXPECT_EQ(deliver(id), (Verdict{id, false}));
    // The id stays but the fingerprint is gone, which is how an away folder is published. The scan
    // count remains 1 because there is nothing to look at.
    identity.set({id, std::nullopt});
    settleAll();
    EXPECT_EQ(monitor().verdict(), (Verdict{id, false}));
    EXPECT_EQ(scans, 1);

    // The folder gets its first visible file before it is delivered as present again. A verdict
    // merely carried over would still read false, so true proves the second scan was used.
    touch("IMG_0001.JPG");
    EXPECT_EQ(deliver(id), (Verdict{id, true}));
    EXPECT_EQ(scans, 2);
}

TEST_F(DestinationSafetyMonitorTest, TheFolderContentsDecideWithoutHistoryOrConfirmation)
{
    // The cases run in this order on one folder and build on each other: the hidden file is still
    // there when the visible one is added, and the last case removes the folder altogether. A
    // folder that cannot be listed is treated like one with content.
    const struct {
        const char* name;
        std::function<void()> prepare;
        bool needsConfirmation;
    } cases[] = {
        {"empty", [] {}, false},
        {"hidden only", [&] { touch(".DS_Store"); }, false},
        {"a visible file", [&] { touch("IMG_0001.JPG"); }, true},
        {"unlistable", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(deliverAfresh(id), (Verdict{id, c.needsConfirmation}));
    }
}

TEST_F(DestinationSafetyMonitorTest, AConfirmationOnDiskNeedsNoScan)
{
    touch("IMG_0001.JPG");
    // Written before the monitor exists, so the evaluation can find it in the store. The visible
    // file would otherwise demand a confirmation, as the case table above shows.
    confirmations.recordConfirmation(id);
    EXPECT_EQ(deliver(id), (Verdict{id, false}));
    EXPECT_EQ(scans, 0);
}

TEST_F(DestinationSafetyMonitorTest, HistoryInEitherStoreNeedsNothingOnceBothSettled)
{
    touch("IMG_0001.JPG");
    // Each round lets one store hold the history and the other settle without any, so neither
    // store can stand in for the other.
    for (FakeHistorySource* store : {&timeline, &collection}) {
        m_monitor.reset();
        verdicts.clear();
        identity.set({});
        timeline.startLoading();
        collection.startLoading();
        deliver(id);
        // The one entry is the empty starting verdict; while the stores are loading, nothing is
        // published for the id.
        EXPECT_EQ(verdicts.size(), 1);
        store->settle(id);
        (store == &timeline ? collection : timeline).settle(std::nullopt);
        settleAll();
        EXPECT_EQ(monitor().verdict(), (Verdict{id, false}));

        // A loaded store with history decides at once.
        const int scanned = scans;
        EXPECT_EQ(deliverAfresh(id), (Verdict{id, false}));
        EXPECT_EQ(scans, scanned);
        // Takes the history away again, so the second round rests on the other store alone.
        store->settle(std::nullopt);
    }
}

TEST_F(DestinationSafetyMonitorTest, OnlyTheNewestEvaluationPublishes)
{
    touch("IMG_0001.JPG");
    // Both evaluations, for id and then for "other", get parked on the loading timeline. Settling
    // it resumes them together, and the outdated one has to drop its result.
    timeline.startLoading();
    deliver(id);
    deliver(QStringLiteral("other"));
    timeline.settle(std::nullopt);
    settleAll();
    // An assertion that ends the test, because the two lines below index into the list. Entry 0 is
    // the starting verdict, entry 1 the one for "other"; a verdict for id would make it three.
    ASSERT_EQ(verdicts.size(), 2);
    EXPECT_EQ(verdicts[0], Verdict{});
    EXPECT_EQ(verdicts[1], (Verdict{QStringLiteral("other"), true}));
}

TEST_F(DestinationSafetyMonitorTest, ConfirmRecordsOnlyTheCurrentDestinationAndClearsTheNeedEvenWhenNotSaved)
{
    touch("IMG_0001.JPG");
    // With no destination published there is nothing to confirm, and the verdict stays empty.
    monitor().confirm();
    EXPECT_EQ(monitor().verdict(), Verdict{});

    timeline.startLoading();
    deliver(id);
    // The evaluation is still waiting for the timeline, so the verdict does not name this id yet
    // and confirming records nothing. The need then appears once the timeline has settled.
    monitor().confirm();
    EXPECT_FALSE(confirmationOnDisk(id));
    timeline.settle(std::nullopt);
    settleAll();
    ASSERT_EQ(monitor().verdict(), (Verdict{id, true}));

    // Lets the file replacement fail as on a full disk. The verdict is cleared for the running
    // monitor all the same, but no record exists, so the new monitor below asks again; its
    // confirmation is written normally.
    confirmationFiles->setFailure(test::FakeFileIOService::Operation::replaceItem, Error::posix(ENOSPC), 1);
    monitor().confirm();
    EXPECT_EQ(monitor().verdict(), (Verdict{id, false}));
    EXPECT_FALSE(confirmationOnDisk(id));

    ASSERT_EQ(deliverAfresh(id), (Verdict{id, true}));
    monitor().confirm();
    EXPECT_EQ(monitor().verdict(), (Verdict{id, false}));
    EXPECT_TRUE(confirmationOnDisk(id));
}

// The timeline history read from record files in the state folder.
class TimelineSafetyMonitorTest : public DestinationSafetyMonitorTest {
protected:
    // The base has to select the folder before a file can be put into it. The source is redirected
    // here, ahead of the first monitor() call that reads the pointer.
    void SetUp() override
    {
        DestinationSafetyMonitorTest::SetUp();
        timelineSource = &history;
        touch("IMG_0001.JPG");
    }

    // Writes one exported variant for the id. It must run before store.configure() with that id,
    // which starts the loading.
    void writeHistory(const QString& stableId) const
    {
        const QString records = recordsRoot + u'/' + stableId;
        ASSERT_TRUE(QDir().mkpath(records));
        QFile file(records + QStringLiteral("/export-records.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"A1":{"id":"A1","year":2024,"month":5,"relPath":"2024/05/","variants":{"original":)"
                   R"({"filename":"IMG_0001.JPG","status":"done","exportDate":"2024-05-01T10:00:00Z"}}}})");
    }

    const QString recordsRoot = path("state/ExportRecords");
    ExportRecordStore store{RecordStoreEnvironment{recordsRoot, std::make_shared<ProductionFileIOService>(),
                                                   std::make_shared<ProductionJSONLRecordLogIO>(),
                                                   std::make_shared<ReconciliationFileChecker>(),
                                                   std::make_shared<ManualClock>(Date(12.5))}};
    // Declared after the store it wraps, because members are constructed in this order.
    TimelineDestinationHistory history{store};
};

TEST_F(TimelineSafetyMonitorTest, RecordsOfTheIdInTheTimelineStoreNeedNoConfirmation)
{
    writeHistory(id);
    store.configure(id);
    // Makes sure the monitor meets a store that is still loading; with a ready store the waiting
    // path would go untested.
    ASSERT_EQ(store.state(), RecordStoreState::loading);
    identity.set(present(id));
    monitor();
    run(store.waitUntilSettled());
    settleAll();
    EXPECT_EQ(store.state(), RecordStoreState::ready);
    EXPECT_EQ(monitor().verdict(), (Verdict{id, false}));

    // Loaded, the history decides without a scan.
    const int scanned = scans;
    EXPECT_EQ(deliverAfresh(id), (Verdict{id, false}));
    EXPECT_EQ(scans, scanned);
}

TEST_F(TimelineSafetyMonitorTest, AnEmptyHistoryOrOneOfAnotherIdNeedsConfirmation)
{
    // The monitor is asked about the fixture's id in both rounds. First the store is configured
    // for that id without a record file, then for "other" with one, and neither counts as history.
    for (const QString& configured : {id, QStringLiteral("other")}) {
        SCOPED_TRACE(configured.toStdString());
        if (configured != id)
            writeHistory(configured);
        store.configure(configured);
        run(store.waitUntilSettled());
        EXPECT_EQ(deliverAfresh(id), (Verdict{id, true}));
    }
}

// An import rebuilds the history of the destination under review: once it is
// there, the review is settled without a new identity or a relaunch.
TEST_F(TimelineSafetyMonitorTest, HistoryRebuiltForTheDestinationUnderReviewSettlesIt)
{
    store.configure(id);
    run(store.waitUntilSettled());
    ASSERT_EQ(deliver(id), (Verdict{id, true}));
    const int scanned = scans;

    // The upsert is made between enter() and leave(), and publishPendingChanges() then announces
    // it. No identity is published in this step, so a new verdict can only come from the history
    // change.
    store.mutationAdmission().enter();
    store.admitMutation(ExportRecordMutation::upsert(
        ExportRecord{u"A1"_qs, 2024, 5, u"2024/05/"_qs,
                     {{ExportVariant::original, ExportVariantRecord{u"IMG_0001.JPG"_qs, ExportStatus::done, Date(5),
                                                                    std::nullopt, std::nullopt, std::nullopt}}}}));
    store.mutationAdmission().leave();
    store.publishPendingChanges();
    settleAll();

    EXPECT_EQ(monitor().verdict(), (Verdict{id, false}));
    EXPECT_EQ(scans, scanned);
    // Lets the record writes that the upsert started finish before the test ends.
    run(store.flushRecords());
}

// The collection history read from record files in the state folder; the timeline holds none.
class CollectionSafetyMonitorTest : public DestinationSafetyMonitorTest {
protected:
    void SetUp() override
    {
        DestinationSafetyMonitorTest::SetUp();
        collectionSource = &history;
        touch("IMG_0001.JPG");
    }

    // The placements are raw JSON members pasted between the braces, so an empty array gives an
    // empty object. Opening with WriteOnly truncates, so a later call replaces the earlier file.
    // The records object stays empty: a placement alone has to count as history.
    void writeHistory(const QString& stableId, const QByteArray& placements) const
    {
        const QString records = recordsRoot + u'/' + stableId;
        ASSERT_TRUE(QDir().mkpath(records));
        QFile file(records + QStringLiteral("/collection-records.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":1,"placements":{)" + placements + R"(},"records":{}})");
    }

    const QString recordsRoot = path("state/ExportRecords");
    CollectionExportRecordStore store{RecordStoreEnvironment{recordsRoot, std::make_shared<ProductionFileIOService>(),
                                                             std::make_shared<ProductionJSONLRecordLogIO>(),
                                                             std::make_shared<ReconciliationFileChecker>(),
                                                             std::make_shared<ManualClock>(Date(12.5))}};
    CollectionDestinationHistory history{store};
};

TEST_F(CollectionSafetyMonitorTest, AStoredPlacementOfTheIdIsHistoryAndNoPlacementIsNone)
{
    const struct {
        const char* name;
        QByteArray placements;
        bool needsConfirmation;
    } cases[] = {
        {"a stored album placement",
         R"("collections:album:a":{"collectionLocalIdentifier":"A","createdAt":"2023-03-08T20:26:40Z",)"
         R"("displayName":"a","id":"collections:album:a","kind":"album","relativePath":"Collections\/Albums\/a\/"})",
         false},
        {"no placement", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeHistory(id, c.placements);
        store.configure(id);
        run(store.waitUntilSettled());
        ASSERT_EQ(store.state(), RecordStoreState::ready);
        EXPECT_EQ(deliverAfresh(id), (Verdict{id, c.needsConfirmation}));
        // Deselects the id, so that configuring the same id in the next round loads the rewritten
        // file.
        store.configure(std::nullopt);
        run(store.waitUntilSettled());
    }
}

// The scanner reports an unlistable folder by throwing instead of answering false, which would
// look like an empty folder. The "unlistable" case above shows the monitor's side of it.
TEST(DestinationFolderScannerTest, AFolderThatCannotBeListedThrows)
{
    EXPECT_THROW(DestinationFolderScanner::hasVisibleEntry(QStringLiteral("/nonexistent-folder")), Error);
}

} // namespace
} // namespace lv

/*
 * Checks what the manager's runs, settings and cancels do to the timeline and collection
 * histories. Jobs are queued inside a preparation and handled by the scripted exporter, so only
 * the record keeping is real. The tests then compare the manager's summary with the stores in
 * memory or with a history read back from disk.
 */
#include "storebackedmanager.h"

namespace lv::test {
namespace {

// The manager over the real router and stores in a temporary state folder.
class ExportManagerRecordStoresTest : public StoreBackedManagerTest {
protected:
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        // Only the timeline history is made ready; the collection history stays unready, which the
        // first test relies on.
        configureAndSettle(u"D1"_qs);
        makeManager();
    }

    void exportJobs(const QList<ExportJob>& queued)
    {
        ExportRunLedger::ManualRunFeedback feedback;
        // The feedback and the preparation below carry the same generation, so the jobs belong to
        // the manual run whose summary the tests read.
        feedback.generation = manager->queueCoordinator().generation();
        ledgerOf(manager).setManualRunFeedback(feedback);
        ledgerOf(manager).startPreparation(feedback.generation, [this, queued]() -> Task<bool> {
            manager->queueCoordinator().enqueue(queued);
            co_return false;
        });
        // The saves run on the stores' own queues.
        ASSERT_TRUE(detail::spinUntil([this] { return !ledgerOf(manager).holdsRunActivity(); },
                                      QDeadlineTimer(lv::test::defaultRunDeadline)));
        settle();
    }

    ExportJob job(const QString& asset, ExportPlacement placement = timelinePlacement(5))
    {
        return ExportJob{asset, std::move(placement), {}};
    }

};

TEST_F(ExportManagerRecordStoresTest, ATimelineRunGoesOnWhileTheCollectionHistoryIsNotReady)
{
    // Without this precondition the test would pass without showing that the two histories are
    // independent.
    ASSERT_NE(collections->state(), RecordStoreState::ready);
    exportJobs({job(u"P1"_qs), job(u"P2"_qs)});
    EXPECT_EQ(jobs.exported, (QStringList{u"P1"_qs, u"P2"_qs}));
    ASSERT_TRUE(manager->progressState().manualSummary());
    EXPECT_EQ(manager->progressState().manualSummary()->completedCount, 2);
    EXPECT_EQ(manager->progressState().manualSummary()->failureMessage, std::nullopt);

    // A favorites job needs the collection history. The exporter's count stays at 2, so P3 is
    // stopped before its export starts and the run reports the save failure instead.
    exportJobs({job(u"P3"_qs, favoritesPlacement())});
    EXPECT_EQ(jobs.exported.size(), 2);
    ASSERT_TRUE(manager->progressState().manualSummary());
    EXPECT_EQ(manager->progressState().manualSummary()->failureMessage,
              QString::fromUtf8(ExportRunLedger::kSaveFailureMessage));
}

TEST_F(ExportManagerRecordStoresTest, TheConversionSettingReachesBothStores)
{
    manager->setConvertHEICToJPEG(true);
    EXPECT_TRUE(store->convertHEICToJPEG());
    EXPECT_TRUE(collections->convertHEICToJPEG());
}

TEST_F(ExportManagerRecordStoresTest, TheEndOfARunPublishesAPendingChangeAtOnce)
{
    const qint64 before = store->mutationCounter();
    upsert(photo(u"P1"_qs));
    // The change is still pending, so the counter has not moved. The first finished run publishes
    // it; the second has nothing to publish and leaves the counter at before + 1.
    EXPECT_EQ(store->mutationCounter(), before);
    ledgerOf(manager).finishActiveRun(ExportRunResult::completed);
    EXPECT_EQ(store->mutationCounter(), before + 1);
    ledgerOf(manager).finishActiveRun(ExportRunResult::completed);
    EXPECT_EQ(store->mutationCounter(), before + 1);
}

TEST_F(ExportManagerRecordStoresTest, ACancelRevertsTheVersionInProgressInTheSavedHistory)
{
    upsert(record(u"P1"_qs, 2024, 5,
                  {{ExportVariant::original, variantRecord(u"P1.HEIC"_qs)},
                   {ExportVariant::edited, variantRecord(u"P1_edit.JPG"_qs, ExportStatus::inProgress)}}));
    // Marks by hand which job and version are under way, since no export runs here. The cancel
    // needs both to know what to revert: the edited version goes, the original stays.
    ledgerOf(manager).jobDidStart(job(u"P1"_qs));
    ledgerOf(manager).setCurrentJobVariant(ExportVariant::edited);

    manager->destinationDidChange();
    // The revert has to be written out before the history is read back, or the check would see the
    // older file.
    run(store->flushRecords());
    settle();

    const TimelineHistory::Records saved = reloaded(u"D1"_qs);
    ASSERT_TRUE(saved.contains(u"P1"_qs));
    EXPECT_EQ(saved.value(u"P1"_qs).variants.keys(), QList<ExportVariant>{ExportVariant::original});
}

} // namespace
} // namespace lv::test

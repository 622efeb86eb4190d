/*
 * Checks two rules of record writing: a variant commit is refused once its run was stopped, and a
 * write compacts the operation log when its replay has grown too long. The writes go through the
 * router's timeline scope, and the outcome is read back as records or as the log's count of
 * replayed operations.
 */
#include "assetexportjobfixture.h"

#include "platform/async/cancellation.h"

namespace lv::test {
namespace {

class AssetExportJobRecordWritesTest : public AssetExportJobFixture {
protected:
    Task<void> commitFailure(qint64 generation, const QString& assetId)
    {
        return router->withRecordStore(ExportStoreScope::timeline, [this, generation, assetId](auto&) {
            manager().commitVariantRecord(generation, assetId, may2024(), ExportVariant::original, u"gone"_qs,
                                          std::nullopt, Date(800000000));
        });
    }
    // The operations the log replays once an empty admitted write and what it started are done.
    qint64 replayedAfterAWrite()
    {
        run(router->withRecordStore(ExportStoreScope::timeline, [](auto&) {}));
        // Admission can be closed at this point, so the count is read after it has reopened and
        // the store has settled; an earlier read could still give the old number.
        if (store->mutationAdmission().isClosed())
            run(store->mutationAdmission().waitUntilOpen(false));
        run(store->waitUntilSettled());
        settle();
        return store->recordFile()->replayOperationCount();
    }
};

TEST_F(AssetExportJobRecordWritesTest, ACommitForAStoppedRunWritesNothing)
{
    const qint64 stopped = manager().queueCoordinator().generation();
    ledgerOf(manager()).cancelCurrentExportAndClearQueue();
    const qint64 operations = store->recordFile()->replayOperationCount();

    EXPECT_THROW(run(commitFailure(stopped, u"P1"_qs)), CancellationError);
    EXPECT_TRUE(router->variantRecords(u"P1"_qs, may2024()).isEmpty());
    EXPECT_EQ(store->recordFile()->replayOperationCount(), operations);

    // The same commit under the current generation is recorded, so the refusal above came from the
    // stale generation alone.
    run(commitFailure(manager().queueCoordinator().generation(), u"P1"_qs));
    const ExportVariantRecord written = recorded(u"P1"_qs, ExportVariant::original);
    EXPECT_EQ(written.status, ExportStatus::failed);
    EXPECT_EQ(written.lastError, u"gone"_qs);
}

TEST_F(AssetExportJobRecordWritesTest, AWriteCompactsTheLogFromFourThousandReplayedOperationsOn)
{
    qint64 next = 0;
    while (store->recordFile()->replayOperationCount() < 3999)
        upsert(record(u"P%1"_qs.arg(next++), 2024, 5, {{ExportVariant::original, variantRecord(u"a.JPG"_qs)}}));
    ASSERT_EQ(store->recordFile()->replayOperationCount(), 3999);
    EXPECT_EQ(replayedAfterAWrite(), 3999);

    // One more upsert makes 4000 operations, and from there the next write brings the count down
    // to 0.
    upsert(record(u"P%1"_qs.arg(next), 2024, 5, {{ExportVariant::original, variantRecord(u"a.JPG"_qs)}}));
    EXPECT_EQ(replayedAfterAWrite(), 0) << "compacted";
}

} // namespace
} // namespace lv::test

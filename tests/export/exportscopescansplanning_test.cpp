/*
 * Sets up export histories, runs the planner returned by scansOf(manager) over asset descriptors,
 * and compares the jobs and skipped count it gives back. The first tests feed it single assets;
 * the batch tests drive it over 450 library assets, where planning goes in chunks and yields to
 * the main thread. The history has to be stored before planning, because the planner decides from
 * it what still needs a job. Runs are identified by a generation: work started under an old
 * generation ends in CancellationError. The last test applies the same rule to registering a
 * collection placement.
 */
#include "exportplanningfixture.h"

#include "model/records/exportvariantreason.h"
#include "platform/async/cancellation.h"
#include "platform/async/mainthread.h"
#include "support/timezonescope.h"

#include <QDateTime>

namespace lv::test {
namespace {

using Kind = ExportPlacement::Kind;
using Recorded = QMap<QString, ExportVariantRecord>;

// The reason matters to the planner. A plain failure leaves the variant wanted, while certain
// reasons settle it, so the default of no reason gives an ordinary failure that is planned again.
ExportVariantRecord failed(std::optional<ExportVariantReason> reason = std::nullopt)
{
    ExportVariantRecord failure = ExportRecordStoreTest::variantRecord(u"P.JPG"_qs, ExportStatus::failed);
    failure.reason = std::move(reason);
    return failure;
}

ExportVariantRecord done()
{
    return ExportRecordStoreTest::variantRecord(u"P.JPG"_qs);
}

// Every asset gets the id P and a creation date of 10 May 2024. Noon UTC in the middle of the
// month keeps it in May in whatever time zone the tests run, so it fits month(2024, 5). Tests that
// need another id or date change the returned copy.
AssetDescriptor asset(bool adjusted = false, bool livePhoto = false, const QString& uti = u"public.jpeg"_qs)
{
    AssetDescriptor descriptor;
    descriptor.id = u"P"_qs;
    descriptor.mediaType = AssetMediaType::image;
    descriptor.creationDate = Date::fromQDateTime(QDateTime(QDate(2024, 5, 10), QTime(12, 0), Qt::UTC));
    descriptor.hasAdjustments = adjusted;
    descriptor.isLivePhoto = livePhoto;
    descriptor.originalUTI = uti;
    return descriptor;
}

ExportPlacement sharedAlbumPlacement()
{
    return {Kind::sharedAlbum,       u"collections:shared-album:family"_qs, u"Family"_qs, u"Family"_qs,
            u"Collections/Shared Albums/Family/"_qs, Date(700000000)};
}

// The defaults describe a timeline asset that is planned with nothing skipped, so short rows in
// the table expect a job. Rows are filled by position, so a new field belongs at the end, or every
// longer row must change with it.
struct PlanCase {
    const char* name;
    AssetDescriptor asset;
    // Keyed by the raw variant string rather than the enum, so that a row can hold a key the enum
    // lacks, such as "sidecar".
    Recorded recorded;
    Kind kind = Kind::timeline;
    ExportSettingsSnapshot settings = {};
    // Automatic run with an installed check that allows these variants.
    std::optional<QSet<ExportVariant>> eligible = std::nullopt;
    // Starts an automatic run even when no check is installed. A row with an eligible set starts
    // one whatever this flag says.
    bool automatic = false;
    // Set on the manager itself, because the settings snapshot has no field for conversion.
    bool managerConvertsHEIC = false;
    // Where a timeline record lies.
    int recordedMonth = 5;
    bool planned = true;
    // The expected increase of the skipped counter, not its final value.
    qint64 skipped = 0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const PlanCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr ExportSettingsSnapshot kEdited{ExportVersionSelection::edited, false, ExportVideoLayout::flat};
constexpr ExportSettingsSnapshot kWithOriginals{ExportVersionSelection::editedWithOriginals, false,
                                                ExportVideoLayout::flat};
constexpr ExportSettingsSnapshot kPaired{ExportVersionSelection::edited, true, ExportVideoLayout::flat};

const QString kOriginal = u"original"_qs;
const QString kEditedKey = u"edited"_qs;
const QString kPairedKey = u"originalPairedVideo"_qs;

class ExportPlanningCaseTest : public ExportPlanningTest, public ::testing::WithParamInterface<PlanCase> {
protected:
    // The timeline placement is May 2024, the month in which asset() was created. Both collection
    // kinds go through the collection planner, but they differ in which variants they want.
    ExportPlacement placementFor(Kind kind)
    {
        switch (kind) {
        case Kind::timeline:
            return month(2024, 5);
        case Kind::sharedAlbum:
            return sharedAlbumPlacement();
        default:
            return albumPlacement(u"Trip"_qs);
        }
    }

    // Puts the row's history into the store that matches its kind. An empty row writes nothing at
    // all, so "NoRecord" meets a store without the asset rather than a record without variants.
    void record(const PlanCase& c, const ExportPlacement& placement)
    {
        if (c.recorded.isEmpty())
            return;
        // The collection body takes the string keys as they are, so unknown keys reach the store.
        // The placement is stored ahead of the record that refers to it.
        if (c.kind != Kind::timeline) {
            storePlacement(placement);
            storeRecord(placement, c.asset.id, Body{c.recorded});
            return;
        }
        // The timeline store takes enum keys. The converted key is dereferenced unchecked, so
        // timeline rows may use just the names the enum knows; the row with an unknown key is an
        // album for that reason.
        QMap<ExportVariant, ExportVariantRecord> variants;
        for (auto it = c.recorded.cbegin(); it != c.recorded.cend(); ++it)
            variants.insert(*fromRawValue(std::type_identity<ExportVariant>(), it.key()), it.value());
        // The month comes from the row, while the placement stays at May. With recordedMonth 3 the
        // asset is recorded under March, and the planner still has to find it by its id.
        upsert(ExportRecordStoreTest::record(c.asset.id, 2024, c.recordedMonth, variants));
    }
};

TEST_P(ExportPlanningCaseTest, PlansAJobOnlyForWhatIsStillMissing)
{
    const PlanCase& c = GetParam();
    const ExportPlacement placement = placementFor(c.kind);
    record(c, placement);
    manager->setConvertHEICToJPEG(c.managerConvertsHEIC);
    // An eligible set makes sense in an automatic run alone, so it implies one. The separate flag
    // serves the row where an automatic run has no check and plans the job regardless.
    if (c.automatic || c.eligible)
        beginAutomaticRun();
    QList<ExportVariant> asked;
    if (c.eligible) {
        // The check also verifies what the planner passes in: the asset id, the placement and the
        // fixture clock's time. It notes each variant asked about and answers from the row's set.
        manager->setAutoSyncEligibilityCheck(
            [&](const QString& assetId, const ExportPlacement& at, ExportVariant variant, Date now) {
                EXPECT_EQ(assetId, c.asset.id);
                EXPECT_EQ(at.id, placement.id);
                EXPECT_EQ(now, clock->now());
                asked.append(variant);
                return c.eligible->contains(variant);
            });
    }

    // Starting at 3 shows that the planner adds to the caller's counter and does not reset it. A
    // row with skipped 1 must end at 4, the others at 3.
    qint64 skipped = 3;
    const QList<ExportJob> jobs = c.kind == Kind::timeline
        ? scansOf(manager).planTimelineJobs({c.asset}, placement, c.settings, skipped)
        : scansOf(manager).planCollectionJobs({c.asset}, placement, c.settings, skipped);

    // One job covers the whole asset, however many variants are missing, and it carries the
    // placement and the settings it was planned with.
    const QList<ExportJob> expected
        = c.planned ? QList<ExportJob>{ExportJob{c.asset.id, placement, c.settings}} : QList<ExportJob>{};
    EXPECT_EQ(jobs, expected);
    EXPECT_EQ(skipped, 3 + c.skipped);
    // No job and no skip means the asset was already complete. Such an asset must be dropped
    // before the check is asked, or finished assets would be counted as waiting for a retry.
    if (c.eligible && c.skipped == 0 && !c.planned) {
        EXPECT_TRUE(asked.isEmpty()) << "an exported asset never reaches the retry gate";
    }
}

const AssetDescriptor kHeic = asset(false, false, u"public.heic"_qs);

// The automatic rows show the rule for partial eligibility. With original and edited both failed
// and just edited eligible, one eligible missing variant is enough and the asset is planned. With
// original done and edited failed, eligibility of original does not help, since it is not missing,
// so the asset is skipped and counted once. The shared album row wants nothing more than the
// original, although the asset is adjusted and a Live Photo and the settings ask for everything.
INSTANTIATE_TEST_SUITE_P(
    Planning, ExportPlanningCaseTest,
    ::testing::Values(
        PlanCase{"NoRecord", asset(), {}},
        PlanCase{"AllWantedDone", asset(), {{kOriginal, done()}}, Kind::timeline, {}, {}, false, false, 5, false},
        PlanCase{"WantedFailed", asset(), {{kOriginal, failed()}}},
        PlanCase{"WantedInProgress",
                 asset(),
                 {{kOriginal, ExportRecordStoreTest::variantRecord(u"P.JPG"_qs, ExportStatus::inProgress)}}},
        PlanCase{"PairedVideoUnavailable",
                 asset(false, true),
                 {{kOriginal, done()}, {kPairedKey, failed(ExportVariantReason::pairedVideoUnavailable())}},
                 Kind::timeline, kPaired, {}, false, false, 5, false},
        PlanCase{"PairedVideoFailedForAnotherReason", asset(false, true),
                 {{kOriginal, done()}, {kPairedKey, failed()}}, Kind::timeline, kPaired},
        PlanCase{"EditedCoveredByTheOriginalBackup",
                 asset(true),
                 {{kOriginal, done()}, {kEditedKey, failed(ExportVariantReason::editedUnavailableOriginalBackedUp())}},
                 Kind::timeline, kEdited, {}, false, false, 5, false},
        PlanCase{"EditedNotCoveredWhenOriginalsAreWanted", asset(true),
                 {{kOriginal, done()}, {kEditedKey, failed(ExportVariantReason::editedUnavailableOriginalBackedUp())}},
                 Kind::timeline, kWithOriginals},
        PlanCase{"RecordedUnderAnotherMonth", asset(), {{kOriginal, done()}}, Kind::timeline, {}, {}, false, false, 3,
                 false},
        PlanCase{"HeicOriginalDoneWithoutConversion", kHeic, {{kOriginal, done()}}, Kind::timeline, {}, {}, false,
                 false, 5, false},
        PlanCase{"HeicOriginalDonePlannedAgainWhenConverting", kHeic, {{kOriginal, done()}}, Kind::timeline, {}, {},
                 false, true},
        PlanCase{"AlbumDone", asset(), {{kOriginal, done()}}, Kind::album, {}, {}, false, false, 5, false},
        PlanCase{"AlbumUnknownVariantKeyIgnored", asset(), {{kOriginal, done()}, {u"sidecar"_qs, failed()}},
                 Kind::album, {}, {}, false, false, 5, false},
        PlanCase{"SharedAlbumWantsOnlyTheOriginal", asset(true, true), {{kOriginal, done()}}, Kind::sharedAlbum,
                 ExportSettingsSnapshot{ExportVersionSelection::editedWithOriginals, true, ExportVideoLayout::flat},
                 {}, false, false, 5, false},
        PlanCase{"AutomaticMissingVersionNotYetEligible", asset(), {{kOriginal, failed()}}, Kind::timeline, {},
                 QSet<ExportVariant>{}, true, false, 5, false, 1},
        PlanCase{"AutomaticOneMissingVersionEligible", asset(true), {{kOriginal, failed()}, {kEditedKey, failed()}},
                 Kind::timeline, kWithOriginals, QSet<ExportVariant>{ExportVariant::edited}, true},
        PlanCase{"AutomaticOnlyTheDoneVersionEligible", asset(true), {{kOriginal, done()}, {kEditedKey, failed()}},
                 Kind::timeline, kWithOriginals, QSet<ExportVariant>{ExportVariant::original}, true, false, 5, false,
                 1},
        PlanCase{"AutomaticNewAssetWithItsVersionEligible", asset(), {}, Kind::album, {},
                 QSet<ExportVariant>{ExportVariant::original}, true},
        PlanCase{"AutomaticWithoutAnInstalledCheck", asset(), {{kOriginal, failed()}}, Kind::timeline, {}, {}, true},
        PlanCase{"AutomaticExportedAssetIsNotCounted", asset(), {{kOriginal, done()}}, Kind::timeline, {},
                 QSet<ExportVariant>{}, true, false, 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The check would refuse every variant and fails the test if it is called. The failed original
// must therefore give one job and no skip, because no automatic run was begun.
TEST_F(ExportPlanningTest, ACheckInstalledForAutoExportLeavesManualRunsAlone)
{
    upsert(record(u"P"_qs, 2024, 5, {{ExportVariant::original, failed()}}));
    manager->setAutoSyncEligibilityCheck([](const QString&, const ExportPlacement&, ExportVariant, Date) {
        ADD_FAILURE() << "asked outside an automatic run";
        return false;
    });
    qint64 skipped = 0;
    EXPECT_EQ(scansOf(manager).planTimelineJobs({asset()}, month(2024, 5), {}, skipped).size(), 1);
    EXPECT_EQ(skipped, 0);
}

TEST_F(ExportPlanningTest, TheYearPlannerPlacesAssetsInTheirMonthOfTheAskedYear)
{
    // Months are taken in local time, so the zone is pinned. Berlin is two hours ahead of UTC in
    // summer, which turns 23:30 on 31 July into 01:30 on 1 August.
    const TimeZoneScope zone("Europe/Berlin");
    AssetDescriptor undated = asset();
    undated.id = u"undated"_qs;
    // Without a creation date there is no month to place the asset in. It gives no job and is not
    // counted as skipped either: three assets go in, two jobs come out and the counter stays at 0.
    undated.creationDate.reset();
    // 23:30 UTC on 31 July 2023 is already August in Berlin.
    AssetDescriptor otherYear = asset();
    otherYear.id = u"late"_qs;
    // The year 2023 is deliberate. The planner takes the month from the date but the year from its
    // argument, so this asset lands in 2024-08.
    otherYear.creationDate = Date::fromQDateTime(QDateTime(QDate(2023, 7, 31), QTime(23, 30), Qt::UTC));
    AssetDescriptor may = asset();

    qint64 skipped = 0;
    const QList<ExportJob> jobs = scansOf(manager).planTimelineYearJobs({undated, otherYear, may}, 2024, {}, skipped);

    // An ASSERT, since the lines below index the list. Jobs keep the order of the input, which
    // puts August before May.
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].assetLocalIdentifier, u"late"_qs);
    EXPECT_EQ(jobs[0].placement.id, u"timeline:2024-08"_qs);
    EXPECT_EQ(jobs[0].placement.relativePath, u"2024/08/"_qs);
    EXPECT_EQ(jobs[0].placement.createdAt, clock->now());
    EXPECT_EQ(jobs[1].placement.id, u"timeline:2024-05"_qs);
    EXPECT_EQ(skipped, 0);
}

// The real library's asset stream: 450 assets on 1 June 2020 (UTC).
class ExportBatchPlanningTest : public ExportPlanningTest {
protected:
    void SetUp() override
    {
        ExportPlanningTest::SetUp();
        // With chunks of 200, 450 assets give two full chunks and a remainder of 50. The ids are
        // kept in library order for comparison with the jobs.
        ids = photos.addPlainAssets(450);
    }

    // Held for the life of the fixture. In a zone west of UTC, an asset from 1 June could fall
    // into May and miss the June placement.
    TimeZoneScope zone{"UTC"};
    QStringList ids;
};

TEST_F(ExportBatchPlanningTest, PlansAScopeInChunksAndYieldsAfterEach)
{
    const ExportPlacement june = month(2020, 6);
    QStringList trail;
    qint64 skipped = 0;
    const auto planner = [&](const QList<AssetDescriptor>& chunk) {
        trail.append(QString::number(chunk.size()));
        // The posted entry can run just when the batch loop gives the main thread a turn. Without
        // the yields the trail would read 200, 200, 50 before the first "posted".
        postToMainThread([&trail] { trail.append(u"posted"_qs); });
        return scansOf(manager).planTimelineJobs(chunk, june, {}, skipped);
    };

    const QList<ExportJob> jobs = run(scansOf(manager).planJobsInBatches(PhotoFetchScope::timeline(2020, 6), generation(), planner));

    EXPECT_EQ(trail, (QStringList{"200", "posted", "200", "posted", "50", "posted"}));
    QStringList planned;
    for (const ExportJob& job : jobs)
        planned.append(job.assetLocalIdentifier);
    // Joining the chunks must keep every asset once and in library order. Planning returns the
    // jobs to the caller and leaves the queue empty.
    EXPECT_EQ(planned, ids);
    EXPECT_EQ(manager->queueCoordinator().queueCount(), 0);
}

TEST_F(ExportBatchPlanningTest, TheYearDriverPlansEveryAssetTheHistoryLacks)
{
    // One recorded asset leaves 449 jobs. The jobs before index 7 match their ids, and from there
    // on each is shifted by one, so jobs[7] belongs to ids[8].
    upsert(photo(ids[7], 2020, 6));
    qint64 skipped = 0;
    const QList<ExportJob> jobs = run(scansOf(manager).planTimelineYearInBatches(2020, generation(), {}, skipped));
    ASSERT_EQ(jobs.size(), 449);
    EXPECT_EQ(jobs[7].assetLocalIdentifier, ids[8]);
    EXPECT_EQ(jobs[7].placement.id, u"timeline:2020-06"_qs);

    EXPECT_TRUE(run(scansOf(manager).planTimelineYearInBatches(2019, generation(), {}, skipped)).isEmpty());
}

// The library would give three chunks, but the stop comes during the first. That chunk is still
// planned in full, then the loop notices the change, throws, and its jobs are dropped.
TEST_F(ExportBatchPlanningTest, AStaleOrCancelledRunEndsAfterTheChunkInProgress)
{
    const struct {
        const char* name;
        std::function<void(ExportManager&, const TaskHandle<QList<ExportJob>>&)> stop;
    } cases[] = {
        {"cancel and clear", [](ExportManager& exporter, const auto&) { ledgerOf(exporter).cancelCurrentExportAndClearQueue(); }},
        {"task cancelled", [](ExportManager&, const auto& task) { task.cancel(); }},
    };
    for (const auto& c : cases) {
        int chunks = 0;
        qint64 skipped = 0;
        // Declared before the planner, which captures it by reference, so that the "task
        // cancelled" case can cancel the very task it is running in.
        TaskHandle<QList<ExportJob>> task;
        const auto planner = [&](const QList<AssetDescriptor>& chunk) {
            if (++chunks == 1)
                c.stop(*manager, task);
            return scansOf(manager).planTimelineYearJobs(chunk, 2020, {}, skipped);
        };
        // The generation is read inside the task, before the first chunk, so it is current at the
        // start and becomes stale when the first case clears the queue.
        task = spawn([&] { return scansOf(manager).planJobsInBatches(PhotoFetchScope::timeline(2020), generation(), planner); });
        EXPECT_THROW(run(task.value()), CancellationError) << c.name;
        EXPECT_EQ(chunks, 1) << c.name;
        EXPECT_EQ(manager->queueCoordinator().queueCount(), 0) << c.name;
    }
}

TEST_F(ExportBatchPlanningTest, ARunThatMovedOnBeforeTheStartReadsNothing)
{
    // Taken before the cancel, which moves the generation on. The batch run must notice this
    // before its first chunk, so the planner is not called once.
    const qint64 started = generation();
    ledgerOf(manager).cancelCurrentExportAndClearQueue();
    int chunks = 0;
    const auto planner = [&](const QList<AssetDescriptor>&) {
        ++chunks;
        return QList<ExportJob>{};
    };
    EXPECT_THROW(run(scansOf(manager).planJobsInBatches(PhotoFetchScope::timeline(2020), started, planner)), CancellationError);
    EXPECT_EQ(chunks, 0);
}

TEST_F(ExportPlanningTest, RegistersACollectionPlacementOnlyForACurrentRun)
{
    const ExportPlacement trip = albumPlacement(u"Trip"_qs);
    const qint64 stale = generation();
    ledgerOf(manager).cancelCurrentExportAndClearQueue();
    // The stale call must throw before it changes anything, so the placement is absent even from
    // memory.
    EXPECT_THROW(run(scansOf(manager).registerCollectionPlacement(trip, stale)), CancellationError);
    EXPECT_FALSE(collections->placement(trip.id));

    run(scansOf(manager).registerCollectionPlacement(trip, generation()));
    // A timeline placement is accepted without an error but is not stored, as the saved keys below
    // hold nothing but Trip.
    run(scansOf(manager).registerCollectionPlacement(month(2024, 5), generation()));
    // The records are flushed and then loaded afresh, so the comparison rests on what was written
    // and not on the live store's memory.
    run(collections->flushRecords());
    settle();
    const Store::Snapshot saved = reloadedCollections(u"D1"_qs);
    EXPECT_EQ(saved.placements.keys(), QStringList{trip.id});
}

} // namespace
} // namespace lv::test

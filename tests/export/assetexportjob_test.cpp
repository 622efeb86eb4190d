/*
 * Runs whole asset jobs and checks the files they write, the names they choose and the records
 * they leave. Most tests send one job through exportDirectly(); the overlap tests use
 * exportJobs(), so that the queue and the run's ledger take part. Two commit observers steer those
 * overlap tests, one by delaying the photo's commit and one by making it fail. Whatever a test
 * puts into commitSteps or stagedSyncIO must be there before manager() is first called, since the
 * services are handed over then.
 */
#include "assetexportjobfixture.h"

#include "pipeline/commitstepobserver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>

namespace lv::test {
namespace {

class AssetExportJobTest : public AssetExportJobFixture {
protected:
    QString addPhoto(Spec spec = {}) { return library.builder.add(spec); }
    // Lists the types as numbers in the order the writer was asked for them. SteppedWriter notes a
    // request before it writes, so a write that fails is listed too.
    QStringList writtenTypes() const
    {
        QStringList types;
        for (const auto& [type, destination] : writer->typedWrites)
            types << QString::number(static_cast<int>(type));
        return types;
    }
};

TEST_F(AssetExportJobTest, ALivePhotoWithOriginalsAndVideosExportsInOrderUnderOneGroupStem)
{
    const QString id = addPhoto({.edited = true, .livePhoto = true});
    ASSERT_TRUE(QDir().mkpath(folderOf(may2024())));
    // Takes just one of the four names the job would like to use.
    writeFile(folderOf(may2024()) + u"/IMG_0001_orig.JPG"_qs, "someone else's");

    EXPECT_EQ(exportDirectly(job(id, may2024(), ExportVersionSelection::editedWithOriginals, true)), std::nullopt);

    EXPECT_EQ(writtenTypes(), (QStringList{u"1"_qs, u"9"_qs, u"5"_qs, u"9"_qs}))
        << "the original, its video, the edit, its video";
    // IMG_0001.jpg was free, yet all four files move to IMG_0001 (1): the group shares one stem,
    // and the taken _orig name rules out the plain one. The listing is sorted by name, so the
    // order of writing is checked separately above.
    EXPECT_EQ(entries(folderOf(may2024())),
              (QStringList{u"IMG_0001 (1).MOV"_qs, u"IMG_0001 (1).jpg"_qs, u"IMG_0001 (1)_orig.JPG"_qs,
                           u"IMG_0001 (1)_orig.MOV"_qs, u"IMG_0001_orig.JPG"_qs}));
    const ExportRecord reloaded = reloadedTimeline().value(id);
    const QMap<ExportVariant, QString> names{
        {ExportVariant::original, u"IMG_0001 (1)_orig.JPG"_qs},
        {ExportVariant::originalPairedVideo, u"IMG_0001 (1)_orig.MOV"_qs},
        {ExportVariant::edited, u"IMG_0001 (1).jpg"_qs},
        {ExportVariant::editedPairedVideo, u"IMG_0001 (1).MOV"_qs},
    };
    for (auto name = names.cbegin(); name != names.cend(); ++name) {
        EXPECT_EQ(reloaded.variants.value(name.key()).status, ExportStatus::done) << qPrintable(toRawValue(name.key()));
        EXPECT_EQ(reloaded.variants.value(name.key()).filename, name.value()) << qPrintable(toRawValue(name.key()));
    }
}

// Holds the photo's folder sync until the video's write begins, or until a deadline passes.
class PhotoFolderSyncAwaitingTheVideo : public CommitStepObserver {
public:
    void reached(CommitStep step, const QString& finalPath) const override
    {
        // Only the photo is held. The video's own commit passes through here as well and must not
        // wait.
        if (step != CommitStep::folderDurable || !finalPath.endsWith(u".JPG"_qs))
            return;
        std::unique_lock lock(m_mutex);
        // The predicate covers a video that began before this wait. After ten seconds the wait
        // gives up and stores false, so a job that does not overlap fails the expectation instead
        // of hanging.
        m_videoBegunInTime = m_condition.wait_for(lock, std::chrono::seconds(10), [this] { return m_videoBegun; });
    }
    void videoBegins()
    {
        {
            std::lock_guard lock(m_mutex);
            m_videoBegun = true;
        }
        m_condition.notify_all();
    }
    // Also false when the photo's commit never reached the wait.
    bool videoBegunInTime() const
    {
        std::lock_guard lock(m_mutex);
        return m_videoBegunInTime;
    }

private:
    // Mutable because reached() is const in the observer interface, yet has to lock, wait and
    // store its result.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    bool m_videoBegun = false;
    mutable bool m_videoBegunInTime = false;
};

// The photo's file fails its folder sync, as a full drive may, once the photo is renamed.
class PhotoFolderSyncFailing : public CommitStepObserver {
public:
    explicit PhotoFolderSyncFailing(std::shared_ptr<FakeFileIOService> fileSystem)
        : m_fileSystem(std::move(fileSystem))
    {
    }
    void reached(CommitStep step, const QString& finalPath) const override
    {
        // Arming the failure at the rename leaves the photo's file under its final name; armed
        // sooner, it could strike a synchronization that comes before the rename.
        if (step == CommitStep::renamed && finalPath.endsWith(u".JPG"_qs))
            m_fileSystem->setFailure(FakeFileIOService::Operation::synchronize, Error::posix(ENOSPC, {}, finalPath), 1);
    }

private:
    std::shared_ptr<FakeFileIOService> m_fileSystem;
};

class AssetExportJobOverlapTest : public AssetExportJobTest {
protected:
    void SetUp() override
    {
        AssetExportJobTest::SetUp();
        // Gives the staged syncs an executor separate from io, set before the manager is built.
        stagedSyncIO = std::make_shared<DestinationIO>(u"job-test-staged-sync"_qs);
    }
    // Empty both without a summary and for a summary without a failure, so only a comparison with
    // a real message tells something.
    std::optional<QString> summaryMessage()
    {
        const auto& summary = manager().progressState().manualSummary();
        return summary ? summary->failureMessage : std::nullopt;
    }
};

TEST_F(AssetExportJobOverlapTest, ALivePhotosVideoIsWrittenWhileThePhotosCommitIsStillMadeDurable)
{
    const QString id = addPhoto({.livePhoto = true});
    const auto observer = std::make_shared<PhotoFolderSyncAwaitingTheVideo>();
    commitSteps = observer;
    // Builds the manager now, because writer is null until then and the next statement sets a hook
    // on it.
    manager();
    writer->beforeWrite = [this, observer] {
        // The request is noted before the hook runs, so the last entry is the write about to
        // start.
        if (writer->typedWrites.constLast().first == AssetResourceType::pairedVideo)
            observer->videoBegins();
    };
    beginManualRun();

    exportJobs({job(id, may2024(), ExportVersionSelection::edited, true)});

    EXPECT_TRUE(observer->videoBegunInTime()) << "the video waited for the photo's record";
    EXPECT_EQ(entries(folderOf(may2024())), (QStringList{u"IMG_0001.JPG"_qs, u"IMG_0001.MOV"_qs}));
    const ExportRecord reloaded = reloadedTimeline().value(id);
    // The photo has no edit, so a job for the edited version records its files under the original
    // variants.
    for (ExportVariant variant : {ExportVariant::original, ExportVariant::originalPairedVideo})
        EXPECT_EQ(reloaded.variants.value(variant).status, ExportStatus::done) << qPrintable(toRawValue(variant));
}

TEST_F(AssetExportJobOverlapTest, APhotoFailingAfterItsVideoBeganStillStopsTheRunWithItsFailure)
{
    const QString id = addPhoto({.livePhoto = true});
    commitSteps = std::make_shared<PhotoFolderSyncFailing>(fileSystem);
    beginManualRun();

    exportJobs({job(id, may2024(), ExportVersionSelection::edited, true)});

    // The ENOSPC from the photo's sync must come out as the run's no-space stop message, although
    // the video was already under way.
    EXPECT_EQ(summaryMessage(), ExportRunLedger::stopMessage(AutoSyncFailureCategory::destinationNoSpace));
    EXPECT_EQ(manager().queueCount(), 0);
    const ExportRecord reloaded = reloadedTimeline().value(id);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::original).status, ExportStatus::failed);
    EXPECT_EQ(reloaded.variants.value(ExportVariant::originalPairedVideo).status, ExportStatus::done)
        << "the video began once the photo was renamed, and its own commit held";
    // The photo stays in the folder although its record says failed, because the sync failed after
    // the rename.
    EXPECT_EQ(entries(folderOf(may2024())), (QStringList{u"IMG_0001.JPG"_qs, u"IMG_0001.MOV"_qs}));
}

TEST_F(AssetExportJobTest, AStemTheAssetAlreadyUsesNamesItsRemainingFiles)
{
    const QString id = addPhoto({.edited = true});
    // Only a record is stored, no file. Its name Holiday.JPG gives the stem Holiday, so the
    // original becomes Holiday_orig.JPG, and the edit already recorded as done is not written
    // again.
    upsert(record(id, 2024, 5, {{ExportVariant::edited, variantRecord(u"Holiday.JPG"_qs)}}));

    exportDirectly(job(id, may2024(), ExportVersionSelection::editedWithOriginals));

    EXPECT_EQ(entries(folderOf(may2024())), QStringList{u"Holiday_orig.JPG"_qs});
    EXPECT_EQ(recorded(id, ExportVariant::original).status, ExportStatus::done);
}

TEST_F(AssetExportJobTest, AnotherFolderChosenDuringTheValidationWaitCancelsTheJob)
{
    const QString id = addPhoto();
    manager();
    // Starts a validation that is still pending when the job is spawned, so the job has to wait
    // for it and the other folder is chosen during that wait.
    destination().validate(destinationRoot, std::nullopt, {});
    ASSERT_TRUE(destination().hasValidationTask());
    TaskHandle<std::optional<ExportFailureSignal>> exporting
        = spawn([this, queued = job(id)] { return manager().exportJob(queued, manager().queueCoordinator().generation()); });
    const TaskHandle<bool> choosing = spawn([this] { return destination().selectFolder(otherRoot); });

    EXPECT_EQ(run(exporting.value()), std::nullopt);
    run(choosing.value());
    settle();
    EXPECT_TRUE(logged(u"Export cancelled for id: "_qs + id));
    // A cancelled job leaves no record at all, not a failed one.
    EXPECT_TRUE(router->variantRecords(id, may2024()).isEmpty());
    EXPECT_EQ(entries(folderOf(may2024())), QStringList());
}

struct JobFailureCase {
    const char* name;
    bool selectsFolder;
    ExportPlacement placement;
    // Expected in the log as "[Export 1]" or "[Export 11]".
    qint64 code;
    QString description;
};

std::ostream& operator<<(std::ostream& out, const JobFailureCase& entry) { return out << entry.name; }

class AssetExportJobFailureTest : public AssetExportJobTest, public ::testing::WithParamInterface<JobFailureCase> {};

TEST_P(AssetExportJobFailureTest, AJobLevelFailureIsRecordedAgainstTheOriginal)
{
    const JobFailureCase& entry = GetParam();
    const QString id = addPhoto();
    if (entry.selectsFolder)
        selectDestination(destinationRoot);
    else
        destination();
    // Sets up the feedback whose failure count is read at the end.
    beginManualRun();

    // No signal comes back, even though the failure is recorded and counted.
    EXPECT_EQ(exportDirectly(job(id, entry.placement)), std::nullopt);

    EXPECT_TRUE(logged(u"Export failed for id: "_qs + id));
    EXPECT_TRUE(logged(u"[Export %1]"_qs.arg(entry.code)));
    const ExportVariantRecord failed = recorded(id, ExportVariant::original, entry.placement);
    EXPECT_EQ(failed.status, ExportStatus::failed);
    EXPECT_EQ(failed.lastError, entry.description);
    EXPECT_EQ(ledgerOf(manager()).manualRunFeedback()->failureSignals, 1);
}

// The first case has a valid placement and fails for want of a folder. The second has a folder,
// but its id timeline:2024 lacks the month that timeline:2024-05 carries.
INSTANTIATE_TEST_SUITE_P(
    , AssetExportJobFailureTest,
    ::testing::Values(
        JobFailureCase{"NoFolderBeforeOrAfter", false, may2024(), 1,
                       u"Failed to access the export folder"_qs},
        JobFailureCase{"TimelineIdWithoutMonth", true,
                       ExportPlacement{ExportPlacement::Kind::timeline, u"timeline:2024"_qs, u"2024"_qs, std::nullopt,
                                       u"2024/"_qs, Date(700000000)},
                       11, u"Timeline placement has no year and month"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::test

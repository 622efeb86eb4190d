/*
 * Runs the record side of a final commit against real timeline and collection stores: reserving a
 * name, marking a variant in progress, and beginning the commit whose end writes the done record.
 * Each test seeds a store, calls a fresh `FinalCommitRecords`, and then looks at the record, the
 * files, the open commits and the runner's task. Most tests run twice, once per store, with
 * `inCollection` choosing the placement. Starting a commit and finishing it are separate waits, so
 * a test can look at the state in between.
 */
#include "pipeline/finalcommitrecords.h"

#include "persistence/files/destinationio.h"
#include "persistence/files/fileioservice.h"
#include "pipeline/finalcommitrunner.h"
#include "platform/async/cancellation.h"
#include "records/collectionrecordstorefixture.h"
#include "records/recordstorerouter.h"
#include "support/fakefileioservice.h"
#include "support/rootidentityaccess.h"
#include "testfiles.h"

#include <QDir>

namespace lv::test {
namespace {

const QString kAsset = u"P1"_qs;
const QString kOther = u"P2"_qs;

ExportPlacement may2024()
{
    // The path "2024/05/" agrees with the year 2024 and month 5 that the helpers below put into
    // timeline records, so placement and record describe the same month.
    return {ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, u"2024/05"_qs, std::nullopt, u"2024/05/"_qs,
            Date(700000000)};
}

// Both real stores behind a router, a real runner, and a target folder holding a staged file.
class FinalCommitRecordsFixture : public CollectionRecordStoreTest {
protected:
    void SetUp() override
    {
        CollectionRecordStoreTest::SetUp();
        configureAndSettle(u"D1"_qs);
        configureCollections(u"D1"_qs);
        storePlacement(albumPlacement(u"A"_qs));
        router = std::make_unique<RecordStoreRouter>(*store, *collections);
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(staged, "staged bytes");
        directories = std::make_shared<RootIdentityAccess>(folder);
    }

    ExportPlacement placement() const { return inCollection ? albumPlacement(u"A"_qs) : may2024(); }

    // Builds a new object on each call, so nothing carries over between two calls except what lies
    // in the stores, the runner and the files. The three defaulted arguments are the parts of the
    // version that the tests vary.
    FinalCommitRecords records(bool fixedName = false, bool standsInForEdited = false,
                               const std::optional<QString>& subfolder = std::nullopt)
    {
        FinalCommitRecords::Version version {placement(), u"2024/05/"_qs, subfolder, kAsset,
                                             ExportVariant::original, fixedName, standsInForEdited, std::nullopt};
        return FinalCommitRecords(*router, runner, fileSystem, {folder, u"D1"_qs, 1, io, directories},
                                  [this] {
                                      // Reads `stale` when the check is made, not when the object
                                      // is built, so a test can flip the flag between calls.
                                      if (stale)
                                          throw CancellationError();
                                  },
                                  std::move(version));
    }

    // Another asset's done file under the name, in the placement's store.
    void claimForOther(const QString& name)
    {
        // The claim belongs to `kOther`, so a later attempt by `kAsset` to use the same name meets
        // a file that is not its own.
        if (inCollection)
            storeRecord(placement(), kOther, doneBody(name));
        else
            upsert(record(kOther, 2024, 5, {{ExportVariant::original, variantRecord(name)}}));
    }
    void recordInProgress(const QString& name)
    {
        // Seeds the state a commit normally starts from: the asset's original variant already has
        // a name and is in progress, but not done.
        if (inCollection)
            storeRecord(placement(), kAsset, {{{u"original"_qs, variantRecord(name, ExportStatus::inProgress)}}});
        else
            upsert(record(kAsset, 2024, 5, {{ExportVariant::original, variantRecord(name, ExportStatus::inProgress)}}));
    }
    RecordStoreRouter::VariantRecords recorded() const { return router->variantRecords(kAsset, placement()); }
    qint64 loggedOperations() const
    {
        // Compared before and after a call, this count shows that nothing was logged, which equal
        // records alone would not prove: a line rewriting the same values would leave them equal.
        return inCollection ? collections->recordFile()->replayOperationCount()
                            : store->recordFile()->replayOperationCount();
    }
    bool commitIsOpen() const
    {
        return inCollection ? !collections->openFinalCommits().isEmpty() : !store->openFinalCommits().isEmpty();
    }
    static std::optional<qint64> exportCode(const std::function<void()>& call)
    {
        // Gives the code of an export error, or nothing if the call returns normally. Exceptions
        // other than `Error` pass through to the test.
        try {
            call();
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), u"Export"_qs);
            return error.code();
        }
        return std::nullopt;
    }

    const QString folder = root.path() + u"/out/2024/05"_qs;
    // Lies in the same folder as `target`, so committing it is a rename within one folder.
    const QString staged = folder + u"/.lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs;
    const QString target = folder + u"/IMG_0001.JPG"_qs;
    std::unique_ptr<RecordStoreRouter> router;
    FinalCommitRunner runner;
    const std::shared_ptr<FakeFileIOService> fileSystem = std::make_shared<FakeFileIOService>();
    std::shared_ptr<RootIdentityAccess> directories;
    const std::shared_ptr<DestinationIO> io = std::make_shared<DestinationIO>(u"records-test-io"_qs);
    bool stale = false;
    // Selects the store for the placement and for the helpers that seed and inspect records. The
    // plain fixture leaves it false and so works on the timeline.
    bool inCollection = false;
};

class FinalCommitRecordsTest : public FinalCommitRecordsFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        inCollection = GetParam();
        FinalCommitRecordsFixture::SetUp();
    }
};

// Names the two runs after their store, so a failing test shows which one it concerns.
INSTANTIATE_TEST_SUITE_P(Stores, FinalCommitRecordsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "collection" : "timeline"; });

TEST_P(FinalCommitRecordsTest, ReservationWritesOnlyAFreeNewName)
{
    recordInProgress(u"IMG_0001.JPG"_qs);
    // Differs from the later "TAKEN.jpg" only in case, so the refusal shows that names are
    // compared without regard to case.
    claimForOther(u"taken.JPG"_qs);
    const RecordStoreRouter::VariantRecords before = recorded();
    const qint64 operations = loggedOperations();
    const FinalCommit free = FinalCommit::move(staged, folder + u"/IMG_0001 (1).JPG"_qs);
    const FinalCommit planned = FinalCommit::move(staged, target);
    const FinalCommit taken = FinalCommit::move(staged, folder + u"/TAKEN.jpg"_qs);

    // The target's name is the one already in the record, so the reservation succeeds and has
    // nothing to write.
    EXPECT_TRUE(run(records().reserveFinalName(planned, u"IMG_0001.JPG"_qs)));
    EXPECT_EQ(recorded(), before);
    // The same taken name has two results: false when the name may be numbered, so that a caller
    // can try another, and export error 2 when the name is fixed.
    EXPECT_FALSE(run(records().reserveFinalName(taken, u"IMG_0001.JPG"_qs)));
    EXPECT_EQ(exportCode([&] { run(records(true).reserveFinalName(taken, u"IMG_0001.JPG"_qs)); }), 2);
    stale = true;
    EXPECT_THROW(run(records().reserveFinalName(free, u"IMG_0001.JPG"_qs)), CancellationError);
    // Covers the four calls above together: an unchanged name, two refusals and a stale context
    // add no operation to the log.
    EXPECT_EQ(loggedOperations(), operations);

    stale = false;
    EXPECT_TRUE(run(records().reserveFinalName(free, u"IMG_0001.JPG"_qs)));
    // Starts from the earlier record and changes only the file name, so the comparison also fails
    // if the reservation touches another field.
    ExportVariantRecord expected = before.value(ExportVariant::original);
    expected.filename = u"IMG_0001 (1).JPG"_qs;
    EXPECT_EQ(recorded().value(ExportVariant::original), expected);
}

TEST_F(FinalCommitRecordsFixture, ReservationStartsATimelineRecordForAnAssetWithoutOne)
{
    // The two names differ on purpose: the record takes "IMG_0001.JPG" from the commit's target,
    // not "planned.JPG" from the argument.
    EXPECT_TRUE(run(records().reserveFinalName(FinalCommit::move(staged, target), u"planned.JPG"_qs)));
    EXPECT_EQ(store->record(kAsset),
              (ExportRecord {kAsset, 2024, 5, u"2024/05/"_qs,
                             {{ExportVariant::original, {u"IMG_0001.JPG"_qs, ExportStatus::inProgress, std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt}}}}));
}

TEST_P(FinalCommitRecordsTest, ClaimedNamesRefuseToBegin)
{
    claimForOther(u"IMG_0001.JPG"_qs);
    // Each kind of commit is refused when another asset holds the name. The code is 2 except for
    // an interrupted commit under a fixed name, which gives 5.
    const struct {
        const char* name;
        FinalCommit commit;
        bool fixedName;
        qint64 code;
    } cases[] = {
        {"move", FinalCommit::move(staged, target), false, 2},
        {"fixed move", FinalCommit::move(staged, target), true, 2},
        {"adopt", FinalCommit::adopt(target, u"IMG_0001.JPG"_qs, {}), false, 2},
        {"interrupted", FinalCommit::interrupted(target), false, 2},
        {"fixed interrupted", FinalCommit::interrupted(target), true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportCode([&] { run(records(c.fixedName).beginFinalCommit(c.commit)); }), c.code);
        // The refusal must come before the commit is opened in the store and before the runner
        // gets a task; otherwise a commit would stay open with nobody to close it.
        EXPECT_FALSE(commitIsOpen());
        EXPECT_FALSE(runner.finalCommitTask());
    }
    EXPECT_EQ(readFile(staged), "staged bytes");
}

TEST_P(FinalCommitRecordsTest, ACommittedMoveIsRecordedDoneAndClosesTheCommit)
{
    recordInProgress(u"IMG_0001.JPG"_qs);
    // The second argument makes the original stand in for the edited variant, which is why the end
    // of this test expects two variants to change. Waiting here only begins the commit; its
    // outcome comes from the returned task.
    const TaskHandle<CommitOutcome> task = run(records(false, true).beginFinalCommit(FinalCommit::move(staged, target)));
    EXPECT_EQ(runner.finalCommitTask(), task);
    EXPECT_TRUE(commitIsOpen());

    const CommitOutcome outcome = run(task.value());
    // The outcome is already known, but work queued behind it may still be pending, so the loop is
    // settled before the state is inspected.
    settle();
    EXPECT_EQ(outcome.kind, CommitOutcome::Kind::committed);
    EXPECT_EQ(readFile(target), "staged bytes");
    EXPECT_FALSE(commitIsOpen());
    EXPECT_FALSE(runner.finalCommitTask());
    const RecordStoreRouter::VariantRecords after = recorded();
    EXPECT_EQ(after.value(ExportVariant::original).status, ExportStatus::done);
    EXPECT_EQ(after.value(ExportVariant::original).filename, u"IMG_0001.JPG"_qs);
    // Committing the original also writes the edited variant as failed, with the reason that the
    // original was backed up in its place.
    EXPECT_EQ(after.value(ExportVariant::edited).status, ExportStatus::failed);
    EXPECT_EQ(after.value(ExportVariant::edited).reason, ExportVariantReason::editedUnavailableOriginalBackedUp());
}

TEST_P(FinalCommitRecordsTest, ACommittedVideoKeepsItsSubfolderInTheDoneRecord)
{
    // The target lies directly in `folder`, not in a "videos" folder, so the subfolder in the done
    // record cannot come from the file's path; it has to be carried by the version or the record.
    run(records(false, false, u"videos"_qs).markVariantInProgress(u"IMG_0001.JPG"_qs));
    const CommitOutcome outcome
        = run(run(records(false, false, u"videos"_qs).beginFinalCommit(FinalCommit::move(staged, target))).value());
    settle();

    EXPECT_EQ(outcome.kind, CommitOutcome::Kind::committed);
    const ExportVariantRecord done = recorded().value(ExportVariant::original);
    EXPECT_EQ(done.status, ExportStatus::done);
    EXPECT_EQ(done.filename, u"IMG_0001.JPG"_qs);
    EXPECT_EQ(done.subfolder, u"videos"_qs);
}

TEST_P(FinalCommitRecordsTest, ACollisionLeavesTheRecordInProgressAndClosesTheCommit)
{
    recordInProgress(u"IMG_0001.JPG"_qs);
    writeFile(target, "a user's file");
    const RecordStoreRouter::VariantRecords before = recorded();

    const CommitOutcome outcome = run(run(records().beginFinalCommit(FinalCommit::move(staged, target))).value());
    settle();
    EXPECT_EQ(outcome.kind, CommitOutcome::Kind::collision);
    EXPECT_EQ(readFile(target), "a user's file");
    // A collision closes the commit without touching the record, so the variant keeps its planned
    // name and stays in progress.
    EXPECT_EQ(recorded(), before);
    EXPECT_FALSE(commitIsOpen());
    EXPECT_FALSE(runner.finalCommitTask());
}

TEST_P(FinalCommitRecordsTest, TheInProgressMarkRefusesANameAnotherFileHolds)
{
    claimForOther(u"taken.JPG"_qs);
    // A taken name gives code 2 if it may be numbered and 5 if it is fixed. The free name comes
    // last, so the record read after the loop is the one its mark wrote.
    const struct {
        const char* name;
        QString planned;
        bool fixedName;
        std::optional<qint64> code;
    } cases[] = {
        {"taken numbered name", u"taken.JPG"_qs, false, 2},
        {"taken fixed name", u"taken.JPG"_qs, true, 5},
        {"free name", u"IMG_0001.JPG"_qs, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exportCode([&] { run(records(c.fixedName).markVariantInProgress(c.planned)); }), c.code);
    }
    const ExportVariantRecord marked = recorded().value(ExportVariant::original);
    EXPECT_EQ(marked.filename, u"IMG_0001.JPG"_qs);
    EXPECT_EQ(marked.status, ExportStatus::inProgress);
    EXPECT_FALSE(marked.exportDate);
}

TEST_P(FinalCommitRecordsTest, NoFileIsRenamedBeforeTheLineNamingItIsDurable)
{
    recordInProgress(u"IMG_0001.JPG"_qs);
    // The planned name's line is written before appends start failing, whatever the log's thread lags.
    run(router->flushRecords(placement()));
    settle();
    // From here appends to the log fail, so the line with the new name written by the reservation
    // below cannot become durable.
    logIO->appendErrno = EIO;
    const QString renamed = folder + u"/IMG_0001 (1).JPG"_qs;
    const FinalCommit commit = FinalCommit::move(staged, renamed);
    // The reservation still succeeds, since it does not wait for its line to reach the disk. The
    // failure has to stop the commit later.
    EXPECT_TRUE(run(records().reserveFinalName(commit, u"IMG_0001.JPG"_qs)));

    // Refused at its begin once the store has seen the line fail, else failed by
    // the move's barrier before the rename: the failure reaches the main thread
    // from the log's own thread, at a turn of its own.
    std::optional<CommitOutcome::Kind> kind;
    // Either wait may throw, and then `kind` stays empty. Both that and a failed outcome satisfy
    // the check below; only a commit that went through does not.
    try {
        kind = run(run(records().beginFinalCommit(commit)).value()).kind;
    } catch (const std::exception&) {
    }
    EXPECT_NE(kind, CommitOutcome::Kind::committed);
    settle();
    EXPECT_FALSE(QFile::exists(renamed));
    EXPECT_EQ(readFile(staged), "staged bytes");
    EXPECT_FALSE(commitIsOpen());
    EXPECT_FALSE(runner.finalCommitTask());
}

TEST_P(FinalCommitRecordsTest, AStaleContextOpensNothing)
{
    stale = true;
    // The context is checked before anything is opened, so a stale one leaves no commit, no task
    // and the staged file where it was.
    EXPECT_THROW(run(records().beginFinalCommit(FinalCommit::move(staged, target))), CancellationError);
    EXPECT_FALSE(commitIsOpen());
    EXPECT_FALSE(runner.finalCommitTask());
    EXPECT_EQ(readFile(staged), "staged bytes");
}

} // namespace
} // namespace lv::test

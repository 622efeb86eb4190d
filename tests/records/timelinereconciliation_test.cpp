/*
 * Checks the comparison of the export history with the files on disk: pruning variants whose files
 * are gone, the presence test and the check of completed files by month. The tests write real
 * files below a destination folder, record them in the store, take some away and run the
 * reconciliation to its end. An access object that can run code on the main thread at a chosen
 * identity check lets a test change things halfway. When a run fails, is cancelled or is overtaken
 * by a change, nothing may be pruned, because a folder out of reach looks just like deleted files.
 */
#include "exportrecordstorefixture.h"
#include "persistence/reconciliation/reconciliationverificationerror.h"
#include "platform/async/spawn.h"
#include "records/timelinereconciliation.h"
#include "support/rootidentityaccess.h"

#include <QCoreApplication>

namespace lv::test {
namespace {

// Runs a main-thread action from inside the detached file test, at one of the
// identity checks: the history then changes while the files are tested.
class InterleavingAccess : public RootIdentityAccess {
public:
    using RootIdentityAccess::RootIdentityAccess;
    // Compared with the running count of checks, where 1 is the first check made through this
    // object. The count carries on from one call to the next.
    int actAtCheck = 0;
    std::function<void()> action;

    void verifyRootIdentity() override
    {
        RootIdentityAccess::verifyRootIdentity();
        // The base check comes first, and if it throws, the action is not run. The blocking
        // connection holds the worker until the action has finished on the main thread, so the
        // change is complete before the file test goes on. Called on the main thread itself, it
        // would deadlock.
        if (checks == actAtCheck && action)
            QMetaObject::invokeMethod(qApp, action, Qt::BlockingQueuedConnection);
    }
};

class TimelineReconciliationTest : public ExportRecordStoreTest {
protected:
    void SetUp() override
    {
        ExportRecordStoreTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(destination + u"/2024/05"_qs));
        configureAndSettle(u"D1"_qs);
        // Made only once the folder exists, because later checks compare the root with the folder
        // found now.
        access = std::make_shared<InterleavingAccess>(destination);
    }

    // An asset with a photo and its paired video, both files written.
    ExportRecord livePhoto(const QString& id)
    {
        // Builds the record and writes its files, but the caller still has to upsert it.
        const ExportRecord made = record(id, 2024, 5,
                                         {{ExportVariant::original, variantRecord(id + u".HEIC"_qs)},
                                          {ExportVariant::originalPairedVideo, variantRecord(id + u".MOV"_qs)}});
        writeFile(id + u".HEIC"_qs);
        writeFile(id + u".MOV"_qs);
        return made;
    }
    void writeFile(const QString& name) { write(destination + u"/2024/05/"_qs + name, "x"); }
    void removeFile(const QString& name) { ASSERT_TRUE(QFile::remove(destination + u"/2024/05/"_qs + name)); }

    PruneResult prune(std::function<bool()> isCurrent = [] { return true; })
    {
        return run(TimelineReconciliation::pruneMissing(*store, destination, access, std::move(isCurrent)));
    }
    // Empty when there is no answer, because nothing is recorded or the result is no longer
    // wanted.
    std::optional<bool> presence(std::function<bool()> isCurrent = [] { return true; })
    {
        return run(TimelineReconciliation::reconcileWithDisk(*store, destination, access, std::move(isCurrent)));
    }

    QString destination = root.path() + u"/Backup"_qs;
    std::shared_ptr<InterleavingAccess> access;
};

TEST_F(TimelineReconciliationTest, PrunesTheVariantsWhoseFilesAreGone)
{
    upsert(livePhoto(u"P1"_qs));
    upsert(livePhoto(u"P2"_qs));
    upsert(livePhoto(u"P3"_qs));
    removeFile(u"P1.MOV"_qs);
    removeFile(u"P2.HEIC"_qs);
    removeFile(u"P2.MOV"_qs);

    // P1 loses one variant and P2 both, which makes 3. Only P2 has none left, so 1 record goes.
    EXPECT_EQ(prune(), (PruneResult{3, 1}));
    EXPECT_EQ(store->storedRecords().value(u"P1"_qs).variants.keys(), QList{ExportVariant::original});
    EXPECT_FALSE(store->storedRecords().contains(u"P2"_qs));
    EXPECT_EQ(store->storedRecords().value(u"P3"_qs).variants.size(), 2);
    EXPECT_EQ(messagesStartingWith(u"Reconciled timeline: pruned 3 variants, 1 records"_qs), 1);
    EXPECT_EQ(access->checks, 2);
    flushReportingFailure();
    // Reads the history back from disk, to show that the pruning was saved and not only applied in
    // memory.
    EXPECT_EQ(reloaded(u"D1"_qs), store->storedRecords());

    removeFile(u"P1.HEIC"_qs);
    EXPECT_EQ(prune(), (PruneResult{1, 1}));
    EXPECT_FALSE(store->storedRecords().contains(u"P1"_qs));
}

TEST_F(TimelineReconciliationTest, AnUnreadableOrSwappedDestinationFailsAndRemovesNothing)
{
    enum class Fault { rootRemoved, folderAtRecordedPath, rootSwapped };
    const struct {
        Fault fault;
        const char* detail;
    } cases[] = {
        {Fault::rootRemoved, nullptr},
        {Fault::folderAtRecordedPath, "The target is not a regular file"},
        {Fault::rootSwapped, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        ASSERT_TRUE(QDir(destination).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(destination + u"/2024/05"_qs));
        // The folder was just recreated and is a different directory, which the earlier access
        // object would reject.
        access = std::make_shared<InterleavingAccess>(destination);
        upsert(livePhoto(u"P1"_qs));
        const auto before = store->storedRecords();
        switch (c.fault) {
        case Fault::rootRemoved:
            ASSERT_TRUE(QDir(destination).removeRecursively());
            break;
        case Fault::folderAtRecordedPath:
            removeFile(u"P1.MOV"_qs);
            ASSERT_TRUE(QDir().mkpath(destination + u"/2024/05/P1.MOV"_qs));
            break;
        case Fault::rootSwapped:
            // An unplugged drive leaves its empty mount point behind.
            ASSERT_TRUE(QDir().rename(destination, root.path() + u"/Moved"_qs));
            // The new folder has the right path but another identity. Judged by path alone, both
            // files of P1 would count as gone.
            ASSERT_TRUE(QDir().mkpath(destination));
            break;
        }
        try {
            prune();
            ADD_FAILURE() << "the prune must fail";
        } catch (const ReconciliationVerificationError& error) {
            // Either exception will do for rootRemoved, but a swapped root must give RootChanged
            // and a folder in a file's place a verification error.
            EXPECT_NE(c.fault, Fault::rootSwapped);
            if (c.detail) {
                EXPECT_EQ(error.detail(), QString::fromUtf8(c.detail));
            }
        } catch (const RootChanged&) {
            EXPECT_NE(c.fault, Fault::folderAtRecordedPath);
        }
        EXPECT_EQ(store->storedRecords(), before);
        // The presence test stops at the photo, present before the folder.
        if (c.fault != Fault::folderAtRecordedPath) {
            EXPECT_THROW(presence(), Error);
        }
        QDir(root.path() + u"/Moved"_qs).removeRecursively();
    }
}

// A root that keeps its identity but cannot be listed.
class UnlistableRootChecker : public ReconciliationFileChecker {
public:
    QStringList contentsOfDirectory(const QString& path) const override
    {
        throw ReconciliationVerificationError(path, u"Permission denied"_qs);
    }
};

TEST_F(TimelineReconciliationTest, AnUnlistableRootFailsAndRemovesNothing)
{
    // A second store with the throwing checker, under the same records root but with a destination
    // id of its own.
    auto unlistable = std::make_unique<ExportRecordStore>(RecordStoreEnvironment{
        recordsRoot, replacer, logIO, std::make_shared<UnlistableRootChecker>(), clock, &signposter});
    unlistable->configure(u"D9"_qs);
    run(unlistable->waitUntilSettled());
    settle();
    // The fixture's upsert works on its own store, so the admission is entered and left by hand
    // here.
    unlistable->mutationAdmission().enter();
    unlistable->admitMutation(ExportRecordMutation::upsert(livePhoto(u"P1"_qs)));
    unlistable->mutationAdmission().leave();
    // With one file really missing, a prune that swallowed the listing error would have something
    // to remove.
    removeFile(u"P1.MOV"_qs);
    const auto before = unlistable->storedRecords();
    try {
        run(TimelineReconciliation::pruneMissing(*unlistable, destination, access, [] { return true; }));
        ADD_FAILURE() << "the prune must fail";
    } catch (const ReconciliationVerificationError& error) {
        EXPECT_EQ(error.detail(), u"Permission denied"_qs);
    }
    EXPECT_EQ(unlistable->storedRecords(), before);
    EXPECT_EQ(access->checks, 2);
}

TEST_F(TimelineReconciliationTest, AHistoryChangedDuringTheFileTestIsLeftAlone)
{
    upsert(livePhoto(u"P1"_qs));
    removeFile(u"P1.MOV"_qs);
    access->actAtCheck = 1;
    // P1 itself is not touched, yet adding and clearing P2 is enough to make the findings
    // outdated, so the missing P1.MOV stays recorded.
    access->action = [this] {
        upsert(record(u"P2"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"P2.HEIC"_qs, ExportStatus::inProgress)}}));
        store->clearInProgressVariant(u"P2"_qs, ExportVariant::original);
    };
    EXPECT_EQ(prune(), PruneResult{});
    EXPECT_TRUE(store->storedRecords().value(u"P1"_qs).variants.contains(ExportVariant::originalPairedVideo));
    EXPECT_EQ(messagesStartingWith(u"Reconciled timeline"_qs), 0);
}

TEST_F(TimelineReconciliationTest, UnwantedWorkReturnsNothing)
{
    upsert(livePhoto(u"P1"_qs));
    removeFile(u"P1.MOV"_qs);
    // Neither of these two calls may reach an identity check, or the count would be past 1 and the
    // action below would not run.
    EXPECT_EQ(prune([] { return false; }), PruneResult{});
    EXPECT_EQ(presence([] { return false; }), std::nullopt);

    bool current = true;
    access->actAtCheck = 1;
    access->action = [&current] { current = false; };
    EXPECT_EQ(prune([&current] { return current; }), PruneResult{});

    access->action = {};
    // The task gets its own copies of the path and the access pointer. The store is only referred
    // to and must outlive the task, which the wait for its value ensures.
    ExportRecordStore& timeline = *store;
    const QString target = destination;
    const auto directoryAccess = access;
    const TaskHandle<PruneResult> cancelled = spawn([&timeline, target, directoryAccess] {
        return TimelineReconciliation::pruneMissing(timeline, target, directoryAccess, [] { return true; });
    });
    cancelled.cancel();
    // A cancelled prune ends with an empty result, not with an exception.
    EXPECT_EQ(run(cancelled.value()), PruneResult{});

    EXPECT_TRUE(store->storedRecords().value(u"P1"_qs).variants.contains(ExportVariant::originalPairedVideo));
}

TEST_F(TimelineReconciliationTest, PresenceTestAnswersWhetherAnyRecordedFileIsThere)
{
    // With nothing recorded the presence test does not look at the root at all, while a prune
    // still verifies it twice.
    EXPECT_EQ(presence(), std::nullopt);
    EXPECT_EQ(access->checks, 0);
    EXPECT_EQ(prune(), PruneResult{});
    EXPECT_EQ(access->checks, 2);

    upsert(livePhoto(u"P1"_qs));
    EXPECT_EQ(presence(), true);
    removeFile(u"P1.HEIC"_qs);
    EXPECT_EQ(presence(), true);
    removeFile(u"P1.MOV"_qs);
    EXPECT_EQ(presence(), false);
}

TEST_F(TimelineReconciliationTest, CompletedFileCheckCoversTheAskedMonths)
{
    upsert(livePhoto(u"P1"_qs));
    // No file is written for P2, as the expected paths come from the records alone. P3 lies in an
    // asked month but failed, so its path must not appear.
    upsert(record(u"P2"_qs, 2023, 1, {{ExportVariant::original, variantRecord(u"P2.HEIC"_qs)}}));
    upsert(record(u"P3"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"P3.HEIC"_qs, ExportStatus::failed)}}));
    const QString month = destination + u"/2024/05/"_qs;
    // Year and month filter independently: a month without a year matches that month in every
    // year. When nothing matches, there is no check object at all, rather than one without paths.
    const struct {
        std::optional<int> year;
        std::optional<int> month;
        QSet<QString> paths;
    } cases[] = {
        {2024, 5, {month + u"P1.HEIC"_qs, month + u"P1.MOV"_qs}},
        {std::nullopt, std::nullopt,
         {month + u"P1.HEIC"_qs, month + u"P1.MOV"_qs, destination + u"/2023/01/P2.HEIC"_qs}},
        {std::nullopt, 1, {destination + u"/2023/01/P2.HEIC"_qs}},
        {2022, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const auto check = run(TimelineReconciliation::verifyCompletedVariants(*store, destination, c.year, c.month));
        EXPECT_EQ(check.has_value(), !c.paths.isEmpty());
        if (check) {
            EXPECT_EQ(check->paths(), c.paths);
        }
    }
}

TEST_F(TimelineReconciliationTest, TheMonthsCheckAndThePruneFindFilesGoneBelowTheirRecordedSubfolders)
{
    ASSERT_TRUE(QDir().mkpath(destination + u"/2024/05/videos"_qs));
    upsert(photo(u"P1"_qs));
    writeFile(u"P1.HEIC"_qs);
    upsert(photo(u"P2"_qs));
    // The folder named here does not exist, and neither does the month folder of P4. Below an
    // intact root that counts as missing files, not as an error.
    upsert(record(u"P3"_qs, 2024, 5,
                  {{ExportVariant::original, variantRecord(u"x.MOV"_qs, ExportStatus::done, u"gone"_qs)}}));
    upsert(record(u"P4"_qs, 2023, 1, {{ExportVariant::original, variantRecord(u"old.HEIC"_qs)}}));

    const auto check = run(TimelineReconciliation::verifyCompletedVariants(*store, destination, 2024, 5));
    ASSERT_TRUE(check);
    // The paths are those of P1, P2 and P3, of which the last two are missing. P4 lies outside the
    // month, so only the prune finds it and reaches 3.
    EXPECT_EQ(check->paths().size(), 3);
    EXPECT_EQ(run(check->run(access)), 2);

    EXPECT_EQ(prune(), (PruneResult{3, 3}));
    EXPECT_EQ(store->storedRecords().keys(), QList<QString>{u"P1"_qs});
}

} // namespace
} // namespace lv::test

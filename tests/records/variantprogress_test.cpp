/*
 * Tests how the export record store clears a variant whose export was under way, and how it turns
 * recorded variants into file paths below a destination. The fixture starts from P1 with its
 * original and an edited variant in progress. Where a clean-up has to be put off, a test closes
 * the mutation admission with a checkpoint and then spins the event loop until the work has run.
 * The path tests call static functions on records of their own.
 */
#include "exportrecordstorefixture.h"

#include "persistence/reconciliation/reconciliationverificationerror.h"

namespace lv::test {
namespace {

class VariantProgressTest : public ExportRecordStoreTest {
protected:
    void SetUp() override
    {
        ExportRecordStoreTest::SetUp();
        configureAndSettle(u"A"_qs);
        ExportRecord exporting = photo(u"P1"_qs);
        // photo() brings the original, so P1 has two variants and only this one is in progress.
        exporting.variants[ExportVariant::edited] = variantRecord(u"P1.JPG"_qs, ExportStatus::inProgress);
        upsert(exporting);
    }
    // Closes the admission as a running checkpoint does.
    TaskHandle<void> holdAdmission()
    {
        const TaskHandle<void> checkpoint = store->checkpointIfNeeded(true);
        EXPECT_TRUE(checkpoint.isValid());
        return checkpoint;
    }
    QList<ExportVariant> variantsOf(const QString& id) const { return store->storedRecords().value(id).variants.keys(); }
};

TEST_F(VariantProgressTest, ClearingRemovesOnlyAVariantInProgress)
{
    store->clearInProgressVariant(u"P1"_qs, ExportVariant::original);
    EXPECT_EQ(variantsOf(u"P1"_qs).size(), 2);
    store->clearInProgressVariant(u"P1"_qs, ExportVariant::edited);
    EXPECT_EQ(variantsOf(u"P1"_qs), QList<ExportVariant>{ExportVariant::original});
    // With its last variant gone the record goes too, and the log notes that as a delete.
    store->removeVariantRecord(u"P1"_qs, ExportVariant::original);
    EXPECT_FALSE(store->storedRecords().contains(u"P1"_qs));
    // The log is read from disk below, so pending writes have to be flushed first.
    run(store->flushRecords());
    EXPECT_TRUE(contents(logPath(u"A"_qs)).endsWith(R"({"id":"P1","op":"delete"})"
                                                    "\n"));
}

TEST_F(VariantProgressTest, ClearingDuringACheckpointWaitsForIt)
{
    const TaskHandle<void> checkpoint = holdAdmission();
    store->clearInProgressVariant(u"P1"_qs, ExportVariant::edited);
    // The closed admission puts the removal off: it is counted as pending, and the records still
    // hold both variants.
    EXPECT_EQ(store->cancellationCleanupCount(), 1);
    EXPECT_EQ(variantsOf(u"P1"_qs).size(), 2);
    run(store->awaitCancellationCleanups());
    EXPECT_TRUE(checkpoint.isFinished());
    EXPECT_EQ(store->cancellationCleanupCount(), 0);
    EXPECT_EQ(variantsOf(u"P1"_qs), QList<ExportVariant>{ExportVariant::original});
}

TEST_F(VariantProgressTest, AwaitingCleanupsEndsWithCancellationWhileACheckpointRuns)
{
    holdAdmission();
    auto waiting = spawn([this] { return store->awaitCancellationCleanups(); });
    // No clean-up was asked for here. The cancelled wait has to end with CancellationError, and
    // the second one below has to complete with the admission open again.
    waiting.cancel();
    EXPECT_THROW(run(waiting.value()), CancellationError);
    run(store->awaitCancellationCleanups());
    EXPECT_FALSE(store->mutationAdmission().isClosed());
}

TEST_F(VariantProgressTest, CleanupLeavesAVariantThatMovedOn)
{
    holdAdmission();
    store->clearInProgressVariant(u"P1"_qs, ExportVariant::edited);
    run(store->mutationAdmission().waitUntilOpen(false));
    // The export finished before the clean-up had its turn.
    ExportRecordStore::CommittedVariant committed{u"P1"_qs, ExportVariant::edited, 2024, 5, u"2024/05/"_qs, {}, false};
    store->mutationAdmission().enter();
    store->markVariantExported(u"P1.JPG"_qs, committed);
    store->mutationAdmission().leave();
    run(store->awaitCancellationCleanups());
    // The variant was in progress when the clean-up was asked for, but its status when the
    // clean-up runs decides: done stays.
    EXPECT_EQ(store->storedRecords().value(u"P1"_qs).variants.value(ExportVariant::edited).status, ExportStatus::done);
}

TEST_F(VariantProgressTest, ProbesRefuseARecordedNameThatLeavesItsFolder)
{
    const QString destination = root.path() + u"/Backup"_qs;
    // Below 2024/05 this name would resolve to 2024/escape.HEIC, still inside the destination but
    // outside the month's folder.
    const TimelineHistory::Records unsafe{
        {u"P9"_qs, record(u"P9"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"../escape.HEIC"_qs)}})}};
    EXPECT_THROW(ExportRecordStore::completedVariantProbes(unsafe, destination, std::nullopt, std::nullopt),
                 ReconciliationVerificationError);
}

// A month's folder is built once for all its files, but each file keeps its own subfolder.
TEST_F(VariantProgressTest, ProbesOfOneMonthKeepEachFilesSubfolder)
{
    const QString destination = root.path() + u"/Backup"_qs;
    const auto inSubfolder = [](const QString& filename, const QString& subfolder) {
        return variantRecord(filename, ExportStatus::done, subfolder);
    };
    // P1 to P3 share 2024/05 and only P2 has a subfolder, so a Videos left over in the shared
    // folder path would show on A.JPG or C.JPG.
    const TimelineHistory::Records records{
        {u"P1"_qs, record(u"P1"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"A.JPG"_qs)}})},
        {u"P2"_qs, record(u"P2"_qs, 2024, 5, {{ExportVariant::original, inSubfolder(u"B.MOV"_qs, u"Videos"_qs)}})},
        {u"P3"_qs, record(u"P3"_qs, 2024, 5, {{ExportVariant::original, variantRecord(u"C.JPG"_qs)}})},
        {u"P4"_qs, record(u"P4"_qs, 2024, 6, {{ExportVariant::original, variantRecord(u"D.JPG"_qs)}})},
    };
    QStringList paths;
    for (const auto& probe : ExportRecordStore::completedVariantProbes(records, destination, std::nullopt, std::nullopt))
        paths << probe.path.mid(destination.size());
    paths.sort();
    EXPECT_EQ(paths, (QStringList{u"/2024/05/A.JPG"_qs, u"/2024/05/C.JPG"_qs, u"/2024/05/Videos/B.MOV"_qs,
                                  u"/2024/06/D.JPG"_qs}));

    // A subfolder given as empty is refused, while P1, with none given, passes above.
    TimelineHistory::Records emptySubfolder = records;
    emptySubfolder.insert(u"P5"_qs,
                          record(u"P5"_qs, 2024, 5, {{ExportVariant::original, inSubfolder(u"E.JPG"_qs, {})}}));
    EXPECT_THROW(ExportRecordStore::completedVariantProbes(emptySubfolder, destination, std::nullopt, std::nullopt),
                 ReconciliationVerificationError);
}

// The recorded-file check groups by folder what the probes list one by one, over
// months spread across the threads that group a whole history.
TEST_F(VariantProgressTest, FilesByFolderHoldTheProbesPathsOfEachScope)
{
    const QString destination = root.path() + u"/Backup"_qs;
    TimelineHistory::Records records;
    for (int index = 0; index < 60; ++index) {
        const QString id = u"P%1"_qs.arg(index);
        // Indexes 0 to 23 fall in 2022, 24 to 47 in 2023 and 48 to 59 in 2024, so each of the 36
        // months gets a file.
        ExportRecord made = record(id, 2022 + index / 24, 1 + index % 12,
                                   {{ExportVariant::original, variantRecord(id + u".HEIC"_qs)}});
        // Since 12 is a multiple of 3, these fall only in months 1, 4, 7 and 10.
        if (index % 3 == 0)
            made.variants[ExportVariant::originalPairedVideo]
                = variantRecord(id + u".MOV"_qs, ExportStatus::done, u"Videos"_qs);
        if (index % 5 == 0)
            made.variants[ExportVariant::edited] = variantRecord(id + u".JPG"_qs, ExportStatus::failed);
        records.insert(id, made);
    }
    // The whole history, a year, a single month, one month across the years, and a year without
    // records. July 2023 holds indexes 30 and 42, both with a video: four files in two folders.
    const struct {
        std::optional<int> year;
        std::optional<int> month;
    } scopes[] = {{std::nullopt, std::nullopt}, {2023, std::nullopt}, {2023, 7}, {std::nullopt, 7}, {2030, std::nullopt}};
    for (const auto& scope : scopes) {
        QSet<QString> probed;
        for (const auto& probe : ExportRecordStore::completedVariantProbes(records, destination, scope.year, scope.month))
            probed.insert(probe.path);
        const CompletedFileCheck check{
            destination, ExportRecordStore::completedFilesByFolder(records, destination, scope.year, scope.month), {}};
        EXPECT_EQ(check.paths(), probed) << scope.year.value_or(0) << "-" << scope.month.value_or(0);
    }
    // 36 month folders plus a Videos folder in 4 months of each of the 3 years make 48.
    EXPECT_EQ(ExportRecordStore::completedFilesByFolder(records, destination, std::nullopt, std::nullopt).size(), 48);

    // Added last, because one bad name makes the whole grouping throw.
    records.insert(u"P99"_qs,
                   record(u"P99"_qs, 2024, 2, {{ExportVariant::original, variantRecord(u"../escape.HEIC"_qs)}}));
    EXPECT_THROW(ExportRecordStore::completedFilesByFolder(records, destination, std::nullopt, std::nullopt),
                 ReconciliationVerificationError);
}

} // namespace
} // namespace lv::test

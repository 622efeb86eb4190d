/*
 * Merges batches of records into a loaded timeline store and compares the result in memory, in the
 * log and after a reload. The import holds the store's mutation admission, prepares the merged
 * history aside and installs it in one step if the store's history is still the one it started
 * from. If the history moved, the merge is done again; if the store is loading or was loaded anew
 * meanwhile, nothing is written. Variants that are already done are kept, and a record done in one
 * month is not moved to another.
 */
#include "exportrecordstorefixture.h"
#include "records/timelinebulkimport.h"

namespace lv::test {
namespace {

class TimelineBulkImportTest : public ExportRecordStoreTest {
protected:
    // The admission is held until the import task ends; the tests flush on their own before
    // counting the lines an import added.
    void bulkImport(const QList<ExportRecord>& incoming)
    {
        store->mutationAdmission().enter();
        run(TimelineBulkImport::bulkImport(*store, incoming));
        store->mutationAdmission().leave();
    }
    static ExportRecord at(const QString& relPath, ExportRecord record)
    {
        record.relPath = relPath;
        return record;
    }
};

TEST_F(TimelineBulkImportTest, NeverOverwritesDoneVariantsNorMovesCompletedHistory)
{
    const ExportVariantRecord original = variantRecord(u"A.HEIC"_qs);
    const ExportVariantRecord edited = variantRecord(u"A_edited.JPG"_qs);
    const ExportVariantRecord failed = variantRecord(u"A.HEIC"_qs, ExportStatus::failed);
    const struct {
        const char* name;
        std::optional<ExportRecord> stored;
        ExportRecord incoming;
        // With a done variant the record stays in March and both April variants are refused; with
        // failed ones alone it moves to April and keeps the failed original unless the import
        // brings a done one. In the same month the stored folder stays and missing variants are
        // added.
        std::optional<ExportRecord> expected;
        // The imported and skipped numbers count variants, conflicts counts records: two variants
        // refused for one March record give 0, 2 and 1.
        qint64 imported;
        qint64 skipped;
        int conflicts;
    } cases[] = {
        {"new asset", std::nullopt, record(u"A"_qs, 2021, 4, {{ExportVariant::original, original}}),
         record(u"A"_qs, 2021, 4, {{ExportVariant::original, original}}), 1, 0, 0},
        {"done in another month",
         record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}}),
         record(u"A"_qs, 2021, 4, {{ExportVariant::original, original}, {ExportVariant::edited, edited}}),
         record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}}), 0, 2, 1},
        {"only failed in another month",
         record(u"A"_qs, 2021, 3, {{ExportVariant::original, failed}}),
         record(u"A"_qs, 2021, 4, {{ExportVariant::edited, edited}}),
         record(u"A"_qs, 2021, 4, {{ExportVariant::original, failed}, {ExportVariant::edited, edited}}), 1, 0, 0},
        {"failed variant replaced", record(u"A"_qs, 2021, 3, {{ExportVariant::original, failed}}),
         record(u"A"_qs, 2021, 4, {{ExportVariant::original, original}}),
         record(u"A"_qs, 2021, 4, {{ExportVariant::original, original}}), 1, 0, 0},
        {"already done", record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}}),
         record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}}),
         record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}}), 0, 1, 0},
        {"same month keeps the stored folder",
         at(u"2021/03 trip/"_qs, record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}})),
         record(u"A"_qs, 2021, 3, {{ExportVariant::original, variantRecord(u"B.HEIC"_qs)}, {ExportVariant::edited, edited}}),
         at(u"2021/03 trip/"_qs,
            record(u"A"_qs, 2021, 3, {{ExportVariant::original, original}, {ExportVariant::edited, edited}})),
         1, 1, 0},
    };
    int destination = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are counted per row, so those of the row before must go.
        Logger::clearRecentEntries();
        // A fresh destination per row, so no record is carried over.
        const QString id = u"D%1"_qs.arg(++destination);
        configureAndSettle(id);
        if (c.stored)
            upsert(*c.stored);
        // Puts the stored record in the log before the lines are counted, leaving the import's own
        // lines in the difference.
        flushReportingFailure();
        const int linesBefore = logLines(logPath(id));

        bulkImport({c.incoming});
        flushReportingFailure();

        EXPECT_EQ(store->record(u"A"_qs), c.expected);
        // A line is written per record, not per variant, and none when the whole record was
        // skipped.
        EXPECT_EQ(logLines(logPath(id)) - linesBefore, c.imported > 0 ? 1 : 0);
        EXPECT_EQ(messagesStartingWith(u"Skipped import at a conflicting completed timeline placement"_qs),
                  c.conflicts);
        EXPECT_EQ(messagesStartingWith(u"Bulk imported %1 variants (skipped %2 completed or conflicting variants)"_qs
                                           .arg(c.imported)
                                           .arg(c.skipped)),
                  1);
        EXPECT_EQ(reloaded(id).value(u"A"_qs), c.expected.value_or(ExportRecord{}));
    }
}

// A batch of a backup import costs one log sync, not one per record, and every
// record of it is in the log in its order.
TEST_F(TimelineBulkImportTest, ABatchReachesTheLogWithOneSync)
{
    configureAndSettle(u"D1"_qs);
    upsert(photo(u"before"_qs));
    flushReportingFailure();
    const int appendsBefore = logIO->appends;
    QList<ExportRecord> incoming;
    for (int index = 0; index < 200; ++index)
        incoming.append(photo(u"A%1"_qs.arg(index, 3, 10, QLatin1Char('0'))));

    bulkImport(incoming);
    flushReportingFailure();

    // One append for 200 records; the log then has 1 + 200 lines with the record stored before.
    EXPECT_EQ(logIO->appends - appendsBefore, 1);
    EXPECT_EQ(logLines(logPath(u"D1"_qs)), 201);
    const TimelineHistory::Records history = reloaded(u"D1"_qs);
    EXPECT_EQ(history.size(), 201);
    EXPECT_EQ(history.value(u"A199"_qs), photo(u"A199"_qs));
}

// The import is merged and its history built on the pool, then installed at
// once: what it installs must be what one upsert after another would give.
TEST_F(TimelineBulkImportTest, InstallsWhatUpsertsOneByOneWouldGive)
{
    QList<ExportRecord> incoming;
    for (int index = 0; index < 30; ++index) {
        // Years alternate and months run through 1 to 3, so the 30 records fill six months with
        // five each.
        ExportRecord record = photo(u"A%1"_qs.arg(index), 2023 + index % 2, 1 + index % 3);
        if (index % 4 == 0)
            record.variants.insert(ExportVariant::edited,
                                   variantRecord(u"A%1.JPG"_qs.arg(index), ExportStatus::failed, u"Edited"_qs));
        incoming.append(record);
    }
    // A second file of one asset: its variant joins the first's.
    const ExportRecord secondFile = record(u"A1"_qs, 2024, 2, {{ExportVariant::edited, variantRecord(u"A1.JPG"_qs)}});
    ExportRecord bothFiles = incoming.at(1);
    bothFiles.variants.insert(ExportVariant::edited, variantRecord(u"A1.JPG"_qs));
    configureAndSettle(u"ONE-BY-ONE"_qs);
    // A1 goes in with both variants at once, which is what the import has to reach from its two
    // entries.
    for (const ExportRecord& record : std::as_const(incoming))
        upsert(record.id == bothFiles.id ? bothFiles : record);
    incoming.append(secondFile);
    const TimelineHistory::Records expected = store->storedRecords();
    const auto expectedClaims = store->filenameClaims().counts();
    QList<TimelineMonthCounters> expectedCounters;
    for (int month = 1; month <= 3; ++month)
        expectedCounters << store->monthCounters(2023, month) << store->monthCounters(2024, month);
    flushReportingFailure();

    configureAndSettle(u"D1"_qs);
    bulkImport(incoming);
    flushReportingFailure();

    EXPECT_EQ(store->storedRecords(), expected);
    EXPECT_EQ(store->filenameClaims().counts(), expectedClaims);
    QList<TimelineMonthCounters> counters;
    for (int month = 1; month <= 3; ++month)
        counters << store->monthCounters(2023, month) << store->monthCounters(2024, month);
    EXPECT_EQ(counters, expectedCounters);
    EXPECT_EQ(reloaded(u"D1"_qs), expected);
    // The log keeps the batch as it came: 31 lines, with A1 in two of them, where the history
    // holds 30 records.
    EXPECT_EQ(logLines(logPath(u"D1"_qs)), incoming.size());
}

// An import prepared over a history that moved meanwhile is not installed: the
// import then merges again into the history as it is.
TEST_F(TimelineBulkImportTest, APreparedImportInstallsOnlyOverTheHistoryItWasPreparedFrom)
{
    const ExportRecord landed = photo(u"M"_qs);
    const ExportRecord imported = photo(u"B"_qs);
    for (const bool historyMoved : {false, true}) {
        SCOPED_TRACE(historyMoved);
        const QString id = historyMoved ? u"MOVED"_qs : u"UNCHANGED"_qs;
        configureAndSettle(id);
        // Read before the upsert, so in the second round the prepared history is one change
        // behind.
        const quint64 revision = store->reconciliationRevision();
        if (historyMoved)
            upsert(landed);
        const QList<ExportRecordMutation> upserts{ExportRecordMutation::upsert(imported)};
        store->mutationAdmission().enter();
        // The prepared history holds the imported record alone and would replace the store's
        // history, not join it: installed over the moved one it would lose M.
        const bool installed = store->admitPrepared(
            revision, ExportRecordStore::PreparedLoad{TimelineHistory::fromRecords({{imported.id, imported}}), 0, 0},
            ExportRecordStore::File::encodeLines(upserts));
        store->mutationAdmission().leave();
        flushReportingFailure();

        EXPECT_EQ(installed, !historyMoved);
        // A refused install leaves neither a record nor a log line of the import, as the reload
        // shows.
        const TimelineHistory::Records expected = historyMoved ? TimelineHistory::Records{{landed.id, landed}}
                                                               : TimelineHistory::Records{{imported.id, imported}};
        EXPECT_EQ(store->storedRecords(), expected);
        EXPECT_EQ(reloaded(id), expected);
    }
}

// The destination may change while the merge is prepared on the pool (another
// folder chosen, the same one loaded again): nothing is written into the history
// the store holds by then, however quickly it loaded.
TEST_F(TimelineBulkImportTest, NeverWritesIntoAHistoryLoadedWhileItWasPrepared)
{
    const ExportRecord other = photo(u"X"_qs);
    configureAndSettle(u"OTHER"_qs);
    upsert(other);
    flushReportingFailure();
    // First another destination takes the place of D1, then D1 itself is loaded again, where the
    // id alone would not reveal the change.
    for (const QString& reloadedId : {u"OTHER"_qs, u"D1"_qs}) {
        SCOPED_TRACE(qPrintable(reloadedId));
        configureAndSettle(u"D1"_qs);
        const int otherLines = logLines(logPath(u"OTHER"_qs));
        const TimelineHistory::Records reloadedBefore = reloaded(reloadedId);

        store->mutationAdmission().enter();
        // The last argument runs while the merge is being prepared. It waits for the new load to
        // settle, so the import finds a ready store and cannot go by the state.
        run(TimelineBulkImport::bulkImport(*store, {photo(u"A"_qs)}, [this, reloadedId]() -> Task<void> {
            store->configure(reloadedId);
            auto settled = store->waitUntilSettled();
            co_await std::move(settled);
        }));
        store->mutationAdmission().leave();
        flushReportingFailure();

        EXPECT_EQ(store->storedRecords(), reloadedBefore);
        EXPECT_EQ(reloaded(reloadedId), reloadedBefore);
        EXPECT_FALSE(reloaded(u"D1"_qs).contains(u"A"_qs));
        EXPECT_EQ(logLines(logPath(u"OTHER"_qs)), otherLines);
        EXPECT_EQ(messagesStartingWith(u"Bulk imported"_qs), 0);
    }
}

TEST_F(TimelineBulkImportTest, ALoadingStoreWritesNothing)
{
    // Not settled on purpose: the import has to meet the store while it loads.
    store->configure(u"D1"_qs);
    ASSERT_EQ(store->state(), RecordStoreState::loading);
    bulkImport({photo(u"A"_qs)});
    settleStore();
    EXPECT_TRUE(store->storedRecords().isEmpty());
    EXPECT_EQ(logLines(logPath(u"D1"_qs)), 0);
    EXPECT_EQ(messagesStartingWith(u"Bulk imported"_qs), 0);
}

} // namespace
} // namespace lv::test

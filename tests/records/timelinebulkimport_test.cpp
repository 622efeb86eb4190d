#include "exportrecordstorefixture.h"
#include "records/timelinebulkimport.h"

namespace lv::test {
namespace {

class TimelineBulkImportTest : public ExportRecordStoreTest {
protected:
    void bulkImport(const QList<ExportRecord>& incoming)
    {
        store->mutationAdmission().enter();
        TimelineBulkImport::bulkImport(*store, incoming);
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
        std::optional<ExportRecord> expected;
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
        Logger::clearRecentEntries();
        const QString id = u"D%1"_qs.arg(++destination);
        configureAndSettle(id);
        if (c.stored)
            upsert(*c.stored);
        flushReportingFailure();
        const int linesBefore = logLines(logPath(id));

        bulkImport({c.incoming});
        flushReportingFailure();

        EXPECT_EQ(store->record(u"A"_qs), c.expected);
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

    EXPECT_EQ(logIO->appends - appendsBefore, 1);
    EXPECT_EQ(logLines(logPath(u"D1"_qs)), 201);
    const TimelineHistory::Records history = reloaded(u"D1"_qs);
    EXPECT_EQ(history.size(), 201);
    EXPECT_EQ(history.value(u"A199"_qs), photo(u"A199"_qs));
}

TEST_F(TimelineBulkImportTest, ALoadingStoreWritesNothing)
{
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

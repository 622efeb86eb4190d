/*
 * Checks the import of found variants into the collection record store: which ones are written, in
 * what order, and how the closing summary message counts them. The tests put a store into a given
 * state, hand it batches that pair a placement with variants per asset, and compare log lines,
 * messages and stored bodies with what is expected. Several also reload the files and compare them
 * with memory. Applied changes can still be waiting for their append, so the tests flush or settle
 * the store before they read its log.
 */
#include "collectionrecordstorefixture.h"
#include "records/collectionbulkimport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace lv::test {
namespace {

using Batch = CollectionExportRecordStore::ImportBatch;

class CollectionBulkImportTest : public CollectionRecordStoreTest {
protected:
    void bulkImport(const QList<Batch>& batches)
    {
        admitted([&] { run(CollectionBulkImport::bulkImport(*collections, batches)); });
    }
    // "op assetId" of each log line, with its placement's id when asked.
    QStringList logOps(const QString& id, bool withPlacement = false)
    {
        // A line without an asset id would end in a space, because a missing JSON key reads as an
        // empty string; trimmed() turns "upsertPlacement " into "upsertPlacement". The list keeps
        // the file's order, so comparing it checks the order of operations too.
        QStringList ops;
        for (const QByteArray& line : contents(collectionLogPath(id)).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject op = QJsonDocument::fromJson(line).object();
            const QString placement = withPlacement ? u' ' + op[u"placementId"_qs].toString() : QString();
            ops.append((op[u"op"_qs].toString() + placement + u' ' + op[u"assetId"_qs].toString()).trimmed());
        }
        return ops;
    }
    static QString summary(qint64 imported, qint64 placements, qint64 done, qint64 notImported)
    {
        // Each arg() fills the lowest marker still open, so the calls must keep the order of the
        // markers. summary(4, 2, 1, 1) gives 4 variants, 2 new placements, 1 already done and 1
        // not imported.
        return u"Bulk imported %1 collection variants into %2 new placements (%3 already done, %4 not imported)"_qs
            .arg(imported)
            .arg(placements)
            .arg(done)
            .arg(notImported);
    }
};

TEST_F(CollectionBulkImportTest, WritesOnlyNewVariantsIntoTheirOwnFolder)
{
    const ExportPlacement album = albumPlacement(u"A"_qs);
    // A copy with the same id, so the store finds the album under that id but with a different
    // saved folder.
    ExportPlacement moved = album;
    moved.relativePath = u"Collections/Albums/A 2/"_qs;
    const ExportPlacement timeline{ExportPlacement::Kind::timeline, u"timeline:2024-05"_qs, {}, {}, u"2024/05/"_qs, {}};
    const ExportVariantRecord found = variantRecord(u"found.HEIC"_qs);
    const ExportVariantRecord failed = variantRecord(u"old.HEIC"_qs, ExportStatus::failed);
    // Holds three variants, one of P2 and two of P1, which is the 3 in the summaries below. P2 is
    // listed first, yet the expected log starts with P1: the lines follow the asset ids, not this
    // list.
    const Batch twoAssets{album, {{u"P2"_qs, {{ExportVariant::original, found}}},
                                  {u"P1"_qs, {{ExportVariant::original, found}, {ExportVariant::edited, found}}}}};
    const struct {
        const char* name;
        bool storeAlbum;
        // Keyed by string, unlike the batch, so a case can store a key such as "future" that no
        // batch here imports.
        QMap<QString, ExportVariantRecord> storedP1;
        Batch batch;
        QStringList ops;
        QString summary;
        // Both the moved album and the timeline placement lose all 3 variants, but only the folder
        // mismatch logs a message of its own.
        int folderErrors;
    } cases[] = {
        {"new placement", false, {}, twoAssets,
         {u"upsertPlacement"_qs, u"upsertRecord P1"_qs, u"upsertRecord P2"_qs}, summary(3, 1, 0, 0), 0},
        {"saved elsewhere", true, {}, Batch{moved, twoAssets.records}, {}, summary(0, 0, 0, 3), 1},
        {"timeline placement", false, {}, Batch{timeline, twoAssets.records}, {}, summary(0, 0, 0, 3), 0},
        {"already done", true, {{u"original"_qs, found}, {u"edited"_qs, found}},
         Batch{album, {{u"P1"_qs, twoAssets.records[u"P1"_qs]}}}, {}, summary(0, 0, 2, 0), 0},
        {"failed replaced, done kept", true, {{u"original"_qs, found}, {u"edited"_qs, failed}, {u"future"_qs, failed}},
         Batch{album, {{u"P1"_qs, twoAssets.records[u"P1"_qs]}}}, {u"upsertRecord P1"_qs}, summary(1, 0, 1, 0), 0},
    };
    int destination = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A destination per case, D1 to D5, keeps the log and history of one case out of the next.
        const QString id = u"D%1"_qs.arg(++destination);
        configureCollections(id);
        if (c.storeAlbum) {
            storePlacement(album);
            if (!c.storedP1.isEmpty())
                storeRecord(album, u"P1"_qs, {c.storedP1});
        }
        // The lines of the setup must be in the file before they are counted, or they would be
        // taken for lines of the import.
        run(collections->flushRecords());
        // Two cases in a row expect the same summary, 0, 0, 0, 3. Without clearing, the second
        // could find both messages where it expects one.
        Logger::clearRecentEntries();
        const QStringList before = logOps(id);
        const int appendsBefore = logIO->appends;

        bulkImport({c.batch});
        run(collections->flushRecords());

        // Drops the setup's lines. In the last case these are the placement and the stored P1, so
        // only the one upsertRecord of the import is left to compare.
        EXPECT_EQ(logOps(id).mid(before.size()), c.ops);
        // All the lines of the import share one write and one sync.
        EXPECT_EQ(logIO->appends - appendsBefore, c.ops.isEmpty() ? 0 : 1);
        EXPECT_EQ(messagesStartingWith(c.summary), 1);
        EXPECT_EQ(messagesStartingWith(u"Skipped importing 3 variants for collections:album:A: its saved folder "
                                       "differs from the folder they were found in"_qs),
                  c.folderErrors);
        if (!c.ops.isEmpty()) {
            EXPECT_EQ(reloadedCollections(id).records, collections->storedRecordBodies());
        }
    }
    // The last case's stored future key stays untouched beside the imported edit.
    const auto body = collections->storedRecordBodies().value(album.id).value(u"P1"_qs);
    EXPECT_EQ(body.variants.value(u"edited"_qs), found);
    EXPECT_EQ(body.variants.value(u"future"_qs), failed);
}

// Each batch is taken over what the earlier batches of its placement left,
// and the log holds the operations in the batches' order.
TEST_F(CollectionBulkImportTest, BatchesOfSeveralPlacementsKeepTheirOrder)
{
    configureCollections(u"D1"_qs);
    const ExportPlacement a = albumPlacement(u"A"_qs);
    const ExportPlacement b = albumPlacement(u"B"_qs);
    // B is not stored when the import starts. The mismatch arises only against the folder that the
    // second batch of the same import saves.
    ExportPlacement bElsewhere = b;
    bElsewhere.relativePath = u"Collections/Albums/B 2/"_qs;
    const ExportVariantRecord found = variantRecord(u"found.HEIC"_qs);
    // Traced: the first two batches import one variant each and create A and B. The third finds
    // P1's original done and imports P1's edited and P3's original. The fourth is refused for its
    // folder. That makes 4 imported, 2 placements, 1 already done, 1 not imported.
    const QList<Batch> batches{
        {a, {{u"P1"_qs, {{ExportVariant::original, found}}}}},
        {b, {{u"P2"_qs, {{ExportVariant::original, found}}}}},
        {a, {{u"P1"_qs, {{ExportVariant::original, found}, {ExportVariant::edited, found}}},
             {u"P3"_qs, {{ExportVariant::original, found}}}}},
        {bElsewhere, {{u"P4"_qs, {{ExportVariant::original, found}}}}},
    };
    bulkImport(batches);
    run(collections->flushRecords());

    EXPECT_EQ(logOps(u"D1"_qs, true), (QStringList{u"upsertPlacement collections:album:A"_qs,
                                                   u"upsertRecord collections:album:A P1"_qs,
                                                   u"upsertPlacement collections:album:B"_qs,
                                                   u"upsertRecord collections:album:B P2"_qs,
                                                   u"upsertRecord collections:album:A P1"_qs,
                                                   u"upsertRecord collections:album:A P3"_qs}));
    EXPECT_EQ(messagesStartingWith(summary(4, 2, 1, 1)), 1);
    EXPECT_EQ(messagesStartingWith(u"Skipped importing 1 variants for collections:album:B"_qs), 1);
    // P1 has two log lines, and the later one must carry the original along with the edit, since
    // an upsert that held only the edit would lose it. The keys come back sorted.
    EXPECT_EQ(collections->storedRecordBodies().value(a.id).value(u"P1"_qs).variants.keys(),
              (QStringList{u"edited"_qs, u"original"_qs}));
    EXPECT_EQ(reloadedCollections(u"D1"_qs).records, collections->storedRecordBodies());
    EXPECT_EQ(reloadedCollections(u"D1"_qs).placements, collections->storedPlacements());
}

TEST_F(CollectionBulkImportTest, RecordedCountIncludesWhatWasDoneBefore)
{
    configureCollections(u"D1"_qs);
    const ExportPlacement album = albumPlacement(u"A"_qs);
    storePlacement(album);
    storeRecord(album, u"P1"_qs, doneBody(u"P1.HEIC"_qs));
    const ExportVariantRecord found = variantRecord(u"found.HEIC"_qs);
    const ExportVariantRecord pending = variantRecord(u"found.HEIC"_qs, ExportStatus::pending);
    ExportPlacement moved = album;
    moved.relativePath = u"Collections/Albums/A 2/"_qs;
    const QList<Batch> batches{
        {album, {{u"P1"_qs, {{ExportVariant::original, found}}}, {u"P2"_qs, {{ExportVariant::original, found},
                                                                           {ExportVariant::edited, pending}}}}},
        {moved, {{u"P3"_qs, {{ExportVariant::original, found}}}}},
    };
    bulkImport(batches);
    // Four variants are asked about and two count: P1's original, done before the import, and P2's
    // original, written by it. The pending edit does not count, nor does P3, whose batch names
    // another folder.
    EXPECT_EQ(CollectionBulkImport::recordedVariantCount(*collections, batches), 2);
}

// Another folder chosen while the plan is made on the pool: its history is
// loaded when the plan comes back, and stays as it was.
TEST_F(CollectionBulkImportTest, NeverWritesIntoAHistoryLoadedWhileItWasPrepared)
{
    // The same album with the same folder is stored in OTHER, so neither an unknown placement nor
    // a folder mismatch would keep a late plan out of that history. Only noticing the switch does.
    const ExportPlacement album = albumPlacement(u"A"_qs);
    configureCollections(u"OTHER"_qs);
    storePlacement(album);
    storeRecord(album, u"P9"_qs, doneBody(u"P9.HEIC"_qs));
    run(collections->flushRecords());
    const Store::Snapshot before = reloadedCollections(u"OTHER"_qs);
    const QStringList opsBefore = logOps(u"OTHER"_qs);
    configureCollections(u"D1"_qs);
    Logger::clearRecentEntries();

    admitted([&] {
        run(CollectionBulkImport::bulkImport(
            *collections, {{album, {{u"P1"_qs, {{ExportVariant::original, variantRecord(u"P1.HEIC"_qs)}}}}}},
            [this]() -> Task<void> {
                // Runs in the middle of the import, after the batches were handed over for D1 and
                // before the plan is applied. Waiting until the store has settled means the plan
                // comes back to a loaded OTHER.
                collections->configure(u"OTHER"_qs);
                auto settled = collections->waitUntilSettled();
                co_await std::move(settled);
            }));
    });
    // Brings any line queued by mistake into the file, where the comparison of the log would show
    // it.
    run(collections->flushRecords());

    EXPECT_EQ(collections->storedRecordBodies(), before.records);
    EXPECT_EQ(logOps(u"OTHER"_qs), opsBefore);
    EXPECT_TRUE(logOps(u"D1"_qs).isEmpty());
    EXPECT_EQ(messagesStartingWith(u"Bulk imported"_qs), 0);
}

TEST_F(CollectionBulkImportTest, ALoadingStoreWritesNothing)
{
    collections->configure(u"D1"_qs);
    // configure() without waiting leaves the load running; this guards the premise of the test.
    ASSERT_EQ(collections->state(), RecordStoreState::loading);
    bulkImport({{albumPlacement(u"A"_qs), {{u"P1"_qs, {{ExportVariant::original, variantRecord(u"P1.HEIC"_qs)}}}}}});
    // Lets the load end before the checks, so the empty result holds for the loaded store and is
    // not just the look of an unfinished load.
    run(collections->waitUntilSettled());
    settle();
    EXPECT_TRUE(collections->storedPlacements().isEmpty());
    EXPECT_TRUE(logOps(u"D1"_qs).isEmpty());
    EXPECT_EQ(messagesStartingWith(summary(0, 0, 0, 1)), 1);
}

} // namespace
} // namespace lv::test

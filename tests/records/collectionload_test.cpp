/*
 * Puts hand-written snapshot and log files on disk, points a collection store at them and checks
 * the state, records and messages that the load leaves behind. A table drives the load outcomes;
 * the single tests after it cover written bytes, a folder that cannot be made, interrupted
 * variants and switches between destinations. Files and injected read errors have to be in place
 * before the store is configured, because that starts the load. Changes travel the other way: an
 * op is admitted, a flush puts it in the log, and a checkpoint moves it into the snapshot and
 * empties the log.
 */
#include "collectionrecordstorefixture.h"

#include "platform/core/errorsignature.h"

namespace lv::test {
namespace {

// This and the next pieces are object members without enclosing braces, so that snapshot() can
// place them, joined by commas, under "placements" or "records".
const QByteArray kAlbumA = R"("collections:album:a":{"kind":"album","id":"collections:album:a","displayName":"A",)"
                           R"("collectionLocalIdentifier":"A","relativePath":"Collections\/Albums\/A\/",)"
                           R"("createdAt":"2024-05-01T08:30:00Z"})";
const QByteArray kTimelineMay = R"("timeline:2024-05":{"kind":"timeline","id":"timeline:2024-05",)"
                                R"("displayName":"2024\/05","relativePath":"2024\/05\/","createdAt":"2024-05-01T08:30:00Z"})";
const QByteArray kRecordsA = R"("collections:album:a":{"P1":{"variants":{"original":{"filename":"P1.HEIC",)"
                             R"("status":"done","exportDate":"2024-05-01T08:30:00Z"},)"
                             R"("futureVariant":{"filename":"P1.X","status":"done"}}}})";
const QByteArray kRecordsMay = R"("timeline:2024-05":{"T1":{"variants":{"original":{"filename":"T1.HEIC","status":"done"}}}})";

// The version argument brings its own trailing comma, so passing {} leaves the key out and the
// rest is still valid JSON. With "version":1, and two empty arguments the result is
// {"version":1,"placements":{},"records":{}}.
QByteArray snapshot(const QByteArray& version, const QByteArray& placements, const QByteArray& records)
{
    return "{" + version + R"("placements":{)" + placements + R"(},"records":{)" + records + "}}";
}

// Has to stay below the constants it joins: within one file they are initialised in order of
// definition, and a later one would still be unconstructed here.
const QByteArray kSnapshot = snapshot(R"("version":1,)", kAlbumA + "," + kTimelineMay, kRecordsA + "," + kRecordsMay);
const QByteArray kPlacementB = R"({"op":"upsertPlacement","placementId":"collections:album:b","placement":{"kind":"album",)"
                               R"("id":"collections:album:b","displayName":"B","collectionLocalIdentifier":"B",)"
                               R"("relativePath":"Collections\/Albums\/B\/","createdAt":"2024-05-02T08:30:00Z"}})";

// The last line gets its newline too, so the result serves both as a log to load and as the exact
// bytes expected of a written one.
QByteArray lines(const QList<QByteArray>& lines)
{
    QByteArray joined;
    for (const QByteArray& line : lines)
        joined += line + '\n';
    return joined;
}

// One row of the table: the files to put on disk and the outcome to expect. An absent optional
// means the file is not written at all, which differs from an empty file. The expected message is
// a prefix that must match exactly one logged message; an empty one skips that check.
struct LoadCase {
    const char* name;
    std::optional<QByteArray> snapshot;
    std::optional<QByteArray> log;
    // Makes the read fail with EACCES although the file exists. That ends in persistenceFailed,
    // whereas a snapshot that can be read but not decoded ends in failed.
    bool snapshotUnreadable;
    RecordStoreState state;
    QStringList records;
    // Counts the log lines that decode, including those that then have no effect: three lines of
    // which one names an unknown placement still give 3.
    qint64 replayedOperations;
    QString expectedMessage;
};

// The version has to be present but may differ from 1: 7 loads, while none at all is corrupt. For
// the timeline log line, mid(20) cuts off the 20 characters "timeline:2024-05":{ and leaves the
// object's contents to be wrapped again. In the last row the op with a capital U, the upsert
// without a record and the date with a fraction are skipped; the placement and the delete remain,
// which gives 2. That delete is accepted despite its extra record key and removes P1, so no
// records are expected.
const LoadCase kLoadCases[] = {
    {"TimelinePlacementsDropped", kSnapshot, std::nullopt, false, RecordStoreState::ready,
     {u"collections:album:a/P1"_qs}, 0,
     u"Dropped 1 .timeline placement(s) from snapshot; collection store does not hold timeline placements."_qs},
    {"VersionSevenLoads", snapshot(R"("version":7,)", kAlbumA, kRecordsA), std::nullopt, false,
     RecordStoreState::ready, {u"collections:album:a/P1"_qs}, 0, {}},
    {"NoVersionIsCorrupt", snapshot({}, kAlbumA, kRecordsA), std::nullopt, false, RecordStoreState::failed, {}, 0,
     u"Collection records snapshot at"_qs},
    {"FractionalDateIsCorrupt", snapshot(R"("version":1,)", QByteArray(kAlbumA).replace("30:00Z", "30:00.5Z"), {}),
     std::nullopt, false, RecordStoreState::failed, {}, 0, u"Collection records snapshot at"_qs},
    {"Unreadable", kSnapshot, std::nullopt, true, RecordStoreState::persistenceFailed, {}, 0, {}},
    {"RecordBeforeItsPlacementLine", std::nullopt,
     lines({R"({"op":"upsertRecord","placementId":"collections:album:b","assetId":"P2","record":{"variants":{}}})",
            kPlacementB,
            R"({"op":"upsertRecord","placementId":"collections:album:b","assetId":"P3","record":{"variants":{}}})"}),
     false, RecordStoreState::ready, {u"collections:album:b/P3"_qs}, 3,
     u"Skipping upsertRecord for unknown placementId collections:album:b (assetId=P2); placement metadata missing."_qs},
    {"TimelinePlacementLineSkipped", std::nullopt,
     lines({R"({"op":"upsertPlacement","placementId":"timeline:2024-05","placement":{)" + kTimelineMay.mid(20) + "}",
            R"({"op":"upsertRecord","placementId":"timeline:2024-05","assetId":"T1","record":{"variants":{}}})"}),
     false, RecordStoreState::ready, {}, 2,
     u"Skipping .timeline placement timeline:2024-05 on apply; collection store does not hold timeline placements."_qs},
    {"MalformedLinesSkipped", kSnapshot,
     lines({R"({"op":"UpsertPlacement","placementId":"collections:album:b","placement":{}})",
            kPlacementB,
            R"({"op":"upsertRecord","placementId":"collections:album:b","assetId":"P4"})",
            R"({"op":"upsertRecord","placementId":"collections:album:b","assetId":"P5","record":{"variants":)"
            R"({"original":{"status":"done","exportDate":"2024-05-01T08:30:00.25Z"}}}})",
            R"({"op":"deleteRecord","placementId":"collections:album:a","assetId":"P1","record":{"variants":{}}})"}),
     false, RecordStoreState::ready, {}, 2, {}},
};

class CollectionLoadTest : public CollectionRecordStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CollectionLoadTest, AppliesTheOutcomeOfTheFiles)
{
    const LoadCase& c = GetParam();
    if (c.snapshot)
        write(collectionSnapshotPath(u"D1"_qs), *c.snapshot);
    if (c.log)
        write(collectionLogPath(u"D1"_qs), *c.log);
    if (c.snapshotUnreadable)
        logIO->readErrno.insert(collectionSnapshotPath(u"D1"_qs), EACCES);

    configureCollections(u"D1"_qs);

    EXPECT_EQ(collections->state(), c.state);
    // Flattens the two-level map into strings such as collections:album:a/P1, so that a row can
    // state its expected records as one plain list.
    QStringList records;
    for (auto assets = collections->storedRecordBodies().cbegin(); assets != collections->storedRecordBodies().cend();
         ++assets) {
        for (const QString& assetId : assets->keys())
            records.append(assets.key() + u'/' + assetId);
    }
    records.sort();
    EXPECT_EQ(records, c.records);
    // Checked for every row, since a timeline placement can arrive through the snapshot as well as
    // through the log. A row that ends without placements passes trivially.
    for (const ExportPlacement& placement : collections->storedPlacements())
        EXPECT_NE(placement.kind, ExportPlacement::Kind::timeline);
    EXPECT_EQ(collections->recordFile()->replayOperationCount(), c.replayedOperations);
    if (!c.expectedMessage.isEmpty()) {
        EXPECT_EQ(messagesStartingWith(c.expectedMessage), 1);
    }
    // An error text is expected for failed I/O alone. A corrupt snapshot leaves persistenceError()
    // empty, which keeps the two kinds of failure apart.
    const std::optional<QString> error = c.state == RecordStoreState::persistenceFailed
        ? std::optional(describeError(Error::posix(EACCES, {}, collectionSnapshotPath(u"D1"_qs))))
        : std::nullopt;
    EXPECT_EQ(collections->persistenceError(), error);
    // A load that ends in failure counts as finished too.
    EXPECT_EQ(collections->finishedLoadCount(), 1);
}

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, CollectionLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectionRecordStoreTest, UnknownVariantKeySurvivesLoadAndCheckpoint)
{
    write(collectionSnapshotPath(u"A"_qs), snapshot(R"("version":1,)", kAlbumA, kRecordsA));
    configureCollections(u"A"_qs);
    const Body body = collections->storedRecordBodies().value(u"collections:album:a"_qs).value(u"P1"_qs);
    // The raw map is keyed by string and keeps both entries; variantRecords() is keyed by the enum
    // and leaves out the key it does not know. Code that rewrites a body has to go through the raw
    // map, or the unknown entry is lost.
    EXPECT_EQ(body.variants.keys(), (QStringList{u"futureVariant"_qs, u"original"_qs}));
    EXPECT_EQ(body.variantRecords().keys(), QList<ExportVariant>{ExportVariant::original});

    // Gives the checkpoint an op to fold in. The placement's id is collections:album:a, which the
    // loaded snapshot already holds.
    storeRecord(albumPlacement(u"a"_qs, u"A"_qs), u"P2"_qs, doneBody(u"P2.HEIC"_qs));
    run(collections->flushRecords());
    run(collections->checkpointIfNeeded(true).value());
    EXPECT_EQ(logLines(collectionLogPath(u"A"_qs)), 0);
    // The loaded text had no reason key. The rewrite adds it as null, yet the body read back still
    // equals the one first loaded.
    const QByteArray kept = R"("futureVariant":{"filename":"P1.X","reason":null,"status":"done"})";
    EXPECT_TRUE(contents(collectionSnapshotPath(u"A"_qs)).contains(kept));
    EXPECT_EQ(reloadedCollections(u"A"_qs).records.value(u"collections:album:a"_qs).value(u"P1"_qs), body);
}

// The exact bytes both files hold: snapshot keys in their order, log lines in the codec's.
TEST_F(CollectionRecordStoreTest, WritesTheDocumentedForms)
{
    configureCollections(u"A"_qs);
    const ExportPlacement album = albumPlacement(u"a"_qs, u"A"_qs);
    storePlacement(album);
    storeRecord(album, u"P1"_qs, doneBody(u"P1.HEIC"_qs));
    // P9 was not stored before, and its delete still becomes a log line.
    admitOp(Op::deleteRecord(album.id, u"P9"_qs));
    run(collections->flushRecords());
    // Keys in a log line run alphabetically, so op stands between assetId and placementId, and
    // slashes are escaped. Dates carry whole seconds, the form the loader accepts.
    EXPECT_EQ(contents(collectionLogPath(u"A"_qs)),
              lines({R"({"op":"upsertPlacement","placement":{"collectionLocalIdentifier":"A","createdAt":)"
                     R"("2023-03-08T20:26:40Z","displayName":"a","id":"collections:album:a","kind":"album",)"
                     R"("relativePath":"Collections\/Albums\/a\/"},"placementId":"collections:album:a"})",
                     R"({"assetId":"P1","op":"upsertRecord","placementId":"collections:album:a","record":{"variants":)"
                     R"({"original":{"exportDate":"2023-03-08T20:26:40Z","filename":"P1.HEIC","reason":null,"status":"done"}}}})",
                     R"({"assetId":"P9","op":"deleteRecord","placementId":"collections:album:a"})"}));

    run(collections->checkpointIfNeeded(true).value());
    // The top level goes version, placements, records, while the objects inside the last two have
    // their keys in alphabetical order. The delete of P9 leaves no trace here.
    EXPECT_EQ(contents(collectionSnapshotPath(u"A"_qs)),
              R"({"version":1,"placements":{"collections:album:a":{"collectionLocalIdentifier":"A","createdAt":)"
              R"("2023-03-08T20:26:40Z","displayName":"a","id":"collections:album:a","kind":"album",)"
              R"("relativePath":"Collections\/Albums\/a\/"}},"records":{"collections:album:a":{"P1":{"variants":)"
              R"({"original":{"exportDate":"2023-03-08T20:26:40Z","filename":"P1.HEIC","reason":null,"status":"done"}}}}}})");

    // An empty history is version 1 with two empty objects.
    configureCollections(u"C"_qs);
    // Deleting a record that C does not hold leaves the history empty but still gives the flush
    // and the checkpoint an op to work on.
    admitOp(Op::deleteRecord(album.id, u"P1"_qs));
    run(collections->flushRecords());
    run(collections->checkpointIfNeeded(true).value());
    EXPECT_EQ(contents(collectionSnapshotPath(u"C"_qs)), R"({"version":1,"placements":{},"records":{}})");
}

TEST_F(CollectionRecordStoreTest, AFolderThatCannotBeCreatedEndsTheLoadUnreadable)
{
    // A plain file at the path used as records root makes creating a folder below it fail without
    // relying on permissions, which would not stop a privileged user.
    const QString blocked = root.path() + u"/Blocked"_qs;
    write(blocked, "a file where the records folder belongs");
    Store store(RecordStoreEnvironment{blocked, replacer, logIO, std::make_shared<ReconciliationFileChecker>(), clock,
                                       &signposter});
    store.configure(u"A"_qs);
    run(store.waitUntilSettled());
    settle();
    EXPECT_EQ(store.state(), RecordStoreState::persistenceFailed);
    EXPECT_TRUE(store.storedRecordBodies().isEmpty());
    EXPECT_GE(messagesStartingWith(u"Failed to create collection store directory: "_qs), 1);
}

// A status of inProgress read from disk becomes failed, with both the reason and the error text
// set. The filename and subfolder survive, so the record still tells where the file was going.
TEST_F(CollectionRecordStoreTest, LoadMarksVariantsLeftInProgressAsInterrupted)
{
    write(collectionSnapshotPath(u"A"_qs),
          snapshot(R"("version":1,)", kAlbumA,
                   R"("collections:album:a":{"P1":{"variants":{"original":{"filename":"P1.HEIC","status":"inProgress",)"
                   R"("subfolder":"videos"}}}})"));
    configureCollections(u"A"_qs);
    const ExportVariantRecord record =
        collections->storedRecordBodies().value(u"collections:album:a"_qs).value(u"P1"_qs).variants.value(u"original"_qs);
    EXPECT_EQ(record.status, ExportStatus::failed);
    EXPECT_EQ(record.lastError, u"Interrupted before completion"_qs);
    EXPECT_EQ(record.reason, ExportVariantReason::interrupted());
    EXPECT_EQ(record.filename, u"P1.HEIC"_qs);
    EXPECT_EQ(record.subfolder, u"videos"_qs);
}

TEST_F(CollectionRecordStoreTest, OfTwoQuickConfiguresOnlyTheSecondIsInstalled)
{
    // A has records and B has none, so installing the first load by mistake would show up as a
    // non-empty store.
    write(collectionSnapshotPath(u"A"_qs), kSnapshot);
    collections->configure(u"A"_qs);
    collections->configure(u"B"_qs);
    run(collections->waitUntilSettled());
    settle();

    EXPECT_EQ(collections->configuredDestinationId(), u"B"_qs);
    EXPECT_EQ(collections->state(), RecordStoreState::ready);
    EXPECT_TRUE(collections->storedRecordBodies().isEmpty());
    // The replaced load is counted as finished as well, hence 2 for a single installed history.
    EXPECT_EQ(collections->finishedLoadCount(), 2);
    EXPECT_EQ(messagesStartingWith(u"Discarded a collection history load that a newer configure replaced"_qs), 1);
    expectConfigureIntervalsClosed();
}

TEST_F(CollectionRecordStoreTest, ReturningToADestinationWithUnsavedChangesRestoresItFromMemory)
{
    configureCollections(u"A"_qs);
    // Appends fail from here on, so the placement stored next stays in memory without reaching the
    // log.
    logIO->appendErrno = EIO;
    const ExportPlacement album = albumPlacement(u"a"_qs);
    storePlacement(album);
    // Whether the flush throws is not the point; the rest depends on the state asserted after it.
    try {
        run(collections->flushRecords());
    } catch (const Error&) {
    }
    settle();
    ASSERT_EQ(collections->state(), RecordStoreState::persistenceFailed);
    // Admitted after the failure, and it has to be kept as well: the counts of {1, 1} checked
    // later include it.
    storeRecord(album, u"P1"_qs, doneBody(u"P1.HEIC"_qs));

    logIO->appendErrno = 0;
    configureCollections(u"B"_qs);
    EXPECT_TRUE(collections->storedPlacements().isEmpty());
    // Leaves a loadable snapshot at A's path. Reading it would end in ready, so the
    // persistenceFailed state below shows that the unsaved history took precedence.
    write(collectionSnapshotPath(u"A"_qs), kSnapshot);
    configureCollections(u"A"_qs);
    EXPECT_EQ(collections->state(), RecordStoreState::persistenceFailed);
    EXPECT_EQ(collections->persistenceError(), u"Progress from this destination still needs to be saved."_qs);
    EXPECT_EQ(collections->storedPlacements().keys(), QStringList{album.id});
    EXPECT_EQ(collections->placementCounts().value(album.id), (PlacementCounts{1, 1}));

    // Appends work again by now, so the retry can write the kept history, and a fresh store then
    // finds P1 in the files.
    run(collections->retrySaving());
    EXPECT_EQ(collections->state(), RecordStoreState::ready);
    EXPECT_EQ(reloadedCollections(u"A"_qs).records.value(album.id).keys(), QStringList{u"P1"_qs});
}

} // namespace
} // namespace lv::test

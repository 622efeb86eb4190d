/*
 * Checks the rows, captions, states, hints and button rules that ImportPresentation derives from
 * plain values, with no application or widget running. Most tests walk a table, pass each case to
 * a static function and compare the result with exact wording, so a change of wording there has to
 * be repeated here. The tests of retrying, hints and exporting the rest start from readyInputs(),
 * where nothing stands in the way, and change a few fields, so that the changed fields explain the
 * result.
 */
#include "ui/export/importpresentation.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Row = ImportPresentation::Row;
using Inputs = ImportPresentation::Inputs;
using State = ImportPresentation::State;
using Stage = ImportCoordinating::Stage;
using Failure = ImportCoordinating::Failure;

// Starts with the full stop that ends the list of folder names, so the expected caption is the
// quoted names followed directly by this text.
const QString kFoldersSentence = u". These are usually albums renamed, moved or deleted in your photo library since they were "
                                 u"exported. Their files are left as they are."_qs;

QStringList labels(const QList<Row>& rows)
{
    // Icons and captions are left out of the joined text; the next test covers them.
    QStringList labels;
    for (const Row& row : rows)
        labels << row.label + u'=' + row.value;
    return labels;
}

// The scanned and matched rows for the timeline appear even at zero, while the others need
// something to report. The two album rows come as a pair: 3 files scanned and 0 matched still
// shows both. Pruned counts shrink to one number when they are equal, so 3 and 3 give "3", but 0
// records and 1 variant are both written out.
TEST(ImportPresentationTest, RowsShowOnlyWhatTheReportHolds)
{
    // Reports are filled by position: matched, ambiguous, unmatched, timeline files scanned,
    // pruned variants, pruned records, album files scanned, album files matched, then the unlinked
    // folders. In the full case the fourth number gives "scanned=9", and the sixth and fifth give
    // "3 records, 5 variants". Reordering the fields of ImportReport would shift these meanings
    // without a compile error.
    const struct {
        const char* name;
        ImportReport report;
        QStringList expected;
    } cases[] = {
        {"only the two fixed rows", {}, {u"Timeline files scanned=0"_qs, u"Matched to photo library=0"_qs}},
        {"every row",
         {5, 1, 2, 9, 5, 3, 4, 2, {u"Collections/Albums/Old"_qs}, false},
         {u"Timeline files scanned=9"_qs, u"Matched to photo library=5"_qs, u"Ambiguous (skipped)=1"_qs,
          u"No matching asset found=2"_qs, u"Album and Favorites files scanned=4"_qs,
          u"Album and Favorites files matched=2"_qs, u"Album folders not linked to an album=1"_qs,
          u"Records pruned (file missing)=3 records, 5 variants"_qs}},
        {"collection rows come together, even with nothing matched",
         {0, 0, 0, 0, 0, 0, 3, 0, {}, false},
         {u"Timeline files scanned=0"_qs, u"Matched to photo library=0"_qs,
          u"Album and Favorites files scanned=3"_qs, u"Album and Favorites files matched=0"_qs}},
        {"equal pruned counts show one number",
         {0, 0, 0, 0, 3, 3, 0, 0, {}, false},
         {u"Timeline files scanned=0"_qs, u"Matched to photo library=0"_qs,
          u"Records pruned (file missing)=3"_qs}},
        {"pruned variants alone still show the row",
         {0, 0, 0, 0, 1, 0, 0, 0, {}, false},
         {u"Timeline files scanned=0"_qs, u"Matched to photo library=0"_qs,
          u"Records pruned (file missing)=0 records, 1 variants"_qs}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(labels(ImportPresentation::rows(c.report)), c.expected) << c.name;
}

TEST(ImportPresentationTest, WithoutNamedFilesOnlyTheFolderRowHasACaptionAndEveryRowItsSymbol)
{
    // The ambiguous count is 1 but no ambiguous file is named, so that row shows its number
    // without a caption.
    const QList<Row> rows = ImportPresentation::rows({5, 1, 2, 9, 5, 3, 4, 2, {u"A/B/C"_qs}, false});
    QStringList icons;
    for (const Row& row : rows) {
        icons << row.icon;
        EXPECT_EQ(row.caption.has_value(), row.label == u"Album folders not linked to an album"_qs) << row.label.toStdString();
    }
    // Comparing the whole list fixes the order of the rows as well, which is what makes index 6
    // the folder row below.
    EXPECT_EQ(icons, (QStringList{u"doc.on.doc"_qs, u"checkmark.circle"_qs, u"questionmark.circle"_qs,
                                  u"xmark.circle"_qs, u"rectangle.stack"_qs, u"checkmark.rectangle.stack"_qs,
                                  u"folder.badge.questionmark"_qs, u"trash"_qs}));
    // "A/B/C" does not lie under "Collections/Albums", so its last component alone is shown.
    EXPECT_EQ(rows[6].caption, u"\u201cC\u201d"_qs + kFoldersSentence);
}

TEST(ImportPresentationTest, TheSkippedRowNamesThreeFilesAndCountsTheRest)
{
    ImportReport report;
    // The count and the list agree on five files. Three are named in the order given, which leaves
    // the "2 more" expected below.
    report.ambiguousCount = 5;
    report.ambiguousFiles = {u"2024/03/IMG_0001.JPG"_qs, u"2024/03/videos/IMG_0001.MOV"_qs, u"2024/04/a.jpg"_qs,
                             u"2024/04/b.jpg"_qs, u"2024/04/c.jpg"_qs};
    const QList<Row> rows = ImportPresentation::rows(report);
    // Two fixed rows come first, so the ambiguous row is at index 2. The size is asserted because
    // that index is read next.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2].label, u"Ambiguous (skipped)"_qs);
    ASSERT_TRUE(rows[2].caption);
    // Compares the beginning only; the explanation after the file names is left open.
    EXPECT_TRUE(rows[2].caption->startsWith(
        u"“2024/03/IMG_0001.JPG”, “2024/03/videos/IMG_0001.MOV”, “2024/04/a.jpg” and 2 more. "_qs))
        << qPrintable(*rows[2].caption);
}

TEST(ImportPresentationTest, FolderCaptionsNameThreeAndCountTheRest)
{
    // Three folders are named without a tail, and a fourth turns it into "and 1 more". Names keep
    // the order of the report: "Trips/Rome" stays ahead of "Old".
    const struct {
        QStringList folders;
        QString expected;
    } cases[] = {
        {{u"Collections/Albums/Trips/Rome"_qs, u"Collections/Albums/Old"_qs}, u"“Trips/Rome”, “Old”"_qs},
        {{u"a"_qs, u"b"_qs, u"c"_qs}, u"“a”, “b”, “c”"_qs},
        {{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}, u"“a”, “b”, “c” and 1 more"_qs},
        {{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs}, u"“a”, “b”, “c” and 2 more"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportPresentation::unrecognizedFoldersCaption(c.folders), c.expected + kFoldersSentence)
            << c.folders.join(u',').toStdString();
}

TEST(ImportPresentationTest, FolderDisplayNames)
{
    // Below "Collections/Albums" the rest of the path is kept, so "Rome" inside "Trips" reads
    // "Trips/Rome". Elsewhere the last component that is not empty is used, which makes "//Old//"
    // into "Old". A path of slashes alone has no such component and is shown as it is.
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {u"Collections/Albums/Trips/Rome"_qs, u"“Trips/Rome”"_qs},
        {u"Collections/Albums/Old"_qs, u"“Old”"_qs},
        {u"Collections/Old"_qs, u"“Old”"_qs},
        {u"//Old//"_qs, u"“Old”"_qs},
        {u"///"_qs, u"“///”"_qs},
        {u""_qs, u"“”"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportPresentation::folderDisplayName(c.path), c.expected) << c.path.toStdString();
}

TEST(ImportPresentationTest, StageTexts)
{
    // The two numbers of a matching stage are the files found so far and the total, in that order,
    // written without digit grouping: 1000 and 12000. An import that has not reported a stage yet
    // reads as preparing.
    const struct {
        std::optional<Stage> stage;
        QString expected;
    } cases[] = {
        {std::nullopt, u"Preparing…"_qs},
        {Stage{Stage::Kind::scanningBackupFolder}, u"Scanning backup folder…"_qs},
        {Stage{Stage::Kind::readingPhotosLibrary}, u"Reading photo library…"_qs},
        {Stage{Stage::Kind::matchingAssets, 12, 340}, u"Matching assets… 12 found of 340 files"_qs},
        {Stage{Stage::Kind::matchingAssets, 1000, 12000}, u"Matching assets… 1000 found of 12000 files"_qs},
        {Stage{Stage::Kind::rebuildingLocalState}, u"Rebuilding local state…"_qs},
        {Stage{Stage::Kind::reconcilingDiskState}, u"Pruning records for missing files…"_qs},
        {Stage{Stage::Kind::done}, u"Done"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportPresentation::stageText(c.stage), c.expected) << c.expected.toStdString();
}

TEST(ImportPresentationTest, TheFirstMatchingStateIsShown)
{
    const ImportReport report;
    const Failure message{Failure::Kind::message, u"Broken"_qs};
    const Failure none{Failure::Kind::noBackupFound, {}};
    // Rows leave lower-ranked inputs set to show that the higher one wins. A missing backup beats
    // a result, a result beats a failure, and a failure beats a running import. The kind of
    // failure then separates "no backup found" from "failed". With none of these present,
    // isImporting decides between importing and stopped.
    const struct {
        bool missing;
        std::optional<ImportReport> result;
        std::optional<Failure> failure;
        bool importing;
        State expected;
    } cases[] = {
        {true, report, message, true, State::previousBackupMissing},
        {false, report, message, true, State::complete},
        {false, std::nullopt, none, true, State::noBackupFound},
        {false, std::nullopt, message, true, State::failed},
        {false, std::nullopt, std::nullopt, true, State::importing},
        {false, std::nullopt, std::nullopt, false, State::stopped},
    };
    for (const auto& c : cases) {
        Inputs inputs;
        inputs.previousBackupMissing = c.missing;
        inputs.importResult = c.result;
        inputs.importFailure = c.failure;
        inputs.isImporting = c.importing;
        EXPECT_EQ(ImportPresentation::state(inputs), c.expected) << int(c.expected);
    }
}

// The base for the cases below: both histories ready, the folder usable, and no import, export or
// failure set.
Inputs readyInputs()
{
    Inputs inputs;
    inputs.timelineState = RecordStoreState::ready;
    inputs.collectionState = RecordStoreState::ready;
    inputs.canExport = true;
    inputs.hasUsableFolder = true;
    // Set although canExport is true, so it can be told whether the message appears only once a
    // case turns canExport off.
    inputs.destinationStatusMessage = u"Export folder is unavailable."_qs;
    return inputs;
}

TEST(ImportPresentationTest, RetryNeedsAReadyHistoryAUsableFolderAndNothingRunning)
{
    // The two histories are not treated alike. The timeline has to be ready, whereas the
    // collections may still be loading and block a retry once they have failed or could not be
    // saved. A running import or export blocks it as well.
    const struct {
        const char* name;
        std::function<void(Inputs&)> change;
        bool expected;
    } cases[] = {
        {"ready", [](Inputs&) {}, true},
        {"loading collections still allow it", [](Inputs& i) { i.collectionState = RecordStoreState::loading; },
         true},
        {"timeline loading", [](Inputs& i) { i.timelineState = RecordStoreState::loading; }, false},
        {"no usable folder", [](Inputs& i) { i.hasUsableFolder = false; }, false},
        {"failed collections", [](Inputs& i) { i.collectionState = RecordStoreState::failed; }, false},
        {"collections unsaved", [](Inputs& i) { i.collectionState = RecordStoreState::persistenceFailed; }, false},
        {"importing", [](Inputs& i) { i.isImporting = true; }, false},
        {"exporting", [](Inputs& i) { i.isExportInProgress = true; }, false},
    };
    for (const auto& c : cases) {
        // Built anew in the loop, so the change made by one case does not carry over to the next.
        Inputs inputs = readyInputs();
        c.change(inputs);
        EXPECT_EQ(ImportPresentation::canRetryImport(inputs), c.expected) << c.name;
    }
}

TEST(ImportPresentationTest, RecoveryHintPointsAtTheAlertWhileAHistoryIsInTrouble)
{
    // Shown when either history has failed or could not be saved. Loading and unconfigured do not
    // count as trouble and leave the drive text in place.
    const QString alert = u"Close this sheet and resolve the export history alert before retrying. Keep the app open "
                          u"to preserve unsaved progress."_qs;
    const QString drive = u"Check that your backup drive is connected. Close this sheet to reselect the export folder "
                          u"if access needs renewing, then try again."_qs;
    const struct {
        RecordStoreState timeline;
        RecordStoreState collections;
        QString expected;
    } cases[] = {
        {RecordStoreState::ready, RecordStoreState::ready, drive},
        {RecordStoreState::loading, RecordStoreState::unconfigured, drive},
        {RecordStoreState::failed, RecordStoreState::ready, alert},
        {RecordStoreState::ready, RecordStoreState::persistenceFailed, alert},
    };
    for (const auto& c : cases) {
        Inputs inputs = readyInputs();
        inputs.timelineState = c.timeline;
        inputs.collectionState = c.collections;
        EXPECT_EQ(ImportPresentation::recoveryHint(inputs), c.expected);
    }
}

TEST(ImportPresentationTest, EachFailureHasItsOwnHint)
{
    using Cause = ImportCoordinating::Failure::Cause;
    // Only the beginnings are compared, which is enough to tell the causes apart while the rest of
    // each hint can be reworded.
    const struct {
        Cause cause;
        QString starts;
    } cases[] = {
        {Cause::backupUnreadable, u"Check that your backup drive is connected."_qs},
        {Cause::notAFolder, u"The backup has a file where Lumvale keeps a folder"_qs},
        {Cause::nestedTooDeep, u"Album folders in the backup are nested deeper than Lumvale reads."_qs},
        {Cause::historyUnavailable, u"Close this sheet and resolve the export history alert"_qs},
        {Cause::exportRunning, u"Wait for the export to finish"_qs},
        {Cause::other, u"Try again. If the import fails again"_qs},
    };
    for (const auto& c : cases) {
        Inputs inputs = readyInputs();
        inputs.importFailure = ImportCoordinating::Failure{ImportCoordinating::Failure::Kind::message, u"Import failed"_qs,
                                                           c.cause};
        EXPECT_TRUE(ImportPresentation::recoveryHint(inputs).startsWith(c.starts))
            << qPrintable(ImportPresentation::recoveryHint(inputs));
        // The failure set above stays in place, so this shows that a failed history outranks the
        // cause of the import's failure.
        inputs.timelineState = RecordStoreState::failed;
        EXPECT_TRUE(ImportPresentation::recoveryHint(inputs).startsWith(u"Close this sheet and resolve"_qs))
            << "a history in trouble comes first";
    }
}

TEST(ImportPresentationTest, ExportRemainingSaysWhyItCannotStart)
{
    using Kind = ImportPresentation::ExportRemainingStatus::Kind;
    // Shared by the unconfigured, failed and unsaved states: the button's text does not tell them
    // apart, and a loading history has its own.
    const QString unavailable = u"Export history isn’t available. Resolve the export history alert to export."_qs;
    const struct {
        bool canExport;
        RecordStoreState timeline;
        ImportPresentation::ExportRemainingStatus expected;
    } cases[] = {
        {false, RecordStoreState::ready, {Kind::destinationNotReady, u"Export folder is unavailable."_qs}},
        {true, RecordStoreState::loading, {Kind::historyLoading, u"Loading export history…"_qs}},
        {true, RecordStoreState::ready, {Kind::ready, {}}},
        {true, RecordStoreState::unconfigured, {Kind::historyUnavailable, unavailable}},
        {true, RecordStoreState::failed, {Kind::historyUnavailable, unavailable}},
        {true, RecordStoreState::persistenceFailed, {Kind::historyUnavailable, unavailable}},
    };
    for (const auto& c : cases) {
        // The collection history stays ready throughout, so these results follow from the
        // destination and the timeline history.
        Inputs inputs = readyInputs();
        inputs.canExport = c.canExport;
        inputs.timelineState = c.timeline;
        const auto status = ImportPresentation::exportRemainingStatus(inputs);
        EXPECT_EQ(status, c.expected) << int(c.expected.kind);
        // A loading history disables the button too, although it may soon become ready; only the
        // ready kind enables it.
        EXPECT_EQ(status.isEnabled(), c.expected.kind == Kind::ready);
    }
}

TEST(ImportPresentationTest, ThePreviousBackupMessageNamesTheFolder)
{
    // Begins with the closing quotation mark, so the folder name sits directly before it. A path
    // is cut to its last component, "/media/disk/Backups" to "Backups", and without a path the
    // words "this folder" take its place inside the same quotation marks.
    const QString tail = u"”, so your history was kept as it was. Choose the folder that has your earlier exports, or "
                         u"use this one as a new backup folder."_qs;
    EXPECT_EQ(ImportPresentation::previousBackupMessage(u"/media/disk/Backups"_qs),
              u"None of the files in your export history were found in “Backups"_qs + tail);
    EXPECT_EQ(ImportPresentation::previousBackupMessage(std::nullopt),
              u"None of the files in your export history were found in “this folder"_qs + tail);
}

} // namespace
} // namespace lv

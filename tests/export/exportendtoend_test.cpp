/*
 * Runs whole exports from a test library into a temporary destination and judges them by the files
 * on disk, the stored records and the run's summary. Many tests export a month, change a record, a
 * file, the library or the destination, and export again to compare. A kill is imitated by
 * destroying the manager, editing records and files by hand, flushing, and loading the destination
 * anew, so that records in progress come back as interrupted. Hooks that run before a write or a
 * destination closure strike in the middle of a run.
 */
#include "exportendtoendfixture.h"

#include "model/records/originalcompanionnames.h"
#include "persistence/files/fileioservice.h"
#include "platform/photos/libraryerror.h"
#include "platform/fs/syscalls.h"
#include "support/mediafixtures.h"

#include <QProcess>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lv::test {
namespace {

const QString kMonthExported = u"This month is already exported."_qs;

TEST_F(ExportEndToEndTest, AMonthExportedTwiceWritesItsFilesOnceAndThenShowsTheNotice)
{
    // The edit with its original, the Live Photo with its video: six files.
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);
    exportMonth(2024, 3);
    // The summary counts assets, not files: March holds four, and the edited one and the Live
    // Photo give two files each, so 4 jobs make 2 + 2 + 1 + 1 = 6 files.
    EXPECT_EQ(summaryCount(), 4);
    EXPECT_EQ(summaryMessage(), std::nullopt);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 6);
    EXPECT_TRUE(router->variantRecords(april, may2024()).isEmpty());
    const FileTree exported = destinationFiles();
    const FileTree records = recordFiles();
    // Cleared so that the list tells of the second run alone.
    writer->typedWrites.clear();

    exportMonth(2024, 3);
    EXPECT_TRUE(writer->typedWrites.isEmpty());
    EXPECT_EQ(destinationFiles(), exported);
    EXPECT_EQ(recordFiles(), records);
    EXPECT_EQ(manager().progressState().emptyRunMessage(), kMonthExported);
    // The notice lasts six seconds of the test's clock: it is still there at 5.9 and gone at 5.9 +
    // 0.1.
    clock->advance(5.9);
    settle();
    EXPECT_EQ(manager().progressState().emptyRunMessage(), kMonthExported);
    clock->advance(0.1);
    settle();
    EXPECT_EQ(manager().progressState().emptyRunMessage(), std::nullopt);
}

TEST_F(ExportEndToEndTest, ARunCancelledAfterTwoJobsLeavesTheRestToTheNextRun)
{
    manager();
    writer->beforeWrite = [this] {
        // A write is listed before this hook runs, so a size of 3 means that the third write is
        // about to begin. Two files are finished by then, and the third job is the one cancelled.
        if (writer->typedWrites.size() == 3)
            ledgerOf(manager()).cancelCurrentExportAndClearQueue();
    };
    exportMonth(2024, 3);
    // The cancelled job may still be on its way out when the export returns, and the listing must
    // not be taken before it has ended.
    waitForCancelledJob();
    const FileTree first = destinationFiles();
    ASSERT_EQ(first.size(), 2) << qPrintable(namesIn(first).join(u' '));
    writer->beforeWrite = nullptr;
    writer->typedWrites.clear();

    exportMonth(2024, 3);
    EXPECT_EQ(writer->typedWrites.size(), 2);
    const FileTree second = destinationFiles();
    // The second run writes the two files left over, and those of the first run must still be
    // there with the same bytes, neither replaced nor renamed.
    for (const auto& [path, bytes] : first) {
        const auto kept = second.find(path);
        EXPECT_TRUE(kept != second.end() && kept->second == bytes) << qPrintable(path);
    }
    expectOneFilePerDoneVariant(u"2024/03"_qs, 4);
}

TEST_F(ExportEndToEndTest, MonthAndYearStartsDuringAMonthsRunExportAndCountEachAssetOnce)
{
    manager();
    writer->beforeWrite = [this, started = false]() mutable {
        // The init-captured flag makes the year start once, at the first write, while the month's
        // jobs are still under way.
        if (!std::exchange(started, true))
            manager().startExportYear(2024);
    };
    manager().startExportMonth(2024, 3);
    manager().startExportMonth(2024, 3);
    waitUntilIdle();

    // March has four assets and April one. The month asked for twice and the year together would
    // name 4 + 4 + 5 = 13 jobs; the five show that an asset already taken up is not queued again.
    EXPECT_EQ(writer->typedWrites.size(), 5);
    EXPECT_EQ(summaryCount(), 5);
    EXPECT_EQ(manager().progressState().totalJobsEnqueued(), 5);
    EXPECT_EQ(manager().progressState().totalJobsCompleted(), 5);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 4);
    expectOneFilePerDoneVariant(u"2024/04"_qs, 1);
}

TEST_F(ExportEndToEndTest, AnExportedFileNamedLikeAStagingFileOutlivesTheNextRuns)
{
    // Shaped like the names of the exporter's own staging files, but it comes from a library
    // asset. Its finished export must not be mistaken for a leftover.
    const QString name = u".lumvale-0F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs;
    NewAsset asset;
    asset.creationDate = march(5);
    asset.pixelWidth = 8;
    asset.pixelHeight = 6;
    asset.uniformTypeIdentifier = u"public.jpeg"_qs;
    asset.resources.append({AssetResourceType::photo, library.builder.jpegFile(QSize(8, 6)), name, u"public.jpeg"_qs});
    library.builder.writer().addAsset(asset);
    exportMonth(2024, 3);
    ASSERT_TRUE(QFileInfo::exists(destinationRoot + u"/2024/03/"_qs + name));

    // A new asset before each later export gives that run something to do; a month with nothing
    // left would end with the already exported notice.
    addAsset({.creationDate = march(6), .stem = u"Later"_qs});
    exportMonth(2024, 3);
    addAsset({.creationDate = march(7), .stem = u"Latest"_qs});
    exportMonth(2024, 3);
    EXPECT_TRUE(QFileInfo::exists(destinationRoot + u"/2024/03/"_qs + name));
    // The four assets of the fixture, the one with the odd name and the two added later make
    // seven.
    expectOneFilePerDoneVariant(u"2024/03"_qs, 7);
}

TEST_F(ExportEndToEndTest, AKilledRunsStagingFilesGoWhenTheNextRunStartsWhereverTheyLie)
{
    // Two leftovers lie side by side in a folder the coming export does not touch. The journal
    // names the first one, so the difference below shows that the cleanup goes by the journal and
    // not by the look of a name.
    const QString leftover = u".lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs;
    const QString unjournalled = u".lumvale-2F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp"_qs;
    ASSERT_TRUE(QDir().mkpath(destinationRoot + u"/2019/01"_qs));
    for (const QString& name : {leftover, unjournalled}) {
        QFile file(destinationRoot + u"/2019/01/"_qs + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(stagingJournalFolder));
    // The journal is named after the destination's id, the same D1 that the other tests pass to
    // configureAndSettle().
    QFile journal(stagingJournalFolder + u"/D1.jsonl"_qs);
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    // One JSON object on one line, ended by a line break: an added staging file with its folder
    // relative to the destination, its name and the process that made it.
    journal.write(R"({"add":{"folder":"2019\/01","name":".lumvale-1F6A2C1E-8B3D-4E5F-9A7B-1C2D3E4F5A6B.tmp",)"
                  R"("process":"9D1C4B2A-0000-4000-8000-000000000001"}})"
                  "\n");
    // Closing flushes the buffered line, which has to be on disk before the export reads the
    // journal.
    journal.close();

    exportMonth(2024, 3);
    EXPECT_FALSE(QFileInfo::exists(destinationRoot + u"/2019/01/"_qs + leftover));
    EXPECT_TRUE(QFileInfo::exists(destinationRoot + u"/2019/01/"_qs + unjournalled));
    // Once its leftover is dealt with, the journal is emptied, so later runs do not go looking for
    // the same file again.
    EXPECT_EQ(QFileInfo(journal).size(), 0);
}

TEST_F(ExportEndToEndTest, APauseOnTheLastJobEndsTheRunWithItsSummary)
{
    manager();
    writer->beforeWrite = [this] {
        // The fourth write belongs to the last job of the month. The pause finds no further job to
        // hold back, and the run must close with its summary instead of staying open as paused.
        if (writer->typedWrites.size() == 4)
            manager().queueCoordinator().pause();
    };
    exportMonth(2024, 3);
    EXPECT_EQ(summaryCount(), 4);
    EXPECT_FALSE(manager().isRunning());
    EXPECT_EQ(manager().queueCount(), 0);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 4);
}

// A kill after the first file of each group was committed, as the history replays
// it: that member in progress (so interrupted once loaded), the others gone.
TEST_F(ExportEndToEndTest, AGroupInterruptedAfterItsFirstFileWritesOnlyTheRestUnderItsStem)
{
    const QString cut = addAsset({.mediaType = AssetMediaType::video, .creationDate = march(5), .edited = true,
                                  .stem = u"Cut"_qs});
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);
    exportMonth(2024, 3);
    // The edited video adds its original and its edit to the usual six files.
    expectOneFilePerDoneVariant(u"2024/03"_qs, 8);
    // The manager goes before its records and files are edited by hand; the next call of manager()
    // builds a new one on the changed state.
    destroyManager();

    for (const QString& asset : {edited, live, cut}) {
        ExportRecord record = *store->record(asset);
        ASSERT_TRUE(record.variants.contains(ExportVariant::original));
        // The loop has no increment of its own: erase() already returns the next entry, so the
        // kept original steps on by itself. Stepping in both cases would skip an entry after each
        // removal.
        for (auto variant = record.variants.begin(); variant != record.variants.end();) {
            if (variant.key() == ExportVariant::original) {
                variant->status = ExportStatus::inProgress;
                ++variant;
                continue;
            }
            ASSERT_TRUE(QFile::remove(destinationRoot + u"/2024/03/"_qs + *variant->filename));
            variant = record.variants.erase(variant);
        }
        upsert(record);
    }
    // Flushed first, because the edits must be on disk when the destination is loaded again.
    // Configuring no destination and then D1 makes the store read its records anew, and that load
    // turns in progress into interrupted.
    run(store->flushRecords());
    configureAndSettle(std::nullopt);
    configureAndSettle(u"D1"_qs);
    for (const QString& asset : {edited, live, cut})
        ASSERT_EQ(store->record(asset)->variants.value(ExportVariant::original).reason,
                  ExportVariantReason::interrupted());
    const FileTree interrupted = destinationFiles();
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);

    exportMonth(2024, 3);

    EXPECT_EQ(summaryMessage(), std::nullopt);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 8);
    QList<AssetResourceType> written;
    for (const auto& [type, path] : std::as_const(writer->typedWrites))
        written << type;
    std::sort(written.begin(), written.end());
    // One file is missing from each group: the edited photo's edit, the Live Photo's video and the
    // edited video's edit. Both lists are sorted, so the order of the writes does not matter here.
    QList<AssetResourceType> missing{AssetResourceType::fullSizePhoto, AssetResourceType::pairedVideo,
                                     AssetResourceType::fullSizeVideo};
    std::sort(missing.begin(), missing.end());
    EXPECT_EQ(written, missing);
    for (const auto& [path, bytes] : interrupted)
        EXPECT_EQ(destinationFiles().at(path), bytes) << qPrintable(path);
}

// With HEIC to JPEG on, an unedited HEIC Live Photo is its converted still and its video.
class ConvertedLivePhotoTest : public ExportEndToEndTest {
protected:
    // The path relative to the destination, as destinationFiles() uses it for its keys.
    static inline const QString kStill = u"2024/03/IMG_0102.JPG"_qs;

    // A kill after the still's rename, before its done line: the still in progress, the video gone.
    void exportAndInterruptAfterTheStill()
    {
        // A real HEIC image is written, since the export has to convert it to JPEG; the paired
        // video is merely copied, so a few plain bytes do for it.
        const QString heic = library.builder.scratchPath(u"IMG_0102.heic"_qs);
        MediaFixtures::writeHeic(heic, {32, 24});
        NewAsset asset;
        asset.creationDate = march(8);
        asset.pixelWidth = 32;
        asset.pixelHeight = 24;
        asset.uniformTypeIdentifier = u"public.heic"_qs;
        asset.mediaSubtypes |= AssetMediaSubtype::photoLive;
        asset.resources = {
            {AssetResourceType::photo, heic, u"IMG_0102.HEIC"_qs, u"public.heic"_qs},
            {AssetResourceType::pairedVideo, library.builder.fileWithBytes(u"IMG_0102.mov"_qs, "paired movie"),
             u"IMG_0102.MOV"_qs, u"com.apple.quicktime-movie"_qs}};
        id = library.builder.writer().addAsset(asset);
        exportConverting();
        // The converted still is recorded as the edited variant and its video as the edited one's
        // pair, although the asset has no edit in the library.
        ASSERT_EQ(recorded(id, ExportVariant::edited).filename, u"IMG_0102.JPG"_qs);
        ASSERT_EQ(recorded(id, ExportVariant::editedPairedVideo).filename, u"IMG_0102.MOV"_qs);
        destroyManager();

        ExportRecord record = *store->record(id);
        // The state a kill leaves between the still's rename and its done line: the still's file
        // is whole but its record is in progress, and the video has neither a file nor a record.
        record.variants[ExportVariant::edited].status = ExportStatus::inProgress;
        record.variants.remove(ExportVariant::editedPairedVideo);
        ASSERT_TRUE(QFile::remove(destinationRoot + u"/2024/03/IMG_0102.MOV"_qs));
        upsert(record);
        run(store->flushRecords());
        configureAndSettle(std::nullopt);
        configureAndSettle(u"D1"_qs);
        ASSERT_EQ(store->record(id)->variants.value(ExportVariant::edited).reason, ExportVariantReason::interrupted());
    }
    // Both settings are given with each export because the second one runs on a new manager.
    void exportConverting()
    {
        manager().setConvertHEICToJPEG(true);
        manager().setLivePhotosPairedExport(true);
        exportMonth(2024, 3);
    }

    // The asset under test, set by exportAndInterruptAfterTheStill(); it is empty until that has
    // run.
    QString id;
};

TEST_F(ConvertedLivePhotoTest, InterruptedAfterItsStillItWritesOnlyItsVideoUnderTheStillsStem)
{
    exportAndInterruptAfterTheStill();
    const QByteArray still = destinationFiles().at(kStill);

    exportConverting();

    EXPECT_EQ(summaryMessage(), std::nullopt);
    EXPECT_EQ(recorded(id, ExportVariant::edited).filename, u"IMG_0102.JPG"_qs);
    EXPECT_EQ(recorded(id, ExportVariant::editedPairedVideo).filename, u"IMG_0102.MOV"_qs);
    // The fixture's four assets give five files with the Live Photo's video, and the converted
    // pair makes seven.
    expectOneFilePerDoneVariant(u"2024/03"_qs, 7);
    EXPECT_EQ(destinationFiles().at(kStill), still);
    // The still found on disk was accepted as it is, so the video is the one resource taken from
    // the library.
    ASSERT_EQ(writer->typedWrites.size(), 1);
    EXPECT_EQ(writer->typedWrites.constFirst().first, AssetResourceType::pairedVideo);
}

// A still whose bytes cannot be read is no whole still to keep.
TEST_F(ConvertedLivePhotoTest, AStillThatCannotBeReadIsLeftAsItIsAndTheWholePairWrittenAnew)
{
    exportAndInterruptAfterTheStill();
    const QByteArray still = destinationFiles().at(kStill);
    // Reading the still back fails with an I/O error, so the exporter cannot tell whether the file
    // is whole.
    fileSystem->setFailure(FakeFileIOService::Operation::readRegularFile, Error::posix(EIO));

    exportConverting();

    // Shows that the armed failure was really met. Without it the test could pass on a path that
    // never reads the still.
    EXPECT_GE(fileSystem->callCount(FakeFileIOService::Operation::readRegularFile), 1);
    EXPECT_EQ(summaryMessage(), std::nullopt);
    EXPECT_EQ(destinationFiles().at(kStill), still);
    // The video's old name was free, but a pair shares one stem, so it moves to the (1) stem
    // together with the new still.
    EXPECT_EQ(recorded(id, ExportVariant::edited).filename, u"IMG_0102 (1).JPG"_qs);
    EXPECT_EQ(recorded(id, ExportVariant::editedPairedVideo).filename, u"IMG_0102 (1).MOV"_qs);
}

// Where the volume cannot rename, the still is copied under its name: a cut copy is no still to keep.
TEST_F(ConvertedLivePhotoTest, AStillCutShortIsLeftAsItIsAndTheWholePairWrittenAnew)
{
    exportAndInterruptAfterTheStill();
    // Half of the JPEG is still readable, so this case depends on noticing that the content is cut
    // and not on an error from the read.
    ASSERT_TRUE(QFile::resize(destinationRoot + u'/' + kStill, destinationFiles().at(kStill).size() / 2));
    const QByteArray cut = destinationFiles().at(kStill);

    exportConverting();

    EXPECT_EQ(summaryMessage(), std::nullopt);
    EXPECT_EQ(destinationFiles().at(kStill), cut);
    const std::optional<QString> still = recorded(id, ExportVariant::edited).filename;
    EXPECT_EQ(still, u"IMG_0102 (1).JPG"_qs);
    EXPECT_EQ(recorded(id, ExportVariant::editedPairedVideo).filename, u"IMG_0102 (1).MOV"_qs);
    ASSERT_TRUE(still);
    const QByteArray written = destinationFiles().at(u"2024/03/"_qs + *still);
    // A JPEG starts with the marker FF D8 and ends with FF D9. Finding both shows that the new
    // still was written to its end.
    EXPECT_TRUE(written.startsWith("\xFF\xD8") && written.endsWith("\xFF\xD9"));
}

// What a stopped commit left under the original's final name that is not the
// whole file (the empty file that reserved the name where the volume has no
// exclusive rename or links, or a copy stopped midway) is replaced under the
// group's own stem, not kept beside a new one.
class UnfinishedFileTest : public ExportEndToEndTest, public ::testing::WithParamInterface<qint64> {};

TEST_P(UnfinishedFileTest, IsReplacedUnderTheGroupsStem)
{
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);
    exportMonth(2024, 3);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 6);
    const FileTree exported = destinationFiles();
    destroyManager();

    ExportRecord record = *store->record(live);
    ASSERT_TRUE(record.variants.contains(ExportVariant::originalPairedVideo));
    // The original stays in the record as in progress with its file cut to the parameter's size,
    // while the other versions lose both file and entry. As erase() returns the next entry, the
    // loop steps on by hand in the kept case.
    for (auto variant = record.variants.begin(); variant != record.variants.end();) {
        const QString path = destinationRoot + u"/2024/03/"_qs + *variant->filename;
        if (variant.key() == ExportVariant::original) {
            variant->status = ExportStatus::inProgress;
            ASSERT_TRUE(QFile::resize(path, GetParam()));
            ++variant;
            continue;
        }
        ASSERT_TRUE(QFile::remove(path));
        variant = record.variants.erase(variant);
    }
    upsert(record);
    run(store->flushRecords());
    configureAndSettle(std::nullopt);
    configureAndSettle(u"D1"_qs);
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);

    exportMonth(2024, 3);

    EXPECT_EQ(summaryMessage(), std::nullopt);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 6);
    // Equal trees mean the same names and the same bytes: the unfinished file was replaced in
    // place, and no (1) file appeared. A converted still that is cut short is treated differently
    // and stays beside a new pair.
    EXPECT_EQ(destinationFiles(), exported);
}

INSTANTIATE_TEST_SUITE_P(, UnfinishedFileTest, ::testing::Values(0, 5),
                         [](const auto& info) { return info.param == 0 ? "EmptyReservation" : "StoppedCopy"; });

// The version's own file that it cannot remove stays; the group moves to a free stem beside it.
TEST_F(ExportEndToEndTest, AnUnfinishedFileThatCannotBeRemovedIsKeptAndTheGroupWrittenBesideIt)
{
    manager().setLivePhotosPairedExport(true);
    exportMonth(2024, 3);
    destroyManager();
    ExportRecord record = *store->record(live);
    // The path is built before the export, because the record will name another file afterwards.
    const QString original = destinationRoot + u"/2024/03/"_qs + *record.variants[ExportVariant::original].filename;
    record.variants[ExportVariant::original].status = ExportStatus::inProgress;
    ASSERT_TRUE(QFile::resize(original, 0));
    upsert(record);
    run(store->flushRecords());
    configureAndSettle(std::nullopt);
    configureAndSettle(u"D1"_qs);
    manager().setLivePhotosPairedExport(true);
    // From here on removals fail for lack of permission, so the empty file cannot be cleared out
    // of the way.
    fileSystem->setFailure(FakeFileIOService::Operation::removeFile, Error::posix(EACCES));

    exportMonth(2024, 3);

    // One attempt is made; after its refusal the exporter goes on to another name instead of
    // trying again.
    EXPECT_EQ(fileSystem->callCount(FakeFileIOService::Operation::removeFile), 1);
    EXPECT_EQ(summaryMessage(), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(original));
    EXPECT_EQ(QFileInfo(original).size(), 0);
    const ExportVariantRecord written = store->record(live)->variants.value(ExportVariant::original);
    EXPECT_EQ(written.status, ExportStatus::done);
    // The record must name the new file. Pointing a done record at the old path would pass off the
    // empty file as the export.
    EXPECT_NE(destinationRoot + u"/2024/03/"_qs + written.filename.value_or(QString()), original);
}

// Two profiles (two state roots) on one destination: the run of the second stops at once and says why.
TEST_F(ExportEndToEndTest, ARunStopsWhileAnotherProcessExportsIntoTheFolder)
{
    const QString lockFile = destinationRoot + u"/.lumvale-lock"_qs;
    {
        // The lock file carries the holder's host and process number, which the message to the
        // user quotes below.
        QFile file(lockFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write(R"({"host": "studio", "pid": 4242})") > 0);
    }
    FileDescriptor held;
    ASSERT_EQ(sys::openPath(lockFile, O_RDWR | O_CLOEXEC, held), 0);
    // flock() belongs to the open file description, not to the process. The lock held through this
    // descriptor therefore also shuts out the manager's own open of the file, and one test process
    // can play both sides. LOCK_NB makes a failure show at once instead of waiting.
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);

    exportMonth(2024, 3);

    EXPECT_EQ(summaryMessage(), u"Export stopped: another Lumvale is exporting to this folder (process 4242 on "
                                 "studio). Start a new export when it has finished."_qs);
    // The stopped run wrote nothing: the lock file that was already there is still the sole entry.
    EXPECT_EQ(namesIn(destinationFiles()), QStringList{u".lumvale-lock"_qs});

    // Closing the descriptor gives up the lock, though the file stays. A lock file that nobody
    // holds must not stop the next run, and that run removes it when it ends.
    held.reset();
    exportMonth(2024, 3);
    EXPECT_EQ(summaryMessage(), std::nullopt);
    expectOneFilePerDoneVariant(u"2024/03"_qs, 4);
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

// A damaged timeline file is not copied into Favorites: the library's bytes are.
TEST_F(ExportEndToEndTest, AReuseCopyOfATruncatedFileTakesTheLibrarysBytes)
{
    exportMonth(2024, 3);
    const QStringList names = entries(destinationRoot + u"/2024/03"_qs).filter(u"Favorite"_qs);
    ASSERT_EQ(names.size(), 1);
    const QString timelineFile = destinationRoot + u"/2024/03/"_qs + names[0];
    // The bytes are taken before the file is cut, so they stand for what the library holds. The
    // local name hides the fixture's library from here on.
    const QByteArray library = destinationFiles().at(u"2024/03/"_qs + names[0]);
    ASSERT_TRUE(QFile::resize(timelineFile, library.size() / 2));
    writer->typedWrites.clear();

    manager().startExportFavorites();
    waitUntilIdle();

    EXPECT_EQ(summaryMessage(), std::nullopt);
    // A copy of the timeline file would have taken no write from the library. The one write shows
    // that the cut file was turned down and its content fetched anew.
    EXPECT_EQ(writer->typedWrites.size(), 1);
    EXPECT_EQ(destinationFiles().at(u"Collections/Favorites/"_qs + names[0]), library);
    EXPECT_TRUE(logged(u"copying from the photo library"_qs));
}

// The reverted edit's original is the asset's own file beside its edited one, never
// "another exported file": it takes the group's next free stem.
TEST_F(ExportEndToEndTest, ARevertedEditsOriginalIsWrittenBesideItsEditedFile)
{
    exportMonth(2024, 3);
    const QString editedName = *recorded(edited, ExportVariant::edited).filename;
    // After the revert the asset has no edit any more, so the next export wants its original,
    // while the edited file and its record are still there.
    library.builder.writer().revert(edited);
    writer->typedWrites.clear();

    exportMonth(2024, 3);

    EXPECT_EQ(summaryMessage(), std::nullopt);
    const ExportVariantRecord original = recorded(edited, ExportVariant::original);
    EXPECT_EQ(original.status, ExportStatus::done);
    ASSERT_TRUE(original.filename);
    EXPECT_NE(*original.filename, editedName);
    // The stems are compared without extensions, because the original and the edit may differ in
    // theirs: a stem X for the edited file must give X (1) for the original.
    EXPECT_EQ(deletingPathExtension(*original.filename), deletingPathExtension(editedName) + u" (1)"_qs);
    EXPECT_TRUE(destinationFiles().contains(u"2024/03/"_qs + *original.filename));
    EXPECT_TRUE(destinationFiles().contains(u"2024/03/"_qs + editedName));
    EXPECT_EQ(writer->typedWrites.size(), 1);
}

// Another folder is chosen while the job reads its asset from the library: the
// job ends as cancelled when the read is back, writing and recording nothing.
TEST_F(ExportEndToEndTest, AnotherFolderChosenDuringTheLibraryReadCancelsTheJob)
{
    const auto stepped = std::make_shared<SteppedIO>();
    // Has to be set before manager() is first called, as the manager is built with it.
    io = stepped;
    manager();
    bool chosen = false;
    // Once a job runs, the next closure on the destination queue is its library read.
    stepped->beforeRun = [this, &chosen] {
        // The placement is tested first, so the flag stays untouched until a job is active; the
        // exchange then lets the choice of folder happen once.
        if (manager().queueCoordinator().activePlacementId() && !std::exchange(chosen, true)) {
            EXPECT_TRUE(destination().applySelection(otherRoot, FolderSelectionDecision::newDestination));
        }
    };

    exportMonth(2024, 4);
    waitForCancelledJob();
    // The hook holds a reference to a local variable and would choose folders again for a later
    // test step, so it is taken out as soon as the job has ended.
    stepped->beforeRun = nullptr;

    EXPECT_TRUE(chosen);
    EXPECT_TRUE(logged(u"Export cancelled for id: "_qs + april));
    EXPECT_TRUE(writer->typedWrites.isEmpty());
    EXPECT_FALSE(reloadedTimeline().contains(april));
    // Neither the old folder nor the newly chosen one received a file.
    EXPECT_EQ(namesIn(fileTree(root.path() + u"/drive"_qs)), QStringList());
}

// A variant refused because the library access was just withdrawn stops the run as
// the withdrawn access does anywhere else; it is no ordinary failure of that asset.
TEST_F(ExportEndToEndTest, AccessWithdrawnDuringAVariantStopsTheRunWithoutRecordingAFailure)
{
    library.manager.refreshAuthorizationStatus();
    manager();
    writer->beforeWrite = [this] {
        if (writer->typedWrites.size() == 1) {
            // The folder is hidden before the error is thrown, so access is already gone when the
            // exporter looks into the refusal. The same error with the library still readable is
            // recorded as an ordinary failure.
            library.hideLibraryFolder();
            throw LibraryError(LibraryErrorCode::accessUserDenied, u"Access denied"_qs);
        }
    };
    const TaskHandle<ExportRunSummary> run = beginAutomaticRun();

    exportJobs({job(favorite), job(april)});

    ASSERT_TRUE(run.isFinished());
    const ExportRunSummary summary = test::run(run.value());
    EXPECT_EQ(summary.result, ExportRunResult::failed);
    EXPECT_EQ(summary.failures, QList<ExportRunFailureDetail>());
    EXPECT_EQ(writer->typedWrites.size(), 1);
    EXPECT_FALSE(logged(u"Variant original failed for id: "_qs));
    // The interrupted version may have left some record, but none may be marked failed: the asset
    // was not at fault, and a later run should find it open.
    for (const ExportRecord& record : reloadedTimeline()) {
        for (const ExportVariantRecord& variant : record.variants)
            EXPECT_NE(variant.status, ExportStatus::failed) << qPrintable(record.id);
    }
    EXPECT_EQ(manager().queueCount(), 0);
    EXPECT_FALSE(manager().isRunning());
}

class ExportStagingNamesTest : public ExportEndToEndTest, public ::testing::WithParamInterface<qsizetype> {};

// Names are planned at each job's turn, in queue order: jobs staging at once take the names
// one job at a time would, and none takes another's.
TEST_P(ExportStagingNamesTest, JobsStagingAtOnceTakeTheNamesOfOneJobAtATime)
{
    // Both limits get the same value, so the parameter 1 runs the jobs one after another and 3
    // lets all three stage together.
    stagingJobLimits = {GetParam(), GetParam()};
    const QStringList ids{addAsset({.creationDate = march(10), .stem = u"Same"_qs}),
                          addAsset({.creationDate = march(11), .stem = u"Same"_qs}),
                          addAsset({.creationDate = march(12), .stem = u"Same"_qs})};
    exportMonth(2024, 3);
    QStringList names;
    // Records are looked up in the order in which the assets were added, which is also their order
    // by date. The names can then be compared by position.
    for (const QString& id : ids) {
        for (const ExportRecord& record : reloadedTimeline()) {
            if (record.id == id)
                names << record.variants.value(ExportVariant::original).filename.value_or(u"(none)"_qs);
        }
    }
    EXPECT_EQ(names.join(u", ").toStdString(), "Same.JPG, Same (1).JPG, Same (2).JPG");
    // This list is sorted by path: a space comes before a dot, so the numbered names stand ahead
    // of Same.JPG.
    EXPECT_EQ(namesIn(destinationFiles()).filter(u"2024/03/Same"_qs).join(u", ").toStdString(),
              "2024/03/Same (1).JPG, 2024/03/Same (2).JPG, 2024/03/Same.JPG");
}

INSTANTIATE_TEST_SUITE_P(, ExportStagingNamesTest, ::testing::Values(1, 3));

// Two ways for a destination to go: its folder is moved off and an empty one put at the same path,
// or its file system is detached while still in use.
enum class Unplug { swapFolder, lazyUnmount };

struct UnplugCase {
    const char* name;
    Unplug unplug;
    bool automatic;
    // Jobs staging at once; the library writes begun and the jobs completed when the destination went.
    qsizetype staging = 1;
    qsizetype writes = 2;
    qint64 completed = 1;
};

// Set for the child process alone. It tells the test that it already runs in its own namespace;
// without it the child would start a child in turn.
constexpr const char* kPrivateMountsVariable = "LUMVALE_TEST_PRIVATE_MOUNTS";

// Runs the current test again in a child process with its own mount namespace;
// skips where the namespace cannot be made.
void rerunInPrivateMountNamespace()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromUtf8(kPrivateMountsVariable), u"1"_qs);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Private propagation keeps the mounts made by the child from reaching the parent's namespace.
    // The filter narrows the child to the one test that is running now.
    child.start(u"unshare"_qs, {u"--mount"_qs, u"--propagation"_qs, u"private"_qs,
                                QCoreApplication::applicationFilePath(),
                                u"--gtest_filter=%1.%2"_qs.arg(QString::fromUtf8(test->test_suite_name()),
                                                               QString::fromUtf8(test->name()))});
    if (!child.waitForStarted())
        GTEST_SKIP() << "unshare could not be started";
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    // GoogleTest prints this banner when it starts. If it is absent, the test program never ran
    // because the namespace was refused, and that is a reason to skip, not a failure.
    if (!output.contains(u"[==========]"_qs))
        GTEST_SKIP() << "no private mount namespace here: " << qPrintable(output.trimmed());
    // A skip in the child is handed on with its reason. This must come before the checks below,
    // since a skipped test exits with 0 but is not listed as passed.
    if (output.contains(u"[  SKIPPED ]"_qs))
        GTEST_SKIP() << qPrintable(output.mid(output.indexOf(u"[  SKIPPED ]"_qs)));
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    // The exit code alone would not do: a filter that matches no test also ends with 0.
    EXPECT_TRUE(output.contains(u"[  PASSED  ] 1 test"_qs)) << qPrintable(output);
}

class ExportUnplugTest : public ExportEndToEndTest, public ::testing::WithParamInterface<UnplugCase> {
protected:
    void unplug()
    {
        if (GetParam().unplug == Unplug::lazyUnmount) {
            // MNT_DETACH takes the mount out of the tree at once even while files on it are open.
            // Descriptors opened earlier still reach the old file system, but the path now shows
            // the bare folder beneath.
            ASSERT_EQ(::umount2(sys::encodedPath(destinationRoot).constData(), MNT_DETACH), 0) << std::strerror(errno);
            return;
        }
        // The path exists again right away, so a check for mere existence would not notice the
        // change. The moved folder stays under the temporary root, where treeOutsideTheHistory()
        // still sees it.
        ASSERT_TRUE(QDir().rename(destinationRoot, root.filePath(u"unplugged"_qs)));
        ASSERT_TRUE(QDir().mkpath(destinationRoot));
    }
    // The temporary tree but the record history, which goes on recording.
    FileTree treeOutsideTheHistory() const
    {
        FileTree tree = fileTree(root.path());
        std::erase_if(tree, [](const auto& entry) { return entry.first.startsWith(u"ExportRecords/"_qs); });
        return tree;
    }
};

TEST_P(ExportUnplugTest, ARunWritesNothingOnceTheDestinationIsGone)
{
    const UnplugCase& entry = GetParam();
    if (entry.unplug == Unplug::lazyUnmount) {
        // The child does the whole test. A skip or failure inside the helper leaves just the
        // helper, so the return here is what ends this body in the parent.
        if (!qEnvironmentVariableIsSet(kPrivateMountsVariable))
            return rerunInPrivateMountNamespace();
        // A small file system of its own is laid over the destination, giving the later unmount
        // something to detach.
        if (::mount("tmpfs", sys::encodedPath(destinationRoot).constData(), "tmpfs", 0, "size=16m") != 0)
            GTEST_SKIP() << "tmpfs mount refused: " << std::strerror(errno);
    }
    stagingJobLimits = {entry.staging, entry.staging};
    manager();
    FileTree unplugged;
    writer->beforeWrite = [this, &unplugged] {
        // The sizes go 1, 2, 3 as writes begin, so the destination goes once, at the second write,
        // and a third write staging alongside does not repeat it.
        if (writer->typedWrites.size() != 2)
            return;
        unplug();
        // Taken right after the unplugging. A later difference means that something was written to
        // the new folder, the moved one or elsewhere under the root.
        unplugged = treeOutsideTheHistory();
    };
    if (entry.automatic) {
        const ExportRunSummary summary = run(manager().runExport(automaticRunContext()));
        EXPECT_EQ(summary.result, ExportRunResult::interrupted);
        EXPECT_EQ(summary.cancelReason, ExportCancelReason::destinationUnavailable);
        EXPECT_EQ(summary.stoppedBy, AutoSyncFailureCategory::destinationUnavailable);
        // The first job's commit waited in its group for the second job, whose failure ends the run.
        EXPECT_EQ(summary.completedCount, entry.completed);
        waitUntilIdle();
    } else {
        exportMonth(2024, 3);
        EXPECT_EQ(summaryMessage(), QString::fromUtf8(ExportRunLedger::kDestinationUnreachableMessage));
    }
    // With one job staging, the second write is the last. With three, the third has begun before
    // the failure is known, so those rows expect 3.
    EXPECT_EQ(writer->typedWrites.size(), entry.writes);
    EXPECT_TRUE(destinationFiles().empty()) << qPrintable(namesIn(destinationFiles()).join(u' '));
    EXPECT_EQ(namesIn(treeOutsideTheHistory()), namesIn(unplugged));
    EXPECT_EQ(treeOutsideTheHistory(), unplugged);
}

INSTANTIATE_TEST_SUITE_P(, ExportUnplugTest,
                         ::testing::Values(UnplugCase{"SwappedFolderManual", Unplug::swapFolder, false},
                                           UnplugCase{"SwappedFolderAutomatic", Unplug::swapFolder, true},
                                           UnplugCase{"LazyUnmountManual", Unplug::lazyUnmount, false},
                                           UnplugCase{"LazyUnmountAutomatic", Unplug::lazyUnmount, true},
                                           // The third job's write begins while the second one's stages.
                                           UnplugCase{"SwappedFolderThreeStaging", Unplug::swapFolder, false, 3, 3},
                                           UnplugCase{"SwappedFolderAutomaticThreeStaging", Unplug::swapFolder,
                                                      true, 3, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A job whose commit waits in its group with the second job's is not completed when the
// second job's failure stops the run.
struct AutomaticStopCase {
    // One row of the table: what strikes during the run, and the summary it must end with. An
    // empty reason means the run was not cancelled, and an empty stoppedBy means no failure
    // category stopped it.
    const char* name;
    // Runs at the start of the second job's write.
    std::function<void(ExportEndToEndTest&)> during;
    ExportRunResult result;
    std::optional<ExportCancelReason> reason;
    std::optional<AutoSyncFailureCategory> stoppedBy;
    qint64 enqueued;
    qint64 completed;
    // Jobs staging at once.
    qsizetype staging = 1;
};

class ExportAutomaticStopTest : public ExportEndToEndTest, public ::testing::WithParamInterface<AutomaticStopCase> {};

TEST_P(ExportAutomaticStopTest, EndsTheRunWithItsRow)
{
    const AutomaticStopCase& row = GetParam();
    stagingJobLimits = {row.staging, row.staging};
    manager();
    writer->beforeWrite = [this, &row] {
        // An empty function cannot be called, so the row that lets the queue drain is passed over
        // here. The others strike once, at the second write.
        if (row.during && writer->typedWrites.size() == 2)
            row.during(*this);
    };
    const ExportRunContext context = automaticRunContext();
    const ExportRunSummary summary = run(manager().runExport(context));
    // A run that ends by cancelling can give its summary while its job is still on the way out;
    // that job is waited for before the state is checked.
    if (summary.cancelReason)
        waitForCancelledJob();
    waitUntilIdle();

    EXPECT_EQ(summary.context, context);
    EXPECT_EQ(summary.result, row.result);
    EXPECT_EQ(summary.cancelReason, row.reason);
    EXPECT_EQ(summary.stoppedBy, row.stoppedBy);
    EXPECT_EQ(summary.enqueuedCount, row.enqueued);
    EXPECT_EQ(summary.completedCount, row.completed);
    EXPECT_EQ(manager().activeRunContext(), std::nullopt);
    // With one job staging the row is done. With several, files may have been staged but not
    // committed, and the second run below shows that they do not get in its way.
    if (row.staging == 1)
        return;
    // Whatever the stop left staged or recorded, the next run ends with every file once.
    writer->beforeWrite = nullptr;
    // The failure armed by the row would otherwise meet the second run as well.
    fileSystem->clearFailure(FakeFileIOService::Operation::moveItemExclusively);
    EXPECT_EQ(run(manager().runExport(automaticRunContext())).result, ExportRunResult::completed);
    waitUntilIdle();
    expectOneFilePerDoneVariant(u"2024/03"_qs, 4);
    expectOneFilePerDoneVariant(u"2024/04"_qs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExportAutomaticStopTest,
    ::testing::Values(
        AutomaticStopCase{"QueueDrained", {}, ExportRunResult::completed, std::nullopt, std::nullopt, 5, 5},
        AutomaticStopCase{"WriteAccessDenied",
                          [](ExportEndToEndTest& test) {
                              // Armed at the second job's write, so moves fail from then on. The
                              // refusal counts against the destination and not the asset: the run
                              // stops with one of its five jobs completed.
                              test.fileSystem->setFailure(FakeFileIOService::Operation::moveItemExclusively,
                                                          FileIOService::posixError(EACCES, test.destinationRoot));
                          },
                          ExportRunResult::failed, std::nullopt, AutoSyncFailureCategory::destinationPermission, 5,
                          1},
        AutomaticStopCase{"DestinationFull",
                          [](ExportEndToEndTest& test) {
                              test.fileSystem->setFailure(FakeFileIOService::Operation::moveItemExclusively,
                                                          FileIOService::posixError(ENOSPC, test.destinationRoot));
                          },
                          ExportRunResult::failed, std::nullopt, AutoSyncFailureCategory::destinationNoSpace, 5, 1},
        AutomaticStopCase{"ManualExportConfirmed",
                          [](ExportEndToEndTest& test) {
                              // The automatic run is superseded first and the manual one started
                              // after it. In the rows that carry a cancel reason the summary gives
                              // 0 for both counts, although jobs had already begun.
                              test.manager().supersedeAutoRunForManualExport();
                              test.manager().startExportMonth(2024, 4);
                          },
                          ExportRunResult::superseded, ExportCancelReason::supersededByManualRun, std::nullopt, 0, 0},
        AutomaticStopCase{"AutoExportSwitchedOff",
                          [](ExportEndToEndTest& test) { test.manager().cancelAutomaticRun(); },
                          ExportRunResult::cancelled, ExportCancelReason::userCancelled, std::nullopt, 0, 0},
        AutomaticStopCase{"WriteAccessDeniedThreeStaging",
                          [](ExportEndToEndTest& test) {
                              test.fileSystem->setFailure(FakeFileIOService::Operation::moveItemExclusively,
                                                          FileIOService::posixError(EACCES, test.destinationRoot));
                          },
                          ExportRunResult::failed, std::nullopt, AutoSyncFailureCategory::destinationPermission, 5,
                          1, 3},
        AutomaticStopCase{"DestinationFullThreeStaging",
                          [](ExportEndToEndTest& test) {
                              test.fileSystem->setFailure(FakeFileIOService::Operation::moveItemExclusively,
                                                          FileIOService::posixError(ENOSPC, test.destinationRoot));
                          },
                          ExportRunResult::failed, std::nullopt, AutoSyncFailureCategory::destinationNoSpace, 5, 1,
                          3},
        AutomaticStopCase{"AutoExportSwitchedOffThreeStaging",
                          [](ExportEndToEndTest& test) { test.manager().cancelAutomaticRun(); },
                          ExportRunResult::cancelled, ExportCancelReason::userCancelled, std::nullopt, 0, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A change made to the exported files, the start that follows, and what the summary should say.
// The completed count is also the number of library writes expected, so missing files must not add
// to it.
struct PreflightCase {
    const char* name;
    // Runs after March was exported, before the next start.
    std::function<void(ExportEndToEndTest&)> change;
    std::function<void(ExportEndToEndTest&)> start;
    qint64 missing;
    qint64 completed;
};

class ExportPreflightTest : public ExportEndToEndTest, public ::testing::WithParamInterface<PreflightCase> {};

// A file found missing stays recorded as done and is not written again; the
// summary counts it, once per run, whichever start ran the check.
TEST_P(ExportPreflightTest, CountsTheMissingFilesOfTheRunAndWritesNothingBack)
{
    const PreflightCase& entry = GetParam();
    exportMonth(2024, 3);
    entry.change(*this);
    // Taken after the change, so the removed files are not in it and the check below concerns
    // those that were left.
    const FileTree before = destinationFiles();
    writer->typedWrites.clear();

    entry.start(*this);
    waitUntilIdle();

    ASSERT_TRUE(manager().progressState().manualSummary());
    EXPECT_EQ(manager().progressState().manualSummary()->missingFileCount, entry.missing);
    EXPECT_EQ(summaryCount(), entry.completed);
    EXPECT_EQ(writer->typedWrites.size(), entry.completed);
    for (const auto& [path, bytes] : before)
        EXPECT_TRUE(destinationFiles().contains(path)) << qPrintable(path);
    // The missing files keep their done status too; the check reports them without opening them
    // for export again.
    for (const ExportRecord& record : reloadedTimeline()) {
        for (const ExportVariantRecord& variant : record.variants)
            EXPECT_EQ(variant.status, ExportStatus::done) << qPrintable(record.id);
    }
}

// Names repeated within a month, as a camera's counter gives them, beside a
// user's file: every file takes the first name free of claims and files, a group
// keeps one stem, the user's file stays as it was, and a second run changes nothing.
TEST_F(ExportEndToEndTest, RepeatedNamesInAMonthGiveOneListingEveryRun)
{
    manager().setVersionSelection(ExportVersionSelection::editedWithOriginals);
    manager().setLivePhotosPairedExport(true);
    // Noon in UTC keeps the date within May for time zones less than twelve hours away, so no
    // asset slips into another month.
    const auto may = [](int day) {
        return Date::fromQDateTime(QDateTime(QDate(2024, 5, day), QTime(12, 0), Qt::UTC));
    };
    // The days set the order in which names are claimed. The first takes IMG_0001, the Live Photo
    // (1) for both files, the third (3) because the user's file holds (2), and the video takes
    // IMG_0001.MOV, which is still free.
    addAsset({.creationDate = may(1), .stem = u"IMG_0001"_qs});
    addAsset({.creationDate = may(2), .livePhoto = true, .stem = u"IMG_0001"_qs});
    addAsset({.creationDate = may(3), .stem = u"IMG_0001"_qs});
    addAsset({.creationDate = may(4), .edited = true, .stem = u"IMG_0001"_qs});
    addAsset({.mediaType = AssetMediaType::video, .creationDate = may(5), .stem = u"IMG_0001"_qs});
    addAsset({.creationDate = may(6), .stem = u"IMG_0002"_qs});
    const QString folder = destinationRoot + u"/2024/05"_qs;
    ASSERT_TRUE(QDir().mkpath(folder));
    // This file has no record, so the exporter can learn that the name is taken just by looking in
    // the folder.
    QFile users(folder + u"/IMG_0001 (2).JPG"_qs);
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    users.write("a user's file");
    users.close();

    exportMonth(2024, 5);

    // The Live Photo and the edit each keep one stem for their pair; the edit's
    // own file differs from the user's name in case only.
    const QStringList expected {u"IMG_0001 (1).JPG"_qs, u"IMG_0001 (1).MOV"_qs,   u"IMG_0001 (2).JPG"_qs,
                                u"IMG_0001 (2).jpg"_qs, u"IMG_0001 (2)_orig.JPG"_qs, u"IMG_0001 (3).JPG"_qs,
                                u"IMG_0001.JPG"_qs,     u"IMG_0001.MOV"_qs,       u"IMG_0002.JPG"_qs};
    QStringList listed;
    // The listing covers the whole destination; paths of the month are kept and lose the eight
    // characters of their prefix.
    for (const QString& path : namesIn(destinationFiles())) {
        if (path.startsWith(u"2024/05/"_qs))
            listed << path.mid(8);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(destinationFiles().at(u"2024/05/IMG_0001 (2).JPG"_qs), "a user's file");
    const FileTree exported = destinationFiles();
    // Names are not planned afresh for files already recorded as done, so the second run must
    // leave names and bytes as they are.
    exportMonth(2024, 5);
    EXPECT_EQ(destinationFiles(), exported);
}

// Removing one file leaves March fully recorded: 1 missing, 0 completed. Removing the folder gives
// 4 missing, and as the year and the full export also reach April, its one asset is exported for
// the first time and makes completed 1.
INSTANTIATE_TEST_SUITE_P(
    , ExportPreflightTest,
    ::testing::Values(
        PreflightCase{"AFileGoneBeforeTheMonthAgain",
                      [](ExportEndToEndTest& test) { test.removeFile(u"Clip"_qs); },
                      [](ExportEndToEndTest& test) { test.manager().startExportMonth(2024, 3); }, 1, 0},
        PreflightCase{"TheMonthFolderGoneBeforeTheYear",
                      [](ExportEndToEndTest& test) { test.removeMarch(); },
                      [](ExportEndToEndTest& test) { test.manager().startExportYear(2024); }, 4, 1},
        PreflightCase{"TheMonthFolderGoneBeforeExportAll",
                      [](ExportEndToEndTest& test) { test.removeMarch(); },
                      [](ExportEndToEndTest& test) { test.manager().startExportAll(); }, 4, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::test

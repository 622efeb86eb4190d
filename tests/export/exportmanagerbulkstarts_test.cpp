/*
 * Starts exports that span several years, albums or folders and checks which scopes get scanned,
 * in what order, and which message the manager ends with. A test fills the library, calls a start
 * method, waits with waitUntilIdle and then compares three sources: the assets that reached the
 * job exporter, the traces left by the scans, and the manager's progress state. Timeline scans are
 * recovered from log messages, collection scans through scannedCollectionPaths. A failing year is
 * set on the service and a cancel is hooked into the asset cache, in both cases before the start
 * call.
 */
#include "exportstartsfixture.h"

namespace lv::test {
namespace {

const QString kBulkFailure = u"Some requested photos could not be scanned. Try exporting again."_qs;
const QString kYearsWarning = u"Couldn't list every year. Continuing with the photos already queued."_qs;

class ExportManagerBulkStartsTest : public ExportStartsTest {
protected:
    // 2024 down to 2020, newest first.
    QStringList photoPerYear()
    {
        // Index 0 is the photo of 2024 and index 4 that of 2020, so mid(0, 2) stands for 2024 and
        // 2023.
        QStringList photos;
        for (int year = 2024; year >= 2020; --year)
            photos << addPhoto(year, 6);
        return photos;
    }
    // The end state shared by both failing-year tests: the failure is the run's summary, no
    // empty-run notice competes with it, and a single error is logged. The ASSERT protects
    // errors[0]; when it fails it leaves this helper only, and the calling test goes on.
    void expectOneBulkFailure()
    {
        EXPECT_EQ(summaryMessage(), kBulkFailure);
        EXPECT_EQ(manager->progressState().emptyRunMessage(), std::nullopt);
        const QStringList errors = exportErrors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(u"startExportAll failed: "_qs)) << qPrintable(errors[0]);
    }
    static QStringList timelineScanLines()
    {
        // Rebuilds the order of the timeline scans from the log. A message ending in " for export
        // for year 2024" yields "year 2024", since 16 is the length of " for export for ". The
        // tests that use this depend on that exact wording.
        QStringList lines;
        for (const LogEntry& entry : Logger::recentEntries()) {
            if (entry.message.startsWith(u"Enqueued "_qs) && entry.message.contains(u" for export for "_qs))
                lines << entry.message.mid(entry.message.indexOf(u" for export for "_qs) + 16);
        }
        return lines;
    }
};

TEST_F(ExportManagerBulkStartsTest, TheThirdOfFiveYearsFailingStopsTheListAndKeepsWhatWasQueued)
{
    const QStringList photos = photoPerYear();
    // With the newest year first, 2022 is the third scan. 2024 and 2023 are queued by then and
    // still get exported, while 2021 and 2020 leave no scan line.
    service.failing = PhotoFetchScope::timeline(2022);
    manager->startExportAll();
    waitUntilIdle();
    EXPECT_EQ(jobs.exported, photos.mid(0, 2));
    EXPECT_EQ(timelineScanLines(), (QStringList{u"year 2024"_qs, u"year 2023"_qs}));
    EXPECT_EQ(manager->progressState().queueWarningMessage(), kYearsWarning);
    expectOneBulkFailure();
}

TEST_F(ExportManagerBulkStartsTest, TheFirstYearFailingQueuesNothingAndShowsNoWarning)
{
    photoPerYear();
    service.failing = PhotoFetchScope::timeline(2024);
    manager->startExportAll();
    waitUntilIdle();
    EXPECT_TRUE(jobs.exported.isEmpty());
    EXPECT_TRUE(timelineScanLines().isEmpty());
    // The warning speaks of photos already queued, so it must stay away when the very first year
    // fails.
    EXPECT_EQ(manager->progressState().queueWarningMessage(), std::nullopt);
    expectOneBulkFailure();
}

TEST_F(ExportManagerBulkStartsTest, ATimelineSelectionScansItsYearsThenItsMonthsInTheOrderGiven)
{
    addPhoto(2023, 2);
    addPhoto(2022, 7);
    addPhoto(2024, 5);
    // Neither list is in date order as a whole: 2024-5 is the newest scope but comes last because
    // months follow years. The month appears in the log without a leading zero.
    manager->startExportTimelineSelection({{2023, 2022}, {{2024, 5}}});
    waitUntilIdle();
    EXPECT_EQ(timelineScanLines(), (QStringList{u"year 2023"_qs, u"year 2022"_qs, u"2024-5"_qs}));
    EXPECT_EQ(jobs.exported.size(), 3);
}

TEST_F(ExportManagerBulkStartsTest, AlbumsGivenTwiceAreScannedOnceInTheirFirstOrder)
{
    const QString first = addPhoto(2024, 1);
    const QString second = addPhoto(2024, 2);
    const QString a = addAlbum(u"A"_qs, {first});
    const QString b = addAlbum(u"B"_qs, {second});
    manager->startExportAlbums({a, b, a});
    waitUntilIdle();
    EXPECT_EQ(scannedCollectionPaths(), (QStringList{u"Collections/Albums/A/"_qs, u"Collections/Albums/B/"_qs}));
    EXPECT_EQ(jobs.exported, (QStringList{first, second}));
    // One clear for each album scanned; the repeated a adds neither a scan nor a clear.
    EXPECT_EQ(assetCache.clears, 2);
}

TEST_F(ExportManagerBulkStartsTest, ASelectionScansFavoritesThenEachAlbumOnceWithFoldersExpanded)
{
    const QString photo = addPhoto(2024, 1, true);
    const QString folder = library.builder.writer().createFolder(u"F"_qs);
    const QString a = addAlbum(u"A"_qs, {photo}, folder);
    addAlbum(u"C"_qs, {photo}, folder);
    addAlbum(u"Elsewhere"_qs, {photo});
    addSharedAlbum(u"S"_qs, {photo});
    // Album A is selected twice over, directly and through its folder, and must still be scanned
    // once. "Elsewhere" and the shared album hold the same photo but are not selected, so their
    // paths must not appear.
    manager->startExportCollectionsSelection(
        QSet<LibrarySelection>{LibrarySelection::favorites(), LibrarySelection::album(a), LibrarySelection::folder(folder)});
    waitUntilIdle();
    const QStringList paths = scannedCollectionPaths();
    ASSERT_EQ(paths.size(), 3) << qPrintable(paths.join(u' '));
    EXPECT_EQ(paths[0], u"Collections/Favorites/"_qs);
    // The selection is a QSet, which has no fixed order, so only the place of Favorites is checked
    // by index and the two albums are compared as a set.
    EXPECT_EQ(QSet<QString>(paths.begin() + 1, paths.end()),
              (QSet<QString>{u"Collections/Albums/F/A/"_qs, u"Collections/Albums/F/C/"_qs}));
}

TEST_F(ExportManagerBulkStartsTest, AllSharedAlbumsLeavesTheAlbumsOut)
{
    const QString photo = addPhoto(2024, 1);
    addAlbum(u"A"_qs, {photo});
    addSharedAlbum(u"S"_qs, {photo});
    manager->startExportAllSharedAlbums();
    waitUntilIdle();
    EXPECT_EQ(scannedCollectionPaths(), QStringList{u"Collections/Shared Albums/S/"_qs});
}

TEST_F(ExportManagerBulkStartsTest, EachRequestThatQueuesNothingShowsItsNotice)
{
    const QString photo = addPhoto(2024, 1);
    // The only photo is already recorded as exported, so "Export All" and the month selection find
    // work to look at but nothing to queue.
    markExported(photo, 2024, 1);
    const QString empty = library.builder.writer().createFolder(u"Empty"_qs);
    // A folder inside the empty one, itself without albums: having a child folder must not count
    // as having something to export.
    library.builder.writer().createFolder(u"Inner"_qs, empty);
    struct Case {
        std::function<void()> start;
        QString notice;
    };
    const QList<Case> cases{
        {[this] { manager->startExportAll(); }, u"Everything in this destination is already exported."_qs},
        {[this] { manager->startExportTimelineSelection({}); }, u"No timeline items selected."_qs},
        {[this] { manager->startExportAlbums({}); }, u"No albums in selection."_qs},
        {[this] { manager->startExportFolder(u"no-such-folder"_qs); }, u"That folder no longer exists."_qs},
        {[this, empty] { manager->startExportFolder(empty); }, u"This folder has no albums to export."_qs},
        {[this] { manager->startExportAllAlbums(); }, u"No albums to export."_qs},
        {[this] { manager->startExportCollectionsSelection({LibrarySelection::timelineMonth(2024, 1)}); },
         u"Everything in the selection is already exported."_qs},
    };
    // The cases share one manager, so each round also shows that the notice of the round before
    // has been replaced.
    for (const Case& request : cases) {
        SCOPED_TRACE(qPrintable(request.notice));
        request.start();
        waitUntilIdle();
        EXPECT_EQ(manager->progressState().emptyRunMessage(), request.notice);
        EXPECT_EQ(manager->progressState().queueWarningMessage(), std::nullopt);
    }
    EXPECT_TRUE(jobs.exported.isEmpty());
}

TEST_F(ExportManagerBulkStartsTest, ABulkStartIsRefusedWhileAScanIsPreparing)
{
    addPhoto(2024, 1);
    // Deliberately not awaited: the month's preparation has to be pending when the bulk start is
    // tried. The count of 1 below shows that the refused start added no second preparation.
    manager->startExportMonth(2024, 1);
    EXPECT_EQ(manager->startExportAll(), std::nullopt);
    EXPECT_EQ(ledgerOf(manager).preparationCount(), 1);
    waitUntilIdle();
    EXPECT_EQ(jobs.exported.size(), 1);
}

TEST_F(ExportManagerBulkStartsTest, ACancelBetweenAlbumsEndsTheScanQuietly)
{
    const QString photo = addPhoto(2024, 1);
    const QStringList albums{addAlbum(u"A"_qs, {photo}), addAlbum(u"B"_qs, {photo}), addAlbum(u"C"_qs, {photo})};
    // The second clear falls after album A was scanned and before B leaves a path, so cancelling
    // there must keep both B and C from being scanned.
    assetCache.onClear = [this] {
        if (assetCache.clears == 2)
            ledgerOf(manager).cancelCurrentExportAndClearQueue();
    };
    manager->startExportAlbums(albums);
    waitUntilIdle();
    EXPECT_EQ(scannedCollectionPaths(), QStringList{u"Collections/Albums/A/"_qs});
    expectEndedQuietly();
}

} // namespace
} // namespace lv::test

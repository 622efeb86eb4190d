/*
 * Checks how files under a backup's Collections folder are matched to the library's albums and
 * favorites. A test places files with the names and dates of library assets in a temporary tree;
 * match then scans the tree, loads the library's collections and returns the plan of folders to
 * adopt. The library is reached through a counting wrapper, so the tests check how often a scope
 * was loaded as well as what was matched.
 */
#include "import/backupscanner.h"

#include "backuptree.h"
#include "countinglibrary.h"

#include "import/collectionbackupplanner.h"
#include "support/timezonescope.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace lv::test {
namespace {

using Stage = BackupScanner::ImportStage;

// The assets made in SetUp each get a day of their own, so no two of them share a date.
Date march(int day)
{
    return Date::fromQDateTime(QDateTime(QDate(2024, 3, day), QTime(12, 0), Qt::UTC));
}

class CollectionMatchingTest : public testing::Test {
protected:
    void SetUp() override
    {
        photo = library.builder.add({.creationDate = march(1), .favorite = true, .stem = u"IMG_1"_qs});
        second = library.builder.add({.creationDate = march(2), .stem = u"IMG_2"_qs});
        live = library.builder.add({.creationDate = march(3), .livePhoto = true, .stem = u"LIVE"_qs});
        clip = library.builder.add({.mediaType = AssetMediaType::video, .creationDate = march(4), .stem = u"CLIP"_qs});
        // Built by hand so that its sole resource is a HEIC original; a JPG with the same stem is
        // then not its original.
        NewAsset heic;
        heic.creationDate = march(5);
        heic.resources = {{AssetResourceType::photo, library.builder.fileWithBytes(u"h.heic"_qs, "heic"),
                           u"H.HEIC"_qs, u"public.heic"_qs}};
        shared = library.builder.writer().addAsset(heic);
        LibraryWriter& writer = library.builder.writer();
        rome = writer.createAlbum(u"Rome"_qs);
        writer.addToAlbum(rome, {photo, second, live, clip});
        family = writer.createSharedAlbum(u"Family"_qs);
        writer.addToAlbum(family, {shared});
    }

    // Places a file dated as the exporter dates the asset's files.
    void place(const QString& relative, Date date)
    {
        tree.add(relative);
        const double unix = date.unixSeconds();
        // Access and modification time are both set, cut to whole seconds. The file has to exist
        // by now, which is why it is added to the tree first.
        const struct timespec times[2] = {{time_t(unix), 0}, {time_t(unix), 0}};
        // A failed assertion ends only this helper, not the test that called it.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tree.path(relative)).constData(), times, 0), 0);
    }

    CollectionPlan match(std::function<bool()> isCurrent = [] { return true; })
    {
        const BackupScanner::CancelFlag cancelled(false);
        // The flag stays false, so isCurrent is the means by which a test ends a match early.
        const ScannedCollections scanned = BackupScanner::scanCollections(tree.root(), tree.reader, cancelled);
        const QList<PhotoCollectionDescriptor> collections = run(library.manager.loadCollectionTree());
        return run(BackupScanner::matchCollectionFiles(scanned, collections, {}, counting, cache, std::move(isCurrent),
                                                       [this](const Stage& stage) { stages.append(stage); }));
    }
    qsizetype loadsOf(const PhotoFetchScope& scope) const { return counting.loadedScopes.count(scope); }

    // "folder: asset/variant ..." per adoption.
    QStringList adopted(const CollectionPlan& plan) const
    {
        // The lines keep the plan's order of folders and of matches, so comparing them checks the
        // order too.
        QStringList lines;
        for (const CollectionAdoption& adoption : plan.adoptions) {
            QStringList matches;
            for (const BackupScanner::MatchedExportFile& match : adoption.matched)
                matches << nameOf(match.asset.id) + u'/' + toRawValue(match.variant);
            lines << adoption.folderPath + u": "_qs + matches.join(u' ');
        }
        return lines;
    }
    QString nameOf(const QString& id) const
    {
        const QHash<QString, QString> names{{photo, u"photo"_qs}, {second, u"second"_qs}, {live, u"live"_qs},
                                            {clip, u"clip"_qs},   {shared, u"shared"_qs}};
        // An id not in the table is returned as it is, so an unexpected asset shows up in the
        // failure output.
        return names.value(id, id);
    }

    // Declared first, so UTC is in force before the library and the tree are built and until they
    // are destroyed.
    const TimeZoneScope zone{"UTC"};
    ManagerFixture library;
    CountingLibrary counting{library.manager};
    BackupScanner::FingerprintCache cache;
    BackupTree tree{{}};
    QList<Stage> stages;
    QString photo, second, live, clip, shared, rome, family;
};

TEST_F(CollectionMatchingTest, ATargetWithTwoCandidateFoldersLoadsOnce)
{
    place(u"Collections/Albums/Rome/IMG_1.JPG"_qs, march(1));
    place(u"Collections/Albums/Rome/IMG_2.JPG"_qs, march(2));
    // A second candidate folder for the album Rome, holding one file against the other's two. One
    // folder is adopted and this one is listed as unrecognized, even though it has a copy of
    // IMG_1.
    place(u"Collections/Albums/Rome_2/IMG_1.JPG"_qs, march(1));
    const CollectionPlan plan = match();
    // Both folders are compared with the same loaded assets: one load and one reading stage, not
    // one per folder.
    EXPECT_EQ(loadsOf(PhotoFetchScope::album(rome)), 1);
    EXPECT_EQ(std::count_if(stages.cbegin(), stages.cend(),
                            [](const Stage& stage) { return stage.kind == Stage::Kind::readingPhotosLibrary; }),
              1);
    EXPECT_EQ(adopted(plan), QStringList{u"Collections/Albums/Rome/: photo/original second/original"_qs});
    EXPECT_EQ(plan.unrecognizedFolders, QStringList{u"Collections/Albums/Rome_2/"_qs});
}

// H.HEIC and H.JPG have the same stem and date, so neither of these keeps the JPG out of the
// result.
TEST_F(CollectionMatchingTest, ASharedAlbumCountsOnlyOriginals)
{
    place(u"Collections/Shared Albums/Family/H.HEIC"_qs, march(5));
    // Matches as a converted edit, which a shared album's export never writes.
    place(u"Collections/Shared Albums/Family/H.JPG"_qs, march(5));
    EXPECT_EQ(adopted(match()), QStringList{u"Collections/Shared Albums/Family/: shared/original"_qs});
}

TEST_F(CollectionMatchingTest, OnlyAVideoAssetsFileCountsInTheVideosFolder)
{
    place(u"Collections/Albums/Rome/LIVE.JPG"_qs, march(3));
    // LIVE.MOV has the stem and date of the Live Photo, but that is not a video asset, so the file
    // adds no match. CLIP.MOV does count.
    place(u"Collections/Albums/Rome/videos/LIVE.MOV"_qs, march(3));
    place(u"Collections/Albums/Rome/videos/CLIP.MOV"_qs, march(4));
    const CollectionPlan plan = match();
    EXPECT_EQ(adopted(plan), QStringList{u"Collections/Albums/Rome/: live/original clip/original"_qs});
    ASSERT_EQ(plan.adoptions.size(), 1);
    // The clip is the second match of Rome's own adoption: the videos folder is not adopted
    // separately but kept as the file's subfolder.
    EXPECT_EQ(plan.adoptions[0].matched[1].file.subfolder, u"videos"_qs);
}

TEST_F(CollectionMatchingTest, APhotoCountsForEachFolderItLiesIn)
{
    place(u"Collections/Favorites/IMG_1.JPG"_qs, march(1));
    place(u"Collections/Albums/Rome/IMG_1.JPG"_qs, march(1));
    EXPECT_EQ(adopted(match()), (QStringList{u"Collections/Albums/Rome/: photo/original"_qs,
                                             u"Collections/Favorites/: photo/original"_qs}));
    EXPECT_EQ(loadsOf(PhotoFetchScope::favorites()), 1);
    // The photo is part of both loaded scopes, yet its resources are listed once for the whole
    // match.
    EXPECT_EQ(counting.resourceListings.value(photo), 1);
}

TEST_F(CollectionMatchingTest, AnImportNoLongerCurrentDuringTheSecondLoadEndsCancelled)
{
    place(u"Collections/Favorites/IMG_1.JPG"_qs, march(1));
    place(u"Collections/Albums/Rome/IMG_1.JPG"_qs, march(1));
    bool current = true;
    // The import stops being current just as the album's load begins, not before the match starts.
    counting.beforeLoad = [&current](const PhotoFetchScope& scope) {
        if (scope.kind == PhotoFetchScope::Kind::album)
            current = false;
    };
    EXPECT_THROW(match([&current] { return current; }), CancellationError);
    // Two recorded loads show that the favorites had been loaded before the album, and that the
    // cancellation came only after the second load had begun.
    EXPECT_EQ(counting.loadedScopes.size(), 2);
}

TEST_F(CollectionMatchingTest, NoCandidateLoadsNothingAndReportsTheFolders)
{
    // IMG_1 exists in the library with this date, but no album is called Paris, so the folder has
    // no target to compare its file with.
    place(u"Collections/Albums/Paris/IMG_1.JPG"_qs, march(1));
    const CollectionPlan plan = match();
    EXPECT_TRUE(plan.adoptions.isEmpty());
    EXPECT_TRUE(counting.loadedScopes.isEmpty());
    EXPECT_TRUE(stages.isEmpty());
    EXPECT_EQ(plan.unrecognizedFolders, QStringList{u"Collections/Albums/Paris/"_qs});
}

} // namespace
} // namespace lv::test

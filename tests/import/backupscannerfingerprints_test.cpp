/*
 * Covers the steps that prepare library assets for matching: sorting an asset's resources into a
 * fingerprint, caching fingerprints and loading the assets of a month. A table fixes which list a
 * resource goes to for a given media type, and two tests fix the live photo flag and the
 * lower-cased names and stems. The cache tests count listings through CountingLibrary, to show
 * that an asset's resources are listed once and that a long run gives the event loop its turn in
 * between.
 */
#include "import/backupscanner.h"

#include "countinglibrary.h"
#include "scanfixtures.h"

#include "platform/async/spawn.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lv::test {
namespace {

using Type = AssetResourceType;
using Fingerprint = BackupScanner::AssetFingerprint;

struct ListCase {
    AssetResourceType type;
    AssetMediaType mediaType;
    // "original", "edited", "paired", "editedPaired" or "" for none.
    const char* list;
};

class FingerprintListTest : public testing::TestWithParam<ListCase> {};

// Reports all lists that are not empty, so a resource filed twice fails the comparison just as one
// filed in the wrong place does.
QStringList listsHolding(const Fingerprint& fingerprint)
{
    QStringList lists;
    if (!fingerprint.originalResources.isEmpty())
        lists << u"original"_qs;
    if (!fingerprint.editedResources.isEmpty())
        lists << u"edited"_qs;
    if (!fingerprint.pairedVideoResources.isEmpty())
        lists << u"paired"_qs;
    if (!fingerprint.editedPairedVideoResources.isEmpty())
        lists << u"editedPaired"_qs;
    return lists;
}

TEST_P(FingerprintListTest, EachResourceTypeGoesToItsListByMediaType)
{
    const ListCase& row = GetParam();
    const Fingerprint fingerprint = fingerprintOf({u"A"_qs, 0, false, {{row.type, u"X.JPG"_qs, 7}}, row.mediaType});
    // An empty text has to become an empty list. A list holding one empty string would not equal
    // the result for a resource that is filed nowhere.
    const QStringList expected = QString::fromLatin1(row.list).isEmpty() ? QStringList()
                                                                         : QStringList{QString::fromLatin1(row.list)};
    EXPECT_EQ(listsHolding(fingerprint), expected);
}

constexpr auto kImage = AssetMediaType::image;
constexpr auto kVideo = AssetMediaType::video;
// Audio stands in for the media types that are neither image nor video.
constexpr auto kOther = AssetMediaType::audio;

// Image assets take photos and video assets take videos, as originals and as full-size edits; the
// opposite kind is dropped. For other media types both kinds are accepted, but an alternate photo
// counts for images alone. Paired videos are filed the same way for images and videos, and
// adjustment data and audio go to no list.
INSTANTIATE_TEST_SUITE_P(
    , FingerprintListTest,
    testing::Values(ListCase{Type::photo, kImage, "original"}, ListCase{Type::alternatePhoto, kImage, "original"},
                    ListCase{Type::video, kImage, ""}, ListCase{Type::fullSizePhoto, kImage, "edited"},
                    ListCase{Type::fullSizeVideo, kImage, ""}, ListCase{Type::pairedVideo, kImage, "paired"},
                    ListCase{Type::fullSizePairedVideo, kImage, "editedPaired"},
                    ListCase{Type::adjustmentData, kImage, ""}, ListCase{Type::photo, kVideo, ""},
                    ListCase{Type::alternatePhoto, kVideo, ""}, ListCase{Type::video, kVideo, "original"},
                    ListCase{Type::fullSizePhoto, kVideo, ""}, ListCase{Type::fullSizeVideo, kVideo, "edited"},
                    ListCase{Type::pairedVideo, kVideo, "paired"},
                    ListCase{Type::fullSizePairedVideo, kVideo, "editedPaired"},
                    ListCase{Type::photo, kOther, "original"}, ListCase{Type::video, kOther, "original"},
                    ListCase{Type::alternatePhoto, kOther, ""}, ListCase{Type::fullSizePhoto, kOther, "edited"},
                    ListCase{Type::fullSizeVideo, kOther, "edited"}, ListCase{Type::audio, kOther, ""}));

TEST(Fingerprints, LivePhotoComesFromThePairedResourcesAlone)
{
    // The library's flag is false here and the paired video alone makes it a live photo. The last
    // case is the reverse: the flag is true, there is just a photo, and the result is false.
    AssetSpec flagless{u"A"_qs, 0, false, {{Type::photo, u"A.HEIC"_qs}, {Type::pairedVideo, u"A.MOV"_qs}}};
    EXPECT_TRUE(fingerprintOf(flagless).isLivePhoto);
    // An edited paired video is enough, even when the original one is absent.
    AssetSpec editedOnly{u"B"_qs, 0, true, {{Type::photo, u"B.HEIC"_qs}, {Type::fullSizePairedVideo, u"B.mov"_qs}}};
    EXPECT_TRUE(fingerprintOf(editedOnly).isLivePhoto);
    AssetDescriptor flagged = descriptorOf({u"C"_qs});
    flagged.isLivePhoto = true;
    EXPECT_FALSE(Fingerprint::of(flagged, QList<ResourceDescriptor>{{Type::photo, u"C.HEIC"_qs}}).isLivePhoto);
}

TEST(Fingerprints, NamesAndStemsAreLowerCasedAndLoseOneExtension)
{
    const Fingerprint fingerprint = fingerprintOf(
        {u"A"_qs, 0, false,
         {{Type::photo, u"IMG_0001.HEIC"_qs}, {Type::alternatePhoto, u"IMG_0001.tar.gz"_qs},
          {Type::alternatePhoto, u"README"_qs}, {Type::alternatePhoto, u"ÉTÉ.JPG"_qs},
          {Type::pairedVideo, u"IMG_0001.MOV"_qs}}});
    EXPECT_EQ(fingerprint.originalResourceFilenamesLowercased,
              (ResourceNameSet{u"img_0001.heic"_qs, u"img_0001.tar.gz"_qs, u"readme"_qs, u"été.jpg"_qs}));
    // One extension is removed, so "IMG_0001.tar.gz" keeps the stem "img_0001.tar", and a name
    // without a dot is its own stem. Lower-casing reaches beyond ASCII, as "été" shows.
    EXPECT_EQ(fingerprint.originalResourceStemsLowercased,
              (ResourceNameSet{u"img_0001"_qs, u"img_0001.tar"_qs, u"readme"_qs, u"été"_qs}));
    // Paired videos have sets of their own. The photo and its movie share the stem "img_0001", so
    // one common set could not tell which of them a name came from.
    EXPECT_EQ(fingerprint.pairedVideoResourceFilenamesLowercased, ResourceNameSet{u"img_0001.mov"_qs});
    EXPECT_EQ(fingerprint.pairedVideoResourceStemsLowercased, ResourceNameSet{u"img_0001"_qs});
    // The resource itself keeps its spelling; lower case is confined to the sets used for lookup.
    // The empty second value is a size that is not known.
    EXPECT_EQ(fingerprint.originalResources.first(), (BackupScanner::ResourceFingerprint{u"IMG_0001.HEIC"_qs, {}}));
}

class FingerprintCacheTest : public testing::Test {
protected:
    ManagerFixture library;
    CountingLibrary counting{library.manager};
};

TEST_F(FingerprintCacheTest, ListsEachAssetsResourcesOnce)
{
    const QString first = library.builder.add({.stem = u"First"_qs});
    const QString second = library.builder.add({.livePhoto = true, .stem = u"Second"_qs});
    const AssetDescriptor a = *library.manager.asset(first);
    const AssetDescriptor b = *library.manager.asset(second);
    BackupScanner::FingerprintCache cache;
    // One asset is asked for twice in the same call. The result still has three entries in the
    // order of the request, while the repeated asset is not listed again.
    const QList<Fingerprint> once = cache.fingerprints({a, b, a}, counting);
    ASSERT_EQ(once.size(), 3);
    EXPECT_EQ(once[0].localIdentifier, first);
    EXPECT_EQ(once[1].localIdentifier, second);
    EXPECT_EQ(once[2].localIdentifier, first);
    EXPECT_TRUE(once[1].isLivePhoto);
    EXPECT_EQ(once[1].originalResources.first().filename, u"Second.JPG"_qs);
    // The second asset is already cached, so its count must still be 1 after this call.
    cache.fingerprints({b}, counting);
    EXPECT_EQ(counting.resourceListings, (QHash<QString, int>{{first, 1}, {second, 1}}));
}

TEST_F(FingerprintCacheTest, FingerprintsAMonthOverSeveralTurnsOfTheLoop)
{
    QList<LibraryBuilder::AssetSpec> specs(600);
    const QStringList ids = library.builder.addAll(specs);
    QList<AssetDescriptor> assets;
    for (const QString& id : ids)
        assets.append(*library.manager.asset(id));
    BackupScanner::FingerprintCache cache;
    // Puts one asset in the cache beforehand, so the sliced run starts from a partly filled cache
    // and must not list that asset again.
    cache.fingerprints({assets[1]}, counting);

    std::optional<QList<Fingerprint>> sliced;
    const TaskHandle<void> fingerprinting = spawn([&]() -> Task<void> {
        // The joined list is a temporary that is gone by the time the task is awaited in the next
        // statement, so the task has to hold its own list. Joining the assets to themselves makes
        // the second half all repeats.
        auto work = cache.fingerprintsInSlices(assets + assets, counting);
        sliced = co_await std::move(work);
    });
    QList<qsizetype> listedByTurn{counting.resourceListings.size()};
    // Takes a sample after each pass of the event loop. The cap of 1000 turns makes a stalled task
    // fail the assertion below instead of hanging the test.
    for (int turn = 0; !sliced && turn < 1000; ++turn) {
        QCoreApplication::processEvents();
        listedByTurn.append(counting.resourceListings.size());
    }
    ASSERT_TRUE(sliced);
    EXPECT_GE(listedByTurn.size(), 4) << "the assets are listed over several turns";
    // With 600 assets the bound is 200: a turn that lists 200 or more has held up the loop for too
    // long.
    for (qsizetype turn = 1; turn < listedByTurn.size(); ++turn)
        EXPECT_LT(listedByTurn[turn] - listedByTurn[turn - 1], assets.size() / 3) << "turn " << turn;
    ASSERT_EQ(sliced->size(), 2 * assets.size());
    // The modulo maps the second half back to the same ids, so entry 600 must be the first asset
    // again.
    for (qsizetype at = 0; at < sliced->size(); ++at)
        EXPECT_EQ(sliced->at(at).localIdentifier, ids[at % ids.size()]);
    for (const QString& id : ids)
        EXPECT_EQ(counting.resourceListings.value(id), 1) << "listed once: " << qPrintable(id);
}

TEST_F(FingerprintCacheTest, LoadsAScopeInLibraryOrder)
{
    const QDateTime march(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    QList<LibraryBuilder::AssetSpec> specs;
    // The dates run one second apart from 12:00:00 to 12:07:29, so no two are equal and the
    // expected order is unambiguous.
    for (int n = 0; n < 450; ++n)
        specs.append({.creationDate = Date::fromQDateTime(march.addSecs(n))});
    const QStringList ids = library.builder.addAll(specs);
    const QList<AssetDescriptor> loaded
        = run(BackupScanner::loadAssets(PhotoFetchScope::timeline(2024, 3), counting));
    QStringList loadedIds;
    for (const AssetDescriptor& asset : loaded)
        loadedIds << asset.id;
    EXPECT_EQ(loadedIds, ids);
    // A month without assets loads as an empty list and is not an error.
    EXPECT_TRUE(run(BackupScanner::loadAssets(PhotoFetchScope::timeline(2024, 4), counting)).isEmpty());
}

} // namespace
} // namespace lv::test

/*
 * Checks what fetches return against libraries assembled with LibraryBuilder: filters, ordering,
 * limits, collections and resources. A test first fills the builder, then opens a library on it,
 * and may go on changing the catalog through the builder's writer while the library is open. That
 * split lets the tests tell a result that keeps its old rows from one that is read again.
 * Identifiers returned by the builder link what was written to what is expected. Month and year
 * boundaries are built in local time, so the suite sets the time zone before its tests run.
 */
#include "support/librarybuilder.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

#include <ctime>
#include <functional>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;

// Interprets the clock reading in the process's time zone, which is Berlin only after
// SetUpTestSuite has set TZ.
Date berlin(int year, int month, int day, int hour, int minute)
{
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

class FetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again; without it, a zone already cached could stay in use.
        tzset();
    }

    // Local-time month or year boundaries, the way the callers build them.
    static FetchOptions range(int year, std::optional<int> month)
    {
        const QDate start(year, month.value_or(1), 1);
        // The end is the first moment after the period and is itself excluded. For March 2024 the
        // range runs from 1 March 00:00 up to 1 April 00:00, so mar-first is in and apr-first is
        // out. Without a month it starts in January and spans a year.
        const QDate end = month ? start.addMonths(1) : start.addYears(1);
        FetchOptions options;
        options.creationDateStart = Date::fromQDateTime(QDateTime(start, QTime(0, 0), Qt::LocalTime));
        options.creationDateEnd = Date::fromQDateTime(QDateTime(end, QTime(0, 0), Qt::LocalTime));
        options.sort = FetchOptions::Sort::creationDateAscending;
        return options;
    }

    // Translates identifiers to the names given in add; an identifier that was not registered
    // appears as itself and so shows up in a failed comparison.
    QStringList named(const FetchResult<Asset>& result) const
    {
        QStringList names;
        for (const QString& id : result.localIdentifiers())
            names.append(m_names.value(id, id));
        return names;
    }

    void add(const QString& name, const Spec& spec) { m_names.insert(m_builder.add(spec), name); }

    test::LibraryBuilder m_builder;
    QHash<QString, QString> m_names;
};

TEST_F(FetchTest, optionsSelectAndOrderAssets)
{
    // Added out of date order, so library order and date order differ.
    add("mar-last-minute", {.creationDate = berlin(2024, 3, 31, 23, 59)});
    add("mar-first", {.creationDate = berlin(2024, 3, 1, 0, 0), .favorite = true});
    add("feb-last", {.mediaType = AssetMediaType::video, .creationDate = berlin(2024, 2, 29, 23, 59)});
    add("apr-first", {.creationDate = berlin(2024, 4, 1, 0, 0), .edited = true});
    // Clocks in Berlin jumped from 02:00 to 03:00 that night, so 03:30 is 01:30 UTC and the month
    // is an hour shorter than its days suggest.
    add("mar-after-dst", {.mediaType = AssetMediaType::video, .creationDate = berlin(2024, 3, 31, 3, 30), .favorite = true});
    // In UTC this is 23:30 on 31 December 2023, so a year cut at UTC boundaries would count it as
    // 2023.
    add("new-year-local", {.creationDate = berlin(2024, 1, 1, 0, 30)});
    add("old-year-end", {.creationDate = berlin(2023, 12, 31, 23, 59)});
    add("undated", {.creationDate = std::nullopt});
    add("hidden", {.creationDate = berlin(2024, 3, 10, 12, 0), .hidden = true});
    // This one stays out of all the results in this test, even where hidden assets are included;
    // the hidden one appears only in that case.
    add("shared", {.creationDate = berlin(2024, 3, 11, 12, 0), .source = AssetSourceType::sharedAlbum});

    const auto with = [](FetchOptions options, auto change) {
        change(options);
        return options;
    };
    FetchOptions byDate;
    byDate.sort = FetchOptions::Sort::creationDateAscending;

    // An undated asset sorts below the dated ones, first when ascending and last when descending,
    // and falls outside the month and year ranges.
    const struct {
        const char* name;
        FetchOptions options;
        QStringList expected;
    } cases[] = {
        {"library order", {},
         {"mar-last-minute", "mar-first", "feb-last", "apr-first", "mar-after-dst", "new-year-local", "old-year-end",
          "undated"}},
        {"creation date, undated first", byDate,
         {"undated", "old-year-end", "new-year-local", "feb-last", "mar-first", "mar-after-dst", "mar-last-minute",
          "apr-first"}},
        {"descending", with(byDate, [](auto& o) { o.sort = FetchOptions::Sort::creationDateDescending; }),
         {"apr-first", "mar-last-minute", "mar-after-dst", "mar-first", "feb-last", "new-year-local", "old-year-end",
          "undated"}},
        {"local month with the DST switch", range(2024, 3), {"mar-first", "mar-after-dst", "mar-last-minute"}},
        {"local year", range(2024, std::nullopt),
         {"new-year-local", "feb-last", "mar-first", "mar-after-dst", "mar-last-minute", "apr-first"}},
        {"previous local year", range(2023, std::nullopt), {"old-year-end"}},
        {"favourites", with(byDate, [](auto& o) { o.favoritesOnly = true; }), {"mar-first", "mar-after-dst"}},
        {"videos of a month", with(range(2024, 3), [](auto& o) { o.mediaType = AssetMediaType::video; }),
         {"mar-after-dst"}},
        {"favourite videos", with(byDate, [](auto& o) { o.favoritesOnly = true;
             o.mediaType = AssetMediaType::video; }),
         {"mar-after-dst"}},
        {"edited", with(byDate, [](auto& o) { o.hasAdjustments = true; }), {"apr-first"}},
        {"limit", with(byDate, [](auto& o) { o.fetchLimit = 2; }), {"undated", "old-year-end"}},
        {"hidden included", with(range(2024, 3), [](auto& o) { o.includeHiddenAssets = true; }),
         {"mar-first", "hidden", "mar-after-dst", "mar-last-minute"}},
    };
    const auto library = m_builder.open();
    for (const auto& c : cases)
        EXPECT_EQ(named(library->fetchAssets(c.options)), c.expected) << c.name;
}

TEST_F(FetchTest, objectsCarryTheirPropertiesAcrossChunks)
{
    QList<Spec> specs;
    // Periods of 7 and 3 keep neighbouring rows different, so a row taken from the wrong place
    // shows. Row 511 is a favourite 9 pixels wide, since 511 = 73 * 7 and 511 % 3 is 1, while row
    // 255 is no favourite and 8 wide.
    for (int i = 0; i < 600; ++i)
        specs.append({.creationDate = Date(1000.0 * i), .favorite = i % 7 == 0, .size = QSize(8 + i % 3, 6)});
    const QStringList ids = m_builder.addAll(specs);
    const auto result = m_builder.open()->fetchAssets();
    ASSERT_EQ(result.count(), 600);
    // These indexes lie on both sides of 256, just before 512 and at the two ends, where reading
    // in blocks would most likely slip.
    for (int i : {0, 255, 256, 511, 599}) {
        const Asset asset = result.object(i);
        EXPECT_EQ(asset.localIdentifier, ids[i]);
        EXPECT_EQ(asset.creationDate, Date(1000.0 * i));
        EXPECT_EQ(asset.isFavorite, i % 7 == 0);
        EXPECT_EQ(asset.pixelWidth, 8 + i % 3);
        EXPECT_EQ(asset.value(u"uniformTypeIdentifier").toString(), "public.jpeg");
    }
    // A request beyond the end is cut short: only rows 598 and 599 are left.
    EXPECT_EQ(result.objects(598, 700).size(), 2);
}

TEST_F(FetchTest, aResultKeepsTheStateItWasReadIn)
{
    QList<Spec> specs;
    for (int i = 0; i < 300; ++i)
        specs.append({.mediaType = AssetMediaType::video, .creationDate = Date(60.0 * i), .favorite = true});
    const QStringList ids = m_builder.addAll(specs);
    const auto library = m_builder.open();
    FetchOptions favorites;
    favorites.favoritesOnly = true;
    // Both results are taken before the writes. Afterwards the first 150 assets are gone and the
    // rest are no longer favourites, so no row still matches the catalog and the right answers
    // must come from the state at fetch time.
    const FetchResult<Asset> all = library->fetchAssets();
    const FetchResult<Asset> favored = library->fetchAssets(favorites);

    LibraryWriter& writer = m_builder.writer();
    writer.deleteAssets(ids.mid(0, 150));
    for (const QString& id : ids.mid(150))
        writer.setFavorite(id, false);

    for (qsizetype i : {0, 149, 150, 299}) {
        const Asset asset = all.object(i);
        EXPECT_EQ(asset.localIdentifier, ids[i]);
        EXPECT_EQ(asset.creationDate, Date(60.0 * i)) << i;
        EXPECT_EQ(asset.mediaType, AssetMediaType::video) << i;
        EXPECT_TRUE(favored.object(i).isFavorite) << i;
    }
    // Reading again gives the present state: 150 survivors, none of them a favourite.
    EXPECT_EQ(all.refetched()->count(), 150);
    EXPECT_TRUE(favored.refetched()->isEmpty());
}

TEST_F(FetchTest, aFetchHandsOverItsFirstRowsOnlyWhenMoreFollow)
{
    QList<Spec> specs;
    // Added newest first, so that library order and date order differ.
    for (int i = 0; i < 7; ++i)
        specs.append({.creationDate = Date(100.0 * (7 - i)), .favorite = i != 3});
    // All but ids[3] are favourites, and the dates fall from 700 to 100, so favourites by date run
    // ids[6], ids[5], ids[4], ids[2], ids[1], ids[0]. A head of 2 is therefore ids[6] and ids[5].
    const QStringList ids = m_builder.addAll(specs);
    const QString album = m_builder.writer().createAlbum("Trip");
    m_builder.writer().addToAlbum(album, {ids[2], ids[0], ids[5], ids[1]});
    const auto library = m_builder.open();
    const LibraryCollection trip = library->fetchAssetCollections(QStringList{album}).object(0);
    FetchOptions favorites;
    favorites.favoritesOnly = true;
    favorites.sort = FetchOptions::Sort::creationDateAscending;

    using Fetch = std::function<FetchResult<Asset>(const FetchResultHead<Asset>&)>;
    const Fetch favoritesFetch = [&](const auto& head) { return library->fetchAssets(favorites, head); };
    const Fetch albumFetch = [&](const auto& head) { return library->fetchAssets(trip, {}, head); };
    // A head is handed over only if it is non-empty and at least one row follows it: 5 of 6 is, 6
    // of 6 is not, as the finished result brings the same rows anyway.
    const struct {
        const char* name;
        Fetch fetch;
        qsizetype headCount;
        bool handsOver;
    } cases[] = {
        {"favourites, 2 of 6", favoritesFetch, 2, true},
        {"favourites, 5 of 6", favoritesFetch, 5, true},
        {"favourites, as many as there are", favoritesFetch, 6, false},
        {"favourites, more than there are", favoritesFetch, 9, false},
        {"favourites, none asked", favoritesFetch, 0, false},
        {"album order, 3 of 4", albumFetch, 3, true},
    };
    for (const auto& c : cases) {
        // Collects the handovers themselves, so the comparison also proves that there was exactly
        // one or none.
        QList<QStringList> heads;
        const FetchResult<Asset> result
            = c.fetch({c.headCount, [&](const FetchResult<Asset>& first) { heads.append(first.localIdentifiers()); }});
        EXPECT_EQ(heads, c.handsOver ? QList<QStringList>{result.localIdentifiers().mid(0, c.headCount)}
                                     : QList<QStringList>{})
            << c.name;
    }
    EXPECT_EQ(albumFetch({}).localIdentifiers(), QStringList({ids[2], ids[0], ids[5], ids[1]}));
}

TEST_F(FetchTest, theRestOfAFetchIsReadInTheSnapshotOfItsFirstRows)
{
    QList<Spec> specs;
    for (int i = 0; i < 6; ++i)
        specs.append({.creationDate = Date(100.0 * i), .favorite = true});
    const QStringList ids = m_builder.addAll(specs);
    const auto library = m_builder.open();
    FetchOptions favorites;
    favorites.favoritesOnly = true;
    favorites.sort = FetchOptions::Sort::creationDateAscending;

    // Favourites removed between the first rows and the rest, one of them among each.
    QStringList head;
    const FetchResult<Asset> result = library->fetchAssets(favorites, {2, [&](const FetchResult<Asset>& first) {
        head = first.localIdentifiers();
        // The writes happen inside the callback, before fetchAssets has returned. ids[0] has
        // already been handed over and ids[4] has not, and both must still be in the result.
        m_builder.writer().setFavorite(ids[0], false);
        m_builder.writer().setFavorite(ids[4], false);
    }});
    EXPECT_EQ(head, ids.mid(0, 2));
    EXPECT_EQ(result.localIdentifiers(), ids);
    EXPECT_TRUE(result.object(4).isFavorite);
    EXPECT_EQ(result.refetched()->localIdentifiers(), QStringList({ids[1], ids[2], ids[3], ids[5]}));
}

// While a result of the whole timeline lives, narrower timeline fetches are
// taken from its rows; they must be what the catalog itself answers.
TEST_F(FetchTest, timelineFetchesTakenFromALiveTimelineMatchTheCatalog)
{
    QList<Spec> specs;
    for (int i = 0; i < 40; ++i) {
        // The differing periods mix the properties, and dates repeat after 13 rows: rows 0, 26 and
        // 39 all lie at Date(0). The order among equal dates must therefore agree between the two
        // ways of answering as well.
        specs.append({.mediaType = i % 3 == 0 ? AssetMediaType::video : AssetMediaType::image,
                      .creationDate = i % 9 == 4 ? std::nullopt : std::optional<Date>(Date(100.0 * (i % 13))),
                      .favorite = i % 4 == 1,
                      .hidden = i % 11 == 2,
                      .edited = i % 5 == 0,
                      .source = i % 7 == 6 ? AssetSourceType::sharedAlbum : AssetSourceType::user});
    }
    const QStringList ids = m_builder.addAll(specs);
    const auto derived = m_builder.open();
    // The second handle keeps no timeline beyond a single comparison, so it supplies the catalog's
    // own answer to compare with.
    const auto queried = m_builder.open();
    const auto with = [](auto adjust) {
        FetchOptions options;
        options.sort = FetchOptions::Sort::creationDateAscending;
        adjust(options);
        return options;
    };
    // Has to stay alive during the loop, since the narrower fetches are to be taken from it.
    const FetchResult<Asset> timeline = derived->fetchAssets(with([](auto&) {}));
    // Dates are multiples of 100, so 250 to 260 holds nothing, and 200.5 as an end still lets in
    // the assets at 200.
    const struct {
        const char* name;
        FetchOptions options;
    } cases[] = {
        {"a range", with([](auto& o) { o.creationDateStart = Date(300); o.creationDateEnd = Date(800); })},
        {"from a date", with([](auto& o) { o.creationDateStart = Date(1100); })},
        {"up to a date", with([](auto& o) { o.creationDateEnd = Date(200.5); })},
        {"an empty range", with([](auto& o) { o.creationDateStart = Date(250); o.creationDateEnd = Date(260); })},
        {"newest first", with([](auto& o) { o.sort = FetchOptions::Sort::creationDateDescending; })},
        {"favourite videos", with([](auto& o) { o.favoritesOnly = true; o.mediaType = AssetMediaType::video; })},
        {"not edited, newest three", with([](auto& o) {
             o.hasAdjustments = false;
             o.sort = FetchOptions::Sort::creationDateDescending;
             o.fetchLimit = 3;
         })},
        {"no limit", with([](auto& o) { o.fetchLimit = -1; })},
        {"limit zero", with([](auto& o) { o.fetchLimit = 0; })},
    };
    for (const auto& c : cases) {
        const FetchResult<Asset> expected = queried->fetchAssets(c.options);
        const FetchResult<Asset> taken = derived->fetchAssets(c.options);
        EXPECT_EQ(taken.objects(0, taken.count()), expected.objects(0, expected.count())) << c.name;
    }

    // A write makes the live timeline stale: fetches read the catalog again.
    m_builder.writer().setFavorite(ids[5], false);
    m_builder.writer().deleteAssets({ids[1]});
    // Both changed assets were favourites, as 5 % 4 and 1 % 4 are 1, so an answer from the stale
    // rows would still list them.
    const FetchOptions favourites = with([](auto& o) { o.favoritesOnly = true; });
    const FetchResult<Asset> afterWrite = derived->fetchAssets(favourites);
    EXPECT_EQ(afterWrite.objects(0, 40), queried->fetchAssets(favourites).objects(0, 40));
    EXPECT_FALSE(afterWrite.contains(ids[5]) || afterWrite.contains(ids[1]));
    EXPECT_TRUE(timeline.contains(ids[1]));
}

TEST_F(FetchTest, albumsKeepTheirOrderAndFoldersNest)
{
    const QStringList ids = m_builder.addAll(QList<Spec>{{.creationDate = Date(300)}, {.creationDate = Date(100)},
                                                      {.creationDate = Date(200)}});
    LibraryWriter& writer = m_builder.writer();
    const QString travel = writer.createFolder("Travel");
    const QString year = writer.createFolder("2023", travel);
    const QString trip = writer.createAlbum("Trip", year);
    const QString top = writer.createAlbum("Top");
    const QString shared = writer.createSharedAlbum("Family");
    writer.addToAlbum(trip, {ids[2], ids[0], ids[1]});
    writer.addToAlbum(shared, {ids[1]});
    const QString sharedOnly = m_builder.add({.creationDate = Date(50), .source = AssetSourceType::sharedAlbum});
    writer.addToAlbum(shared, {sharedOnly});

    const auto library = m_builder.open();
    const auto idsOf = [](const auto& result) { return result.localIdentifiers(); };
    // The shared album was created without a parent too, yet it is not listed among the user's own
    // top-level collections.
    EXPECT_EQ(idsOf(library->fetchTopLevelUserCollections()), QStringList({travel, top}));
    const auto travelFolder = library->fetchTopLevelUserCollections().object(0);
    EXPECT_TRUE(travelFolder.isCollectionList());
    const auto inTravel = library->fetchCollections(travelFolder);
    EXPECT_EQ(idsOf(inTravel), QStringList({year}));
    const auto tripAlbum = library->fetchCollections(inTravel.object(0)).object(0);
    EXPECT_EQ(tripAlbum.localizedTitle, "Trip");
    EXPECT_EQ(tripAlbum.subtype, AssetCollectionSubtype::albumRegular);

    FetchOptions byDate;
    byDate.sort = FetchOptions::Sort::creationDateAscending;
    EXPECT_EQ(idsOf(library->fetchAssets(tripAlbum)), QStringList({ids[2], ids[0], ids[1]}));
    // ids[1], ids[2] and ids[0] are dated 100, 200 and 300; given no sort, the album's own order
    // decides instead.
    EXPECT_EQ(idsOf(library->fetchAssets(tripAlbum, byDate)), QStringList({ids[1], ids[2], ids[0]}));
    // Only two of the three assets are named. The unnamed ids[2] stays in the album and goes
    // behind them.
    writer.reorderAlbum(trip, {ids[1], ids[0]});
    EXPECT_EQ(idsOf(library->fetchAssets(tripAlbum)), QStringList({ids[1], ids[0], ids[2]}));

    const auto sharedAlbums =
        library->fetchAssetCollections(AssetCollectionType::album, AssetCollectionSubtype::albumCloudShared);
    ASSERT_EQ(idsOf(sharedAlbums), QStringList({shared}));
    EXPECT_EQ(idsOf(library->fetchAssets(sharedAlbums.object(0), byDate)), QStringList({sharedOnly, ids[1]}));
    EXPECT_FALSE(library->fetchAssets().contains(sharedOnly));
    // Asking by identifier reaches a shared asset that a library-wide fetch leaves out, and an
    // unknown identifier is skipped rather than failing.
    EXPECT_EQ(library->fetchAssets(QStringList{sharedOnly, "missing/L0/001"}).localIdentifiers(), QStringList({sharedOnly}));
    LibraryCollection gone;
    gone.localIdentifier = "gone/L0/040";
    EXPECT_TRUE(library->fetchAssets(gone).isEmpty());
}

TEST_F(FetchTest, resourcesFollowLibraryOrder)
{
    const QString live = m_builder.add({.edited = true, .livePhoto = true});
    const auto library = m_builder.open();
    const QList<AssetResource> resources = library->resources(live);
    // Fatal, because the lines after it index up to 2. The originals come first, the photo before
    // its paired video, and the edited rendering follows.
    ASSERT_EQ(resources.size(), 3);
    EXPECT_EQ(resources[0].type, AssetResourceType::photo);
    EXPECT_EQ(resources[1].type, AssetResourceType::pairedVideo);
    EXPECT_EQ(resources[2].type, AssetResourceType::fullSizePhoto);
    EXPECT_GT(resources[0].value(u"fileSize").toLongLong(), 0);
    EXPECT_EQ(resources[1].originalFilename, "IMG_0001.MOV");
    const Asset asset = library->fetchAssets(QStringList{live}).object(0);
    EXPECT_TRUE(asset.hasAdjustments);
    EXPECT_TRUE(asset.mediaSubtypes & AssetMediaSubtype::photoLive);
    EXPECT_TRUE(library->resources("unknown/L0/001").isEmpty());
}

TEST_F(FetchTest, editsReplaceEachOtherAndRevertLeavesTheOriginal)
{
    const QString id = m_builder.add({.edited = true});
    const auto library = m_builder.open();
    // The path is taken now, because after the next edit the library no longer lists this
    // resource.
    const QString firstEdit = library->resourceFilePath(library->resources(id).last());
    LibraryWriter& writer = m_builder.writer();
    const auto state = [&] {
        const Asset asset = library->fetchAssets(QStringList{id}).object(0);
        QList<AssetResourceType> types;
        for (const AssetResource& resource : library->resources(id))
            types.append(resource.type);
        return std::tuple(asset.hasAdjustments, asset.contentSequence, types);
    };
    using Types = QList<AssetResourceType>;
    EXPECT_EQ(state(), std::tuple(true, 0, Types{AssetResourceType::photo, AssetResourceType::fullSizePhoto}));

    // The new edit replaces the old rendering instead of joining it, and the content sequence goes
    // from 0 to 1.
    writer.edit(id, {NewResource{AssetResourceType::fullSizePhoto, m_builder.jpegFile(QSize(2, 2))},
                     NewResource{AssetResourceType::adjustmentData, m_builder.fileWithBytes("edit.plist", "<plist/>")}});
    EXPECT_EQ(state(), std::tuple(true, 1, Types{AssetResourceType::photo, AssetResourceType::fullSizePhoto,
                                                 AssetResourceType::adjustmentData}));
    EXPECT_FALSE(QFile::exists(firstEdit));
    const QString secondEdit = library->resourceFilePath(library->resources(id).at(1));

    // Reverting counts as a change of content too: the sequence rises to 2 rather than falling
    // back to 0.
    writer.revert(id);
    EXPECT_EQ(state(), std::tuple(false, 2, Types{AssetResourceType::photo}));
    EXPECT_FALSE(QFile::exists(secondEdit));
    EXPECT_TRUE(QFile::exists(library->resourceFilePath(library->resources(id).first())));

    writer.deleteAssets({id});
    // Empty directories may remain; what must be gone is any file below resources, the original
    // included.
    EXPECT_FALSE(QDirIterator(m_builder.folder() + "/resources", QDir::Files, QDirIterator::Subdirectories).hasNext());
    EXPECT_TRUE(library->resources(id).isEmpty());
}

} // namespace
} // namespace lv

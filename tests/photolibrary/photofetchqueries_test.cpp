/*
 * Checks how a photo scope (a month, a year, favourites, an album) becomes fetch options, and that
 * fetching, counting and year counts agree on which assets belong to it. The library tests write a
 * small catalog with a builder, open it and run the queries on it. Dates are made in local time,
 * so tests that depend on year or month limits set a fixed time zone before making any. A last
 * table fixes the text of the keys under which counts are cached.
 */
#include "photolibrary/photofetchqueries.h"
#include "platform/core/error.h"
#include "platform/photos/photolibrary.h"
#include "platform/photos/sqliteconnection.h"
#include "support/librarybuilder.h"
#include "support/timezonescope.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Spec = test::LibraryBuilder::AssetSpec;

// Uses the time zone in force at the call, so the zone has to be set before dates are made.
Date local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

int utcYear(Date date)
{
    return date.toQDateTime().toUTC().date().year();
}

TEST(PhotoFetchQueriesTest, TranslatesScopesIntoOptions)
{
    const test::TimeZoneScope zone("Europe/Berlin");
    // The end date is the first moment after the period: December 2024 and the whole of 2024 both
    // end at 1 January 2025, 00:00. Empty braces mean that the option must stay unset.
    const struct {
        const char* name;
        PhotoFetchScope scope;
        // The filter takes a plain number, where 1 selects images and 2 videos.
        std::optional<int> mediaType;
        std::optional<Date> start, end;
        bool favoritesOnly;
        std::optional<AssetMediaType> expectedMediaType;
    } cases[] = {
        {"December", PhotoFetchScope::timeline(2024, 12), {}, local(2024, 12, 1), local(2025, 1, 1), false, {}},
        {"whole year", PhotoFetchScope::timeline(2024), {}, local(2024, 1, 1), local(2025, 1, 1), false, {}},
        {"timeline with videos", PhotoFetchScope::timeline(2024, 3), 2, local(2024, 3, 1), local(2024, 4, 1), false,
         AssetMediaType::video},
        {"favourites with images", PhotoFetchScope::favorites(), 1, {}, {}, true, AssetMediaType::image},
        {"favourites", PhotoFetchScope::favorites(), {}, {}, {}, true, {}},
        {"album with a media type", PhotoFetchScope::album("A"), 1, {}, {}, false, AssetMediaType::image},
        {"shared album", PhotoFetchScope::sharedAlbum("S"), {}, {}, {}, false, {}},
    };
    for (const auto& c : cases) {
        FetchOptions options = PhotoFetchQueries::fetchOptions(c.scope);
        // Changes the options in place. Without a media type it leaves them as the scope made
        // them.
        PhotoFetchQueries::applyMediaTypeFilter(c.mediaType, options);
        EXPECT_EQ(options.creationDateStart, c.start) << c.name;
        EXPECT_EQ(options.creationDateEnd, c.end) << c.name;
        EXPECT_EQ(options.favoritesOnly, c.favoritesOnly) << c.name;
        EXPECT_EQ(options.mediaType, c.expectedMediaType) << c.name;
        // The checks from here on hold for every scope: oldest first, no limit, no hidden assets,
        // and edited and unedited assets alike.
        EXPECT_EQ(options.sort, FetchOptions::Sort::creationDateAscending) << c.name;
        EXPECT_EQ(options.fetchLimit, std::nullopt) << c.name;
        EXPECT_FALSE(options.includeHiddenAssets) << c.name;
        EXPECT_EQ(options.hasAdjustments, std::nullopt) << c.name;
    }
}

TEST(PhotoFetchQueriesTest, FetchesTheScopeFromTheLibraryOrTheAlbum)
{
    const test::TimeZoneScope zone("Europe/Berlin");
    test::LibraryBuilder builder;
    // Half past midnight in Berlin is 23:30 on 31 December 2023 in UTC. A query that used UTC
    // years would put this asset in 2023.
    const Date newYearNight = local(2024, 1, 1, 0, 30);
    // Makes sure the date really falls in different years locally and in UTC, since otherwise the
    // checks below would prove little.
    ASSERT_EQ(utcYear(newYearNight), 2023);
    const QStringList ids = builder.addAll({{.creationDate = newYearNight},
                                            {.creationDate = local(2023, 12, 31, 23, 30)},
                                            {.creationDate = local(2024, 12, 31, 23, 59)}});
    const QString album = builder.writer().createAlbum("Trip");
    // Added newest first, so getting ids[0] before ids[2] from the album shows that the result is
    // sorted by date and not by the order of adding.
    builder.writer().addToAlbum(album, {ids[2], ids[0]});
    const QString empty = builder.writer().createAlbum("Empty");
    const auto library = builder.open();

    // Keeps a scope whose album doesn't exist (no value) apart from an album that is there but
    // empty (an empty list).
    const auto fetched = [&](const PhotoFetchScope& scope) -> std::optional<QStringList> {
        const auto result = PhotoFetchQueries::fetchAssets(*library, scope, PhotoFetchQueries::fetchOptions(scope));
        if (!result)
            return std::nullopt;
        return result->localIdentifiers();
    };
    EXPECT_EQ(fetched(PhotoFetchScope::timeline(2024)), (QStringList{ids[0], ids[2]}));
    EXPECT_EQ(fetched(PhotoFetchScope::timeline(2024, 1)), QStringList{ids[0]});
    EXPECT_EQ(fetched(PhotoFetchScope::timeline(2023)), QStringList{ids[1]});
    EXPECT_EQ(fetched(PhotoFetchScope::album(album)), (QStringList{ids[0], ids[2]}));
    EXPECT_EQ(fetched(PhotoFetchScope::album(empty)), QStringList());
    EXPECT_EQ(fetched(PhotoFetchScope::album("a deleted album")), std::nullopt);
    EXPECT_EQ(fetched(PhotoFetchScope::sharedAlbum("a deleted album")), std::nullopt);
}

TEST(PhotoFetchQueriesTest, CountsEqualTheFetchesTheyCount)
{
    const test::TimeZoneScope zone("Europe/Berlin");
    test::LibraryBuilder builder;
    // The expected counts below follow from these rows. In March 2024 lie ids[0] to ids[4], where
    // ids[3] is hidden and ids[4] is put in the trash further down. ids[5] sits exactly on the end
    // of March and so belongs to April, ids[6] is a shared asset, and ids[7] has no date.
    const QStringList ids = builder.addAll({
        {.creationDate = local(2024, 3, 1, 0, 30)},
        {.creationDate = local(2024, 3, 10), .favorite = true, .edited = true},
        {.mediaType = AssetMediaType::video, .creationDate = local(2024, 3, 31, 23, 59)},
        {.creationDate = local(2024, 3, 12), .hidden = true},
        {.creationDate = local(2024, 3, 14), .favorite = true},
        {.creationDate = local(2024, 4, 1), .edited = true},
        {.creationDate = local(2023, 7, 1), .source = AssetSourceType::sharedAlbum},
        {.creationDate = std::nullopt},
    });
    const QString album = builder.writer().createAlbum("Trip");
    builder.writer().addToAlbum(album, {ids[0], ids[1], ids[3], ids[4], ids[5]});
    const QString shared = builder.writer().createSharedAlbum("Shared");
    builder.writer().addToAlbum(shared, {ids[6]});
    {
        // Sets the trash flag directly in the catalog. The block closes this connection before the
        // library is opened.
        SqliteConnection catalog(builder.folder() + QStringLiteral("/catalog.sqlite"), SqliteConnection::Mode::readWrite);
        catalog.statement("UPDATE assets SET is_trashed = 1 WHERE local_id = ?").bind(1, ids[4]).run();
    }
    const auto library = builder.open();

    // These helpers take the options by value and return a changed copy, so one scope's options
    // can be used for several rows.
    const auto hidden = [](FetchOptions options) {
        options.includeHiddenAssets = true;
        return options;
    };
    const auto edited = [](FetchOptions options) {
        options.hasAdjustments = true;
        return options;
    };
    const auto limited = [](FetchOptions options, qint64 limit) {
        options.fetchLimit = limit;
        return options;
    };
    const auto march = PhotoFetchScope::timeline(2024, 3);
    const auto options = [](const PhotoFetchScope& scope) { return PhotoFetchQueries::fetchOptions(scope); };
    // Built ahead of the table because the media type filter changes its argument and returns
    // nothing to put in a row.
    FetchOptions videos = options(march);
    PhotoFetchQueries::applyMediaTypeFilter(int(AssetMediaType::video), videos);
    // Some rows traced: March gives ids[0], ids[1] and ids[2], so 3, and the hidden ids[3] makes
    // it 4. The year adds ids[5] to those three, also 4. The album holds ids[0], ids[1] and ids[5]
    // once the hidden and trashed ones are left out, and two of these are edited. A limit caps the
    // count: 2 of 3 gives 2, 10 still gives 3, and 0 gives 0 rather than no limit.
    const struct {
        const char* name;
        PhotoFetchScope scope;
        FetchOptions options;
        qint64 expected;
    } cases[] = {
        {"a month: no hidden, trashed or shared asset", march, options(march), 3},
        {"a month with its hidden asset", march, hidden(options(march)), 4},
        {"a month's edited assets", march, edited(options(march)), 1},
        {"a month's videos", march, videos, 1},
        {"a year", PhotoFetchScope::timeline(2024), options(PhotoFetchScope::timeline(2024)), 4},
        {"a year of only shared assets", PhotoFetchScope::timeline(2023), options(PhotoFetchScope::timeline(2023)), 0},
        {"favourites without the trashed one", PhotoFetchScope::favorites(), options(PhotoFetchScope::favorites()), 1},
        {"an album", PhotoFetchScope::album(album), options(PhotoFetchScope::album(album)), 3},
        {"an album's edited assets", PhotoFetchScope::album(album), edited(options(PhotoFetchScope::album(album))), 2},
        {"an album with its hidden asset", PhotoFetchScope::album(album),
         hidden(options(PhotoFetchScope::album(album))), 4},
        {"an album under a limit", PhotoFetchScope::album(album), limited(options(PhotoFetchScope::album(album)), 2),
         2},
        {"a limit over the count", march, limited(options(march), 10), 3},
        {"a zero limit", march, limited(options(march), 0), 0},
        {"a shared album", PhotoFetchScope::sharedAlbum(shared), options(PhotoFetchScope::sharedAlbum(shared)), 1},
        {"a deleted album", PhotoFetchScope::album("a deleted album"), options(PhotoFetchScope::album("x")), 0},
    };
    for (const auto& c : cases) {
        const auto fetched = PhotoFetchQueries::fetchAssets(*library, c.scope, c.options);
        // A deleted album has no fetch result, and its count must then be 0.
        EXPECT_EQ(PhotoFetchQueries::countAssets(*library, c.scope, c.options), fetched ? fetched->count() : 0)
            << c.name;
        // Comparing with the fetch alone would miss a mistake that both queries share, so the
        // number is checked too.
        EXPECT_EQ(PhotoFetchQueries::countAssets(*library, c.scope, c.options), c.expected) << c.name;
    }
}

TEST(PhotoFetchQueriesTest, YearCountsSkipEmptyYearsAndUndatedAssets)
{
    const test::TimeZoneScope zone("Europe/Berlin");
    // Run with and without an undated asset, which must change nothing in the result.
    for (const bool withUndated : {false, true}) {
        test::LibraryBuilder builder;
        if (withUndated)
            builder.add({.creationDate = std::nullopt});
        // The first asset is still in 2018 by UTC and the other limit case is a minute before 2023
        // locally. Counted by local year this gives 2 for 2019 and 3 for 2022, listed newest
        // first, with no entries for 2020 and 2021.
        builder.addAll({{.creationDate = local(2019, 1, 1, 0, 30)},
                        {.creationDate = local(2019, 6, 1)},
                        {.creationDate = local(2022, 12, 31, 23, 59)},
                        {.creationDate = local(2022, 2, 1)},
                        {.creationDate = local(2022, 3, 1)}});
        const auto library = builder.open();
        EXPECT_EQ(PhotoFetchQueries::yearCounts(*library, [] { return false; }),
                  (QList<PhotoLibraryYearCount>{{2022, 3}, {2019, 2}}))
            << "with an undated asset: " << withUndated;
    }
    test::LibraryBuilder onlyUndated;
    onlyUndated.add({.creationDate = std::nullopt});
    // With no dated asset there is no first or last year to count between, and the result is an
    // empty list.
    EXPECT_TRUE(PhotoFetchQueries::yearCounts(*onlyUndated.open(), [] { return false; }).isEmpty());
}

TEST(PhotoFetchQueriesTest, YearCountsFailWhenCancelledBeforeOrDuringTheCount)
{
    test::LibraryBuilder builder;
    builder.add({.creationDate = local(2020, 5, 1)});
    const auto library = builder.open();
    // The query asks repeatedly whether it was cancelled. With 1 the very first question is
    // answered yes; with 2 the first is answered no, so the count has begun when the second one
    // stops it.
    for (const int cancelledFromQuestion : {1, 2}) {
        int questions = 0;
        EXPECT_THROW(PhotoFetchQueries::yearCounts(*library, [&] { return ++questions >= cancelledFromQuestion; }),
                     CancellationError)
            << cancelledFromQuestion;
        // Shows that the query asks often enough to notice, and asks no more once it was told to
        // stop.
        EXPECT_EQ(questions, cancelledFromQuestion);
    }
}

TEST(PhotoFetchQueriesTest, CountKeys)
{
    // Months are written without a leading zero and a whole year as "all", so a year and its
    // months get different keys. The ending keeps the count of edited assets apart from the total,
    // and album ids go in unchanged, slashes included.
    const struct {
        PhotoFetchScope scope;
        bool adjusted;
        const char* key;
    } cases[] = {
        {PhotoFetchScope::timeline(2024, 3), false, "timeline:2024-3@total"},
        {PhotoFetchScope::timeline(2024, 3), true, "timeline:2024-3@adjusted"},
        {PhotoFetchScope::timeline(2024, 12), false, "timeline:2024-12@total"},
        {PhotoFetchScope::timeline(2024), false, "timeline:2024-all@total"},
        {PhotoFetchScope::album("ABC/L0/001"), true, "album:ABC/L0/001@adjusted"},
        {PhotoFetchScope::sharedAlbum("S1"), false, "shared-album:S1@total"},
        {PhotoFetchScope::favorites(), true, "favorites@adjusted"},
        {PhotoFetchScope::favorites(), false, "favorites@total"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoFetchQueries::countCacheKey(c.scope, c.adjusted), QString::fromUtf8(c.key));
}

} // namespace
} // namespace lv

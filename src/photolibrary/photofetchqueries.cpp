/*
 * Turns fetch scopes into library fetches and counts, finds the years that hold assets and builds
 * the keys for cached counts. Timeline and favourites scopes query the whole library and rely on
 * the options to narrow it, while album scopes first look up their collection by id. Year counting
 * goes through the same timeline options as an ordinary fetch, so both use the same year
 * boundaries.
 */
#include "photolibrary/photofetchqueries.h"

#include "platform/core/error.h"
#include "platform/photos/photolibrary.h"

#include <QDateTime>

#include <limits>

namespace lv {

namespace {

// Local midnight of the first of the month; month 13 is January of the next year.
std::optional<Date> monthStart(int year, int month)
{
    // Month 13 of 2024 adds 12 months to 1 January 2024 and gives 1 January 2025; QDate(2024, 13,
    // 1) would be invalid.
    const QDate date = QDate(year, 1, 1).addMonths(month - 1);
    const QDateTime start(date, QTime(0, 0), Qt::LocalTime);
    if (!start.isValid())
        return std::nullopt;
    return Date::fromQDateTime(start);
}

FetchOptions byCreationDate()
{
    FetchOptions options;
    options.sort = FetchOptions::Sort::creationDateAscending;
    return options;
}

// The first dated asset in the given order; undated assets belong to no year.
std::optional<Date> firstDatedCreationDate(const PhotoLibrary& library, FetchOptions::Sort sort)
{
    FetchOptions options;
    options.sort = sort;
    // The lowest bound shuts out no date, but having a bound at all is what leaves out undated
    // assets.
    options.creationDateStart = Date(std::numeric_limits<double>::lowest());
    options.fetchLimit = 1;
    const auto first = library.fetchAssets(options).firstObject();
    return first ? first->creationDate : std::nullopt;
}

bool isWholeLibraryScope(const PhotoFetchScope& scope)
{
    return scope.kind == PhotoFetchScope::Kind::timeline || scope.kind == PhotoFetchScope::Kind::favorites;
}

std::optional<LibraryCollection> scopeCollection(const PhotoLibrary& library, const PhotoFetchScope& scope)
{
    return library.fetchAssetCollections(QStringList{scope.collectionId}).firstObject();
}

} // namespace

FetchOptions PhotoFetchQueries::fetchOptions(const PhotoFetchScope& scope)
{
    FetchOptions options = byCreationDate();
    switch (scope.kind) {
    case PhotoFetchScope::Kind::favorites:
        options.favoritesOnly = true;
        break;
    // Nothing to narrow here: fetchAssets and countAssets restrict an album by querying its
    // collection.
    case PhotoFetchScope::Kind::album:
    case PhotoFetchScope::Kind::sharedAlbum:
        break;
    case PhotoFetchScope::Kind::timeline: {
        const auto start = monthStart(scope.year, scope.month.value_or(1));
        // The end is the start of the next period: March 2024 runs from 1 March to 1 April,
        // December to 1 January 2025, and the whole year from 1 January 2024 to 1 January 2025.
        const auto end = scope.month ? monthStart(scope.year, *scope.month + 1) : monthStart(scope.year + 1, 1);
        if (start && end) {
            options.creationDateStart = start;
            options.creationDateEnd = end;
        }
        break;
    }
    }
    return options;
}

void PhotoFetchQueries::applyMediaTypeFilter(std::optional<int> mediaTypeRawValue, FetchOptions& options)
{
    // Without a value the options keep the media type they came with.
    if (mediaTypeRawValue)
        options.mediaType = static_cast<AssetMediaType>(*mediaTypeRawValue);
}

// The scope only picks where to look. For timeline and favourites the options must already carry
// the restriction, as fetchOptions builds them; otherwise the whole library is fetched.
std::optional<FetchResult<Asset>> PhotoFetchQueries::fetchAssets(const PhotoLibrary& library,
                                                                 const PhotoFetchScope& scope,
                                                                 const FetchOptions& options,
                                                                 const FetchResultHead<Asset>& head)
{
    if (isWholeLibraryScope(scope))
        return library.fetchAssets(options, head);
    const auto collection = scopeCollection(library, scope);
    if (!collection)
        return std::nullopt;
    return library.fetchAssets(*collection, options, head);
}

qint64 PhotoFetchQueries::countAssets(const PhotoLibrary& library, const PhotoFetchScope& scope,
                                      const FetchOptions& options)
{
    // Takes the same branches as fetchAssets; the two must change together or counts stop matching
    // the fetched lists.
    if (isWholeLibraryScope(scope))
        return library.countAssets(options);
    const auto collection = scopeCollection(library, scope);
    return collection ? library.countAssets(*collection, options) : 0;
}

QList<PhotoLibraryYearCount> PhotoFetchQueries::yearCounts(const PhotoLibrary& library,
                                                           const std::function<bool()>& isCancelled)
{
    if (isCancelled())
        throw CancellationError();
    // Two fetches of one asset each give the range of years, so no full list is read.
    const auto oldest = firstDatedCreationDate(library, FetchOptions::Sort::creationDateAscending);
    const auto newest = firstDatedCreationDate(library, FetchOptions::Sort::creationDateDescending);
    if (!oldest || !newest)
        return {};
    const int firstYear = oldest->year();
    const int lastYear = newest->year();
    QList<PhotoLibraryYearCount> counts;
    // A range from 2021 to 2024 makes four counts, from 2024 down; a year with 0 assets adds no
    // entry.
    for (int year = lastYear; year >= firstYear; --year) {
        const qint64 count = library.countAssets(fetchOptions(PhotoFetchScope::timeline(year)));
        if (count > 0)
            counts.append({year, count});
    }
    // A cancellation during the loop does not cut it short; it is noticed here and the finished
    // counts are discarded.
    if (isCancelled())
        throw CancellationError();
    return counts;
}

// March 2024 gives "timeline:2024-3@total" and the whole year "timeline:2024-all@total". The
// suffix keeps adjusted and total counts of one scope apart.
QString PhotoFetchQueries::countCacheKey(const PhotoFetchScope& scope, bool adjusted)
{
    QString key;
    switch (scope.kind) {
    case PhotoFetchScope::Kind::timeline:
        key = QStringLiteral("timeline:%1-").arg(scope.year)
            + (scope.month ? QString::number(*scope.month) : QStringLiteral("all"));
        break;
    case PhotoFetchScope::Kind::album:
        key = QStringLiteral("album:") + scope.collectionId;
        break;
    case PhotoFetchScope::Kind::sharedAlbum:
        // Its own prefix keeps a shared album from sharing an entry with an album of the same id.
        key = QStringLiteral("shared-album:") + scope.collectionId;
        break;
    case PhotoFetchScope::Kind::favorites:
        key = QStringLiteral("favorites");
        break;
    }
    return key + (adjusted ? QStringLiteral("@adjusted") : QStringLiteral("@total"));
}

} // namespace lv

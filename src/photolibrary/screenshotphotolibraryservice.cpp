/*
 * Answers the photo library interface from fixed tables. The album tables supply the ids, a
 * placement worked out on first use deals them out over months, and fakeAsset derives date, shape
 * and adjustment flag from the hash of the id, so lists, covers and thumbnails agree about a
 * photo. Scope queries run through descriptors, count and covers, and most tasks merely wrap a
 * value that was computed at the call. Images come from bundled resources or are drawn once per id
 * and size and then cached. The nested reader calls back into the service and gives empty results
 * once the service is gone.
 */
#include "photolibrary/screenshotphotolibraryservice.h"

#include "photolibrary/photolibraryerror.h"
#include "platform/async/spawn.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <map>

namespace lv {

namespace {

constexpr qint64 kFileSize = 2400000;

// The argument is evaluated before the coroutine exists, so the work is done on the caller's
// thread at the call, and awaiting only hands over the value.
template <class T>
Task<T> ready(T value)
{
    co_return value;
}

// The throw sits inside a coroutine, so a missing image reaches the caller through the task and
// not as an exception from the call that made it.
Task<QImage> imageOrUnavailable(std::optional<QImage> image)
{
    if (!image)
        throw PhotoLibraryError::assetUnavailable();
    co_return *image;
}

PhotoCollectionDescriptor node(QString id, QString localIdentifier, QString title,
                               PhotoCollectionDescriptor::Kind kind, QStringList path = {},
                               QList<PhotoCollectionDescriptor> children = {})
{
    return {std::move(id), std::move(localIdentifier), std::move(title), kind, std::move(path), std::move(children)};
}

// The prefix "family" gives "family-1" up to "family-30".
QStringList numbered(const QString& prefix)
{
    QStringList ids;
    for (int n = 1; n <= 30; ++n)
        ids.append(prefix + u'-' + QString::number(n));
    return ids;
}

// Ordered by key: the timeline is laid out in this order.
const std::map<QString, QStringList>& albumAssetIds()
{
    // The family stream repeats the ids of the family album, so the five entries hold 4 × 30 = 120
    // different photos.
    static const std::map<QString, QStringList> ids{
        {QStringLiteral("family"), numbered(QStringLiteral("family"))},
        {QStringLiteral("porvoo"), numbered(QStringLiteral("porvoo"))},
        {QStringLiteral("london"), numbered(QStringLiteral("london"))},
        {QStringLiteral("paris"), numbered(QStringLiteral("paris"))},
        {QStringLiteral("family-stream"), numbered(QStringLiteral("family"))},
    };
    return ids;
}

// Expects the bare table key, such as "porvoo", and not the tree id "album:porvoo"; an unknown key
// gives an empty list.
QStringList albumIds(const QString& collectionId)
{
    const auto found = albumAssetIds().find(collectionId);
    return found == albumAssetIds().end() ? QStringList() : found->second;
}

// Three ids from each of four albums make twelve, all of them photos that are in an album as well.
const QStringList& favoriteAssetIds()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const char* prefix : {"family", "porvoo", "london", "paris"}) {
            for (int n = 1; n <= 3; ++n)
                list.append(QString::fromLatin1(prefix) + u'-' + QString::number(n));
        }
        return list;
    }();
    return ids;
}

// An unknown prefix gives 0, which resourceImageName takes to mean that there is no resource
// image.
int resourceImageCount(const QString& prefix)
{
    static const QHash<QString, int> counts{
        {QStringLiteral("family"), 6},
        {QStringLiteral("porvoo"), 7},
        {QStringLiteral("london"), 7},
        {QStringLiteral("paris"), 7},
    };
    return counts.value(prefix);
}

// The month is not padded: March 2024 is "2024-3". Placement and lookup both build their keys
// here, so they have to keep the same form.
QString monthKey(int year, int month)
{
    return QString::number(year) + u'-' + QString::number(month);
}

qint64 defaultHash(const QString& text)
{
    // The cast can turn a large hash negative, which magnitudeOfHash allows for.
    return static_cast<qint64>(qHash(text));
}

std::optional<QImage> resourceImage(const QString& name)
{
    for (const char* extension : {"jpg", "jpeg", "heic", "png"}) {
        const QString path = QStringLiteral(":/screenshots/") + name + u'.' + QLatin1String(extension);
        if (!QFile::exists(path))
            continue;
        // A file that exists but cannot be decoded does not end the search; the next extension is
        // tried.
        QImage image(path);
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

} // namespace

// Lets thumbnail consumers read from the service's own data, so both show the same photos.
// Preheating does nothing, as there is no backend to warm up.
class ScreenshotPhotoLibraryService::Reader : public ThumbnailReading {
public:
    explicit Reader(ScreenshotPhotoLibraryService* service)
        : m_service(service)
    {
    }

    Task<QList<ThumbnailAsset>> thumbnailAssets(const QStringList& localIdentifiers) override
    {
        return ready(m_service ? m_service->fakeThumbnailAssets(localIdentifiers) : QList<ThumbnailAsset>());
    }

    Task<std::optional<QImage>> image(const ThumbnailAsset& asset, const ThumbnailSpec& spec) override
    {
        return ready(m_service ? m_service->placeholderImage(asset.descriptor().id, spec.targetSize)
                               : std::optional<QImage>());
    }

    Task<void> updateCaching(const QList<ThumbnailAsset>&, const QList<ThumbnailAsset>&) override { co_return; }

    Task<QList<ThumbnailAsset>> coverAssets(const PhotoFetchScope& scope, qint64 limit) override
    {
        QStringList ids;
        if (m_service) {
            for (const AssetDescriptor& descriptor : m_service->covers(scope, limit))
                ids.append(descriptor.id);
        }
        return ready(m_service ? m_service->fakeThumbnailAssets(ids) : QList<ThumbnailAsset>());
    }

private:
    // The reader is handed out by shared pointer and can outlive the service; this pointer then
    // becomes null, and the methods check it before use.
    QPointer<ScreenshotPhotoLibraryService> m_service;
};

// An empty now or hash is replaced by a default, since calling an empty std::function throws.
ScreenshotPhotoLibraryService::ScreenshotPhotoLibraryService(Now now, StringHash hash, QObject* parent)
    : QObject(parent)
    , m_now(now ? std::move(now) : Now(&Date::now))
    , m_hash(hash ? std::move(hash) : StringHash(&defaultHash))
    , m_reader(std::make_shared<Reader>(this))
{
}

ScreenshotPhotoLibraryService::~ScreenshotPhotoLibraryService() = default;

const QList<PhotoCollectionDescriptor>& ScreenshotPhotoLibraryService::collectionTree()
{
    using Kind = PhotoCollectionDescriptor::Kind;
    // Tree ids carry a prefix for their kind, while the local identifiers of albums match the keys
    // of the album table. Favorites has no local identifier, which is why it is not built with
    // node. The path holds the titles of the enclosing folders, so London has "Trips".
    static const QList<PhotoCollectionDescriptor> tree{
        {QStringLiteral("favorites"), std::nullopt, QStringLiteral("Favorites"), Kind::favorites, {}, {}},
        node(QStringLiteral("album:family"), QStringLiteral("family"), QStringLiteral("Family"), Kind::album),
        node(QStringLiteral("album:porvoo"), QStringLiteral("porvoo"), QStringLiteral("Porvoo"), Kind::album),
        node(QStringLiteral("folder:trips"), QStringLiteral("trips"), QStringLiteral("Trips"), Kind::folder, {},
             {node(QStringLiteral("album:london"), QStringLiteral("london"), QStringLiteral("London"), Kind::album,
                   {QStringLiteral("Trips")}),
              node(QStringLiteral("album:paris"), QStringLiteral("paris"), QStringLiteral("Paris"), Kind::album,
                   {QStringLiteral("Trips")})}),
        node(QStringLiteral("shared-album:family-stream"), QStringLiteral("family-stream"),
             QStringLiteral("Family stream"), Kind::sharedAlbum),
    };
    return tree;
}

bool ScreenshotPhotoLibraryService::isAuthorized() const
{
    return m_isAuthorized;
}

AuthorizationStatus ScreenshotPhotoLibraryService::authorizationStatus() const
{
    return m_authorizationStatus;
}

void ScreenshotPhotoLibraryService::refreshAuthorizationStatus() {}

Task<bool> ScreenshotPhotoLibraryService::requestAuthorization()
{
    // Both fields already start out authorized, so the request cannot be refused.
    m_isAuthorized = true;
    m_authorizationStatus = AuthorizationStatus::authorized;
    return ready(true);
}

std::optional<AssetDescriptor> ScreenshotPhotoLibraryService::asset(const QString& localIdentifier)
{
    return fakeAsset(localIdentifier);
}

// The timeline covers the month of first use and the 17 before it; the ids of
// all albums, in key order, are dealt out over those months in turn, each id
// once (a shared album's photos already placed keep their month).
const ScreenshotPhotoLibraryService::Placement& ScreenshotPhotoLibraryService::placement() const
{
    // Worked out once and kept, so photos do not move to other months when the clock passes the
    // end of a month.
    if (!m_placement) {
        Placement made;
        const QDate today = m_now().toQDateTime().date();
        qsizetype position = 0;
        for (const auto& [key, ids] : albumAssetIds()) {
            for (const QString& id : ids) {
                // Skipped before position advances, so the repeated ids of the family stream leave
                // no gaps in the deal.
                if (made.monthOf.contains(id))
                    continue;
                // Position 0 falls in the current month, 17 in the oldest and 18 in the current
                // one again. As 120 = 6 × 18 + 12, the twelve latest months get seven photos and
                // the other six get six. Qt moves a day the target month lacks to that month's
                // end, so starting from the 31st skips no month.
                const QDate date = today.addMonths(-int(position++ % kTimelineMonths));
                // Reached when the clock gives no valid date; the id then stays out of the
                // timeline, and fakeAsset dates it like a photo in no album.
                if (!date.isValid())
                    continue;
                made.months[monthKey(date.year(), date.month())].append(id);
                made.monthOf.insert(id, QDate(date.year(), date.month(), 1));
            }
        }
        m_placement = std::move(made);
    }
    return *m_placement;
}

const QHash<QString, QStringList>& ScreenshotPhotoLibraryService::monthIndex() const
{
    return placement().months;
}

QList<int> ScreenshotPhotoLibraryService::years()
{
    QList<int> years;
    for (auto it = monthIndex().keyBegin(); it != monthIndex().keyEnd(); ++it) {
        bool ok = false;
        // The year is the part before the dash, so "2024-3" gives 2024. Several months share a
        // year, hence the check for one already listed.
        const int year = it->section(u'-', 0, 0).toInt(&ok);
        if (ok && !years.contains(year))
            years.append(year);
    }
    // Hash order is arbitrary, so the years are sorted here, newest first.
    std::sort(years.begin(), years.end(), std::greater<>());
    return years;
}

QStringList ScreenshotPhotoLibraryService::assetIds(int year, std::optional<int> month)
{
    if (month)
        return monthIndex().value(monthKey(year, *month));
    // The dash belongs to the prefix, so that only the complete year matches.
    const QString prefix = QString::number(year) + u'-';
    QStringList ids;
    // Months come in hash order, so the ids of a whole year are not in order of date.
    for (auto it = monthIndex().cbegin(); it != monthIndex().cend(); ++it) {
        if (it.key().startsWith(prefix))
            ids += it.value();
    }
    return ids;
}

QList<PhotoLibraryYearCount> ScreenshotPhotoLibraryService::fetchYearCounts()
{
    QList<PhotoLibraryYearCount> counts;
    for (const int year : years())
        counts.append({year, assetIds(year, std::nullopt).size()});
    return counts;
}

Task<QList<PhotoLibraryYearCount>> ScreenshotPhotoLibraryService::loadYearCounts()
{
    return ready(fetchYearCounts());
}

Task<QList<PhotoCollectionDescriptor>> ScreenshotPhotoLibraryService::loadCollectionTree()
{
    return ready(collectionTree());
}

QList<AssetDescriptor> ScreenshotPhotoLibraryService::descriptors(const PhotoFetchScope& scope)
{
    QStringList ids;
    // The order of the ids becomes the order of the descriptors, and covers takes its photos from
    // the front of it.
    switch (scope.kind) {
    case PhotoFetchScope::Kind::favorites:
        ids = favoriteAssetIds();
        break;
    case PhotoFetchScope::Kind::timeline:
        ids = assetIds(scope.year, scope.month);
        break;
    case PhotoFetchScope::Kind::album:
    case PhotoFetchScope::Kind::sharedAlbum:
        ids = albumIds(scope.collectionId);
        break;
    }
    QList<AssetDescriptor> result;
    result.reserve(ids.size());
    for (const QString& id : ids)
        result.append(fakeAsset(id));
    return result;
}

// Follows the same cases as descriptors without building any, and has to be changed together with
// it so that counts and lists agree.
qint64 ScreenshotPhotoLibraryService::count(const PhotoFetchScope& scope)
{
    switch (scope.kind) {
    case PhotoFetchScope::Kind::favorites:
        return favoriteAssetIds().size();
    case PhotoFetchScope::Kind::timeline:
        return assetIds(scope.year, scope.month).size();
    case PhotoFetchScope::Kind::album:
    case PhotoFetchScope::Kind::sharedAlbum:
        return albumIds(scope.collectionId).size();
    }
    return 0;
}

// Ignores the batch size and sends everything as one batch; an empty scope finishes without
// sending one.
PhotoLibraryService::AssetBatches ScreenshotPhotoLibraryService::assetBatches(const PhotoLibraryQuery& query, qint64)
{
    auto [stream, continuation] = AssetBatches::make();
    const QPointer<ScreenshotPhotoLibraryService> self(this);
    spawn([self, scope = query.scope, continuation]() -> Task<void> {
        if (self) {
            const QList<AssetDescriptor> batch = self->descriptors(scope);
            if (!batch.isEmpty())
                continuation.yield(batch);
        }
        // Finishes even when the service is gone, so that a consumer is not left waiting for the
        // end of the stream.
        continuation.finish();
        co_return;
    });
    return std::move(stream);
}

Task<qint64> ScreenshotPhotoLibraryService::assetCount(const PhotoFetchScope& scope)
{
    return ready(count(scope));
}

Task<qint64> ScreenshotPhotoLibraryService::adjustedAssetCount(const PhotoFetchScope& scope)
{
    // A flat quarter, rounded down, and not a count of the photos fakeAsset marks as adjusted: an
    // album of 30 gives 7 whatever the hashes say.
    return ready(count(scope) / 4);
}

Task<qint64> ScreenshotPhotoLibraryService::cachedAssetCount(const PhotoFetchScope& scope)
{
    return assetCount(scope);
}

Task<qint64> ScreenshotPhotoLibraryService::cachedAdjustedAssetCount(const PhotoFetchScope& scope)
{
    return adjustedAssetCount(scope);
}

std::shared_ptr<ThumbnailReading> ScreenshotPhotoLibraryService::thumbnailReader() const
{
    return m_reader;
}

QList<ThumbnailAsset> ScreenshotPhotoLibraryService::fakeThumbnailAssets(const QStringList& ids) const
{
    QList<ThumbnailAsset> assets;
    assets.reserve(ids.size());
    for (const QString& id : ids)
        assets.append(ThumbnailAsset(fakeAsset(id), std::nullopt));
    return assets;
}

Task<QList<ThumbnailAsset>> ScreenshotPhotoLibraryService::thumbnailAssets(const QStringList& localIdentifiers)
{
    return ready(fakeThumbnailAssets(localIdentifiers));
}

Task<void> ScreenshotPhotoLibraryService::updateThumbnailPreheat(const QList<ThumbnailAsset>&,
                                                                 const QList<ThumbnailAsset>&)
{
    co_return;
}

QList<AssetDescriptor> ScreenshotPhotoLibraryService::covers(const PhotoFetchScope& scope, qint64 limit)
{
    // A limit of 10 gives at most four covers. A negative limit becomes 0 and gives none, whereas
    // mid would read -1 as everything up to the end.
    return descriptors(scope).mid(0, std::clamp<qint64>(limit, 0, 4));
}

Task<QList<AssetDescriptor>> ScreenshotPhotoLibraryService::coverAssets(const PhotoFetchScope& scope, qint64 limit)
{
    return ready(covers(scope, limit));
}

Task<std::optional<QImage>> ScreenshotPhotoLibraryService::thumbnail(const QString& assetId, ThumbnailDeliveryMode,
                                                                     QSizeF size)
{
    return ready(placeholderImage(assetId, size));
}

// The preview callback is never called; the task gives the one image, or throws when there is
// none.
Task<QImage> ScreenshotPhotoLibraryService::fullImage(const QString& assetId, QSizeF targetSize,
                                                      std::function<void(const QImage&)>)
{
    return imageOrUnavailable(placeholderImage(assetId, targetSize));
}

QList<ResourceDescriptor> ScreenshotPhotoLibraryService::resources(const QString& assetId)
{
    return {ResourceDescriptor{AssetResourceType::photo, assetId + QStringLiteral(".HEIC"), kFileSize, std::nullopt}};
}

// Answers for whatever id it is given, including one that is in no album.
std::optional<AssetDetails> ScreenshotPhotoLibraryService::assetDetails(const QString& assetId)
{
    return AssetDetails{assetId + QStringLiteral(".HEIC"), kFileSize, resources(assetId)};
}

quint64 ScreenshotPhotoLibraryService::magnitudeOfHash(const QString& id) const
{
    const qint64 hash = m_hash(id);
    // Negates in unsigned arithmetic: -5 becomes 5, and the smallest qint64 becomes 2^63, where a
    // signed negation would overflow.
    return hash < 0 ? quint64(0) - quint64(hash) : quint64(hash);
}

// A photo placed in a month is taken on a day of that month, never later than now;
// one in no album within the last 540 days. One in three is upright.
AssetDescriptor ScreenshotPhotoLibraryService::fakeAsset(const QString& id) const
{
    // All properties come from this one number. For h = 1000 in a 30-day month, the day is 1 +
    // 1000 % 30 = 11, the hour 8 + 1000 % 12 = 12 and the minute 1000 / 12 % 60 = 23. 1000 % 3 = 1
    // makes the photo landscape, and 1000 % 4 = 0 marks it as adjusted.
    const quint64 h = magnitudeOfHash(id);
    const QDateTime now = m_now().toQDateTime();
    QDateTime created = now.addDays(-qint64(h % 540));
    if (const auto month = placement().monthOf.constFind(id); month != placement().monthOf.cend()) {
        const QDate day = month->addDays(qint64(h % quint64(month->daysInMonth())));
        // Hours run from 8 to 19. In the current month the chosen day may still lie ahead, so the
        // time is capped at now.
        created = std::min(QDateTime(day, QTime(int(8 + h % 12), int(h / 12 % 60))), now);
    }
    const QSize pixels = h % 3 == 0 ? QSize(3024, 4032) : QSize(4032, 3024);
    AssetDescriptor descriptor;
    descriptor.id = id;
    descriptor.creationDate = Date::fromQDateTime(created);
    descriptor.mediaType = AssetMediaType::image;
    descriptor.pixelWidth = pixels.width();
    descriptor.pixelHeight = pixels.height();
    descriptor.hasAdjustments = h % 4 == 0;
    descriptor.originalUTI = QStringLiteral("public.jpeg");
    return descriptor;
}

std::optional<QString> ScreenshotPhotoLibraryService::resourceImageName(const QString& id)
{
    // Split at the last dash, so "family-stream-3" has the prefix "family-stream", which has no
    // resource images.
    const qsizetype dash = id.lastIndexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    const QString prefix = id.left(dash);
    bool ok = false;
    const qint64 n = id.mid(dash + 1).toLongLong(&ok);
    const int count = resourceImageCount(prefix);
    // A count of 0 has to be turned away here, before it is used as a divisor below.
    if (!ok || n <= 0 || count <= 0)
        return std::nullopt;
    // Numbers wrap around the images there are: with seven for "porvoo", "porvoo-8" gives (8 - 1)
    // % 7 + 1 = 1.
    return prefix + u'-' + QString::number((n - 1) % count + 1);
}

std::optional<QImage> ScreenshotPhotoLibraryService::placeholderImage(const QString& id, QSizeF size)
{
    // A resource image is returned at its own size, whatever size was asked for. An id without a
    // numbered image is tried as a resource name itself.
    if (auto image = resourceImage(resourceImageName(id).value_or(id)))
        return image;
    // Fractions are cut off, so requests for 100.2 and 100.7 share one cache entry.
    const QSize whole(int(size.width()), int(size.height()));
    const QString key = id + u'|' + QString::number(whole.width()) + u'x' + QString::number(whole.height());
    if (const auto cached = m_placeholderCache.constFind(key); cached != m_placeholderCache.constEnd())
        return *cached;
    if (whole.isEmpty())
        return std::nullopt;
    const AssetDescriptor asset = fakeAsset(id);
    // A landscape photo in a 200 by 200 box is drawn at 200 by 150. An upright one in a 1 by 1 box
    // would scale to width 0, so each side is kept at 1 or more, as an empty image cannot be
    // painted on.
    const QSize shape = QSize(int(asset.pixelWidth), int(asset.pixelHeight)).scaled(whole, Qt::KeepAspectRatio);
    const QImage drawn = drawPlaceholder(id, shape.expandedTo(QSize(1, 1)));
    m_placeholderCache.insert(key, drawn);
    return drawn;
}

QImage ScreenshotPhotoLibraryService::drawPlaceholder(const QString& id, QSize size) const
{
    const quint64 h = magnitudeOfHash(id);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    // Both hues come from the hash: h = 1000 gives 280 at the top and 1000 / 7 = 142 at the
    // bottom, so the same id keeps its colours at each size.
    gradient.setColorAt(0, QColor::fromHsvF(float(h % 360) / 360.0f, 0.55f, 0.85f));
    gradient.setColorAt(1, QColor::fromHsvF(float((h / 7) % 360) / 360.0f, 0.55f, 0.55f));
    painter.fillRect(image.rect(), gradient);
    QFont font = QGuiApplication::font();
    // The label is 6 % of the width but at least 12 pixels: 24 for a width of 400, 12 for a width
    // of 100.
    font.setPixelSize(std::max(int(0.06 * size.width()), 12));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, qRound(0.85 * 255)));
    const QSize text = painter.fontMetrics().size(Qt::TextSingleLine, id);
    // An id wider than the image gives a negative left edge, so the text is cut off evenly on both
    // sides.
    const QRect textRect(QPoint((size.width() - text.width()) / 2, (size.height() - text.height()) / 2), text);
    painter.drawText(textRect, Qt::AlignCenter, id);
    // The painter refers to the image, so painting is ended before the image is handed over.
    painter.end();
    return image;
}

} // namespace lv

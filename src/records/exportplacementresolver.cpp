/*
 * Maps a library selection to a placement, meaning the id, display name and relative directory for
 * its export. Months and favorites have fixed paths. An album or shared album first reuses a
 * stored placement; only without one does it get a new folder name, chosen to avoid stored folders
 * and to share out names among albums of the same title. The tree and the stored placements are
 * passed in on each call, and a new placement is returned without being stored here.
 * storedPlacement does the lookup alone and creates nothing.
 */
#include "records/exportplacementresolver.h"

#include "model/coding/hexstring.h"
#include "persistence/files/sanitizedpathcomponent.h"
#include "platform/core/text.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace lv {

namespace {

// Used both to build paths and to recognize stored ones. If a prefix changes, folders stored under
// the old one no longer count as taken.
constexpr QLatin1String kAlbumsRoot("Collections/Albums/");
constexpr QLatin1String kSharedAlbumsRoot("Collections/Shared Albums/");

QString describe(ExportPlacementResolver::ResolutionError::Case errorCase)
{
    using Case = ExportPlacementResolver::ResolutionError::Case;
    switch (errorCase) {
    case Case::albumNotFound:
        return QStringLiteral("The album was not found in the library.");
    case Case::folderNotResolvable:
        return QStringLiteral("A folder has no placement of its own.");
    case Case::timelineYearNotResolvable:
        return QStringLiteral("A whole year has no placement of its own.");
    }
    return {};
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// A missing identifier becomes an empty text, which chooseFolderName takes to mean that the album
// has none.
QString identifierOf(const PhotoCollectionDescriptor& descriptor)
{
    return descriptor.localIdentifier.value_or(QString());
}

QString albumDisplayHash(const PhotoCollectionDescriptor& descriptor)
{
    return ExportPlacementResolver::displayPathHash(descriptor.pathComponents, descriptor.title);
}

// Searches depth first, a node before its children, and returns a copy of the first match. A node
// without an identifier never matches, not even an empty id.
std::optional<PhotoCollectionDescriptor> findFirst(const ExportPlacementResolver::Tree& nodes,
                                                   PhotoCollectionDescriptor::Kind kind, const QString& id)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind == kind && node.localIdentifier && *node.localIdentifier == id)
            return node;
        if (auto found = findFirst(node.children, kind, id))
            return found;
    }
    return std::nullopt;
}

void collectAlbums(const ExportPlacementResolver::Tree& nodes, QList<PhotoCollectionDescriptor>& albums)
{
    for (const PhotoCollectionDescriptor& node : nodes) {
        if (node.kind == PhotoCollectionDescriptor::Kind::album)
            albums.append(node);
        collectAlbums(node.children, albums);
    }
}

QSet<QString> nameKeys(const QList<PhotoCollectionDescriptor>& siblings)
{
    QSet<QString> keys;
    // The keys come from the sanitized titles, which are the folder names the siblings would ask
    // for, so that chooseFolderName can keep a suffixed name from landing on one of them.
    for (const PhotoCollectionDescriptor& sibling : siblings)
        keys.insert(nameComparisonKey(sanitizedPathComponent(sibling.title)));
    return keys;
}

std::optional<QString> storedSharedAlbumFolderName(const ExportPlacement& placement)
{
    if (placement.kind != ExportPlacement::Kind::sharedAlbum || !placement.relativePath.startsWith(kSharedAlbumsRoot))
        return std::nullopt;
    // All that follows the root is the name, since shared albums have no folder part:
    // "Collections/Shared Albums/Trip/" gives "Trip". A path that is just the root gives nothing.
    QString rest = placement.relativePath.mid(kSharedAlbumsRoot.size());
    if (rest.endsWith(u'/'))
        rest.chop(1);
    return rest.isEmpty() ? std::nullopt : std::optional<QString>(rest);
}

} // namespace

// The numeric value of the case is passed to ErrorBase, so reordering the cases changes the number
// an error carries.
ExportPlacementResolver::ResolutionError::ResolutionError(Case errorCase, QString collectionId, int year)
    : ErrorBase(QString::fromLatin1(kPlacementResolutionErrorDomain), static_cast<qint64>(errorCase),
                describe(errorCase))
    , m_case(errorCase)
    , m_collectionId(std::move(collectionId))
    , m_year(year)
{
}

ExportPlacementResolver::ResolutionError ExportPlacementResolver::ResolutionError::albumNotFound(
    const QString& collectionId)
{
    return ResolutionError(Case::albumNotFound, collectionId, 0);
}

ExportPlacementResolver::ResolutionError ExportPlacementResolver::ResolutionError::folderNotResolvable(
    const QString& collectionId)
{
    return ResolutionError(Case::folderNotResolvable, collectionId, 0);
}

ExportPlacementResolver::ResolutionError ExportPlacementResolver::ResolutionError::timelineYearNotResolvable(int year)
{
    return ResolutionError(Case::timelineYearNotResolvable, {}, year);
}

ExportPlacementResolver::ExportPlacementResolver(std::function<Date()> now)
    : m_logger(QStringLiteral("PlacementResolver"))
    , m_now(std::move(now))
{
}

ExportPlacement ExportPlacementResolver::placement(const LibrarySelection& selection, const Tree& tree,
                                                   const Placements& stored) const
{
    using Kind = LibrarySelection::Kind;
    switch (selection.kind) {
    case Kind::timelineYear:
        throw ResolutionError::timelineYearNotResolvable(selection.year);
    case Kind::timelineMonth:
        return timelinePlacement(selection.year, selection.month);
    case Kind::folder:
        throw ResolutionError::folderNotResolvable(selection.collectionId);
    case Kind::favorites:
        return favoritesPlacement();
    case Kind::album: {
        const auto album = findAlbum(selection.collectionId, tree);
        if (!album)
            throw ResolutionError::albumNotFound(selection.collectionId);
        // Has to come before a name is chosen. An album with a stored placement keeps its
        // directory, even after a rename, instead of competing with its own folder and getting a
        // suffix.
        if (auto reused = storedPlacementOf(ExportPlacement::Kind::album, album, stored))
            return *reused;
        const QString name = sanitizedPathComponent(album->title);
        const QString folderPath = joinedFolderPath(album->pathComponents);
        return albumPlacement(*album, uniqueAlbumFolderName(name, folderPath, *album, tree, stored));
    }
    case Kind::sharedAlbum: {
        const auto sharedAlbum = findSharedAlbum(selection.collectionId, tree);
        if (!sharedAlbum)
            throw ResolutionError::albumNotFound(selection.collectionId);
        if (auto reused = storedPlacementOf(ExportPlacement::Kind::sharedAlbum, sharedAlbum, stored))
            return *reused;
        const QString name = sanitizedPathComponent(sharedAlbum->title);
        return sharedAlbumPlacement(*sharedAlbum, uniqueSharedAlbumFolderName(name, *sharedAlbum, tree, stored));
    }
    }
    // Reached only when the kind holds a value outside the cases above.
    throw ResolutionError::albumNotFound(selection.collectionId);
}

std::optional<ExportPlacement> ExportPlacementResolver::storedPlacement(const LibrarySelection& selection,
                                                                        const Tree& tree,
                                                                        const Placements& stored) const
{
    switch (selection.kind) {
    case LibrarySelection::Kind::album:
        return storedPlacementOf(ExportPlacement::Kind::album, findAlbum(selection.collectionId, tree), stored);
    case LibrarySelection::Kind::sharedAlbum:
        return storedPlacementOf(ExportPlacement::Kind::sharedAlbum, findSharedAlbum(selection.collectionId, tree),
                                 stored);
    case LibrarySelection::Kind::favorites: {
        // Both the kind and the fixed id must match; the id is the one favoritesPlacement writes,
        // so the two have to change together.
        const auto favorites = std::find_if(stored.cbegin(), stored.cend(), [](const ExportPlacement& placement) {
            return placement.kind == ExportPlacement::Kind::favorites
                && placement.id == QLatin1String("collections:favorites");
        });
        return favorites == stored.cend() ? std::nullopt : std::optional<ExportPlacement>(*favorites);
    }
    default:
        return std::nullopt;
    }
}

std::optional<ExportPlacement> ExportPlacementResolver::storedPlacementOf(
    ExportPlacement::Kind kind, const std::optional<PhotoCollectionDescriptor>& descriptor,
    const Placements& stored) const
{
    if (!descriptor)
        return std::nullopt;
    return latestStoredPlacement(kind, descriptor->localIdentifier, albumDisplayHash(*descriptor), stored);
}

// Looks for a stored placement in two steps. Among those of the same kind and collection
// identifier, one whose id ends in the current path hash wins, the newest if there are several. If
// none has that hash, as after a rename or a move, the oldest of the collection's placements is
// taken. With one from day 1 under hash a and one from day 5 under hash b, hash b gives day 5 and
// a new hash c gives day 1.
std::optional<ExportPlacement> ExportPlacementResolver::latestStoredPlacement(
    ExportPlacement::Kind kind, const std::optional<QString>& collectionLocalIdentifier,
    const QString& displayPathHash, const Placements& stored) const
{
    // The colon ties the comparison to the whole last part of the id, which albumPlacement and
    // sharedAlbumPlacement fill with this hash.
    const QString suffix = u':' + displayPathHash;
    QList<const ExportPlacement*> candidates;
    QList<const ExportPlacement*> matches;
    for (const ExportPlacement& placement : stored) {
        if (placement.kind != kind || placement.collectionLocalIdentifier != collectionLocalIdentifier)
            continue;
        candidates.append(&placement);
        if (placement.id.endsWith(suffix))
            matches.append(&placement);
    }
    if (matches.size() >= 2)
        m_logger.error("Found %ld %{public}s placements matching collection %{public}s with displayPathHash "
                       "%{public}s; picking latest createdAt",
                       matches.size(), toRawValue(kind), collectionLocalIdentifier.value_or(QString()),
                       displayPathHash);
    if (!matches.isEmpty()) {
        // max_element keeps the first of equal dates.
        return **std::max_element(matches.cbegin(), matches.cend(), [](const auto* lhs, const auto* rhs) {
            return lhs->createdAt < rhs->createdAt;
        });
    }
    // Without an identifier the candidates may be different albums that merely lack one too, so
    // only a matching hash could have told them apart.
    if (!collectionLocalIdentifier || collectionLocalIdentifier->isEmpty() || candidates.isEmpty())
        return std::nullopt;
    // Equal dates are decided by id, so the result does not depend on the order of the stored
    // placements.
    return **std::min_element(candidates.cbegin(), candidates.cend(), [](const auto* lhs, const auto* rhs) {
        if (lhs->createdAt != rhs->createdAt)
            return lhs->createdAt < rhs->createdAt;
        return compareUnicodeScalars(lhs->id, rhs->id) < 0;
    });
}

ExportPlacement ExportPlacementResolver::timelinePlacement(int year, int month) const
{
    // Only the directory pads the year to four digits. Year 987 and month 3 give the id
    // "timeline:987-03" and the path "0987/03/".
    return {ExportPlacement::Kind::timeline,
            QStringLiteral("timeline:%1-%2").arg(year).arg(twoDigits(month)),
            QStringLiteral("%1/%2").arg(year).arg(twoDigits(month)),
            std::nullopt,
            QStringLiteral("%1/%2/").arg(year, 4, 10, QLatin1Char('0')).arg(twoDigits(month)),
            m_now()};
}

ExportPlacement ExportPlacementResolver::favoritesPlacement() const
{
    return {ExportPlacement::Kind::favorites, QStringLiteral("collections:favorites"), QStringLiteral("Favorites"),
            std::nullopt, QStringLiteral("Collections/Favorites/"), m_now()};
}

// The id is built from the identifier and the original titles, never from the chosen folder name.
// An album "Rome" in the folder "Trips" with folderName "Rome_2" is displayed as "Trips/Rome" and
// goes to "Collections/Albums/Trips/Rome_2/", provided sanitizing leaves "Trips" as it is.
ExportPlacement ExportPlacementResolver::albumPlacement(const PhotoCollectionDescriptor& album,
                                                        const QString& folderName) const
{
    const QString folderPath = joinedFolderPath(album.pathComponents);
    return {ExportPlacement::Kind::album,
            QStringLiteral("collections:album:%1:%2").arg(shortSHA256Hex(identifierOf(album), 16),
                                                          albumDisplayHash(album)),
            (album.pathComponents + QStringList{album.title}).join(u'/'),
            identifierOf(album),
            kAlbumsRoot + (folderPath.isEmpty() ? QString() : folderPath + u'/') + folderName + u'/',
            m_now()};
}

ExportPlacement ExportPlacementResolver::sharedAlbumPlacement(const PhotoCollectionDescriptor& sharedAlbum,
                                                              const QString& folderName) const
{
    return {ExportPlacement::Kind::sharedAlbum,
            QStringLiteral("collections:shared-album:%1:%2")
                .arg(shortSHA256Hex(identifierOf(sharedAlbum), 16), albumDisplayHash(sharedAlbum)),
            sharedAlbum.title,
            identifierOf(sharedAlbum),
            kSharedAlbumsRoot + folderName + u'/',
            m_now()};
}

QString ExportPlacementResolver::uniqueAlbumFolderName(const QString& name, const QString& folderPath,
                                                       const PhotoCollectionDescriptor& album, const Tree& tree,
                                                       const Placements& stored) const
{
    Contest contest{name, {}, {}, {}, identifierOf(album)};
    // Only stored folders directly under the same parent matter, since the same name elsewhere is
    // another directory; storedAlbumFolderName gives nothing for the others.
    for (const ExportPlacement& placement : stored) {
        if (placement.kind != ExportPlacement::Kind::album)
            continue;
        if (const auto storedName = storedAlbumFolderName(placement, folderPath))
            contest.storedKeys.insert(nameComparisonKey(*storedName));
    }
    QList<PhotoCollectionDescriptor> siblings = albums(tree);
    // Compares sanitized paths, so albums from two folders whose titles sanitize to the same text
    // count as siblings: they would share a directory.
    siblings.removeIf([&folderPath](const PhotoCollectionDescriptor& sibling) {
        return joinedFolderPath(sibling.pathComponents) != folderPath;
    });
    // The album itself is among the siblings. That does not cost it the plain name, because
    // chooseFolderName checks only suffixed names against these keys.
    contest.siblingKeys = nameKeys(siblings);
    contest.ids = contenderIds(ExportPlacement::Kind::album, name, album, siblings, stored);
    return chooseFolderName(contest);
}

QString ExportPlacementResolver::uniqueSharedAlbumFolderName(const QString& name,
                                                             const PhotoCollectionDescriptor& sharedAlbum,
                                                             const Tree& tree, const Placements& stored) const
{
    Contest contest{name, {}, {}, {}, identifierOf(sharedAlbum)};
    for (const ExportPlacement& placement : stored) {
        if (const auto storedName = storedSharedAlbumFolderName(placement))
            contest.storedKeys.insert(nameComparisonKey(*storedName));
    }
    QList<PhotoCollectionDescriptor> siblings;
    std::copy_if(tree.cbegin(), tree.cend(), std::back_inserter(siblings), [](const PhotoCollectionDescriptor& node) {
        return node.kind == PhotoCollectionDescriptor::Kind::sharedAlbum;
    });
    contest.siblingKeys = nameKeys(siblings);
    contest.ids = contenderIds(ExportPlacement::Kind::sharedAlbum, name, sharedAlbum, siblings, stored);
    return chooseFolderName(contest);
}

// The album's own identifier first, then those of same-named siblings not exported yet.
QStringList ExportPlacementResolver::contenderIds(ExportPlacement::Kind kind, const QString& name,
                                                  const PhotoCollectionDescriptor& own,
                                                  const QList<PhotoCollectionDescriptor>& siblings,
                                                  const Placements& stored) const
{
    const QString key = nameComparisonKey(name);
    QStringList ids{identifierOf(own)};
    for (const PhotoCollectionDescriptor& sibling : siblings) {
        if (sibling.localIdentifier == own.localIdentifier
            || nameComparisonKey(sanitizedPathComponent(sibling.title)) != key)
            continue;
        // A sibling with a stored placement will reuse it and needs no new name. Counting it would
        // push the others to higher suffixes than necessary.
        if (latestStoredPlacement(kind, sibling.localIdentifier, albumDisplayHash(sibling), stored))
            continue;
        if (sibling.localIdentifier)
            ids.append(*sibling.localIdentifier);
    }
    // Drops an own identifier that is empty, so the list may come back without the album that
    // asked.
    ids.removeAll(QString());
    return ids;
}

// Same-named albums not yet exported share out the plain and the free suffixed
// names in identifier order, whichever of them is exported first.
QString ExportPlacementResolver::chooseFolderName(const Contest& contest)
{
    // With "Trip" free and the contenders A, B and C, the positions 0, 1 and 2 become the targets
    // -1, 0 and 1: A gets "Trip", B "Trip_2" and C "Trip_3". Once A is stored, the name is taken
    // and only B and C contend. Their positions 0 and 1 are now the targets themselves, so they
    // still get "Trip_2" and "Trip_3".
    const bool taken = contest.storedKeys.contains(nameComparisonKey(contest.name));
    if (!taken && contest.ids.size() <= 1)
        return contest.name;
    QStringList ids = contest.ids;
    sortByUnicodeScalars(ids);
    // An album without an identifier has no place in the order. It gets the plain name if no
    // stored folder has it, otherwise the first free suffix.
    const qsizetype position = contest.ownId.isEmpty() ? -1 : ids.indexOf(contest.ownId);
    qsizetype target = 0;
    if (position >= 0)
        target = taken ? position : position - 1;
    else if (!taken)
        return contest.name;
    if (target < 0)
        return contest.name;
    // Counts only the free names, so a name in use shifts the rest: if a sibling is itself titled
    // "Trip_2", target 0 gets "Trip_3". The loop ends because both sets are finite while the
    // suffixes keep growing.
    qsizetype freeCount = 0;
    for (qint64 suffix = 2;; ++suffix) {
        const QString candidate = suffixedPathComponent(contest.name, u'_' + QString::number(suffix));
        const QString key = nameComparisonKey(candidate);
        if (contest.storedKeys.contains(key) || contest.siblingKeys.contains(key))
            continue;
        if (freeCount == target)
            return candidate;
        ++freeCount;
    }
}

// Normalizing makes composed and decomposed spellings of a title hash alike. The null separator
// keeps the levels apart, so the folders "a" and "b" differ from a single folder "a/b". Stored ids
// end in this hash, so changing its input or length would stop latestStoredPlacement from matching
// them by hash.
QString ExportPlacementResolver::displayPathHash(const QStringList& folderTitles, const QString& name)
{
    QStringList normalised;
    for (const QString& title : folderTitles)
        normalised.append(nfc(title));
    const QString joined = normalised.join(QChar(u'\0')) + QChar(u'\0') + nfc(name);
    return shortSHA256Hex(joined, 8);
}

QString ExportPlacementResolver::shortSHA256Hex(const QString& text, int length)
{
    // The length counts hex digits of four bits each: the 16 used for identifiers keep 64 bits of
    // the digest, the 8 used for paths keep 32.
    return hexString(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)).left(length);
}

std::optional<PhotoCollectionDescriptor> ExportPlacementResolver::findAlbum(const QString& id, const Tree& tree)
{
    return findFirst(tree, PhotoCollectionDescriptor::Kind::album, id);
}

std::optional<PhotoCollectionDescriptor> ExportPlacementResolver::findSharedAlbum(const QString& id, const Tree& tree)
{
    return findFirst(tree, PhotoCollectionDescriptor::Kind::sharedAlbum, id);
}

QList<PhotoCollectionDescriptor> ExportPlacementResolver::albums(const Tree& tree)
{
    QList<PhotoCollectionDescriptor> result;
    collectAlbums(tree, result);
    return result;
}

QString ExportPlacementResolver::joinedFolderPath(const QStringList& folderTitles)
{
    QStringList components;
    // Each title is sanitized before joining, so the slashes added here mark the folder levels. An
    // empty list gives an empty text, which albumPlacement turns into no folder part.
    for (const QString& title : folderTitles)
        components.append(sanitizedPathComponent(title));
    return components.join(u'/');
}

std::optional<QString> ExportPlacementResolver::storedAlbumFolderName(const ExportPlacement& placement,
                                                                      const QString& folderPath)
{
    if (!placement.relativePath.startsWith(kAlbumsRoot))
        return std::nullopt;
    QString rest = placement.relativePath.mid(kAlbumsRoot.size());
    if (rest.endsWith(u'/'))
        rest.chop(1);
    QStringList pieces = rest.split(u'/', Qt::KeepEmptyParts);
    // Splitting with empty parts kept yields at least one piece, so takeLast is valid even when
    // nothing follows the root. From "Trips/Rome_2" it takes "Rome_2" and leaves "Trips", which
    // must equal folderPath; an album directly under the root needs an empty folderPath.
    const QString last = pieces.takeLast();
    if (pieces.join(u'/') != folderPath)
        return std::nullopt;
    return last;
}

std::optional<QString> ExportPlacementResolver::videoSubfolderName(AssetMediaType mediaType, ExportVideoLayout layout)
{
    if (layout == ExportVideoLayout::subfolder && mediaType == AssetMediaType::video)
        return QStringLiteral("videos");
    return std::nullopt;
}

QString ExportPlacementResolver::directoryPath(const ExportPlacement& placement,
                                               const std::optional<QString>& subfolder)
{
    // An empty subfolder counts as none, which avoids a doubled slash. The placements built here
    // end in a slash, so "2024/03/" with "videos" gives "2024/03/videos/".
    if (subfolder && !subfolder->isEmpty())
        return placement.relativePath + *subfolder + u'/';
    return placement.relativePath;
}

} // namespace lv

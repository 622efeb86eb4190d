/*
 * Finds the scanned folders that could hold the earlier export of Favorites and of the library's
 * albums and shared albums. A collection with a stored placement is tied to that one folder; one
 * without is matched by its sanitized title among the children of its sanitized parent path.
 * Folder lookups go through FolderIndex, so both paths compare names by the same key and skip
 * clashing folders. The result is only a list of possibilities: one folder may be listed for
 * several collections, and one collection may list several folders.
 */
#include "import/collectionbackupplanner.h"

#include "import/folderindex.h"
#include "model/selection/libraryselection.h"
#include "persistence/files/sanitizedpathcomponent.h"
#include "platform/core/text.h"
#include "records/exportplacementresolver.h"

namespace lv {

namespace {

using Candidate = CollectionBackupPlanner::Candidate;
using Target = CollectionBackupPlanner::Target;
using Root = ScannedCollectionDirectory::Root;

// One collection of the tree with the siblings its folder name competes with.
struct Entry {
    PhotoCollectionDescriptor collection;
    // Points at a list local to run(), so an entry must not outlive that call. The list includes
    // the collection itself.
    const QList<PhotoCollectionDescriptor>* pool;
    bool isShared;
};

// Good for one search: run() moves the candidates out. The tree, the stored placements and the
// resolver are held by reference and must outlive the object.
class CandidateSearch {
public:
    CandidateSearch(const QList<ScannedCollectionDirectory>& directories, const CollectionBackupPlanner::Tree& tree,
                    const CollectionBackupPlanner::Placements& stored, bool caseSensitive,
                    const ExportPlacementResolver& resolver)
        : m_index(directories, caseSensitive)
        , m_tree(tree)
        , m_stored(stored)
        , m_caseSensitive(caseSensitive)
        , m_resolver(resolver)
    {
        // Covers every stored placement with a path in a collection subtree, even one whose
        // collection has left the tree, so that addChild never offers such a folder to a namesake.
        for (const ExportPlacement& placement : stored) {
            if (const auto key = m_index.key(placement.relativePath))
                m_savedKeys.insert(*key);
        }
    }

    QList<Candidate> run()
    {
        addFavorites();
        const QList<PhotoCollectionDescriptor> albums = ExportPlacementResolver::albums(m_tree);
        QList<PhotoCollectionDescriptor> shared;
        for (const PhotoCollectionDescriptor& node : m_tree) {
            if (node.kind == PhotoCollectionDescriptor::Kind::sharedAlbum)
                shared.append(node);
        }
        for (const PhotoCollectionDescriptor& album : albums)
            addEntry({album, &albums, false});
        for (const PhotoCollectionDescriptor& sharedAlbum : shared)
            addEntry({sharedAlbum, &shared, true});
        return std::move(m_candidates);
    }

private:
    // The saved placement's folder, spelt as saved on a case-sensitive volume.
    void addSaved(const Target& target, const ExportPlacement& saved)
    {
        // A missing or clashing folder yields no candidate, and the callers do not fall back to a
        // name search afterwards.
        const std::optional<QString> key = m_index.key(saved.relativePath);
        const std::optional<ScannedCollectionDirectory> directory = key ? m_index.directory(*key) : std::nullopt;
        if (!directory)
            return;
        const QString path = CollectionBackupPlanner::collectionPath(directory->root, directory->components);
        // The key drops empty path components, so a saved path with a doubled or missing final
        // slash still finds the folder; comparing the whole path rejects it here.
        if (m_caseSensitive && nfc(path) != nfc(saved.relativePath))
            return;
        // The path is spelt as scanned and the placement as stored; on a case-insensitive volume
        // the two may differ.
        if (auto files = m_index.filesWithVideos(directory->root, directory->components, directory->files))
            m_candidates.append({target, path, saved, std::move(*files), true, true});
    }

    void addFavorites()
    {
        if (const auto saved = m_resolver.storedPlacement(LibrarySelection::favorites(), m_tree, m_stored)) {
            addSaved(Target::favorites(), *saved);
            return;
        }
        // Without a stored placement there is only one place to look, the subtree root itself, so
        // the folder counts as the resolver's choice without a name match.
        const auto directory = m_index.directory(m_index.key(Root::favorites, {}));
        if (!directory)
            return;
        if (auto files = m_index.filesWithVideos(Root::favorites, {}, directory->files)) {
            m_candidates.append({Target::favorites(), CollectionBackupPlanner::collectionPath(Root::favorites, {}),
                                 m_resolver.favoritesPlacement(), std::move(*files), false, true});
        }
    }

    void addEntry(const Entry& entry)
    {
        const PhotoCollectionDescriptor& collection = entry.collection;
        // Targets are compared by kind and identifier, so collections without an identifier could
        // not be told apart later.
        if (!collection.localIdentifier || collection.localIdentifier->isEmpty())
            return;
        const QString& id = *collection.localIdentifier;
        const Target target = entry.isShared ? Target::sharedAlbum(id) : Target::album(id);
        const auto found = entry.isShared ? ExportPlacementResolver::findSharedAlbum(id, m_tree)
                                          : ExportPlacementResolver::findAlbum(id, m_tree);
        if (found) {
            const auto saved = m_resolver.latestStoredPlacement(
                entry.isShared ? ExportPlacement::Kind::sharedAlbum : ExportPlacement::Kind::album,
                found->localIdentifier, ExportPlacementResolver::displayPathHash(found->pathComponents, found->title),
                m_stored);
            // A stored placement settles the search even if addSaved adds nothing. Searching by
            // name as well could tie the collection to a different folder than the one on record.
            if (saved) {
                addSaved(target, *saved);
                return;
            }
        }
        addByName(entry, target);
    }

    std::optional<ExportPlacement> resolverChoice(const Entry& entry) const
    {
        const QString& id = *entry.collection.localIdentifier;
        // An Error from the resolver costs only the isResolverChoice mark; the search by name
        // still goes ahead.
        try {
            return m_resolver.placement(entry.isShared ? LibrarySelection::sharedAlbum(id) : LibrarySelection::album(id),
                                        m_tree, m_stored);
        } catch (const Error&) {
            return std::nullopt;
        }
    }

    QSet<QString> siblingNames(const Entry& entry, const QString& parentPath) const
    {
        QSet<QString> names;
        for (const PhotoCollectionDescriptor& sibling : *entry.pool) {
            // A sibling without an identifier differs from this collection's and still counts,
            // because its title can own a folder name too.
            if (sibling.localIdentifier == entry.collection.localIdentifier)
                continue;
            if (ExportPlacementResolver::joinedFolderPath(sibling.pathComponents) == parentPath)
                names.insert(FolderIndex::folded(sanitizedPathComponent(sibling.title)));
        }
        return names;
    }

    void addByName(const Entry& entry, const Target& target)
    {
        const PhotoCollectionDescriptor& collection = entry.collection;
        const std::optional<ExportPlacement> choice = resolverChoice(entry);
        const QString parentPath = ExportPlacementResolver::joinedFolderPath(collection.pathComponents);
        const QString title = sanitizedPathComponent(collection.title);
        // The folded form serves only for comparing. The unfolded title is kept to build the
        // placement's folder name.
        const QString base = FolderIndex::folded(title);
        const QSet<QString> siblings = siblingNames(entry, parentPath);
        QStringList parent;
        for (const QString& component : collection.pathComponents)
            parent.append(sanitizedPathComponent(component));
        const Root root = entry.isShared ? Root::sharedAlbums : Root::albums;
        for (const ScannedCollectionDirectory& child : m_index.children(m_index.key(root, parent))) {
            if (child.components.isEmpty())
                continue;
            const auto match = CollectionBackupPlanner::matchFolderName(FolderIndex::folded(child.components.last()),
                                                                        base);
            QString folderName = title;
            if (match.kind == CollectionBackupPlanner::FolderNameMatch::Kind::unrelated)
                continue;
            if (match.kind == CollectionBackupPlanner::FolderNameMatch::Kind::numbered) {
                // Rebuilt from the library title, not the name on disk. For the title Trip, a
                // folder Trip_2 is a candidate unless a sibling is itself titled Trip_2. An exact
                // match has no such check, so two albums titled Trip both get the folder Trip as a
                // candidate.
                folderName = title + QLatin1Char('_') + QString::number(match.number);
                if (siblings.contains(FolderIndex::folded(folderName)))
                    continue;
            }
            addChild(entry, target, child, folderName, choice);
        }
    }

    void addChild(const Entry& entry, const Target& target, const ScannedCollectionDirectory& child,
                  const QString& folderName, const std::optional<ExportPlacement>& choice)
    {
        const QString path = CollectionBackupPlanner::collectionPath(child.root, child.components);
        const std::optional<QString> key = m_index.key(path);
        if (!key || m_savedKeys.contains(*key))
            return;
        std::optional<QList<BackupScanner::ScannedFile>> files
            = m_index.filesWithVideos(child.root, child.components, child.files);
        // No files means the "videos" folder is ambiguous; the folder is dropped rather than
        // offered with part of its content.
        if (!files)
            return;
        const PhotoCollectionDescriptor& collection = entry.collection;
        ExportPlacement placement;
        if (collection.kind == PhotoCollectionDescriptor::Kind::album)
            placement = m_resolver.albumPlacement(collection, folderName);
        else if (collection.kind == PhotoCollectionDescriptor::Kind::sharedAlbum)
            placement = m_resolver.sharedAlbumPlacement(collection, folderName);
        else
            return;
        // Names were matched folded even on a case-sensitive volume, so a folder trip gets this
        // far for the title Trip. It is dropped here because the placement would point at another
        // folder.
        if (m_caseSensitive && nfc(path) != nfc(placement.relativePath))
            return;
        // Has to be worked out before the placement is moved into the candidate.
        const bool isChoice = choice && choice->relativePath == placement.relativePath;
        m_candidates.append({target, path, std::move(placement), std::move(*files), false, isChoice});
    }

    const FolderIndex m_index;
    const CollectionBackupPlanner::Tree& m_tree;
    const CollectionBackupPlanner::Placements& m_stored;
    const bool m_caseSensitive;
    const ExportPlacementResolver& m_resolver;
    QSet<QString> m_savedKeys;
    QList<Candidate> m_candidates;
};

} // namespace

QString CollectionBackupPlanner::Target::sortKey() const
{
    switch (kind) {
    case Kind::favorites:
        return QStringLiteral("0");
    case Kind::album:
        return QStringLiteral("1") + collectionId;
    case Kind::sharedAlbum:
        return QStringLiteral("2") + collectionId;
    }
    return {};
}

// Hashes the same two fields that the defaulted equality compares, as QHash needs equal targets to
// have equal hashes.
size_t qHash(const CollectionBackupPlanner::Target& target, size_t seed)
{
    return qHashMulti(seed, int(target.kind), target.collectionId);
}

// The result ends in a slash even with no components. FolderIndex::key relies on this to use a
// root's path as a prefix without also matching a longer folder name.
QString CollectionBackupPlanner::collectionPath(Root root, const QStringList& components)
{
    QString path = QStringLiteral("Collections/") + ScannedCollectionDirectory::rawValue(root) + QLatin1Char('/');
    for (const QString& component : components)
        path += component + QLatin1Char('/');
    return path;
}

// With the base trip, "trip" is exact and "trip_2" is numbered 2, while "trip_", "trip_1",
// "trip_02" and "trip_2a" are unrelated.
CollectionBackupPlanner::FolderNameMatch CollectionBackupPlanner::matchFolderName(const QString& name,
                                                                                  const QString& base)
{
    if (name == base)
        return {FolderNameMatch::Kind::exact};
    const QString prefix = base + QLatin1Char('_');
    if (!name.startsWith(prefix))
        return {};
    const QStringView rest = QStringView(name).mid(prefix.size());
    // Refusing a leading zero keeps the number reversible: addByName writes it back with
    // QString::number and must get the same suffix.
    if (rest.isEmpty() || rest.front() == QLatin1Char('0'))
        return {};
    // toLongLong would also accept a plus sign or surrounding spaces, so the digits are checked
    // first.
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    bool ok = false;
    const qint64 number = rest.toLongLong(&ok);
    // A number too large for qint64 clears ok and makes the name unrelated instead of wrapping
    // round.
    if (!ok || number < 2)
        return {};
    return {FolderNameMatch::Kind::numbered, number};
}

QList<CollectionBackupPlanner::Candidate> CollectionBackupPlanner::candidates(
    const QList<ScannedCollectionDirectory>& directories, const Tree& tree, const Placements& storedPlacements,
    bool caseSensitive, const ExportPlacementResolver& resolver)
{
    return CandidateSearch(directories, tree, storedPlacements, caseSensitive, resolver).run();
}

} // namespace lv

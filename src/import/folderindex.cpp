/*
 * Indexes scanned folders by a text key made of the root and the normalized components, so that
 * spellings the volume treats as one name meet under one key. The constructor fills the folder
 * map, the clashing keys and the child lists, and the lookups only read them. Keys passed to
 * directory() and children() must come from key(), since any other spelling finds nothing.
 */
#include "import/folderindex.h"

#include "import/collectionbackupplanner.h"
#include "platform/core/text.h"

#include <algorithm>

namespace lv {

FolderIndex::FolderIndex(const QList<ScannedCollectionDirectory>& directories, bool caseSensitive)
    : m_caseSensitive(caseSensitive)
{
    for (const ScannedCollectionDirectory& directory : directories) {
        const QString folderKey = key(directory.root, directory.components);
        // Noted before the insert, which replaces the earlier folder under the same key. Neither
        // of the two is returned afterwards.
        if (m_directories.contains(folderKey))
            m_ambiguousKeys.insert(folderKey);
        m_directories.insert(folderKey, directory);
        // The parent need not have been scanned itself; its key is enough to collect the children.
        if (!directory.components.isEmpty())
            m_childrenByParent[key(directory.root, directory.components.mid(0, directory.components.size() - 1))]
                .append(directory);
    }
    for (QList<ScannedCollectionDirectory>& children : m_childrenByParent) {
        // Makes the order of children, and so of candidates found by name, independent of the
        // order of the scan.
        std::stable_sort(children.begin(), children.end(), [](const auto& lhs, const auto& rhs) {
            return compareUnicodeScalars(CollectionBackupPlanner::collectionPath(lhs.root, lhs.components),
                                         CollectionBackupPlanner::collectionPath(rhs.root, rhs.components))
                < 0;
        });
    }
}

QString FolderIndex::key(Root root, const QStringList& components) const
{
    QString folderKey = ScannedCollectionDirectory::rawValue(root);
    for (const QString& component : components)
        folderKey += QLatin1Char('/') + (m_caseSensitive ? nfc(component) : folded(component));
    return folderKey;
}

std::optional<QString> FolderIndex::key(const QString& relativePath) const
{
    // The prefix must match exactly, even on a case-insensitive volume; only the components after
    // it are normalized. A bare root path gives an empty component list.
    for (const Root root : ScannedCollectionDirectory::allRoots()) {
        const QString prefix = CollectionBackupPlanner::collectionPath(root, {});
        if (relativePath.startsWith(prefix))
            return key(root, relativePath.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts));
    }
    return std::nullopt;
}

bool FolderIndex::isAmbiguous(Root root, const QStringList& components) const
{
    // For A/B this checks the root, then A, then A/B. A clash at A also hides B, because it is
    // unclear which of the two A folders B belongs to.
    for (qsizetype length = 0; length <= components.size(); ++length) {
        if (m_ambiguousKeys.contains(key(root, components.mid(0, length))))
            return true;
    }
    return false;
}

std::optional<ScannedCollectionDirectory> FolderIndex::directory(const QString& folderKey) const
{
    const auto found = m_directories.constFind(folderKey);
    if (found == m_directories.cend() || isAmbiguous(found->root, found->components))
        return std::nullopt;
    return *found;
}

std::optional<QList<BackupScanner::ScannedFile>> FolderIndex::filesWithVideos(
    Root root, const QStringList& components, const QList<BackupScanner::ScannedFile>& files) const
{
    // A missing "videos" folder is no failure: the given files come back unchanged. Only a clash,
    // at that folder or above it, gives none.
    const QStringList videos = components + QStringList{QStringLiteral("videos")};
    if (isAmbiguous(root, videos))
        return std::nullopt;
    QList<BackupScanner::ScannedFile> result = files;
    const auto found = m_directories.constFind(key(root, videos));
    if (found != m_directories.cend()) {
        // Copies each file, so that setting the subfolder leaves the index untouched.
        for (BackupScanner::ScannedFile file : found->files) {
            file.subfolder = QStringLiteral("videos");
            result.append(std::move(file));
        }
    }
    return result;
}

QList<ScannedCollectionDirectory> FolderIndex::children(const QString& folderKey) const
{
    QList<ScannedCollectionDirectory> result;
    for (const ScannedCollectionDirectory& child : m_childrenByParent.value(folderKey)) {
        if (!isAmbiguous(child.root, child.components))
            result.append(child);
    }
    return result;
}

QString FolderIndex::folded(QStringView name)
{
    return nameComparisonKey(name);
}

} // namespace lv

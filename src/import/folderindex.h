#pragma once

#include "import/scannedcollections.h"

#include <QHash>
#include <QSet>

namespace lv {

// The scanned collection folders by the key their names compare by on the
// destination's volume. Folders whose keys clash, and everything below them,
// are left out of every lookup.
class FolderIndex {
public:
    using Root = ScannedCollectionDirectory::Root;

    FolderIndex(const QList<ScannedCollectionDirectory>& directories, bool caseSensitive);

    QString key(Root root, const QStringList& components) const;
    // None for a path outside the three collection subtrees.
    std::optional<QString> key(const QString& relativePath) const;
    bool isAmbiguous(Root root, const QStringList& components) const;
    std::optional<ScannedCollectionDirectory> directory(const QString& key) const;
    // The files followed by those of the attached "videos" folder; none when that
    // folder cannot be told apart from another.
    std::optional<QList<BackupScanner::ScannedFile>> filesWithVideos(
        Root root, const QStringList& components, const QList<BackupScanner::ScannedFile>& files) const;
    QList<ScannedCollectionDirectory> children(const QString& key) const;

    static QString folded(QStringView name);

private:
    bool m_caseSensitive;
    QHash<QString, ScannedCollectionDirectory> m_directories;
    QSet<QString> m_ambiguousKeys;
    QHash<QString, QList<ScannedCollectionDirectory>> m_childrenByParent;
};

} // namespace lv

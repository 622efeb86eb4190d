#pragma once

#include "import/backupscanner.h"

namespace lv {

// One folder of a "Collections" subtree with the regular files directly in it.
struct ScannedCollectionDirectory {
    using Root = CollectionRoot;

    Root root = Root::albums;
    // Below the root folder, outermost first, as listed; empty for the root folder.
    QStringList components;
    // Sorted by name.
    QList<BackupScanner::ScannedFile> files;

    // The folder name under "Collections".
    static QString rawValue(Root root);
    static std::optional<Root> fromRawValue(QStringView raw);
    static const QList<Root>& allRoots();

    friend bool operator==(const ScannedCollectionDirectory&, const ScannedCollectionDirectory&) = default;
};

struct ScannedCollections {
    // In visiting order: each folder before its subfolders.
    QList<ScannedCollectionDirectory> directories;
    bool isCaseSensitiveVolume = false;
};

} // namespace lv

#pragma once

#include <QString>
#include <QStringList>

namespace lv {

// The result of the last backup import, shown by the import sheet.
struct ImportReport {
    qint64 matchedCount = 0;
    qint64 ambiguousCount = 0;
    qint64 unmatchedCount = 0;
    qint64 totalScanned = 0;
    qint64 prunedVariants = 0;
    qint64 prunedRecords = 0;
    qint64 collectionFilesScanned = 0;
    qint64 collectionMatchedCount = 0;
    QStringList unrecognizedCollectionFolders;
    bool collectionsSkipped = false;
    // The ambiguous timeline files, by their paths below the backup folder.
    QStringList ambiguousFiles;

    friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

} // namespace lv

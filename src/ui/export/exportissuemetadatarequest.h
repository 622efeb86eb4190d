#pragma once

#include "records/exportissue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace lv {

// What one load of the issues' asset details covers; a load whose request no
// longer equals the current one is dropped.
struct ExportIssueMetadataRequest {
    std::optional<QString> destinationId;
    qint64 libraryRevision = 0;
    // Distinct, ascending.
    QStringList assetIds;
    // The assets of rows that have no file name of their own.
    QSet<QString> filenameAssetIds;

    static ExportIssueMetadataRequest of(const std::optional<QString>& destinationId, qint64 libraryRevision,
                                         const QList<ExportIssue>& issues);

    friend bool operator==(const ExportIssueMetadataRequest&, const ExportIssueMetadataRequest&) = default;
};

} // namespace lv

#pragma once

#include "model/autoexport/autosyncfailurecategory.h"
#include "records/exportissue.h"
#include "ui/export/exportissuemetadatarequest.h"

#include <QList>
#include <QString>

#include <optional>

namespace lv {

struct AppEnvironment;

// What the export issues list shows for the services' state at one moment.
struct ExportIssuesPresentation {
    enum class Content { empty, unavailable, issues };
    enum class Tint { orange, red, secondary };

    struct Section {
        AutoSyncFailureCategory category = AutoSyncFailureCategory::unknown;
        QList<ExportIssue> issues;
    };

    struct LoadedMetadata {
        ExportIssueMetadataRequest request;
        ExportIssue::Metadata values;
    };

    std::optional<QString> notice;
    Content content = Content::empty;
    // In the order of the categories.
    QList<Section> sections;
    ExportIssueMetadataRequest request;
    bool canRetry = false;
    bool autoExportEnabled = false;

    static ExportIssuesPresentation build(const AppEnvironment& environment,
                                          const std::optional<LoadedMetadata>& loaded);
    // From gathered issues, with the metadata only when it was loaded for this request.
    static ExportIssuesPresentation build(const std::optional<QString>& destinationId, qint64 libraryRevision,
                                          ExportIssue::Collected collected,
                                          const std::optional<LoadedMetadata>& loaded, bool autoExportEnabled,
                                          bool canExport);

    static QString categoryTitle(AutoSyncFailureCategory category);
    static QString categorySymbol(AutoSyncFailureCategory category);
    static Tint categoryTint(AutoSyncFailureCategory category);
};

} // namespace lv

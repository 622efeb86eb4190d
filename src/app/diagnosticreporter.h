#pragma once

#include "model/records/exportstatus.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantreason.h"
#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "platform/core/date.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

class CollectionExportRecordStore;
class ExportRecordStore;

// The plain-text report a user attaches to a support request: both record
// stores' in-memory history and the last library catch-up. Reads only.
class DiagnosticReporter {
public:
    using CatchUpSummary = PhotoLibraryPersistentChangeAdapter::CatchUpSummary;

    // One variant record that failed or is still in progress.
    struct Problem {
        QString scope;
        QString assetId;
        ExportVariant variant = ExportVariant::original;
        std::optional<QString> filename;
        std::optional<QString> lastError;
        std::optional<ExportVariantReason> reason;
        std::optional<Date> exportDate;
        // The original's file name where it was exported in place of an unavailable edit.
        std::optional<QString> fallbackFilename;

        friend bool operator==(const Problem&, const Problem&) = default;
    };

    struct Inputs {
        const ExportRecordStore& timelineStore;
        const CollectionExportRecordStore& collectionStore;
        std::optional<QString> destinationId;
        QString appVersion;
        QString buildNumber;
        std::optional<CatchUpSummary> lastCatchUpSummary;
        std::function<Date()> now;
    };

    explicit DiagnosticReporter(Inputs inputs);

    QString makeReport() const;

    // Sorted by scope (Unicode scalar values), then asset and variant.
    QList<Problem> timelineProblems(ExportStatus status) const;
    QList<Problem> collectionProblems(ExportStatus status) const;

    // ISO 8601 in UTC with milliseconds: 2025-01-31T09:05:07.123Z.
    static QString formatDate(Date date);

private:
    Inputs m_inputs;
};

} // namespace lv

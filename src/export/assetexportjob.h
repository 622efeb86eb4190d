#pragma once

#include "model/exportjob.h"
#include "model/exportvariant.h"
#include "model/exportvariantrecord.h"
#include "photolibrary/libraryassetsnapshot.h"
#include "pipeline/exportdestinationcontext.h"
#include "pipeline/variantexporter.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace lv {

// The working values of one per-asset export job, kept across its suspensions.
struct AssetExportJob {
    ExportJob job;
    qint64 generation = 0;
    std::optional<QString> initialDestinationURL;
    std::optional<QString> initialDestinationId;
    LibraryAssetSnapshot snapshot;
    QSet<ExportVariant> wanted;
    QMap<ExportVariant, ExportVariantRecord> records;
    // The needed variants in export order.
    QList<ExportVariant> ordered;
    // The variant at which the eligibility pre-check stopped; failures before it count as the original's.
    ExportVariant firstEligible = ExportVariant::original;
    bool eligibilityChecked = false;
    // The destination root while its access is held.
    std::optional<QString> root;
    std::optional<QString> subfolder;
    QString directoryPath;
    std::optional<ExportDestinationContext> context;
    QString directory;
    std::optional<QString> stem;
    // The version whose record the exporter set in progress.
    VariantExporter::InFlightVariant inFlight;

    // The variant a job-level failure is recorded against.
    ExportVariant failedVariant() const
    {
        if (inFlight.assetId)
            return inFlight.variant;
        return eligibilityChecked ? firstEligible : ExportVariant::original;
    }
    void clearInFlight() { inFlight = {}; }
};

} // namespace lv

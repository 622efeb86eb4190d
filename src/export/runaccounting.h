#pragma once

#include "model/autoexport/autosyncfailurecategory.h"
#include "model/records/exportplacement.h"
#include "model/records/exportvariant.h"
#include "model/records/exportvariantreason.h"
#include "model/runs/exportfailuresignal.h"
#include "platform/async/task.h"
#include "platform/core/date.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace lv {

// Whether Auto Export may retry a missing version now; installed by Auto Export
// and asked only during automatic runs.
using AutoSyncEligibilityCheck
    = std::function<bool(const QString& assetId, const ExportPlacement& placement, ExportVariant variant, Date now)>;

// What the per-asset job tells the run it belongs to. Main thread.
class RunAccounting {
public:
    virtual ~RunAccounting() = default;

    // Counts the failure into the manual run of the generation and the automatic run.
    virtual void countFailure(qint64 generation, const QString& assetId, const ExportPlacement& placement,
                              ExportVariant variant, const ExportFailureSignal& signal, Date failedAt) = 0;
    // Counts the failure into the run of the current generation and records the version failed.
    virtual Task<ExportFailureSignal> recordVariantFailure(QString assetId, ExportPlacement placement,
                                                           ExportVariant variant, std::exception_ptr error,
                                                           Date failedAt) = 0;
    // Counts the failure with its fixed signal into the run of the current generation and
    // records the version failed with the signal's description.
    virtual Task<void> recordFailure(QString assetId, ExportPlacement placement, ExportVariant variant,
                                     ExportFailureSignal signal, std::optional<ExportVariantReason> reason,
                                     Date failedAt) = 0;
    // A lost library authorization ends the run as failed; true when it did.
    virtual bool stopRunIfPhotosAccessWithdrawn() = 0;
    virtual bool isVariantEligible(const QString& assetId, const ExportPlacement& placement,
                                   ExportVariant variant) const = 0;
    // Items the automatic run leaves out; a manual run counts none.
    virtual void countSkipped(qint64 count) = 0;

    // As stopRunIfPhotosAccessWithdrawn, for a failure that says the access is gone.
    bool stopRunIfPhotosAccessRevoked(const std::exception& error)
    {
        return isPhotosAccessError(error) && stopRunIfPhotosAccessWithdrawn();
    }
};

} // namespace lv

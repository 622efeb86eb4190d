/*
 * Carries the outcome of one run as a plain value that can be compared and stored as JSON.
 * Equality is memberwise, so two summaries that differ only in endedAt or in the order of their
 * failures are unequal.
 */
#pragma once

#include "model/autoexport/autosyncfailurecategory.h"
#include "model/runs/exportcancelreason.h"
#include "model/runs/exportrunfailuredetail.h"
#include "model/runs/exportruncontext.h"
#include "model/runs/exportrunresult.h"
#include "platform/core/date.h"

#include <QJsonValue>
#include <QList>

#include <optional>

namespace lv {

// How one run ended; dates as seconds since the reference date.
struct ExportRunSummary {
    ExportRunContext context;
    Date endedAt;
    qint64 enqueuedCount = 0;
    qint64 completedCount = 0;
    qint64 failedCount = 0;
    qint64 skippedCount = 0;
    std::optional<ExportCancelReason> cancelReason;
    // Starts as completed, so code that fills a summary field by field has to set any other result
    // itself.
    ExportRunResult result = ExportRunResult::completed;
    QList<ExportRunFailureDetail> failures;
    std::optional<AutoSyncFailureCategory> stoppedBy;

    QJsonValue toJson() const;
    static ExportRunSummary fromJson(const QJsonValue& value);

    friend bool operator==(const ExportRunSummary&, const ExportRunSummary&) = default;
};

} // namespace lv

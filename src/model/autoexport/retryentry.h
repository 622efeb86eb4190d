#pragma once

#include "model/autoexport/autosyncfailurecategory.h"
#include "platform/core/date.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace lv {

// The failure history of one asset version that Auto Export may retry.
struct RetryEntry {
    AutoSyncFailureCategory category = AutoSyncFailureCategory::unknown;
    QString errorSignature;
    qint64 attemptCount = 0;
    Date firstFailedAt;
    Date lastFailedAt;
    // Present only for the categories retried on a timer.
    std::optional<Date> nextEligibleAt;

    // Nothing retries it until the user acts: no timer, and not a destination that
    // was only away, which the next run tries again.
    bool waitsForUser() const
    {
        return !nextEligibleAt && category != AutoSyncFailureCategory::destinationUnavailable;
    }
    // Seconds before an automatic retry after that many failures in a row.
    static double retryDelay(qint64 attemptCount);

    // Dates as seconds since the reference date; "nextEligibleAt" left out when absent.
    QJsonValue toJson() const;
    static RetryEntry fromJson(const QJsonValue& value);

    friend bool operator==(const RetryEntry&, const RetryEntry&) = default;
};

} // namespace lv

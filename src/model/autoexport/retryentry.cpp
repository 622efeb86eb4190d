/*
 * Holds the retry schedule and the JSON form of a retry entry. The delay grows with the number of
 * failures up to a fixed longest wait, and dates pass through json::ReferenceDate in both
 * directions.
 */
#include "model/autoexport/retryentry.h"

#include "platform/core/json.h"

#include <array>

namespace lv {

namespace {
const QString kCategory = QStringLiteral("category");
const QString kErrorSignature = QStringLiteral("errorSignature");
const QString kAttemptCount = QStringLiteral("attemptCount");
const QString kFirstFailedAt = QStringLiteral("firstFailedAt");
const QString kLastFailedAt = QStringLiteral("lastFailedAt");
const QString kNextEligibleAt = QStringLiteral("nextEligibleAt");

// Delays after the first to the fourth failure; every later one waits the longest.
constexpr std::array<double, 4> kDelays = {30, 120, 600, 3600};
// In seconds, as the table above: 21600, or six hours.
constexpr double kLongestDelay = 6 * 3600;
} // namespace

double RetryEntry::retryDelay(qint64 attemptCount)
{
    // A count of zero or below is treated as a first failure, which also keeps the index below
    // from going negative.
    if (attemptCount < 1)
        return kDelays.front();
    if (attemptCount > static_cast<qint64>(kDelays.size()))
        return kLongestDelay;
    // Counts 1 to 4 reach this line and map to indexes 0 to 3, so 3 failures give 600 seconds; 5
    // has already returned the longest delay.
    return kDelays[static_cast<std::size_t>(attemptCount - 1)];
}

QJsonValue RetryEntry::toJson() const
{
    QJsonObject object;
    json::put(object, kCategory, category);
    json::put(object, kErrorSignature, errorSignature);
    json::put(object, kAttemptCount, attemptCount);
    json::put(object, kFirstFailedAt, json::ReferenceDate{firstFailedAt});
    json::put(object, kLastFailedAt, json::ReferenceDate{lastFailedAt});
    if (nextEligibleAt)
        json::put(object, kNextEligibleAt, json::ReferenceDate{*nextEligibleAt});
    return object;
}

RetryEntry RetryEntry::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::asObject(value);
    const auto nextEligible = json::optional<json::ReferenceDate>(object, kNextEligibleAt);
    // The values fill the fields by position, so their order must match the declaration of
    // RetryEntry.
    return {json::required<AutoSyncFailureCategory>(object, kCategory),
            json::required<QString>(object, kErrorSignature),
            json::required<qint64>(object, kAttemptCount),
            json::required<json::ReferenceDate>(object, kFirstFailedAt).date,
            json::required<json::ReferenceDate>(object, kLastFailedAt).date,
            nextEligible ? std::optional<Date>(nextEligible->date) : std::nullopt};
}

} // namespace lv

#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <type_traits>

namespace lv {

// The class of an export failure; it decides whether and when a failed asset version is retried.
enum class AutoSyncFailureCategory {
    destinationUnavailable,
    destinationPermission,
    destinationNoSpace,
    destinationCollision,
    assetMissing,
    resourceMissing,
    photoKitTransient,
    iCloudTransient,
    unknown
};

QString toRawValue(AutoSyncFailureCategory value);
std::optional<AutoSyncFailureCategory> fromRawValue(std::type_identity<AutoSyncFailureCategory>, QStringView raw);
const QList<AutoSyncFailureCategory>& allAutoSyncFailureCategories();

// True for the three failures of the destination itself: unavailable, permission, no space.
bool isDestinationFailure(AutoSyncFailureCategory category);
// Only these categories are retried on a timer.
bool isRetriedOnTimer(AutoSyncFailureCategory category);

AutoSyncFailureCategory classifyFailure(const std::exception& error);
AutoSyncFailureCategory classifyFailure(const QString& domain, qint64 code);
// A lost photo library authorization (access restricted or denied).
bool isPhotosAccessError(const std::exception& error);

inline size_t qHash(AutoSyncFailureCategory value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace lv

/*
 * Names the triggers of an automatic run and gives them raw names, display phrases and a hash, so
 * that a reason can key a QHash.
 */
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// Why an automatic run was triggered.
enum class AutoSyncReason {
    appLaunch,
    destinationSelected,
    destinationBecameAvailable,
    scopeSelectionChanged,
    versionSelectionChanged,
    convertHEICToJPEGChanged,
    photosChanged,
    photosChangeFallback,
    userExportNow,
    retryBackoff
};

QString toRawValue(AutoSyncReason value);
std::optional<AutoSyncReason> fromRawValue(std::type_identity<AutoSyncReason>, QStringView raw);
const QList<AutoSyncReason>& allAutoSyncReasons();
QString displayPhrase(AutoSyncReason value);

inline size_t qHash(AutoSyncReason value, size_t seed = 0)
{
    // The leading :: is needed: an unqualified call would stop at the overloads in lv and miss
    // Qt's one for int.
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace lv

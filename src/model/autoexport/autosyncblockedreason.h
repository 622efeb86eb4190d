/*
 * Names the reasons that hold Auto Export back and declares their conversions to and from text.
 */
#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// Why Auto Export is held back.
enum class AutoSyncBlockedReason {
    photosAccessMissing,
    destinationMissing,
    destinationUnavailable,
    destinationChecking,
    destinationUnsafe,
    noScopesSelected,
    manualExportActive,
    importActive
};

QString toRawValue(AutoSyncBlockedReason value);
// The std::type_identity argument carries only a type: overloads for different enums can't differ
// by return type alone, so this lets them share one name.
std::optional<AutoSyncBlockedReason> fromRawValue(std::type_identity<AutoSyncBlockedReason>, QStringView raw);
const QList<AutoSyncBlockedReason>& allAutoSyncBlockedReasons();
QString statusPhrase(AutoSyncBlockedReason value);

inline size_t qHash(AutoSyncBlockedReason value, size_t seed = 0)
{
    return ::qHash(static_cast<int>(value), seed);
}

} // namespace lv

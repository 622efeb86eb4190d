/*
 * Gives each reason for holding back Auto Export two texts: a raw value that can be read back, and
 * a status phrase that is only produced. The name table, the list and the switch each spell out
 * the eight reasons, so a new one has to be added to all three.
 */
#include "model/autoexport/autosyncblockedreason.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// Follows the declaration order of the enumerators, one name for each.
constexpr RawValueNames<AutoSyncBlockedReason, 8> kNames({
    QLatin1String("photosAccessMissing"),
    QLatin1String("destinationMissing"),
    QLatin1String("destinationUnavailable"),
    QLatin1String("destinationChecking"),
    QLatin1String("destinationUnsafe"),
    QLatin1String("noScopesSelected"),
    QLatin1String("manualExportActive"),
    QLatin1String("importActive"),
});
} // namespace

QString toRawValue(AutoSyncBlockedReason value)
{
    return kNames.name(value);
}

std::optional<AutoSyncBlockedReason> fromRawValue(std::type_identity<AutoSyncBlockedReason>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<AutoSyncBlockedReason>& allAutoSyncBlockedReasons()
{
    // A function-local static is initialised once, even if several threads call at the same time.
    static const QList<AutoSyncBlockedReason> all{
        AutoSyncBlockedReason::photosAccessMissing,    AutoSyncBlockedReason::destinationMissing,
        AutoSyncBlockedReason::destinationUnavailable, AutoSyncBlockedReason::destinationChecking,
        AutoSyncBlockedReason::destinationUnsafe,      AutoSyncBlockedReason::noScopesSelected,
        AutoSyncBlockedReason::manualExportActive,     AutoSyncBlockedReason::importActive};
    return all;
}

QString statusPhrase(AutoSyncBlockedReason value)
{
    // There is no default branch, so a compiler that checks enum switches can point out a reason
    // without a phrase.
    switch (value) {
    case AutoSyncBlockedReason::photosAccessMissing:
        return QStringLiteral("photo library access needed");
    case AutoSyncBlockedReason::destinationMissing:
        return QStringLiteral("no destination");
    case AutoSyncBlockedReason::destinationUnavailable:
        return QStringLiteral("drive disconnected");
    case AutoSyncBlockedReason::destinationChecking:
        return QStringLiteral("checking the destination");
    case AutoSyncBlockedReason::destinationUnsafe:
        return QStringLiteral("destination needs review");
    case AutoSyncBlockedReason::noScopesSelected:
        return QStringLiteral("pick what to export");
    case AutoSyncBlockedReason::manualExportActive:
        return QStringLiteral("manual export running");
    case AutoSyncBlockedReason::importActive:
        return QStringLiteral("import running");
    }
    // Reached only by a number cast to the enum that matches no reason; the result is a null
    // string.
    return {};
}

} // namespace lv

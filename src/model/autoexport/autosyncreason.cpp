/*
 * Turns the triggers of an automatic run into text and back. The raw names go both ways through
 * one table, while the display phrases go one way and may differ from the raw names, as "drive
 * reconnected" does from "destinationBecameAvailable". The table, the list of values and the
 * switch each spell out the enumerators on their own, so a new trigger has to be added to all
 * three.
 */
#include "model/autoexport/autosyncreason.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
// No entry names its enumerator, so position is the only link: the strings must follow the
// declaration order of the enum, where photosChanged is the seventh value and the seventh string.
constexpr RawValueNames<AutoSyncReason, 10> kNames({
    QLatin1String("appLaunch"),
    QLatin1String("destinationSelected"),
    QLatin1String("destinationBecameAvailable"),
    QLatin1String("scopeSelectionChanged"),
    QLatin1String("versionSelectionChanged"),
    QLatin1String("convertHEICToJPEGChanged"),
    QLatin1String("photosChanged"),
    QLatin1String("photosChangeFallback"),
    QLatin1String("userExportNow"),
    QLatin1String("retryBackoff"),
});
} // namespace

QString toRawValue(AutoSyncReason value)
{
    return kNames.name(value);
}

std::optional<AutoSyncReason> fromRawValue(std::type_identity<AutoSyncReason>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<AutoSyncReason>& allAutoSyncReasons()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<AutoSyncReason> all{AutoSyncReason::appLaunch,
                                           AutoSyncReason::destinationSelected,
                                           AutoSyncReason::destinationBecameAvailable,
                                           AutoSyncReason::scopeSelectionChanged,
                                           AutoSyncReason::versionSelectionChanged,
                                           AutoSyncReason::convertHEICToJPEGChanged,
                                           AutoSyncReason::photosChanged,
                                           AutoSyncReason::photosChangeFallback,
                                           AutoSyncReason::userExportNow,
                                           AutoSyncReason::retryBackoff};
    return all;
}

QString displayPhrase(AutoSyncReason value)
{
    switch (value) {
    case AutoSyncReason::appLaunch:
        return QStringLiteral("app launch");
    case AutoSyncReason::destinationSelected:
        return QStringLiteral("destination selected");
    case AutoSyncReason::destinationBecameAvailable:
        return QStringLiteral("drive reconnected");
    case AutoSyncReason::scopeSelectionChanged:
        return QStringLiteral("scope changed");
    case AutoSyncReason::versionSelectionChanged:
        return QStringLiteral("version changed");
    case AutoSyncReason::convertHEICToJPEGChanged:
        return QStringLiteral("HEIC conversion changed");
    case AutoSyncReason::photosChanged:
        return QStringLiteral("library changed");
    case AutoSyncReason::photosChangeFallback:
        return QStringLiteral("library catch-up");
    case AutoSyncReason::userExportNow:
        return QStringLiteral("Export Now");
    case AutoSyncReason::retryBackoff:
        return QStringLiteral("retry ready");
    }
    // Reached only by a number cast to the enum that matches no enumerator; the phrase is then a
    // null string.
    return {};
}

} // namespace lv

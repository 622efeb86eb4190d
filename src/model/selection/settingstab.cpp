/*
 * Turns settings tabs into their raw text and back through one shared table, so the two directions
 * cannot drift apart. The names stand in the order of the enumerators.
 */
#include "model/selection/settingstab.h"

#include "model/coding/rawvaluenames.h"

namespace lv {

namespace {
constexpr RawValueNames<SettingsTab, 3> kNames({
    QLatin1String("autoExport"),
    QLatin1String("exportIssues"),
    QLatin1String("advanced"),
});
} // namespace

QString toRawValue(SettingsTab value)
{
    return kNames.name(value);
}

std::optional<SettingsTab> fromRawValue(std::type_identity<SettingsTab>, QStringView raw)
{
    return kNames.value(raw);
}

const QList<SettingsTab>& allSettingsTabs()
{
    static const QList<SettingsTab> all{SettingsTab::autoExport, SettingsTab::exportIssues, SettingsTab::advanced};
    return all;
}

} // namespace lv

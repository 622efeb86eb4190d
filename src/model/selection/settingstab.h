#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

// The tabs of the settings window; the selected one is kept by raw value.
enum class SettingsTab { autoExport, exportIssues, advanced };

QString toRawValue(SettingsTab value);
std::optional<SettingsTab> fromRawValue(std::type_identity<SettingsTab>, QStringView raw);
const QList<SettingsTab>& allSettingsTabs();

// The user-defaults key that keeps the selected tab, and the tab shown when none is kept.
inline constexpr auto kSelectedSettingsTabKey = "Settings.selectedTab";
inline constexpr SettingsTab kDefaultSettingsTab = SettingsTab::autoExport;

} // namespace lv

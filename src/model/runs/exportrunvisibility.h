/*
 * Declares whether a run is visible to the user or in the background, with its text conversions.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ExportRunVisibility { userVisible, background };

QString toRawValue(ExportRunVisibility value);
std::optional<ExportRunVisibility> fromRawValue(std::type_identity<ExportRunVisibility>, QStringView raw);

} // namespace lv

/*
 * Declares the two possible sources of a run and their conversions to and from text.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ExportRunSource { manual, autoSync };

QString toRawValue(ExportRunSource value);
std::optional<ExportRunSource> fromRawValue(std::type_identity<ExportRunSource>, QStringView raw);

} // namespace lv

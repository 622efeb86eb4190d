/*
 * Declares five ways a run can end and their conversion to and from text.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ExportRunResult { completed, failed, cancelled, interrupted, superseded };

QString toRawValue(ExportRunResult value);
std::optional<ExportRunResult> fromRawValue(std::type_identity<ExportRunResult>, QStringView raw);

} // namespace lv

/*
 * Declares four cancel reasons and their conversion to and from text.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ExportCancelReason { userCancelled, destinationUnavailable, supersededByManualRun, appTerminated };

QString toRawValue(ExportCancelReason value);
// The first argument only selects the overload by type.
std::optional<ExportCancelReason> fromRawValue(std::type_identity<ExportCancelReason>, QStringView raw);

} // namespace lv

/*
 * Declares the states of an export and their conversion to and from text.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ExportStatus { pending, inProgress, done, failed };

QString toRawValue(ExportStatus status);
std::optional<ExportStatus> fromRawValue(std::type_identity<ExportStatus>, QStringView raw);

} // namespace lv

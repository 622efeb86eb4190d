/*
 * Declares the two layouts for exported videos, their conversions to and from text, and a list of
 * both.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class ExportVideoLayout { flat, subfolder };

QString toRawValue(ExportVideoLayout layout);
std::optional<ExportVideoLayout> fromRawValue(std::type_identity<ExportVideoLayout>, QStringView raw);
const QList<ExportVideoLayout>& allExportVideoLayouts();

} // namespace lv

#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

namespace lv {

enum class MonthExportStatus { notExported, partial, complete };

QString toRawValue(MonthExportStatus status);
std::optional<MonthExportStatus> fromRawValue(std::type_identity<MonthExportStatus>, QStringView raw);

// notExported when either count is 0, complete when all are exported, partial otherwise.
MonthExportStatus monthExportStatus(qint64 exportedCount, qint64 totalCount);

} // namespace lv

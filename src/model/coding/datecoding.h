#pragma once

#include "platform/core/date.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

namespace lv {

// How the file that holds a value writes its points in time: record files use
// ISO 8601 text, the Auto Export state files seconds since the reference date.
enum class DateCoding { iso8601, referenceDate };

void putDate(QJsonObject& object, const QString& key, Date date, DateCoding coding);
Date requiredDate(const QJsonObject& object, QStringView key, DateCoding coding);

} // namespace lv

#pragma once

#include "platform/core/date.h"

#include <QLocale>
#include <QString>

namespace lv {

// Formats the local calendar day of a date for a locale from a field skeleton
// ("yMMMd": year, abbreviated month, day), in the order and punctuation the
// locale prefers. Qt has no skeleton formats, so the pattern comes from ICU.
class LocaleDateFormatter {
public:
    explicit LocaleDateFormatter(QString skeleton);

    // Empty when ICU cannot build the pattern for the locale.
    QString format(Date date, const QLocale& locale) const;

private:
    QString m_skeleton;
};

} // namespace lv

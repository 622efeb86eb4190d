#pragma once

#include "platform/core/date.h"

#include <QLocale>
#include <QString>

namespace lv {

// Describes a date relative to another in a locale's short units ("2 min. ago",
// "in 3 hr."), counting in the largest unit that is not zero. Qt has no relative
// formats, so the words come from ICU.
class RelativeDateFormatter {
public:
    explicit RelativeDateFormatter(QLocale locale = QLocale());

    // Empty when ICU has no formatter for the locale.
    QString format(Date date, Date relativeTo) const;

private:
    QLocale m_locale;
};

} // namespace lv

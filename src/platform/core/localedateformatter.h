#pragma once

#include "platform/core/date.h"

#include <QLocale>
#include <QString>

#include <optional>

namespace lv {

// Formats a date for a locale, in the order and punctuation the locale prefers,
// either from a field skeleton ("yMMMd": year, abbreviated month, day) or in one
// of ICU's styles of date and time. Qt has neither, so the patterns come from ICU.
class LocaleDateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle };

    // The local calendar day of the date, by the skeleton.
    explicit LocaleDateFormatter(QString skeleton);
    // The local date in `dateStyle` and the local time of day in `timeStyle`.
    LocaleDateFormatter(Style dateStyle, Style timeStyle);

    // Empty when ICU cannot build the pattern for the locale.
    QString format(Date date, const QLocale& locale) const;

private:
    QString m_skeleton;
    std::optional<std::pair<Style, Style>> m_styles;
};

} // namespace lv

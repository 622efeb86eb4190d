/*
 * Picks the largest unit that a size reaches after rounding, then formats and trims the number.
 */
#include "ui/design/bytecounttext.h"

#include <cmath>

namespace lv {

namespace {

struct Unit {
    double size;
    int decimals;
    const char* name;
};

constexpr Unit kUnits[] = {{1e9, 2, "GB"}, {1e6, 1, "MB"}, {1e3, 0, "KB"}};

} // namespace

QString byteCountText(qint64 bytes, const QLocale& locale)
{
    const double value = double(std::max<qint64>(bytes, 0));
    // KB is the fallback, so 400 bytes give "0 KB". 960,000 bytes round to 10 tenths of a megabyte
    // and give "1 MB"; 940,000 round to 9 and stay "940 KB".
    const Unit* unit = &kUnits[std::size(kUnits) - 1];
    for (const Unit& candidate : kUnits) {
        // A size that rounds up to the next unit is shown in it ("1 MB", not "1,000 KB").
        if (std::round(value / candidate.size * std::pow(10, candidate.decimals)) >= std::pow(10, candidate.decimals)) {
            unit = &candidate;
            break;
        }
    }
    QString number = locale.toString(value / unit->size, 'f', unit->decimals);
    // Whole kilobytes skip this, or "340" would lose its zero.
    if (unit->decimals > 0) {
        const QString zero = locale.zeroDigit();
        while (number.endsWith(zero))
            number.chop(zero.size());
        if (number.endsWith(locale.decimalPoint()))
            number.chop(locale.decimalPoint().size());
    }
    return number + u' ' + QLatin1String(unit->name);
}

} // namespace lv

/*
 * Looks up launch arguments in a plain list without keeping state: one exact match and one bounded
 * number.
 */
#include "app/launcharguments.h"

#include <cmath>

namespace lv {

namespace {

constexpr double kLargestDimension = 16384;

} // namespace

bool arguments(const QStringList& arguments, const QString& text)
{
    return arguments.contains(text, Qt::CaseSensitive);
}

std::optional<double> numericArgument(const QString& prefix, const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (!argument.startsWith(prefix, Qt::CaseSensitive))
            continue;
        // Empty pieces are dropped, so "--width=" leaves "--width", which fails the conversion
        // below.
        const QStringList pieces = argument.split(u'=', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            return std::nullopt;
        bool converted = false;
        const double value = pieces.last().toDouble(&converted);
        // NaN passes both range comparisons, hence isfinite. A bad first match ends the search;
        // later ones are not tried.
        if (!converted || !std::isfinite(value) || value < 1 || value > kLargestDimension)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace lv

/*
 * Turns the distance between two dates into localized text. The difference in seconds is reduced
 * to a signed whole count and one unit, which an ICU formatter opened for each call then puts into
 * words.
 */
#include "platform/core/relativedateformatter.h"

#include <unicode/ureldatefmt.h>

#include <cmath>
#include <memory>

namespace lv {

namespace {

struct Step {
    double seconds;
    URelativeDateTimeUnit unit;
};

// Largest first; months and years by their average lengths.
constexpr Step kSteps[] = {
    {365.2425 * 86400, UDAT_REL_UNIT_YEAR}, {30.436875 * 86400, UDAT_REL_UNIT_MONTH},
    {7 * 86400, UDAT_REL_UNIT_WEEK},        {86400, UDAT_REL_UNIT_DAY},
    {3600, UDAT_REL_UNIT_HOUR},             {60, UDAT_REL_UNIT_MINUTE},
};

// Takes the first step that fits at least once; truncation toward zero keeps the sign and drops
// the remainder. 30 days are 0.98 months, so they become 4 weeks, and -90 seconds become -1
// minute.
std::pair<double, URelativeDateTimeUnit> largestUnit(double seconds)
{
    for (const Step& step : kSteps) {
        const double count = std::trunc(seconds / step.seconds);
        if (count != 0)
            return {count, step.unit};
    }
    return {std::trunc(seconds), UDAT_REL_UNIT_SECOND};
}

} // namespace

RelativeDateFormatter::RelativeDateFormatter(QLocale locale)
    : m_locale(std::move(locale))
{
}

QString RelativeDateFormatter::format(Date date, Date relativeTo) const
{
    const QByteArray localeId = m_locale.name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URelativeDateTimeFormatter, decltype(&ureldatefmt_close)> formatter(
        ureldatefmt_open(localeId.constData(), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, &status),
        ureldatefmt_close);
    if (U_FAILURE(status))
        return {};
    const auto [count, unit] = largestUnit(date.secondsSince(relativeTo));
    UChar text[128];
    const int32_t length =
        ureldatefmt_formatNumeric(formatter.get(), count, unit, text, int32_t(std::size(text)), &status);
    // The warning is not a failure to U_FAILURE: it means the text filled all 128 units and left
    // no room for a terminator.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    return QString(reinterpret_cast<const QChar*>(text), length);
}

} // namespace lv

/*
 * Checks that a date is formatted with the field order and month names of the given locale, and on
 * the calendar day of the time zone in force when format is called.
 */
#include "platform/core/localedateformatter.h"

#include "support/timezonescope.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(LocaleDateFormatterTest, DayAbbreviatedMonthAndYearInTheLocalesOrder)
{
    const test::TimeZoneScope zone("Europe/Berlin");
    // 2024-03-05T23:30:00Z is already 6 March in Berlin.
    const Date date = Date::fromIso8601(u"2024-03-05T23:30:00Z").value();
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"en_US", "Mar 6, 2024"},
        {"de_DE", "6. M\u00e4rz 2024"},
        {"en_GB", "6 Mar 2024"},
    };
    const LocaleDateFormatter formatter(QStringLiteral("yMMMd"));
    for (const auto& c : cases)
        EXPECT_EQ(formatter.format(date, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.expected))
            << c.locale;
}

TEST(LocaleDateFormatterTest, TheDayFollowsTheZoneSetLater)
{
    const Date date = Date::fromIso8601(u"2024-03-05T23:30:00Z").value();
    const LocaleDateFormatter formatter(QStringLiteral("yMMMd"));
    const QLocale english(QStringLiteral("en_US"));
    {
        // The formatter already exists when each zone is set, so it must not keep the zone from
        // its construction. The instant is 18:30 on 5 March in New York and 08:30 on 6 March in
        // Tokyo.
        const test::TimeZoneScope zone("America/New_York");
        EXPECT_EQ(formatter.format(date, english), QStringLiteral("Mar 5, 2024"));
    }
    const test::TimeZoneScope zone("Asia/Tokyo");
    EXPECT_EQ(formatter.format(date, english), QStringLiteral("Mar 6, 2024"));
}

} // namespace
} // namespace lv

/*
 * Checks a date kept as seconds since the start of 2001 UTC: its ISO 8601 text, its precision, and
 * its calendar fields in the local zone. Text is always UTC in whole seconds, while year, month
 * and the starts of day and month follow whichever zone is current. TimeZoneScope sets that zone
 * for a block, so it has to be in place before a calendar field is read.
 */
#include "platform/core/date.h"
#include "support/timezonescope.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using test::TimeZoneScope;

TEST(DateTest, WritesWholeSecondsInUtc)
{
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {736'250'400, "2024-05-01T10:00:00Z"},
        {736'250'400.999, "2024-05-01T10:00:00Z"},
        {-0.25, "2000-12-31T23:59:59Z"},
        {-978'307'200, "1970-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Date(c.seconds).toIso8601(), c.expected) << c.seconds;
}

TEST(DateTest, ReadsOnlyWholeSecondUtcText)
{
    EXPECT_EQ(Date::fromIso8601(u"2024-05-01T10:00:00Z"), Date(736'250'400));
    EXPECT_EQ(Date::fromIso8601(u"2024-02-29T23:59:59Z"), Date(730'943'999));
    EXPECT_EQ(Date::fromIso8601(u"2001-01-01T00:00:00Z"), Date(0));
    EXPECT_EQ(Date::fromIso8601(u"1969-12-31T23:59:59Z"), Date::fromUnixSeconds(-1));
    EXPECT_EQ(Date::fromIso8601(u"1900-03-01T00:00:00Z"), Date::fromUnixSeconds(-2'203'891'200));
    // Nothing but the exact form is read: no fractions, offsets, lower-case z, hour 24 or second
    // 60. 2023-02-29 fails because that year has no such day, while 2024-02-29 above is read. The
    // year +024 has the right length, so a length check and a lenient number parser would both let
    // it through.
    for (const char16_t* text : {u"2024-05-01T10:00:00.000Z", u"2024-05-01T10:00:00.5Z", u"2024-05-01T10:00:00+02:00",
                                 u"2024-05-01T10:00:00", u"2024-05-01 10:00:00Z", u"2023-02-29T10:00:00Z",
                                 u"2024-05-01T24:00:00Z", u"2024-13-01T10:00:00Z", u"2024-05-01T10:00:60Z",
                                 u"+024-05-01T10:00:00Z", u"2024-05-01T10:00:00z", u""})
        EXPECT_FALSE(Date::fromIso8601(text)) << QString::fromUtf16(text).toStdString();
}

TEST(DateTest, ReferenceSecondsKeepSubMillisecondPrecision)
{
    for (const double seconds : {736'250'400.000123, -1.0e-6, 1.0 / 3.0}) {
        const Date date(seconds);
        // Exact equality: the reference seconds must go out and come back without any rounding.
        EXPECT_EQ(Date(date.secondsSinceReferenceDate()), date);
    }
    const Date recent(736'250'400.000123);
    // Only near equality is asked here. Counted from 1970 the value is about 1.7 billion, where
    // neighbouring doubles lie roughly 2.4e-7 apart, so the last bits may change.
    EXPECT_NEAR(Date::fromUnixSeconds(recent.unixSeconds()).secondsSince(recent), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(Date(1.5).addingSeconds(0.25).secondsSince(Date(1.0)), 0.75);
}

TEST(DateTest, CalendarFollowsTheLocalZone)
{
    const TimeZoneScope zone("Europe/Berlin");
    const struct {
        const char* utc;
        int year;
        int month;
        const char* startOfDay;
        const char* startOfMonth;
    } cases[] = {
        // 23:30 UTC on 31 March is already 1 April in Berlin (summer time).
        {"2024-03-31T23:30:00Z", 2024, 4, "2024-03-31T22:00:00Z", "2024-03-31T22:00:00Z"},
        {"2024-01-15T12:00:00Z", 2024, 1, "2024-01-14T23:00:00Z", "2023-12-31T23:00:00Z"},
        {"2023-12-31T23:30:00Z", 2024, 1, "2023-12-31T23:00:00Z", "2023-12-31T23:00:00Z"},
    };
    for (const auto& c : cases) {
        const Date date = *Date::fromIso8601(QString::fromLatin1(c.utc));
        EXPECT_EQ(date.year(), c.year) << c.utc;
        EXPECT_EQ(date.month(), c.month) << c.utc;
        EXPECT_EQ(date.startOfDay().toIso8601(), c.startOfDay) << c.utc;
        EXPECT_EQ(date.startOfMonth().toIso8601(), c.startOfMonth) << c.utc;
        EXPECT_EQ(Date::fromQDateTime(date.toQDateTime()), date);
    }
}

// Months come from boundaries kept per zone: each one must say what a conversion
// of the date itself says, on both sides of every boundary and summer-time change.
TEST(DateTest, MonthsAgreeWithTheLocalConversionAcrossAYear)
{
    // Berlin has northern summer time, Santiago has it across the new year, Lord_Howe shifts by
    // only half an hour, and UTC never shifts.
    for (const char* name : {"Europe/Berlin", "America/Santiago", "Australia/Lord_Howe", "UTC"}) {
        const TimeZoneScope zone(name);
        const Date first = *Date::fromIso8601(u"2023-12-30T00:00:00Z"_qs);
        // Half-hour steps land exactly on each zone's month boundaries, since these offsets are
        // multiples of 30 minutes. 370 days from 30 December 2023 reach into January 2025 and so
        // cross two new years.
        for (double offset = 0; offset < 370 * 86400.0; offset += 1800) {
            // One millisecond before each step tests the near side of a boundary, where
            // 23:59:59.999 still belongs to the old month.
            for (const double nudge : {-0.001, 0.0}) {
                const Date date = first.addingSeconds(offset + nudge);
                const QDate local = date.toQDateTime().date();
                ASSERT_EQ(date.month(), local.month()) << name << ' ' << qPrintable(date.toIso8601());
                ASSERT_EQ(date.year(), local.year()) << name << ' ' << qPrintable(date.toIso8601());
                ASSERT_EQ(date.startOfMonth(),
                          Date::fromQDateTime(QDate(local.year(), local.month(), 1).startOfDay()))
                    << name << ' ' << qPrintable(date.toIso8601());
            }
        }
    }
}

TEST(DateTest, AZoneChangedWhileRunningChangesTheMonth)
{
    // 00:30 on 1 April in Berlin, 18:30 on 31 March in New York.
    const Date date = *Date::fromIso8601(u"2024-03-31T22:30:00Z"_qs);
    {
        const TimeZoneScope zone("Europe/Berlin");
        EXPECT_EQ(date.month(), 4);
        {
            const TimeZoneScope other("America/New_York");
            EXPECT_EQ(date.month(), 3);
            EXPECT_EQ(date.startOfMonth().toIso8601(), u"2024-03-01T05:00:00Z"_qs);
        }
        // The inner scope has put Berlin back. The same Date must answer 4 again, so a month found
        // for New York must not be reused here.
        EXPECT_EQ(date.month(), 4);
        EXPECT_EQ(date.startOfMonth().toIso8601(), u"2024-03-31T22:00:00Z"_qs);
    }
}

} // namespace
} // namespace lv

/*
 * Pins how launch arguments are read: a flag must equal a whole argument, while a number is found
 * by its prefix and accepted only as a finite size within bounds.
 */
#include "app/launcharguments.h"

#include <gtest/gtest.h>

#include <optional>

namespace lv {
namespace {

TEST(LaunchArgumentsTest, ContainsMatchesWholeCaseSensitiveArguments)
{
    const QStringList given{u"/usr/bin/lumvale"_qs, u"--screenshot-mode=1"_qs, u"--Export-Watchdog"_qs};
    EXPECT_FALSE(arguments(given, u"--screenshot-mode"_qs));
    EXPECT_FALSE(arguments(given, u"--export-watchdog"_qs));
    EXPECT_TRUE(arguments(given, u"--Export-Watchdog"_qs));
}

TEST(LaunchArgumentsTest, NumericArgumentTakesTheLastPieceOfTheFirstMatchAndOnlyUsableSizes)
{
    const QString prefix = u"--screenshot-width="_qs;
    // The value is the last non-empty piece between equals signs: 1440=900 gives 900 and 1440==
    // gives 1440. The first argument with the prefix decides, so "wide" followed by 800 gives
    // nothing rather than 800. Fractions such as 12.5 pass, but 0.5 is too small; 16384 is the
    // largest size accepted, and 16385 is already refused.
    const struct {
        QStringList arguments;
        std::optional<double> expected;
    } rows[] = {
        {{u"--screenshot-width=1440"_qs}, 1440},
        {{u"--screenshot-width=1440=900"_qs}, 900},
        {{u"--screenshot-width=1440=="_qs}, 1440},
        {{u"--screenshot-width=12.5"_qs}, 12.5},
        {{u"--screenshot-width=wide"_qs, u"--screenshot-width=800"_qs}, std::nullopt},
        {{u"--screenshot-width=nan"_qs}, std::nullopt},
        {{u"--screenshot-width=inf"_qs}, std::nullopt},
        {{u"--screenshot-width=-inf"_qs}, std::nullopt},
        {{u"--screenshot-width=0"_qs}, std::nullopt},
        {{u"--screenshot-width=-640"_qs}, std::nullopt},
        {{u"--screenshot-width=0.5"_qs}, std::nullopt},
        {{u"--screenshot-width=16384"_qs}, 16384},
        {{u"--screenshot-width=16385"_qs}, std::nullopt},
        {{u"--screenshot-width=1e308"_qs}, std::nullopt},
        {{u"--screenshot-width="_qs}, std::nullopt},
        {{u"--screenshot-height=900"_qs}, std::nullopt},
        {{u"--Screenshot-width=900"_qs}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(numericArgument(prefix, row.arguments), row.expected) << qPrintable(row.arguments.join(u' '));
}

} // namespace
} // namespace lv

/*
 * Checks the wording, symbols and tone that the menu bar and the status pill show for an automatic
 * export state, and the countdown to a scheduled run. One table pairs states with what the text
 * functions return for them, and a second pairs time offsets with whole seconds. The functions are
 * called with a state and, where time matters, an explicit current time, so no clock or widget is
 * needed.
 */
#include "ui/export/autosyncstatustexts.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using namespace AutoSyncStatusTexts;

// A fixed present that is passed in wherever a countdown is worked out, so the expected seconds do
// not depend on when the test runs.
const Date kNow(800'000'000);

TEST(AutoSyncStatusTextsTest, EveryStateHasItsStatusLineSymbolsAndPillTexts)
{
    // The expected texts are plain char arrays holding characters outside ASCII, such as the dash
    // and the ellipsis, so they are read back with fromUtf8. Exporting now is possible in the
    // scheduled and idle rows only.
    const struct {
        AutoSyncState state;
        const char* statusLine;
        const char* menuBarSymbol;
        const char* pillSymbol;
        Tone tone;
        const char* shortText;
        const char* help;
        const char* spoken;
        bool canExportNow;
    } rows[] = {
        {AutoSyncState::waiting(AutoSyncBlockedReason::destinationUnavailable),
         "Auto Export: waiting (drive disconnected)", "pause.circle", "pause.circle.fill", Tone::secondary, "Waiting",
         "Waiting: drive disconnected", "Auto Export waiting: drive disconnected", false},
        {AutoSyncState::scheduled(AutoSyncReason::destinationBecameAvailable, kNow.addingSeconds(41.5)),
         "Auto Export: scheduled (drive reconnected)", "clock.arrow.2.circlepath", "clock.fill", Tone::blue,
         "Scheduled", "Run scheduled (drive reconnected) — fires in 42s", "Auto Export scheduled, drive reconnected",
         true},
        {AutoSyncState::blocked(AutoSyncBlockedReason::photosAccessMissing),
         "Auto Export: blocked (photo library access needed)", "exclamationmark.icloud", "exclamationmark.triangle.fill",
         Tone::orange, "Action needed — photo library access needed",
         "Blocked: photo library access needed. Click to open settings.", "Auto Export blocked: photo library access needed", false},
        {AutoSyncState::running(AutoSyncReason::photosChanged), "Auto Export: running…",
         "arrow.triangle.2.circlepath.icloud", "arrow.triangle.2.circlepath", Tone::blue, "Exporting",
         "Run in progress (library changed)", "Auto Export running, library changed", false},
        {AutoSyncState::disabled(), "Auto Export is off", "circle.slash", "circle.slash", Tone::secondary,
         "Auto Export off", "Auto Export is off. Click to open settings.", "Auto Export is off", false},
        {AutoSyncState::idle(), "Auto Export: up to date", "checkmark.icloud", "checkmark.circle.fill", Tone::green,
         "Up to date", "Auto Export is up to date. Click to open settings.", "Auto Export idle", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.statusLine);
        EXPECT_EQ(menuBarStatusLine(row.state), QString::fromUtf8(row.statusLine));
        EXPECT_EQ(menuBarSymbol(row.state), QString::fromUtf8(row.menuBarSymbol));
        EXPECT_EQ(pillSymbol(row.state), QString::fromUtf8(row.pillSymbol));
        EXPECT_EQ(pillTone(row.state), row.tone);
        EXPECT_EQ(pillShortText(row.state), QString::fromUtf8(row.shortText));
        // Help is the one text here that depends on the time: the scheduled row fires 41.5 seconds
        // after kNow, which is shown as 42s.
        EXPECT_EQ(pillHelp(row.state, kNow), QString::fromUtf8(row.help));
        EXPECT_EQ(pillAccessibilityLabel(row.state), QString::fromUtf8(row.spoken));
        EXPECT_EQ(canExportNow(row.state), row.canExportNow);
    }
}

TEST(AutoSyncStatusTextsTest, SecondsUntilARunRoundHalvesUpAndNeverGoBelowZero)
{
    // 41.5 goes up to 42 while 41.49 goes down to 41, and 0.49 already counts as 0. A run that is
    // overdue by 30 seconds also gives 0, not a negative countdown.
    const struct {
        double offset;
        qint64 seconds;
    } rows[] = {{41.5, 42}, {41.49, 41}, {1.0, 1}, {0.6, 1}, {0.49, 0}, {0, 0}, {-0.5, 0}, {-30, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(secondsUntil(kNow.addingSeconds(row.offset), kNow), row.seconds) << row.offset;
}

} // namespace
} // namespace lv

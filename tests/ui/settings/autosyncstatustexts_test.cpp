/*
 * Pins the exact wording the settings page shows for auto export: title, hint and detail of a
 * state, the result line of a run, and the line about the last check of the library. The functions
 * under test get their input as arguments, the current time included, so no core, view or event
 * loop is needed. Each test walks a table of inputs and expected strings, and a change of wording
 * has to be made in the table too.
 */
#include "ui/settings/autosyncstatustexts.h"

#include "model/library/photosaccessmessage.h"
#include "platform/core/relativedateformatter.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

using Reason = AutoSyncBlockedReason;
using CatchUp = PhotoLibraryPersistentChangeAdapter::CatchUpSummary;

// A fixed present. The states below are placed relative to it, so the seconds left don't depend on
// when the test runs.
const Date kNow(750000000);

TEST(AutoSyncStatusTextsTest, TitlesAndHintsPerState)
{
    // The kind of state matters as much as the reason. destinationUnavailable reads "Waiting —
    // drive disconnected" with a hint that the run will be queued, but when blocked it reads
    // "Blocked — drive disconnected" with the general hint to resolve the issue above.
    // manualExportActive shares that general hint, while the other blocked reasons here have one
    // of their own. The hint for photo access is taken from the shared constant, so it can't drift
    // from the message used there.
    const struct {
        AutoSyncState state;
        QString title;
        QString hint;
    } cases[] = {
        {AutoSyncState::waiting(Reason::destinationUnavailable), u"Waiting — drive disconnected"_qs,
         u"The destination drive isn't connected. Export Now will queue the run for when it's reachable."_qs},
        {AutoSyncState::waiting(Reason::destinationChecking), u"Waiting — checking the destination"_qs,
         u"Checking the destination folder. Export Now will run if the folder passes the check."_qs},
        {AutoSyncState::waiting(Reason::importActive), u"Waiting — import running"_qs,
         u"Auto Export will run shortly."_qs},
        {AutoSyncState::scheduled(AutoSyncReason::photosChanged, kNow), u"Run scheduled"_qs,
         u"Bypass the debounce and start a run right now."_qs},
        {AutoSyncState::idle(), u"Up to date"_qs, u"Bypass the debounce and start a run right now."_qs},
        {AutoSyncState::blocked(Reason::photosAccessMissing), u"Blocked — photo library access needed"_qs,
         QString::fromUtf8(kPhotosAccessMessage)},
        {AutoSyncState::blocked(Reason::destinationMissing), u"Blocked — no destination"_qs,
         u"Select an export destination first."_qs},
        {AutoSyncState::blocked(Reason::destinationUnsafe), u"Blocked — destination needs review"_qs,
         u"The destination has unresolved issues. Open the destination indicator to review."_qs},
        {AutoSyncState::blocked(Reason::noScopesSelected), u"Blocked — pick what to export"_qs,
         u"Pick at least one scope above first."_qs},
        {AutoSyncState::blocked(Reason::destinationUnavailable), u"Blocked — drive disconnected"_qs,
         u"Auto Export is blocked. Resolve the issue above to run now."_qs},
        {AutoSyncState::blocked(Reason::manualExportActive), u"Blocked — manual export running"_qs,
         u"Auto Export is blocked. Resolve the issue above to run now."_qs},
        {AutoSyncState::running(AutoSyncReason::userExportNow), u"Exporting…"_qs, u"A run is already in progress."_qs},
        {AutoSyncState::disabled(), u"Auto Export is off"_qs, u"Enable Auto Export above to use Export Now."_qs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settingsTitle(c.state), c.title);
        EXPECT_EQ(exportNowHint(c.state), c.hint) << c.title.toStdString();
    }
}

TEST(AutoSyncStatusTextsTest, DetailsCountTheSecondsLeftRoundedAndNeverBelowZero)
{
    // Seconds are rounded to the nearest whole one, halves up: 2.5 left gives 3s, 2.4 gives 2s. A
    // fire date 4 seconds in the past gives 0s, not a negative count. A running state names its
    // reason without a time. States with nothing to add give no value at all, which differs from
    // an empty string.
    const struct {
        AutoSyncState state;
        std::optional<QString> expected;
    } cases[] = {
        {AutoSyncState::scheduled(AutoSyncReason::photosChanged, kNow.addingSeconds(27)),
         u"library changed — fires in 27s"_qs},
        {AutoSyncState::scheduled(AutoSyncReason::appLaunch, kNow.addingSeconds(2.5)), u"app launch — fires in 3s"_qs},
        {AutoSyncState::scheduled(AutoSyncReason::appLaunch, kNow.addingSeconds(2.4)), u"app launch — fires in 2s"_qs},
        {AutoSyncState::scheduled(AutoSyncReason::retryBackoff, kNow.addingSeconds(-4)), u"retry ready — fires in 0s"_qs},
        {AutoSyncState::running(AutoSyncReason::userExportNow), u"Export Now"_qs},
        {AutoSyncState::running(AutoSyncReason::destinationBecameAvailable), u"drive reconnected"_qs},
        {AutoSyncState::waiting(Reason::importActive), std::nullopt},
        {AutoSyncState::blocked(Reason::noScopesSelected), std::nullopt},
        {AutoSyncState::disabled(), std::nullopt},
        {AutoSyncState::idle(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsDetail(c.state, kNow), c.expected) << settingsTitle(c.state).toStdString();
}

TEST(AutoSyncStatusTextsTest, RunSummaryLines)
{
    // Fills just the three fields these lines are checked against; the rest of the summary keeps
    // its defaults.
    const auto summary = [](qint64 completed, qint64 failed, ExportRunResult result) {
        ExportRunSummary made;
        made.completedCount = completed;
        made.failedCount = failed;
        made.result = result;
        return made;
    };
    // The failed count appears only above zero, and the result in brackets only when the run
    // didn't simply complete. So 3 and 0 completed gives "3 exported", while 3 and 1 interrupted
    // gives both extra parts. Zero exported is still written out, and 1000 has no group separator.
    const struct {
        ExportRunSummary summary;
        QString expected;
    } cases[] = {
        {summary(3, 0, ExportRunResult::completed), u"3 exported"_qs},
        {summary(3, 1, ExportRunResult::interrupted), u"3 exported, 1 failed (interrupted)"_qs},
        {summary(0, 0, ExportRunResult::failed), u"0 exported (failed)"_qs},
        {summary(1000, 2, ExportRunResult::cancelled), u"1000 exported, 2 failed (cancelled)"_qs},
        {summary(5, 0, ExportRunResult::superseded), u"5 exported (superseded)"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsSummaryLine(c.summary), c.expected);
}

TEST(AutoSyncStatusTextsTest, CatchUpLinesSayWhenTheLibraryWasCheckedAndWhatWasFound)
{
    const Date now(750000000);
    // The locale is fixed because the relative time is worded by it; the machine's own language
    // would change "5 min. ago".
    const RelativeDateFormatter formatter(QLocale(QStringLiteral("en_US")));
    const auto summary = [now](CatchUp::Result result) {
        // Both times lie about 300 seconds before now, which is 5 minutes, so the expected text is
        // the same for either of them.
        return CatchUp{now.addingSeconds(-300.2), now.addingSeconds(-300), u"startup"_qs, std::move(result)};
    };
    // The count decides the wording: 0 gives "no changes", 1 the singular, 12 the plural. Changes
    // whose details couldn't be read are reported apart from those to export, so they don't pass
    // for an empty check. A failed check carries its error message after the fixed sentence.
    const struct {
        CatchUp summary;
        QString expected;
    } cases[] = {
        {summary(CatchUp::EmittedChanges{1}), u"Library checked 5 min. ago: 1 change to export"_qs},
        {summary(CatchUp::EmittedChanges{0}), u"Library checked 5 min. ago: no changes"_qs},
        {summary(CatchUp::EmittedChanges{12}), u"Library checked 5 min. ago: 12 changes to export"_qs},
        {summary(CatchUp::DetailsUnavailable{1}),
         u"Library checked 5 min. ago: changes found, but 1 couldn't be read"_qs},
        {summary(CatchUp::FetchError{u"The library is locked."_qs}),
         u"Library checked 5 min. ago: the check failed. The library is locked."_qs},
        {summary(CatchUp::CapturedBaseline{}),
         u"Library checked 5 min. ago: first check; new photos are followed from now on"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsLine(c.summary, now, formatter), c.expected);
}

} // namespace
} // namespace lv

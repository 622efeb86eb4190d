/*
 * Turns Auto Export's state, run summaries and library checks into the sentences the settings tab
 * shows. The functions keep no state and take the current time as an argument, so the same input
 * gives the same text and a countdown moves only when the caller asks again. The switches over the
 * state's kind have no default case; a new kind needs its own text in each, or it falls through to
 * an empty string.
 */
#include "ui/settings/autosyncstatustexts.h"

#include "model/library/photosaccessmessage.h"
#include "platform/core/relativedateformatter.h"

#include <cmath>

namespace lv {

namespace {

using Kind = AutoSyncState::Kind;
using CatchUp = PhotoLibraryPersistentChangeAdapter::CatchUpSummary;

QString number(qint64 value)
{
    return QString::number(value);
}

// A completed run has no word, which is why settingsSummaryLine() leaves out the parentheses for
// it.
QString resultWord(ExportRunResult result)
{
    switch (result) {
    case ExportRunResult::failed:
        return u"failed"_qs;
    case ExportRunResult::cancelled:
        return u"cancelled"_qs;
    case ExportRunResult::interrupted:
        return u"interrupted"_qs;
    case ExportRunResult::superseded:
        return u"superseded"_qs;
    case ExportRunResult::completed:
        break;
    }
    return {};
}

QString blockedHint(AutoSyncBlockedReason reason)
{
    switch (reason) {
    case AutoSyncBlockedReason::photosAccessMissing:
        return QString::fromUtf8(kPhotosAccessMessage);
    case AutoSyncBlockedReason::destinationMissing:
        return u"Select an export destination first."_qs;
    case AutoSyncBlockedReason::destinationUnsafe:
        return u"The destination has unresolved issues. Open the destination indicator to review."_qs;
    case AutoSyncBlockedReason::noScopesSelected:
        return u"Pick at least one scope above first."_qs;
    // Reasons without advice of their own share this general text.
    default:
        return u"Auto Export is blocked. Resolve the issue above to run now."_qs;
    }
}

} // namespace

QString settingsTitle(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        return u"Waiting — "_qs + statusPhrase(state.blockedReason);
    case Kind::scheduled:
        return u"Run scheduled"_qs;
    case Kind::blocked:
        return u"Blocked — "_qs + statusPhrase(state.blockedReason);
    case Kind::running:
        return u"Exporting…"_qs;
    case Kind::disabled:
        return u"Auto Export is off"_qs;
    case Kind::idle:
        return u"Up to date"_qs;
    }
    return {};
}

std::optional<QString> settingsDetail(const AutoSyncState& state, Date now)
{
    // A running state gives its reason alone; the countdown below is only for a scheduled one, the
    // one kind for which fireAt is read here.
    if (state.kind == Kind::running)
        return displayPhrase(state.reason);
    if (state.kind != Kind::scheduled)
        return std::nullopt;
    // std::round takes halves away from zero.
    const qint64 secondsLeft = std::max<qint64>(0, qint64(std::round(state.fireAt.secondsSince(now))));
    // A run due in 4.5 seconds reads "fires in 5s". One whose time has passed reads "fires in 0s",
    // because the lower bound of 0 prevents a negative countdown.
    return displayPhrase(state.reason) + u" — fires in "_qs + number(secondsLeft) + u"s"_qs;
}

QString exportNowHint(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        // Only these two waiting reasons have a hint of their own; the others promise a run
        // shortly.
        if (state.blockedReason == AutoSyncBlockedReason::destinationUnavailable)
            return u"The destination drive isn't connected. Export Now will queue the run for when it's reachable."_qs;
        if (state.blockedReason == AutoSyncBlockedReason::destinationChecking)
            return u"Checking the destination folder. Export Now will run if the folder passes the check."_qs;
        return u"Auto Export will run shortly."_qs;
    case Kind::scheduled:
    case Kind::idle:
        return u"Bypass the debounce and start a run right now."_qs;
    case Kind::blocked:
        return blockedHint(state.blockedReason);
    case Kind::running:
        return u"A run is already in progress."_qs;
    case Kind::disabled:
        return u"Enable Auto Export above to use Export Now."_qs;
    }
    return {};
}

// The failure count appears from 1 upwards and the result only when the run did not complete. With
// 12 completed, 2 failed and an interrupted result the line reads "12 exported, 2 failed
// (interrupted)"; a completed run without failures reads "12 exported".
QString settingsSummaryLine(const ExportRunSummary& summary)
{
    QString line = number(summary.completedCount) + u" exported"_qs;
    if (summary.failedCount >= 1)
        line += u", "_qs + number(summary.failedCount) + u" failed"_qs;
    if (summary.result != ExportRunResult::completed)
        line += u" ("_qs + resultWord(summary.result) + u")"_qs;
    return line;
}

// The result is a variant, tested one alternative at a time after a shared opening that says when
// the check finished. A count of 0 reads "no changes", 1 reads "1 change to export" and 5 reads "5
// changes to export".
QString settingsLine(const CatchUp& summary, Date now, const RelativeDateFormatter& formatter)
{
    const QString prefix = u"Library checked "_qs + formatter.format(summary.finishedAt, now) + u": "_qs;
    if (const auto* emitted = std::get_if<CatchUp::EmittedChanges>(&summary.result)) {
        if (emitted->count == 0)
            return prefix + u"no changes"_qs;
        return prefix + number(emitted->count) + (emitted->count == 1 ? u" change"_qs : u" changes"_qs)
            + u" to export"_qs;
    }
    if (const auto* unavailable = std::get_if<CatchUp::DetailsUnavailable>(&summary.result))
        return prefix + u"changes found, but "_qs + number(unavailable->failures) + u" couldn't be read"_qs;
    if (const auto* error = std::get_if<CatchUp::FetchError>(&summary.result))
        return prefix + u"the check failed. "_qs + error->description;
    // Reached when the result holds none of the three alternatives tested above, so a new
    // alternative would also get this text until it has a branch.
    return prefix + u"first check; new photos are followed from now on"_qs;
}

} // namespace lv

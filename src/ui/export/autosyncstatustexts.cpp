/*
 * Turns an Auto Export state into the words, symbol names and tone that the menu bar and the pill
 * show. Nothing is stored here: each result follows from the arguments, and the current time is
 * passed in. Each switch names the kinds without a default label and lets at least one of them
 * break out to the return below it, so every path gives a value. Waiting and blocked texts take
 * their phrase from blockedReason, scheduled and running ones from reason.
 */
#include "ui/export/autosyncstatustexts.h"

#include <algorithm>
#include <cmath>

namespace lv::AutoSyncStatusTexts {

namespace {

using Kind = AutoSyncState::Kind;

// Serves the waiting kind as well as the blocked one, so blockedReason has to be filled in for
// both.
QString blockedPhrase(const AutoSyncState& state)
{
    return statusPhrase(state.blockedReason);
}

QString reasonPhrase(const AutoSyncState& state)
{
    return displayPhrase(state.reason);
}

} // namespace

// The other pill functions take no retry entries, so for an idle state they still give the
// up-to-date look when this is true. A caller has to ask here first and then use the header's
// kAttention constants.
bool pillCallsForAttention(const AutoSyncState& state, const AutoSyncRetryState& retries)
{
    // The entries are looked at only when idle, and an empty list gives false.
    return state.kind == Kind::idle
        && std::any_of(retries.items().cbegin(), retries.items().cend(),
                       [](const AutoSyncRetryState::Item& item) { return item.entry.waitsForUser(); });
}

QString menuBarStatusLine(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        return QStringLiteral("Auto Export: waiting (") + blockedPhrase(state) + u')';
    case Kind::scheduled:
        return QStringLiteral("Auto Export: scheduled (") + reasonPhrase(state) + u')';
    case Kind::blocked:
        return QStringLiteral("Auto Export: blocked (") + blockedPhrase(state) + u')';
    case Kind::running:
        return QStringLiteral("Auto Export: running…");
    case Kind::disabled:
        return QStringLiteral("Auto Export is off");
    case Kind::idle:
        break;
    }
    return QStringLiteral("Auto Export: up to date");
}

QString menuBarSymbol(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        return QStringLiteral("pause.circle");
    case Kind::scheduled:
        return QStringLiteral("clock.arrow.2.circlepath");
    case Kind::blocked:
        return QStringLiteral("exclamationmark.icloud");
    case Kind::running:
        return QStringLiteral("arrow.triangle.2.circlepath.icloud");
    case Kind::disabled:
        return QStringLiteral("circle.slash");
    case Kind::idle:
        break;
    }
    return QStringLiteral("checkmark.icloud");
}

QString pillSymbol(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        return QStringLiteral("pause.circle.fill");
    case Kind::scheduled:
        return QStringLiteral("clock.fill");
    case Kind::blocked:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::running:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case Kind::disabled:
        return QStringLiteral("circle.slash");
    case Kind::idle:
        break;
    }
    return QStringLiteral("checkmark.circle.fill");
}

Tone pillTone(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::scheduled:
    case Kind::running:
        return Tone::blue;
    case Kind::blocked:
        return Tone::orange;
    case Kind::idle:
        return Tone::green;
    case Kind::waiting:
    case Kind::disabled:
        break;
    }
    // Waiting and disabled share this tone, so only the symbol and the text tell them apart.
    return Tone::secondary;
}

QString pillShortText(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        return QStringLiteral("Waiting");
    case Kind::scheduled:
        return QStringLiteral("Scheduled");
    case Kind::blocked:
        // The only short text that carries a phrase, so its length varies with the reason.
        return QStringLiteral("Action needed — ") + blockedPhrase(state);
    case Kind::running:
        return QStringLiteral("Exporting");
    case Kind::disabled:
        return QStringLiteral("Auto Export off");
    case Kind::idle:
        break;
    }
    return QStringLiteral("Up to date");
}

QString pillHelp(const AutoSyncState& state, Date now)
{
    switch (state.kind) {
    case Kind::waiting:
        return QStringLiteral("Waiting: ") + blockedPhrase(state);
    case Kind::scheduled:
        // Each arg() fills the lowest marker still left, so the phrase has to come before the
        // seconds.
        return QStringLiteral("Run scheduled (%1) — fires in %2s")
            .arg(reasonPhrase(state))
            .arg(secondsUntil(state.fireAt, now));
    case Kind::blocked:
        return QStringLiteral("Blocked: ") + blockedPhrase(state) + QStringLiteral(". Click to open settings.");
    case Kind::running:
        return QStringLiteral("Run in progress (") + reasonPhrase(state) + u')';
    case Kind::disabled:
        return QStringLiteral("Auto Export is off. Click to open settings.");
    case Kind::idle:
        break;
    }
    return QStringLiteral("Auto Export is up to date. Click to open settings.");
}

QString pillAccessibilityLabel(const AutoSyncState& state)
{
    switch (state.kind) {
    case Kind::waiting:
        return QStringLiteral("Auto Export waiting: ") + blockedPhrase(state);
    case Kind::scheduled:
        return QStringLiteral("Auto Export scheduled, ") + reasonPhrase(state);
    case Kind::blocked:
        return QStringLiteral("Auto Export blocked: ") + blockedPhrase(state);
    case Kind::running:
        return QStringLiteral("Auto Export running, ") + reasonPhrase(state);
    case Kind::disabled:
        return QStringLiteral("Auto Export is off");
    case Kind::idle:
        break;
    }
    return QStringLiteral("Auto Export idle");
}

qint64 secondsUntil(Date fireAt, Date now)
{
    // The limit is tested after rounding: 0.5 s becomes 1 and is kept, 0.4 s becomes 0, 2.5 s
    // becomes 3, and a time already 3 s past gives 0, not a negative count.
    const double rounded = std::round(fireAt.secondsSince(now));
    return rounded < 1 ? 0 : qint64(rounded);
}

bool canExportNow(const AutoSyncState& state)
{
    // Idle passes even when retry entries wait for the user, because only the kind is asked.
    return state.kind == Kind::scheduled || state.kind == Kind::idle;
}

} // namespace lv::AutoSyncStatusTexts

#pragma once

#include "model/autoexport/autosyncretrystate.h"
#include "model/autoexport/autosyncstate.h"

#include <QString>

namespace lv {

// The texts and symbols that show the Auto Export state outside the settings window:
// the tray's status line and icon, and the toolbar pill's symbol, tone and texts.
// Functions of the state alone (and of now, for the seconds until a scheduled run).
namespace AutoSyncStatusTexts {

enum class Tone { secondary, blue, orange, green };

QString menuBarStatusLine(const AutoSyncState& state);
QString menuBarSymbol(const AutoSyncState& state);

// Idle while versions wait for the user's action: the pill calls for attention
// instead of saying all is done.
bool pillCallsForAttention(const AutoSyncState& state, const AutoSyncRetryState& retries);
inline constexpr auto kAttentionSymbol = "exclamationmark.triangle.fill";
inline constexpr auto kAttentionShortText = "Needs action";
inline constexpr auto kAttentionHelp = "Some items need action. Click to open settings.";
inline constexpr auto kAttentionAccessibilityLabel = "Auto Export: some items need action";

QString pillSymbol(const AutoSyncState& state);
Tone pillTone(const AutoSyncState& state);
QString pillShortText(const AutoSyncState& state);
QString pillHelp(const AutoSyncState& state, Date now);
QString pillAccessibilityLabel(const AutoSyncState& state);
inline constexpr auto kPillAccessibilityHint = "Opens Auto Export settings";

// Whole seconds from now to `fireAt`, to the nearest (halves away from zero); 0 below 1.
qint64 secondsUntil(Date fireAt, Date now);
// "Export Now" runs only from a scheduled or idle state.
bool canExportNow(const AutoSyncState& state);

} // namespace AutoSyncStatusTexts

} // namespace lv

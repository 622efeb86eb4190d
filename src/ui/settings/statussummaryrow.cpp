/*
 * Turns the auto sync state into a symbol, a colour and two lines of text. setState stores the
 * state and each redraw reads it again, so a tick from the base row brings the detail up to the
 * current time without a new state.
 */
#include "ui/settings/statussummaryrow.h"

#include "ui/design/lvpalette.h"
#include "ui/settings/autosyncstatustexts.h"

namespace lv {

namespace {

const QColor kBlue(0x0a, 0x84, 0xff);

} // namespace

StatusSummaryRow::StatusSummaryRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent)
    : StatusRow(u"circle.slash"_qs, std::move(now), std::move(ticker), parent)
{
    setObjectName(u"auto-export-status"_qs);
    // The base constructor can't reach this override, so the first drawing happens here, with the
    // default state.
    redraw();
}

void StatusSummaryRow::setState(const AutoSyncState& state)
{
    m_state = state;
    redraw();
}

void StatusSummaryRow::redraw()
{
    using Kind = AutoSyncState::Kind;
    switch (m_state.kind) {
    case Kind::waiting:
        setSymbol(u"pause.circle"_qs, LvPalette::secondary(palette()));
        break;
    case Kind::scheduled:
        setSymbol(u"clock"_qs, kBlue);
        break;
    case Kind::blocked:
        setSymbol(u"exclamationmark.triangle"_qs, LvPalette::orange());
        break;
    case Kind::running:
        setSymbol(u"arrow.triangle.2.circlepath"_qs, kBlue);
        break;
    case Kind::disabled:
        setSymbol(u"circle.slash"_qs, LvPalette::secondary(palette()));
        break;
    case Kind::idle:
        setSymbol(u"checkmark.circle"_qs, LvPalette::green());
        break;
    }
    setLines(settingsTitle(m_state), settingsDetail(m_state, now()));
}

} // namespace lv

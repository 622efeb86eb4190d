#pragma once

#include "model/autoexport/autosyncstate.h"
#include "ui/settings/statusrow.h"

namespace lv {

// Auto Export's state: its symbol and title, and the live detail, redrawn every second.
class StatusSummaryRow : public StatusRow {
    Q_OBJECT

public:
    static constexpr int kTickMs = 1000;

    StatusSummaryRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent = nullptr);

    void setState(const AutoSyncState& state);
    const AutoSyncState& state() const { return m_state; }

protected:
    void redraw() override;

private:
    AutoSyncState m_state;
};

} // namespace lv

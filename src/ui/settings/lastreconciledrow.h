#pragma once

#include "ui/settings/statusrow.h"

#include <optional>

namespace lv {

// When the library was last reconciled, relative to now, redrawn every 30 seconds.
class LastReconciledRow : public StatusRow {
    Q_OBJECT

public:
    static constexpr int kTickMs = 30'000;

    LastReconciledRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent = nullptr);

    void setTimestamp(const std::optional<Date>& timestamp);

protected:
    void redraw() override;

private:
    std::optional<Date> m_timestamp;
};

} // namespace lv

#pragma once

#include "model/runs/exportrunsummary.h"
#include "ui/settings/statusrow.h"

#include <optional>

namespace lv {

// When the last automatic run ended, its age kept current by the ticker, and its counts.
class LastRunRow : public StatusRow {
    Q_OBJECT

public:
    LastRunRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent = nullptr);

    void setSummary(const ExportRunSummary& summary);

protected:
    void redraw() override;

private:
    std::optional<ExportRunSummary> m_summary;
};

} // namespace lv

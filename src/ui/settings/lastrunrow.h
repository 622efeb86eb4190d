#pragma once

#include "model/exportrunsummary.h"
#include "ui/settings/statusrow.h"

namespace lv {

// When the last automatic run ended, relative to when the row was given it, and its counts.
class LastRunRow : public StatusRow {
    Q_OBJECT

public:
    LastRunRow(Now now, QWidget* parent = nullptr);

    void setSummary(const ExportRunSummary& summary);

protected:
    void redraw() override {}
};

} // namespace lv

#pragma once

#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "ui/settings/statusrow.h"

namespace lv {

// When the library was last checked and what was found, its age kept current by the ticker.
class LastCatchUpRow : public StatusRow {
    Q_OBJECT

public:
    LastCatchUpRow(Now now, std::unique_ptr<RowTicker> ticker, QWidget* parent = nullptr);

    void setSummary(const PhotoLibraryPersistentChangeAdapter::CatchUpSummary& summary);

protected:
    void redraw() override;

private:
    std::optional<PhotoLibraryPersistentChangeAdapter::CatchUpSummary> m_summary;
};

} // namespace lv

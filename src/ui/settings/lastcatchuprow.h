#pragma once

#include "photolibrary/photolibrarypersistentchangeadapter.h"
#include "ui/settings/statusrow.h"

namespace lv {

// The outcome of the last library catch-up.
class LastCatchUpRow : public StatusRow {
    Q_OBJECT

public:
    explicit LastCatchUpRow(QWidget* parent = nullptr);

    void setSummary(const PhotoLibraryPersistentChangeAdapter::CatchUpSummary& summary);

protected:
    void redraw() override {}
};

} // namespace lv

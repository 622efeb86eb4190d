#pragma once

#include "model/assetdescriptor.h"
#include "model/exportversionselection.h"
#include "ui/library/gridsummarylabel.h"

#include <QList>

namespace lv {

class ExportRecordStore;

// The summary above a timeline month's grid: the photos loaded so far, "Loading
// export history…" while the store loads, then the exported count.
class TimelineGridSummary : public GridSummaryLabel {
    Q_OBJECT

public:
    struct Inputs {
        QList<AssetDescriptor> assets;
        bool hasCompleteSnapshot = false;
        ExportVersionSelection versionSelection = ExportVersionSelection::edited;
        bool livePhotosPaired = true;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    explicit TimelineGridSummary(ExportRecordStore& records, QWidget* parent = nullptr);

    // Equal inputs change nothing.
    void setInputs(Inputs inputs);
    static Presentation presentationFor(const ExportRecordStore& records, const Inputs& inputs);

private:
    void refresh();

    ExportRecordStore& m_records;
    Inputs m_inputs;
};

} // namespace lv

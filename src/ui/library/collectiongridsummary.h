#pragma once

#include "model/library/assetdescriptor.h"
#include "model/records/exportplacement.h"
#include "model/runs/exportversionselection.h"
#include "ui/library/gridsummarylabel.h"

#include <QList>

#include <optional>

namespace lv {

class CollectionExportRecordStore;

// The summary above a collection's grid: the photos loaded so far, then the
// exported count within the collection's placement (none counted before it is
// resolved).
class CollectionGridSummary : public GridSummaryLabel {
    Q_OBJECT

public:
    struct Inputs {
        QList<AssetDescriptor> assets;
        bool hasCompleteSnapshot = false;
        ExportVersionSelection versionSelection = ExportVersionSelection::edited;
        bool livePhotosPaired = true;
        std::optional<ExportPlacement> placement;
        // Placements compare by id only.
        friend bool operator==(const Inputs& lhs, const Inputs& rhs)
        {
            return lhs.assets == rhs.assets && lhs.hasCompleteSnapshot == rhs.hasCompleteSnapshot
                && lhs.versionSelection == rhs.versionSelection && lhs.livePhotosPaired == rhs.livePhotosPaired
                && lhs.placement.has_value() == rhs.placement.has_value()
                && (!lhs.placement || lhs.placement->id == rhs.placement->id);
        }
    };

    explicit CollectionGridSummary(CollectionExportRecordStore& records, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    static Presentation presentationFor(const CollectionExportRecordStore& records, const Inputs& inputs);

private:
    void refresh();

    CollectionExportRecordStore& m_records;
    Inputs m_inputs;
    qint64 m_loadingCount = 0;
};

} // namespace lv

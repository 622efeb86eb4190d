#pragma once

#include "model/library/assetdescriptor.h"
#include "model/runs/exportversionselection.h"
#include "ui/library/gridsummarylabel.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace lv {

class ExportRecordStore;

// The summary above a timeline month's grid: the photos loaded so far, "Loading
// export history…" while the store loads, then the exported count, kept per tile
// so that a record change costs its own tiles, not the month.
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
    bool countsTiles() const;
    void refresh();
    // A change of a few tiles recounts only those.
    void followAssets(const QSet<QString>& assetIds);
    void presentCount();

    ExportRecordStore& m_records;
    Inputs m_inputs;
    QHash<QString, qsizetype> m_positions;
    // The assets whose tiles show exported, while countsTiles().
    QSet<QString> m_exported;
};

} // namespace lv

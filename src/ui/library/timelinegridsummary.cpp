#include "ui/library/timelinegridsummary.h"

#include "records/exportrecordstore.h"

namespace lv {

TimelineGridSummary::TimelineGridSummary(ExportRecordStore& records, QWidget* parent)
    : GridSummaryLabel(parent)
    , m_records(records)
{
    connect(&records, &RecordStoreBase::stateChanged, this, &TimelineGridSummary::refresh);
    connect(&records, &RecordStoreBase::tileHistoryRevisionChanged, this, &TimelineGridSummary::refresh);
    connect(&records, &ExportRecordStore::tileAssetsChanged, this, &TimelineGridSummary::refresh);
    refresh();
}

void TimelineGridSummary::setInputs(Inputs inputs)
{
    if (m_inputs == inputs)
        return;
    m_inputs = std::move(inputs);
    refresh();
}

GridSummaryLabel::Presentation TimelineGridSummary::presentationFor(const ExportRecordStore& records,
                                                                 const Inputs& inputs)
{
    if (!inputs.hasCompleteSnapshot)
        return Presentation::loading(inputs.assets.size());
    if (records.state() == RecordStoreState::loading)
        return Presentation::loadingHistory();
    return Presentation::of(
        records.tileExportSummary(inputs.assets, inputs.versionSelection, inputs.livePhotosPaired));
}

void TimelineGridSummary::refresh()
{
    present(presentationFor(m_records, m_inputs));
}

} // namespace lv

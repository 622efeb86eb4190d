/*
 * Keeps the summary above a collection's grid current. setInputs() brings the pane's photos and
 * settings, the record store's signals announce changed records, and both end in refresh(), which
 * presents either a loading count or the exported share worked out by presentationFor().
 */
#include "ui/library/collectiongridsummary.h"

#include "records/collectionexportrecordstore.h"

namespace lv {

CollectionGridSummary::CollectionGridSummary(CollectionExportRecordStore& records, QWidget* parent)
    : GridSummaryLabel(parent)
    , m_records(records)
{
    connect(&records, &RecordStoreBase::stateChanged, this, &CollectionGridSummary::refresh);
    connect(&records, &RecordStoreBase::tileHistoryRevisionChanged, this, &CollectionGridSummary::refresh);
    connect(&records, &CollectionExportRecordStore::tileRecordsChanged, this, &CollectionGridSummary::refresh);
    refresh();
}

void CollectionGridSummary::setInputs(Inputs inputs)
{
    if (!inputs.hasCompleteSnapshot) {
        // While loading only the count shows; holding the list would make the model copy all of it on its next batch.
        m_loadingCount = inputs.assets.size();
        // The empty inputs also carry hasCompleteSnapshot = false, which sends refresh() to
        // m_loadingCount until a complete snapshot arrives.
        m_inputs = {};
        refresh();
        return;
    }
    // Equal inputs can be dropped because record changes reach refresh() through the signals, not
    // through here.
    if (m_inputs == inputs)
        return;
    m_inputs = std::move(inputs);
    refresh();
}

GridSummaryLabel::Presentation CollectionGridSummary::presentationFor(const CollectionExportRecordStore& records,
                                                                   const Inputs& inputs)
{
    if (!inputs.hasCompleteSnapshot)
        return Presentation::loading(inputs.assets.size());
    // Without a placement there is nothing to look records up in, so 40 photos show as 40 with
    // none exported.
    if (!inputs.placement)
        return Presentation::of({0, 0, 0, inputs.assets.size(), MonthExportStatus::notExported});
    return Presentation::of(records.gridSummary(inputs.assets, *inputs.placement, inputs.versionSelection,
                                                inputs.livePhotosPaired));
}

void CollectionGridSummary::refresh()
{
    present(m_inputs.hasCompleteSnapshot ? presentationFor(m_records, m_inputs) : Presentation::loading(m_loadingCount));
}

} // namespace lv

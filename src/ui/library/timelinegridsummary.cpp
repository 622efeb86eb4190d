/*
 * Keeps the ids of one month's exported assets and presents a count from the size of that set. New
 * inputs and store-wide changes rebuild the set in refresh(), while a change of named assets
 * passes through followAssets(), which asks the store about those alone. Until the snapshot is
 * complete and the store has loaded, the set stays empty and a loading text is presented.
 */
#include "ui/library/timelinegridsummary.h"

#include "records/exportrecordstore.h"
#include "ui/library/monthviewmodel.h"

namespace lv {

TimelineGridSummary::TimelineGridSummary(ExportRecordStore& records, QWidget* parent)
    : GridSummaryLabel(parent)
    , m_records(records)
{
    connect(&records, &RecordStoreBase::stateChanged, this, &TimelineGridSummary::refresh);
    connect(&records, &RecordStoreBase::tileHistoryRevisionChanged, this, &TimelineGridSummary::refresh);
    connect(&records, &ExportRecordStore::tileAssetsChanged, this, &TimelineGridSummary::followAssets);
    refresh();
}

void TimelineGridSummary::setInputs(Inputs inputs)
{
    if (m_inputs == inputs)
        return;
    m_inputs = std::move(inputs);
    // Must be rebuilt together with the list, since followAssets() indexes m_inputs.assets by
    // these positions.
    m_positions = MonthViewModel::indicesOf(m_inputs.assets);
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

bool TimelineGridSummary::countsTiles() const
{
    return m_inputs.hasCompleteSnapshot && m_records.state() != RecordStoreState::loading;
}

void TimelineGridSummary::refresh()
{
    m_exported.clear();
    if (!countsTiles()) {
        // countsTiles() is the exact opposite of the two early returns in presentationFor(), so
        // this call yields one of the loading texts.
        present(presentationFor(m_records, m_inputs));
        return;
    }
    for (const AssetDescriptor& asset : std::as_const(m_inputs.assets)) {
        if (m_records.tileVariantState(asset, m_inputs.versionSelection, m_inputs.livePhotosPaired))
            m_exported.insert(asset.id);
    }
    presentCount();
}

void TimelineGridSummary::followAssets(const QSet<QString>& assetIds)
{
    if (!countsTiles())
        return refresh();
    for (const QString& id : assetIds) {
        const qsizetype position = m_positions.value(id, -1);
        // An id from outside this month has no position and must not enter the set.
        if (position < 0)
            continue;
        // Inserting and removing by id keeps the count right even when an asset is reported again
        // without a change.
        if (m_records.tileVariantState(m_inputs.assets.at(position), m_inputs.versionSelection,
                                       m_inputs.livePhotosPaired))
            m_exported.insert(id);
        else
            m_exported.remove(id);
    }
    presentCount();
}

void TimelineGridSummary::presentCount()
{
    present(Presentation::of(m_records.tileExportSummary(m_inputs.assets, m_exported.size())));
}

} // namespace lv

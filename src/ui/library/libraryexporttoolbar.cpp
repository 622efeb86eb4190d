/*
 * Feeds the export toolbar from the selection state and the record history. A change of section,
 * selection, focus or history ends in refresh(), which hands over all inputs again, not just the
 * changed one. The history is chosen by section, so a section change can change it too.
 */
#include "ui/library/libraryexporttoolbar.h"

#include "records/collectionexportrecordstore.h"
#include "ui/export/exporttoolbarview.h"
#include "ui/library/libraryselectionstate.h"

#include <QHBoxLayout>

namespace lv {

LibraryExportToolbar::LibraryExportToolbar(const AppEnvironment& environment, LibrarySelectionState& state,
                                           RecordStoreState timelineHistoryState, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_state(state)
    , m_timelineHistoryState(timelineHistoryState)
    , m_toolbar(new ExportToolbarView(environment, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolbar);
    connect(&m_state, &LibrarySelectionState::sectionChanged, this, &LibraryExportToolbar::refresh);
    connect(&m_state, &LibrarySelectionState::selectionSetChanged, this, &LibraryExportToolbar::refresh);
    connect(&m_state, &LibrarySelectionState::focusedSelectionChanged, this, &LibraryExportToolbar::refresh);
    connect(m_environment.collectionExportRecordStore, &RecordStoreBase::stateChanged, this,
            &LibraryExportToolbar::refresh);
    // The signals tell of later changes only; this call gives the toolbar its first values.
    refresh();
}

void LibraryExportToolbar::setTimelineHistoryState(RecordStoreState state)
{
    // Kept even while Collections shows its own store's state; the refresh on the next section
    // change then picks it up.
    m_timelineHistoryState = state;
    refresh();
}

RecordStoreState LibraryExportToolbar::historyState() const
{
    if (m_state.section() == LibrarySection::collections)
        return m_environment.collectionExportRecordStore->state();
    return m_timelineHistoryState;
}

void LibraryExportToolbar::refresh()
{
    m_toolbar->setSection(m_state.section());
    m_toolbar->setSelection(m_state.selectionSet(), m_state.focusedSelection());
    m_toolbar->setHistoryState(historyState());
}

} // namespace lv

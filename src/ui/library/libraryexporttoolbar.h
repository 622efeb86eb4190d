#pragma once

#include "app/appenvironment.h"
#include "persistence/recordstore/recordstorestate.h"

#include <QWidget>

namespace lv {

class ExportToolbarView;
class LibrarySelectionState;

// The export part of the library window's toolbar: the export toolbar over the
// window's section and selection, with the collection history's state as its
// history in the Collections section and the timeline's given state otherwise.
// Main thread.
class LibraryExportToolbar : public QWidget {
    Q_OBJECT

public:
    // The environment's services and `state` outlive the toolbar.
    LibraryExportToolbar(const AppEnvironment& environment, LibrarySelectionState& state,
                         RecordStoreState timelineHistoryState, QWidget* parent = nullptr);

    void setTimelineHistoryState(RecordStoreState state);
    // The history state the toolbar is given now.
    RecordStoreState historyState() const;
    ExportToolbarView& toolbar() const { return *m_toolbar; }

private:
    void refresh();

    AppEnvironment m_environment;
    LibrarySelectionState& m_state;
    RecordStoreState m_timelineHistoryState;
    ExportToolbarView* m_toolbar;
};

} // namespace lv

#pragma once

#include "app/appenvironment.h"
#include "model/library/photocollectiondescriptor.h"
#include "model/records/exportplacement.h"
#include "model/selection/libraryselection.h"

#include <QWidget>

#include <optional>

namespace lv {

class AssetDetailView;
class AssetSelectionModel;
class CollectionExportRecordStore;
class LibrarySelectionState;

// The detail column: the window's selected asset with its export status in the
// placement of the focused sidebar item. Follows the asset, the focus, the
// collection tree and the collection history. Main thread.
class SelectedAssetDetailPane : public QWidget {
    Q_OBJECT

public:
    // The environment's services, `selection` and `state` outlive the pane.
    SelectedAssetDetailPane(const AppEnvironment& environment, AssetSelectionModel& selection,
                            LibrarySelectionState& state, QWidget* parent = nullptr);

    // None for no focus, a year or a folder, and for an album or a shared album
    // before the tree has loaded.
    static std::optional<ExportPlacement> placement(const std::optional<LibrarySelection>& focus,
                                                    const std::optional<QList<PhotoCollectionDescriptor>>& tree,
                                                    const CollectionExportRecordStore& collections);
    AssetDetailView& detail() const { return *m_detail; }

private:
    void refreshAsset();
    void refreshPlacement();

    AppEnvironment m_environment;
    AssetSelectionModel& m_selection;
    LibrarySelectionState& m_state;
    AssetDetailView* m_detail;
};

} // namespace lv

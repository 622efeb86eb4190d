/*
 * Feeds one detail view from two independent inputs: the selected asset, and the export placement
 * that goes with the focused sidebar item. Each signal leads to a slot that reads the current
 * state again and hands the whole result on, so the order in which signals arrive does not matter.
 * The placement is worked out by a static function from the focus, the collection tree and the
 * collection records alone.
 */
#include "ui/library/selectedassetdetailpane.h"

#include "photolibrary/libraryrefreshstate.h"
#include "photolibrary/photolibrarymanager.h"
#include "records/collectionexportrecordstore.h"
#include "records/exportplacementresolver.h"
#include "ui/library/assetdetailview.h"
#include "ui/library/assetselectionmodel.h"
#include "ui/library/libraryselectionstate.h"

#include <QVBoxLayout>

namespace lv {

SelectedAssetDetailPane::SelectedAssetDetailPane(const AppEnvironment& environment, AssetSelectionModel& selection,
                                                 LibrarySelectionState& state, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_selection(selection)
    , m_state(state)
    , m_detail(new AssetDetailView(*environment.photoLibraryManager, *environment.exportRecordStore,
                                   *environment.collectionExportRecordStore, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_detail);
    connect(&m_selection, &AssetSelectionModel::assetChanged, this, &SelectedAssetDetailPane::refreshAsset);
    connect(&m_state, &LibrarySelectionState::focusedSelectionChanged, this,
            &SelectedAssetDetailPane::refreshPlacement);
    connect(&environment.photoLibraryManager->libraryRefresh(), &LibraryRefreshState::treeChanged, this,
            &SelectedAssetDetailPane::refreshPlacement);
    CollectionExportRecordStore* collections = environment.collectionExportRecordStore;
    connect(collections, &RecordStoreBase::configurationPendingChanged, this,
            &SelectedAssetDetailPane::refreshPlacement);
    connect(collections, &CollectionExportRecordStore::gridPlacementsRevisionChanged, this,
            &SelectedAssetDetailPane::refreshPlacement);
    // The connections bring only later changes, so the values that already exist are fetched here.
    refreshPlacement();
    refreshAsset();
}

std::optional<ExportPlacement> SelectedAssetDetailPane::placement(
    const std::optional<LibrarySelection>& focus, const std::optional<QList<PhotoCollectionDescriptor>>& tree,
    const CollectionExportRecordStore& collections)
{
    if (!focus)
        return std::nullopt;
    switch (focus->kind) {
    // A month is placed from its year and month alone, so it needs neither the tree nor the
    // records.
    case LibrarySelection::Kind::timelineMonth:
        return ExportPlacementResolver().timelinePlacement(focus->year, focus->month);
    case LibrarySelection::Kind::album:
    case LibrarySelection::Kind::sharedAlbum:
        // An absent tree has not loaded yet, which differs from a loaded tree without collections:
        // that one goes on to the resolver. The treeChanged connection runs this again later.
        if (!tree)
            return std::nullopt;
        return collections.resolvePlacement(*focus, *tree);
    case LibrarySelection::Kind::favorites:
        // Favorites are resolved against an empty tree, so their placement does not wait for the
        // collections to load.
        return collections.resolvePlacement(*focus, {});
    // Named rather than left to a default, so that a compiler can warn when a new kind is not
    // handled here.
    case LibrarySelection::Kind::timelineYear:
    case LibrarySelection::Kind::folder:
        break;
    }
    return std::nullopt;
}

void SelectedAssetDetailPane::refreshAsset()
{
    m_detail->setAsset(m_selection.asset());
}

void SelectedAssetDetailPane::refreshPlacement()
{
    m_detail->setPlacement(placement(m_state.focusedSelection(),
                                     m_environment.photoLibraryManager->libraryRefresh().tree(),
                                     *m_environment.collectionExportRecordStore));
}

} // namespace lv

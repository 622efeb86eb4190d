#pragma once

#include "model/library/photolibraryquery.h"
#include "model/runs/exportversionselection.h"
#include "model/selection/libraryselection.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace lv {

class AssetGridModel;
class AssetGridScrollView;
class AssetSelectionModel;
class AutoSyncClock;
class CollectionAssetTile;
class CollectionExportRecordStore;
class CollectionGridSummary;
class ExportDestinationManager;
class ExportManager;
class GridPaneNotices;
class GridPaneQuery;
class MonthViewModel;
class PaneExportButton;
class PhotoLibraryManager;

// The content pane of one album, shared album or Favorites: its title, the note on
// shared albums' quality, its export summary and button, and its grid, with a
// loading and an error notice over it. It loads the collection when shown or
// switched, observes its library query while shown, reloads in place when the
// library changes the collection, and keeps the shared selection and the model's
// in step. Main thread.
class CollectionContentView : public QWidget {
    Q_OBJECT

public:
    CollectionContentView(PhotoLibraryManager& manager, CollectionExportRecordStore& records,
                          ExportDestinationManager& destinations, ExportManager& exports, AutoSyncClock& clock,
                          AssetSelectionModel* selection, QWidget* parent = nullptr);
    ~CollectionContentView() override;

    // The collection and its name as the caller resolved it; the export button runs
    // the export of that collection.
    void setSelection(const LibrarySelection& selection, const QString& title);
    // Replaces what the export button runs, until the next setSelection().
    void setExportAction(std::function<void()> action);
    const std::optional<LibrarySelection>& selection() const { return m_selection; }

    MonthViewModel& model() const { return *m_model; }
    AssetGridScrollView& grid() const { return *m_grid; }
    CollectionGridSummary& summary() const { return *m_summary; }
    PaneExportButton& exportButton() const { return *m_button; }
    CollectionAssetTile& tile() const { return *m_tile; }
    QString title() const;
    bool showsQualityNote() const;
    bool showsLoadingNotice() const;
    // The sentence over an empty grid; empty while the pane has photos or still loads.
    QString emptyNotice() const;
    // Empty while no error shows.
    QString errorNotice() const;
    // The query observed now, while shown.
    const std::optional<PhotoLibraryQuery>& observedQuery() const;

    // The export button's help while the export may start.
    static constexpr auto kExportHelp = "Export every photo in this collection that isn't already exported.";
    static QString qualityNoteTitle();
    static QString qualityNoteText();
    static bool showsQualityNote(const LibrarySelection& selection, ExportVersionSelection versionSelection);

private:
    void refreshSummary();
    void refreshPlacement();
    void followSettings();

    PhotoLibraryManager& m_manager;
    CollectionExportRecordStore& m_records;
    ExportManager& m_exports;
    std::unique_ptr<MonthViewModel> m_model;
    std::unique_ptr<CollectionAssetTile> m_tile;
    std::unique_ptr<AssetGridModel> m_gridModel;
    QLabel* m_title;
    QWidget* m_qualityNote;
    CollectionGridSummary* m_summary;
    PaneExportButton* m_button;
    AssetGridScrollView* m_grid;
    GridPaneNotices* m_notices;
    GridPaneQuery* m_query;
    std::optional<LibrarySelection> m_selection;
    std::function<void()> m_exportAction;
};

} // namespace lv

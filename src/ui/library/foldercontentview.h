#pragma once

#include "model/selection/libraryselection.h"
#include "ui/design/manualexportavailability.h"
#include "ui/design/viewtask.h"
#include "ui/library/folderpanestate.h"

#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;

namespace lv {

class AccessibilitySettings;
class AssetSelectionModel;
class AutoSyncAwareExportButton;
class CollectionExportRecordStore;
class CoverTileHover;
class ExportDestinationManager;
class ExportManager;
class FolderTileCovers;
class FolderTilesModel;
class PhotoLibraryManager;
class PhotoLibraryService;
class SymbolView;

// The content pane of one folder of the library: its name, the export progress of
// the albums in scope, its export button and a tile for each direct child. Ctrl- and
// Shift-clicks and Select All pick children to export; a plain click drills down
// into the child. Loads the folder from the library's collection tree and counts
// the photos of every album below it, again after every library change. Main thread.
class FolderContentView : public QWidget {
    Q_OBJECT

public:
    // `service` gives the covers and the photo counts (the library manager, in the app).
    FolderContentView(PhotoLibraryManager& manager, PhotoLibraryService& service, CollectionExportRecordStore& records,
                      ExportDestinationManager& destinations, ExportManager& exports,
                      const AccessibilitySettings& accessibility, AssetSelectionModel* selection,
                      QWidget* parent = nullptr);
    ~FolderContentView() override;

    // The folder's local identifier and its name as the caller resolved it. The
    // state stays until the folder's task has run, which prunes the selection.
    void setFolder(const QString& folderId, const QString& title);
    const QString& folderId() const { return m_folderId; }

    const FolderPaneState& state() const { return m_state; }
    QString title() const;
    QString summaryText() const;
    QString summarySymbol() const;
    AutoSyncAwareExportButton& exportButton() const { return *m_button; }
    QListView* tiles() const { return m_tiles; }
    FolderTilesModel& tilesModel() const { return *m_tilesModel; }
    FolderTileCovers& covers() const { return *m_covers; }
    // "This folder is empty", "Loading…", or empty while the tiles show.
    QString placeholderText() const;
    ManualExportAvailability availability() const;
    // "folderId|revision|treeLoadFailed".
    QString folderTaskKey() const;
    const ViewTask<QString>& folderTask() const { return m_folderTask; }

    // Ctrl+A while the pane has focus; the window's own Select All steps aside then.
    QAction* selectAllAction() const { return m_selectAll; }
    QAction* clearSelectionAction() const { return m_clearSelection; }
    bool selectAllHasFocus() const;
    // The context menu of a child's tile, not yet shown; the caller owns it.
    QMenu* contextMenu(int row);

    // A child's counts in list order: every album below it and every sub-folder.
    static Task<QHash<QString, qint64>> childCounts(PhotoLibraryService& service,
                                                    QList<PhotoCollectionDescriptor> children);

signals:
    // A child's tile was opened.
    void drillDown(const lv::LibrarySelection& selection);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static Task<void> loadFolderContent(QPointer<FolderContentView> self, QString folderId);
    void handleTileClick(const QModelIndex& index);
    void showContextMenu(const QPoint& position);
    void exportFolderSelection();
    void refreshKey();
    void refresh();
    void refreshButton();
    void refreshContent();

    PhotoLibraryManager& m_manager;
    PhotoLibraryService& m_service;
    CollectionExportRecordStore& m_records;
    ExportDestinationManager& m_destinations;
    ExportManager& m_exports;
    AssetSelectionModel* m_assetSelection;
    FolderPaneState m_state;
    FolderTileCovers* m_covers;
    FolderTilesModel* m_tilesModel;
    CoverTileHover* m_hover;
    QLabel* m_title;
    SymbolView* m_summarySymbol;
    QLabel* m_summary;
    AutoSyncAwareExportButton* m_button;
    QStackedWidget* m_content;
    QListView* m_tiles;
    QLabel* m_empty;
    QWidget* m_loading;
    QAction* m_selectAll;
    QAction* m_clearSelection;
    QString m_folderId;
    ViewTask<QString> m_folderTask;
};

} // namespace lv

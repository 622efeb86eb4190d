#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "model/selection/libraryselection.h"
#include "ui/design/viewtask.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

class QMenu;
class QTreeView;

namespace lv {

class CollectionExportRecordStore;
class CollectionsSidebarModel;
class ExportDestinationManager;
class ExportManager;
class PhotoLibraryManager;
class PhotoLibraryService;
class SharedAlbumsHintSection;
class UserDefaults;

// The collections section of the sidebar: Favorites, the albums with the library's
// folders as groups, the shared albums (or a hint while there are none), each with
// its photo count and export badge. Loads the collection tree (again on Retry and
// after every library change), hands it to the record store for the badges, and
// counts every collection, a few at a time. Its list selection edits the collection
// half of the shared selection set. Main thread.
class CollectionsSidebarView : public QWidget {
    Q_OBJECT

public:
    // `service` gives the photo counts (the library manager, in the app).
    CollectionsSidebarView(PhotoLibraryManager& manager, PhotoLibraryService& service,
                           CollectionExportRecordStore& records, ExportDestinationManager& destinations,
                           ExportManager& exports, UserDefaults& defaults, QWidget* parent = nullptr);
    ~CollectionsSidebarView() override;

    const QSet<LibrarySelection>& selectionSet() const { return m_selectionSet; }
    void setSelectionSet(const QSet<LibrarySelection>& selections);
    const QSet<QString>& expandedFolders() const { return m_expandedFolders; }
    CollectionsSidebarModel& model() const { return *m_model; }
    QTreeView* tree() const { return m_tree; }
    QWidget* errorRow() const { return m_errorRow; }
    SharedAlbumsHintSection* hint() const { return m_hint; }
    // "true|revision|retry|held".
    QString loadingTaskKey() const;
    // While held, the tree loads and the counts wait: the routed pane's first assets
    // come first. Releasing starts them.
    void setCountsHeld(bool held);
    bool countsHeld() const { return m_countsHeld; }
    const ViewTask<QString>& loadingTask() const { return m_loadingTask; }
    // The context menu of a folder's row, not yet shown; the caller owns it.
    QMenu* folderMenu(const QModelIndex& index);

signals:
    void selectionSetChanged(const QSet<lv::LibrarySelection>& selections);

private:
    static Task<void> refreshTreeAndCounts(QPointer<CollectionsSidebarView> self);
    static Task<void> loadCollectionCounts(QPointer<CollectionsSidebarView> self, qint64 startRevision);
    void retry();
    void refreshErrorRow();
    void refreshKey();
    void followListSelection();
    // Folders above `index` stay open from now on.
    void openFoldersAbove(const QModelIndex& index);
    void showSelection();
    void showContextMenu(const QPoint& position);
    int multiSelectionCount() const;

    PhotoLibraryManager& m_manager;
    PhotoLibraryService& m_service;
    CollectionExportRecordStore& m_records;
    ExportDestinationManager& m_destinations;
    ExportManager& m_exports;
    CollectionsSidebarModel* m_model;
    QTreeView* m_tree;
    QWidget* m_errorRow;
    SharedAlbumsHintSection* m_hint;
    QSet<LibrarySelection> m_selectionSet;
    QSet<QString> m_expandedFolders;
    int m_treeRetryToken = 0;
    bool m_countsHeld = false;
    bool m_showingSelection = false;
    ViewTask<QString> m_loadingTask;
};

} // namespace lv

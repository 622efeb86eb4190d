#pragma once

#include "app/appenvironment.h"
#include "app/focusedactions.h"
#include "model/selection/libraryselection.h"
#include "persistence/recordstore/recordstorestate.h"
#include "platform/async/taskhandle.h"
#include "ui/export/importview.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QSplitter;
class QStackedWidget;

namespace lv {

class AssetSelectionModel;
class AssetSelectionScope;
class CollectionsSidebarView;
class DestinationStatusBanner;
class ExportProgressBar;
class LibraryContentRouter;
class LibraryExportToolbar;
class LibrarySectionSwitch;
class LibrarySelectionState;
class LibraryTreeLoading;
class SelectedAssetDetailPane;
class TimelineSidebarView;
class WhatsNewView;

// The library screen of a main window: the section switch and the export toolbar
// above three columns (the section's sidebar, the routed content under the
// destination banner and the progress strip, the selected asset's detail). It owns
// the window's selection, presents the import sheet for every new request, and
// publishes the import and select-all actions into its window's focused actions.
// Main thread.
class LibraryRootView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{1000, 600};
    struct ColumnWidths {
        int minimum;
        int ideal;
        int maximum;
    };
    static constexpr ColumnWidths kSidebarWidths{220, 240, 360};
    static constexpr ColumnWidths kContentWidths{480, 520, 900};
    // Where the columns' widths are kept between launches.
    static QString splitterDefaultsKey();

    // The environment's services and `focused` outlive the view; without `focused` nothing is published.
    LibraryRootView(AppEnvironment environment, RecordStoreState timelineHistoryState, FocusedActions* focused,
                    QWidget* parent = nullptr);
    ~LibraryRootView() override;

    void setTimelineHistoryState(RecordStoreState state);
    // Stops publishing into the window's focused actions, for good.
    void withdrawActions();

    LibrarySelectionState& selectionState() const { return *m_state; }
    AssetSelectionModel& assetSelection() const { return *m_assets; }
    LibrarySectionSwitch& sectionSwitch() const { return *m_switch; }
    LibraryExportToolbar& exportToolbar() const { return *m_toolbar; }
    // The content and detail columns are built on turns after the view's own: the router, the
    // banner, the strip and the detail pane are there once this holds (and once settled).
    bool isBuilt() const { return m_detail != nullptr; }
    LibraryContentRouter& router() const { return *m_router; }
    SelectedAssetDetailPane& detailPane() const { return *m_detail; }
    DestinationStatusBanner& banner() const { return *m_banner; }
    ExportProgressBar& strip() const { return *m_strip; }
    QSplitter& splitter() const { return *m_splitter; }
    const LibraryTreeLoading& treeLoading() const { return *m_treeLoading; }
    // The sidebar of the section shown.
    QWidget* sidebar() const { return m_sidebar; }
    TimelineSidebarView* timelineSidebar() const;
    CollectionsSidebarView* collectionsSidebar() const;
    // The import sheet while it is open.
    ImportView* importSheet() const { return m_importSheet; }
    bool choosesFolderAfterImportSheet() const { return m_choosesFolderAfterImportSheet; }
    // Onboarding done, access granted, a usable folder, and no export or import under way.
    bool canImportBackup() const;
    // Every column is built, the sidebar's years, the tree and the routed pane have loaded,
    // and the section switch has come to rest.
    bool isSettled() const;
    // The import command's action: starts the import and opens the sheet, also when the start is refused.
    void importBackup();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeToolbar(RecordStoreState timelineHistoryState);
    AssetSelectionScope* makeContentColumn();
    void buildColumns();
    void buildLater(void (LibraryRootView::*step)());
    void buildContentColumn();
    void buildDetailPane();
    void scheduleWhatsNew();
    void prepareWhatsNew();
    void openWhatsNew();
    void restoreColumnWidths();
    void saveColumnWidths();
    void observeImportConditions();
    void replaceSidebar();
    void holdCountsForRoutedContent(CollectionsSidebarView& sidebar);
    void showSelectionInSidebar();
    void presentImportSheet();
    void chooseAnotherFolder();
    void importSheetDismissed();
    void publishImportAction();
    void publishSelectAllAction();
    void requestImportSheet();

    AppEnvironment m_environment;
    QPointer<FocusedActions> m_focused;
    std::unique_ptr<AssetSelectionModel> m_assets;
    LibrarySelectionState* m_state;
    LibrarySectionSwitch* m_switch = nullptr;
    LibraryExportToolbar* m_toolbar = nullptr;
    QSplitter* m_splitter = nullptr;
    QStackedWidget* m_sidebarColumn = nullptr;
    QPointer<QWidget> m_sidebar;
    QWidget* m_contentColumn = nullptr;
    DestinationStatusBanner* m_banner = nullptr;
    ExportProgressBar* m_strip = nullptr;
    LibraryContentRouter* m_router = nullptr;
    QWidget* m_detailColumn = nullptr;
    SelectedAssetDetailPane* m_detail = nullptr;
    LibraryTreeLoading* m_treeLoading = nullptr;
    QPointer<ImportView> m_importSheet;
    bool m_choosesFolderAfterImportSheet = false;
    std::optional<bool> m_publishedImport;
    bool m_shown = false;
    bool m_whatsNewDue = false;
    QPointer<WhatsNewView> m_whatsNew;
    TaskHandle<void> m_choosingFolder;
};

} // namespace lv

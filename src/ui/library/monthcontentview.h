#pragma once

#include "model/library/photolibraryquery.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace lv {

class AssetGridModel;
class AssetGridScrollView;
class AssetSelectionModel;
class AutoSyncClock;
class ExportDestinationManager;
class ExportManager;
class ExportRecordStore;
class GridPaneNotices;
class GridPaneQuery;
class MonthViewModel;
class PaneExportButton;
class PhotoLibraryManager;
class TimelineAssetTile;
class TimelineGridSummary;

// The content pane of one timeline month: its title, its export summary, its
// "Export Month" button and its grid, with a loading and an error notice over it. It loads the month when shown
// or switched, observes the month's library query while shown, reloads in place
// when the library changes the month, and keeps the shared selection and the
// month model's in step. Main thread.
class MonthContentView : public QWidget {
    Q_OBJECT

public:
    MonthContentView(PhotoLibraryManager& manager, ExportRecordStore& records, ExportManager& exports,
                     ExportDestinationManager& destination, AutoSyncClock& clock, AssetSelectionModel* selection,
                     QWidget* parent = nullptr);
    ~MonthContentView() override;

    void setMonth(int year, int month);
    int year() const { return m_year; }
    int month() const { return m_month; }
    MonthViewModel& model() const { return *m_model; }
    AssetGridScrollView& grid() const { return *m_grid; }
    TimelineGridSummary& summary() const { return *m_summary; }
    PaneExportButton& exportButton() const { return *m_exportButton; }
    QString title() const;
    bool showsLoadingNotice() const;
    // The sentence over an empty grid; empty while the pane has photos or still loads.
    QString emptyNotice() const;
    // Empty while no error shows.
    QString errorNotice() const;
    // "2024-3".
    static QString loadKey(int year, int month);
    static PhotoLibraryQuery query(int year, int month);
    // The export button's help while the export may start.
    static constexpr auto kExportHelp = "Export unexported assets for this month";

private:
    void refreshSummary();
    void followSettings();

    ExportManager& m_exports;
    std::unique_ptr<MonthViewModel> m_model;
    std::unique_ptr<TimelineAssetTile> m_tile;
    std::unique_ptr<AssetGridModel> m_gridModel;
    QLabel* m_title;
    TimelineGridSummary* m_summary;
    PaneExportButton* m_exportButton;
    AssetGridScrollView* m_grid;
    GridPaneNotices* m_notices;
    GridPaneQuery* m_query;
    int m_year = 0;
    int m_month = 0;
};

} // namespace lv

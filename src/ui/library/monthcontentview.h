#pragma once

#include "model/photolibraryquery.h"
#include "persistence/recordstorestate.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace lv {

class AssetGridModel;
class AssetGridScrollView;
class AssetSelectionModel;
class AutoSyncClock;
class ExportManager;
class ExportRecordStore;
class GridPaneNotices;
class GridPaneQuery;
class MonthViewModel;
class PhotoLibraryManager;
class TimelineAssetTile;
class TimelineGridSummary;

// The content pane of one timeline month: its title, its export summary and its
// grid, with a loading and an error notice over it. It loads the month when shown
// or switched, observes the month's library query while shown, reloads in place
// when the library changes the month, and keeps the shared selection and the
// month model's in step. Main thread.
class MonthContentView : public QWidget {
    Q_OBJECT

public:
    MonthContentView(PhotoLibraryManager& manager, ExportRecordStore& records, ExportManager& exports,
                     AutoSyncClock& clock, AssetSelectionModel* selection, QWidget* parent = nullptr);
    ~MonthContentView() override;

    void setMonth(int year, int month);
    int year() const { return m_year; }
    int month() const { return m_month; }
    MonthViewModel& model() const { return *m_model; }
    AssetGridScrollView& grid() const { return *m_grid; }
    TimelineGridSummary& summary() const { return *m_summary; }
    QString title() const;
    bool showsLoadingNotice() const;
    // Empty while no error shows.
    QString errorNotice() const;
    // "2024-3".
    static QString loadKey(int year, int month);
    static PhotoLibraryQuery query(int year, int month);
    // Whether the pane's export may start and its button's help: the destination's
    // sentence first, then the history's state.
    struct ExportState {
        bool enabled = false;
        QString help;
        friend bool operator==(const ExportState&, const ExportState&) = default;
    };
    static ExportState exportState(bool canExport, const QString& destinationStatus, RecordStoreState history);

private:
    void refreshSummary();
    void followSettings();

    ExportManager& m_exports;
    std::unique_ptr<MonthViewModel> m_model;
    std::unique_ptr<TimelineAssetTile> m_tile;
    std::unique_ptr<AssetGridModel> m_gridModel;
    QLabel* m_title;
    TimelineGridSummary* m_summary;
    AssetGridScrollView* m_grid;
    GridPaneNotices* m_notices;
    GridPaneQuery* m_query;
    int m_year = 0;
    int m_month = 0;
};

} // namespace lv

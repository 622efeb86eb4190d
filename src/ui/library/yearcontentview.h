#pragma once

#include "model/library/photolibraryyearcount.h"
#include "model/selection/libraryselection.h"
#include "ui/design/viewtask.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;

namespace lv {

class AssetSelectionModel;
class ExportDestinationManager;
class ExportManager;
class ExportRecordStore;
class PhotoLibraryManager;
class PaneExportButton;
class PhotoLibraryService;
class SymbolView;
class TimelineSidebarCounts;
class YearMonthsModel;

// The content pane of one timeline year: the year, its photo count, its "Export
// Year" button and a tile for each of its months that holds photos; pressing a tile opens that month. Counts
// the year again whenever the library changes. Main thread.
class YearContentView : public QWidget {
    Q_OBJECT

public:
    YearContentView(PhotoLibraryManager& manager, PhotoLibraryService& service, ExportRecordStore& records,
                    ExportManager& exports, ExportDestinationManager& destination, AssetSelectionModel* selection,
                    QWidget* parent = nullptr);
    ~YearContentView() override;

    void setYear(int year);
    int year() const { return m_year; }
    TimelineSidebarCounts& counts() const { return *m_counts; }
    YearMonthsModel& months() const { return *m_months; }
    QListView* tiles() const { return m_tiles; }
    PaneExportButton& exportButton() const { return *m_exportButton; }
    QString title() const;
    QString summaryText() const;
    bool showsLoadingMonths() const;
    // "Loading export history…", "Counting…", "1 photo" or the count and " photos".
    static QString summaryText(bool historyLoading, const std::optional<PhotoLibraryYearCount>& total, int year);
    // The export button's help while the export may start.
    static constexpr auto kExportHelp = "Export every photo in this year";

signals:
    // A month's tile was pressed.
    void selectionRequested(const lv::LibrarySelection& selection);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static Task<void> countYear(QPointer<YearContentView> self, int year);
    void applyTotal(int year, std::optional<qint64> count);
    void refreshKey();
    void refreshSummary();
    void openMonth(const QModelIndex& index);

    PhotoLibraryManager& m_manager;
    ExportRecordStore& m_records;
    AssetSelectionModel* m_selection;
    std::unique_ptr<TimelineSidebarCounts> m_counts;
    YearMonthsModel* m_months;
    QLabel* m_title;
    QLabel* m_summary;
    PaneExportButton* m_exportButton;
    QListView* m_tiles;
    QWidget* m_loadingMonths;
    int m_year = 0;
    std::optional<PhotoLibraryYearCount> m_totalCount;
    ViewTask<QString> m_countTask;
};

} // namespace lv

#pragma once

#include "platform/async/taskhandle.h"
#include "ui/design/covertile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>

namespace lv {

class ExportManager;
class ExportRecordStore;
class PhotoLibraryService;
class TimelineSidebarCounts;

// The month tiles of one year: its months that hold photos, ascending. Each
// tile's covers load on its first paint, once per month; the load of a month that
// leaves, or of another year, is cancelled. Main thread.
class YearMonthsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { MonthRole = Qt::UserRole + 1, FullyExportedRole };

    YearMonthsModel(TimelineSidebarCounts& counts, ExportRecordStore& records, ExportManager& exports,
                    PhotoLibraryService& service, QObject* parent = nullptr);
    ~YearMonthsModel() override;

    void setYear(int year);
    int year() const { return m_year; }
    const QList<int>& months() const { return m_months; }
    // The scale the covers are requested at.
    void setDisplayScale(qreal scale) { m_displayScale = scale; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // What the row's tile shows; the first call starts its covers.
    CoverTile tile(int row);

private:
    static Task<void> loadCovers(QPointer<YearMonthsModel> self, int year, int month);
    void followCounts();
    void cancelCovers();
    CoverTile tileOf(int month) const;

    TimelineSidebarCounts& m_counts;
    ExportRecordStore& m_records;
    ExportManager& m_exports;
    PhotoLibraryService& m_service;
    int m_year = 0;
    QList<int> m_months;
    QHash<int, CoverTileContent> m_covers;
    QHash<int, TaskHandle<void>> m_coverTasks;
    qreal m_displayScale = 1;
};

} // namespace lv

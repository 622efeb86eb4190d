#pragma once

#include "model/selection/libraryselection.h"
#include "ui/library/timelinerowpresentation.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QSet>

namespace lv {

class ExportManager;
class ExportRecordStore;
class TimelineSidebarCounts;

// The timeline sidebar's rows: a year each, newest first, with its months that
// hold photos as children, ascending. A month's record or queue change announces
// only its own row and its year's. Main thread.
class TimelineSidebarModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Role {
        AccessibilityIdRole = Qt::UserRole + 1,
        BadgeTextRole,
        BadgeSymbolRole,
        SpinnerRole,
    };

    TimelineSidebarModel(TimelineSidebarCounts& counts, ExportRecordStore& records, ExportManager& exports,
                         QObject* parent = nullptr);
    ~TimelineSidebarModel() override;

    // The years and their asset counts as loaded, newest first.
    void setYears(const QList<int>& years, const QHash<int, qint64>& assetCounts);
    const QList<int>& years() const { return m_years; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    QModelIndex yearIndex(int year) const;
    QModelIndex monthIndex(int year, int month) const;
    LibrarySelection selection(const QModelIndex& index) const;
    TimelineRowBadge badge(const QModelIndex& index) const;
    // Built once per announced change and kept until the row's next announcement.
    YearRowPresentation yearRow(int year) const;
    MonthRowPresentation monthRow(int year, int month) const;
    // Some row shows the spinner.
    bool hasSpinner() const;

private:
    struct Year {
        int year = 0;
        QList<int> months;
    };

    void followCounts();
    void followMonth(int year, int month);
    void announceAll();
    void announce(const QModelIndex& index);
    void watchMonth(int year, int month);
    MonthRowPresentation::Inputs monthInputs(int year, int month) const;
    YearRowPresentation makeYearRow(int year) const;
    // Valid until the next row is built.
    const YearRowPresentation& cachedYearRow(int year) const;
    const MonthRowPresentation& cachedMonthRow(int year, int month) const;
    const MonthQueueState& queueState(int year, int month) const;

    TimelineSidebarCounts& m_counts;
    ExportRecordStore& m_records;
    ExportManager& m_exports;
    QList<int> m_years;
    QHash<int, qint64> m_assetCounts;
    QList<Year> m_rows;
    // The watched months' queue states by year * 100 + month; the coordinator keeps them.
    QHash<int, const MonthQueueState*> m_watched;
    // The rows' presentations as last announced: years by year, months by year * 100 + month.
    mutable QHash<int, YearRowPresentation> m_yearRows;
    mutable QHash<int, MonthRowPresentation> m_monthRows;
};

} // namespace lv

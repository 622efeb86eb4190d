/*
 * Lists the months of one year that hold photos and turns each into a tile whose covers load on
 * demand. setYear and the counts' change signal decide which months are listed, and data and tile
 * read a row through tileOf. Asking for a tile starts its cover load, which later stores its
 * result in m_covers and announces that row. m_coverTasks remembers which months were already
 * asked for, so a month's task and cover are dropped together when the month or the year goes.
 */
#include "ui/library/yearmonthsmodel.h"

#include "export/exportmanager.h"
#include "platform/async/cancellation.h"
#include "platform/async/spawn.h"
#include "records/exportrecordstore.h"
#include "ui/design/loadcoverimages.h"
#include "ui/library/monthtileview.h"
#include "ui/library/timelinesidebarcounts.h"

#include <QPointer>

namespace lv {

YearMonthsModel::YearMonthsModel(TimelineSidebarCounts& counts, ExportRecordStore& records, ExportManager& exports,
                                 PhotoLibraryService& service, QObject* parent)
    : QAbstractListModel(parent)
    , m_counts(counts)
    , m_records(records)
    , m_exports(exports)
    , m_service(service)
{
    connect(&counts, &TimelineSidebarCounts::countsChanged, this, &YearMonthsModel::followCounts);
    // Export records and settings can alter a tile's exported mark but not which months are
    // listed, so a dataChanged over the whole range is enough. An empty list is skipped because
    // its last row would be -1.
    auto announce = [this] {
        if (!m_months.isEmpty())
            emit dataChanged(index(0), index(int(m_months.size()) - 1));
    };
    connect(&records, &RecordStoreBase::mutationCounterChanged, this, announce);
    connect(&records, &RecordStoreBase::configurationPendingChanged, this, announce);
    connect(&exports, &ExportManager::versionSelectionChanged, this, announce);
    connect(&exports, &ExportManager::livePhotosPairedExportChanged, this, announce);
}

YearMonthsModel::~YearMonthsModel()
{
    cancelCovers();
}

void YearMonthsModel::cancelCovers()
{
    for (const TaskHandle<void>& task : std::as_const(m_coverTasks))
        task.cancel();
    m_coverTasks.clear();
}

void YearMonthsModel::setYear(int year)
{
    if (year == m_year)
        return;
    beginResetModel();
    // Both hashes are keyed by month alone, so an entry for 7 would pass for July of the new year
    // if it stayed.
    cancelCovers();
    m_covers.clear();
    m_year = year;
    m_months = m_counts.monthsWithAssets(year);
    endResetModel();
}

void YearMonthsModel::followCounts()
{
    const QList<int> months = m_counts.monthsWithAssets(m_year);
    if (months == m_months) {
        // The same months can still have new totals, so the tiles are announced without a reset
        // and keep their covers.
        if (!m_months.isEmpty())
            emit dataChanged(index(0), index(int(m_months.size()) - 1));
        return;
    }
    beginResetModel();
    // Going from months 3, 5, 8 to 3, 8 cancels the task of 5 and drops its cover, while 3 and 8
    // keep theirs. erase returns the next entry, so only the kept branch advances the iterator.
    for (auto task = m_coverTasks.begin(); task != m_coverTasks.end();) {
        if (months.contains(task.key())) {
            ++task;
            continue;
        }
        task->cancel();
        m_covers.remove(task.key());
        task = m_coverTasks.erase(task);
    }
    m_months = months;
    endResetModel();
}

int YearMonthsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_months.size());
}

CoverTile YearMonthsModel::tileOf(int month) const
{
    const std::optional<TimelineSidebarCounts::MonthCounts> counts = m_counts.counts(m_year, month);
    return MonthTileView::tile(m_year, month, counts ? std::optional<qint64>(counts->total) : std::nullopt,
                               MonthTileView::isMonthFullyExported(m_counts, m_records, m_exports, m_year, month),
                               m_covers.value(month, CoverTileContent::idle()));
}

QVariant YearMonthsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_months.size())
        return {};
    const int month = m_months.at(index.row());
    switch (role) {
    case MonthRole:
        return month;
    case FullyExportedRole:
        return MonthTileView::isMonthFullyExported(m_counts, m_records, m_exports, m_year, month);
    case Qt::DisplayRole:
        return tileOf(month).title;
    case Qt::AccessibleTextRole:
        return tileOf(month).accessibilityLabel;
    case Qt::AccessibleDescriptionRole:
        return MonthTileView::accessibilityHint();
    default:
        return {};
    }
}

CoverTile YearMonthsModel::tile(int row)
{
    // The row must be in range; unlike data, nothing here checks it.
    const int month = m_months.at(row);
    // The task entry stays after its load ends, which keeps later paints from starting the load
    // again.
    if (!m_coverTasks.contains(month)) {
        m_covers.insert(month, CoverTileContent::loading());
        m_coverTasks.insert(month, spawn([self = QPointer<YearMonthsModel>(this), year = m_year, month] {
                                return loadCovers(self, year, month);
                            }));
    }
    return tileOf(month);
}

Task<void> YearMonthsModel::loadCovers(QPointer<YearMonthsModel> self, int year, int month)
{
    // The model is held by a QPointer because it may be destroyed while the coroutine is
    // suspended.
    if (!self)
        co_return;
    Task<std::optional<CoverTileContent>> loading = loadCoverImages(
        self->m_service, PhotoFetchScope::timeline(year, month), MonthTileView::kCoverSide, self->m_displayScale);
    std::optional<CoverTileContent> content = co_await std::move(loading);
    const bool cancelled = co_await isCancelled();
    // self is tested first, as the year is read through it.
    if (!self || cancelled || !content || self->m_year != year)
        co_return;
    self->m_covers.insert(month, std::move(*content));
    // The row is looked up only now, since the list may have changed during the load.
    const qsizetype row = self->m_months.indexOf(month);
    if (row >= 0)
        emit self->dataChanged(self->index(int(row)), self->index(int(row)));
}

} // namespace lv

/*
 * Serves a two-level tree of years and months, deriving each row's texts and badge from the photo
 * counts, the export records and the export queue. setYears lays down the rows, followCounts swaps
 * a year's months when the counts change, and watchMonth subscribes to a month so that followMonth
 * can refresh that row and its year alone. Presentations are built on first read and kept in two
 * hashes. They have to be dropped before dataChanged goes out, or the views would read the old
 * ones again.
 */
#include "ui/library/timelinesidebarmodel.h"

#include "export/exportmanager.h"
#include "export/exportqueuecoordinator.h"
#include "records/exportplacementresolver.h"
#include "records/exportrecordstore.h"
#include "ui/library/timelinesidebarcounts.h"

namespace lv {

namespace {

// Internal ids: 0 for a year row, the year's row + 1 for a month row.
constexpr quintptr kYearRow = 0;

// The queue coordinator is asked by placement id. watchMonth and queueState both get the id here,
// so they ask for a month under the same key.
QString placementId(int year, int month)
{
    return ExportPlacementResolver().timelinePlacement(year, month).id;
}

// March 2024 becomes 202403. A month stays below 100, so no two months share a key.
int monthKey(int year, int month)
{
    return year * 100 + month;
}

// Year and month presentations are separate types with the same member names, hence the template.
// Roles not listed give an invalid QVariant, which leaves the view to its defaults.
template<typename Presentation>
QVariant rowData(const Presentation& row, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::ToolTipRole:
        return row.text;
    case Qt::AccessibleTextRole:
        return row.spokenText();
    case TimelineSidebarModel::AccessibilityIdRole:
        return row.accessibilityId;
    case TimelineSidebarModel::BadgeTextRole:
        return row.badge.text;
    case TimelineSidebarModel::BadgeSymbolRole:
        return row.badge.symbol;
    case TimelineSidebarModel::SpinnerRole:
        return row.badge.spinner;
    default:
        return {};
    }
}

} // namespace

TimelineSidebarModel::TimelineSidebarModel(TimelineSidebarCounts& counts, ExportRecordStore& records,
                                           ExportManager& exports, QObject* parent)
    : QAbstractItemModel(parent)
    , m_counts(counts)
    , m_records(records)
    , m_exports(exports)
{
    connect(&counts, &TimelineSidebarCounts::countsChanged, this, &TimelineSidebarModel::followCounts);
    // These four settings bear on more than a single month, so a change drops every kept
    // presentation instead of one row's.
    connect(&records, &RecordStoreBase::configurationPendingChanged, this, &TimelineSidebarModel::announceAll);
    connect(&records, &RecordStoreBase::convertHEICToJPEGChanged, this, &TimelineSidebarModel::announceAll);
    connect(&exports, &ExportManager::versionSelectionChanged, this, &TimelineSidebarModel::announceAll);
    connect(&exports, &ExportManager::livePhotosPairedExportChanged, this, &TimelineSidebarModel::announceAll);
}

TimelineSidebarModel::~TimelineSidebarModel() = default;

void TimelineSidebarModel::setYears(const QList<int>& years, const QHash<int, qint64>& assetCounts)
{
    // A reset makes attached views forget their expansion and selection, so it is kept for a
    // changed list of years. New asset counts alone only announce the existing rows.
    if (years != m_years) {
        beginResetModel();
        m_yearRows.clear();
        m_monthRows.clear();
        m_years = years;
        m_assetCounts = assetCounts;
        m_rows.clear();
        // A year takes the months the counts hold at this moment, possibly none. followCounts
        // corrects the list when countsChanged arrives.
        for (int year : years)
            m_rows.append({year, m_counts.monthsWithAssets(year)});
        endResetModel();
    } else if (assetCounts != m_assetCounts) {
        m_assetCounts = assetCounts;
        announceAll();
    }
    for (const Year& year : std::as_const(m_rows)) {
        for (int month : year.months)
            watchMonth(year.year, month);
    }
}

void TimelineSidebarModel::followCounts()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        Year& year = m_rows[row];
        const QList<int> months = m_counts.monthsWithAssets(year.year);
        if (months != year.months) {
            // The old months are all removed and the new ones all inserted, with no attempt to
            // find the difference. Each half changes year.months between its begin and end call,
            // as Qt requires, and is skipped for an empty list because 0 to -1 is no valid row
            // range.
            const QModelIndex parent = index(row, 0);
            if (!year.months.isEmpty()) {
                beginRemoveRows(parent, 0, int(year.months.size()) - 1);
                year.months.clear();
                endRemoveRows();
            }
            if (!months.isEmpty()) {
                beginInsertRows(parent, 0, int(months.size()) - 1);
                year.months = months;
                endInsertRows();
            }
            for (int month : months)
                watchMonth(year.year, month);
        }
    }
    // Totals can change while the list of months stays the same, so the rows are announced even if
    // nothing was removed or inserted.
    announceAll();
}

void TimelineSidebarModel::watchMonth(int year, int month)
{
    const int key = monthKey(year, month);
    // A second subscription would run followMonth twice for each change. Entries are never taken
    // out, so a month that has left the tree stays watched; its index is then invalid and only the
    // year's row is announced.
    if (m_watched.contains(key))
        return;
    const MonthQueueState* queue = m_exports.queueCoordinator().monthState(placementId(year, month));
    m_watched.insert(key, queue);
    auto changed = [this, year, month] { followMonth(year, month); };
    connect(m_records.sidebarMonthState(year, month), &SidebarMonthState::countersChanged, this, changed);
    connect(queue, &MonthQueueState::snapshotChanged, this, changed);
}

const MonthQueueState& TimelineSidebarModel::queueState(int year, int month) const
{
    // Months without a row may not be watched yet, for instance when monthRow is asked for one
    // directly. Those go to the coordinator.
    if (const MonthQueueState* watched = m_watched.value(monthKey(year, month)))
        return *watched;
    return *m_exports.queueCoordinator().monthState(placementId(year, month));
}

void TimelineSidebarModel::followMonth(int year, int month)
{
    // Both presentations go before either signal: a directly connected view may call data() during
    // the emit. The year's goes too because it is built from the same records.
    m_monthRows.remove(monthKey(year, month));
    m_yearRows.remove(year);
    announce(monthIndex(year, month));
    announce(yearIndex(year));
}

void TimelineSidebarModel::announce(const QModelIndex& index)
{
    if (index.isValid())
        emit dataChanged(index, index);
}

void TimelineSidebarModel::announceAll()
{
    m_yearRows.clear();
    m_monthRows.clear();
    for (int row = 0; row < m_rows.size(); ++row) {
        const QModelIndex year = index(row, 0);
        emit dataChanged(year, year);
        // One dataChanged range must lie under a single parent, so a year and its months need
        // separate signals, and a year without months sends just its own.
        if (!m_rows[row].months.isEmpty())
            emit dataChanged(index(0, 0, year), index(int(m_rows[row].months.size()) - 1, 0, year));
    }
}

QModelIndex TimelineSidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_rows.size() ? createIndex(row, 0, kYearRow) : QModelIndex();
    // Months have no children. value() gives an empty Year for a parent row out of range, so an
    // outdated parent yields an invalid index and not an access past the list.
    if (parent.internalId() != kYearRow || row >= m_rows.value(parent.row()).months.size())
        return {};
    // The id carries the parent's row, not a pointer: a month under the year in row 2 gets id 3,
    // and parent() turns 3 back into row 2.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex TimelineSidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kYearRow)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kYearRow);
}

int TimelineSidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_rows.size());
    return parent.internalId() == kYearRow ? int(m_rows.value(parent.row()).months.size()) : 0;
}

int TimelineSidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex TimelineSidebarModel::yearIndex(int year) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].year == year)
            return index(row, 0);
    }
    return {};
}

QModelIndex TimelineSidebarModel::monthIndex(int year, int month) const
{
    const QModelIndex parent = yearIndex(year);
    if (!parent.isValid())
        return {};
    // indexOf gives -1 for a month that has no row, for example one without photos or not counted
    // yet, and the caller gets an invalid index.
    const qsizetype row = m_rows[parent.row()].months.indexOf(month);
    return row < 0 ? QModelIndex() : index(int(row), 0, parent);
}

LibrarySelection TimelineSidebarModel::selection(const QModelIndex& index) const
{
    // Expects a valid index of this model. An invalid one has id 0 and row -1 and would come out
    // as year 0, which is why data() tests validity beforehand.
    if (index.internalId() == kYearRow)
        return LibrarySelection::timelineYear(m_rows.value(index.row()).year);
    const Year& year = m_rows[int(index.internalId() - 1)];
    return LibrarySelection::timelineMonth(year.year, year.months.value(index.row()));
}

// Returns a copy: the reference from cachedYearRow points into a hash that may move its values at
// the next insert.
YearRowPresentation TimelineSidebarModel::yearRow(int year) const
{
    return cachedYearRow(year);
}

const YearRowPresentation& TimelineSidebarModel::cachedYearRow(int year) const
{
    auto cached = m_yearRows.constFind(year);
    if (cached == m_yearRows.cend())
        cached = m_yearRows.insert(year, makeYearRow(year));
    return *cached;
}

YearRowPresentation TimelineSidebarModel::makeYearRow(int year) const
{
    YearRowPresentation::Inputs inputs{year, m_assetCounts.value(year, 0), {}, {}, m_exports.versionSelection(),
                                       m_exports.livePhotosPairedExport()};
    // All twelve months go in, including those without a row. An uncounted month enters with a
    // total of 0 but an empty adjusted count, which keeps "unknown" apart from a real zero.
    for (int month = 1; month <= 12; ++month) {
        const std::optional<TimelineSidebarCounts::MonthCounts> counts = m_counts.counts(year, month);
        inputs.totalsByMonth.insert(month, counts ? counts->total : 0);
        inputs.adjustedByMonth.insert(month, counts ? counts->adjusted : std::nullopt);
    }
    return YearRowPresentation::make(inputs, m_records);
}

MonthRowPresentation::Inputs TimelineSidebarModel::monthInputs(int year, int month) const
{
    const std::optional<TimelineSidebarCounts::MonthCounts> counts = m_counts.counts(year, month);
    return {year,
            month,
            counts ? counts->total : 0,
            counts ? counts->adjusted : std::nullopt,
            queueState(year, month).snapshot(),
            m_exports.versionSelection(),
            m_exports.livePhotosPairedExport()};
}

MonthRowPresentation TimelineSidebarModel::monthRow(int year, int month) const
{
    return cachedMonthRow(year, month);
}

const MonthRowPresentation& TimelineSidebarModel::cachedMonthRow(int year, int month) const
{
    const int key = monthKey(year, month);
    auto cached = m_monthRows.constFind(key);
    // The inputs are gathered only on a miss, so repeated paints and data() calls for an unchanged
    // row cost one lookup.
    if (cached == m_monthRows.cend())
        cached = m_monthRows.insert(key, MonthRowPresentation::make(monthInputs(year, month), m_records));
    return *cached;
}

TimelineRowBadge TimelineSidebarModel::badge(const QModelIndex& index) const
{
    const LibrarySelection row = selection(index);
    return row.kind == LibrarySelection::Kind::timelineYear ? cachedYearRow(row.year).badge
                                                            : cachedMonthRow(row.year, row.month).badge;
}

bool TimelineSidebarModel::hasSpinner() const
{
    // Reads the live queue snapshots and not the kept badges, so asking doesn't build
    // presentations for rows nobody has looked at. An active queue with nothing queued does not
    // count.
    for (const Year& year : m_rows) {
        for (int month : year.months) {
            const MonthQueueState::Snapshot queue = queueState(year.year, month).snapshot();
            if (queue.isActive && queue.queued >= 1)
                return true;
        }
    }
    return false;
}

QVariant TimelineSidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const LibrarySelection row = selection(index);
    if (row.kind == LibrarySelection::Kind::timelineYear)
        return rowData(cachedYearRow(row.year), role);
    return rowData(cachedMonthRow(row.year, row.month), role);
}

} // namespace lv

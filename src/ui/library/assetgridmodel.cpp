/*
 * Mirrors the month's asset list as the rows of a Qt list model and hands out each row's thumbnail
 * picture. The month's list changes before its signals arrive, so a separate copy, m_shown, is
 * what views see, and it is edited only between the matching begin and end calls. Lookups by asset
 * id go to the month, and the resulting index is checked against the rows before it is announced.
 * Painting asks for pictures, which draws on a per-turn budget for tile images; rows over that
 * budget are announced again from a queued call.
 */
#include "ui/library/assetgridmodel.h"

#include "photolibrary/photolibrarymanager.h"
#include "ui/library/assettile.h"
#include "ui/library/monthviewmodel.h"
#include "ui/library/thumbnailloader.h"

namespace lv {

AssetGridModel::AssetGridModel(MonthViewModel& month, AssetTile& tile, PhotoLibraryManager& manager,
                               AutoSyncClock& clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_month(month)
    , m_tile(tile)
    , m_manager(manager)
    , m_clock(clock)
    , m_selectedId(month.selectedAssetId())
    , m_shown(month.assets())
{
    connect(&month, &MonthViewModel::assetsAppended, this, [this](qsizetype first, qsizetype last) {
        // Both ends are inclusive, so first 40 and last 59 add 20 rows. The rows go on at the end
        // of m_shown, which is right only while first equals its size.
        beginInsertRows({}, int(first), int(last));
        m_shown.append(m_month.assets().mid(first, last - first + 1));
        endInsertRows();
    });
    connect(&month, &MonthViewModel::assetsReplaced, this, &AssetGridModel::followReplacement);
    connect(&month, &MonthViewModel::selectedAssetIdChanged, this, &AssetGridModel::followSelection);
    connect(&tile, &AssetTile::assetsChanged, this, &AssetGridModel::announceAssets);
    connect(&tile, &AssetTile::allAssetsChanged, this, &AssetGridModel::announceAll);
    connect(&manager, &PhotoLibraryManager::nextThumbnailContentRevisionChanged, this, &AssetGridModel::announceAll);
}

AssetGridModel::~AssetGridModel() = default;

// The list is flat: a valid parent is a row, and rows have no children.
int AssetGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

// The row must be in range, as at() requires. The reference is good only until m_shown next
// changes.
const AssetDescriptor& AssetGridModel::asset(int row) const
{
    return m_shown.at(row);
}

// The three steps depend on their order: with the vanished rows gone, each remaining row has a
// place in the new list, so the order check compares real positions, and the insertion can then
// walk both lists side by side.
void AssetGridModel::followReplacement()
{
    const QList<AssetDescriptor>& next = m_month.assets();
    removeRowsGoneFromMonth();
    if (!keptRowsKeepTheirOrder()) {
        beginResetModel();
        m_shown = next;
        endResetModel();
        return;
    }
    insertRowsNewIn(next);
    // The rows now hold the month's list; sharing it spares the copy.
    m_shown = next;
}

void AssetGridModel::removeRowsGoneFromMonth()
{
    // From the end, so that the rows before a run keep their places.
    for (qsizetype last = m_shown.size() - 1; last >= 0; --last) {
        if (m_month.indexOf(m_shown.at(last).id) >= 0)
            continue;
        // Grows the run backwards so that neighbours leave in one removal. With rows A B C D E and
        // a month of A D, row 4 goes first, then rows 1 to 2 together.
        qsizetype first = last;
        while (first > 0 && m_month.indexOf(m_shown.at(first - 1).id) < 0)
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_shown.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }
}

bool AssetGridModel::keptRowsKeepTheirOrder() const
{
    qsizetype previous = -1;
    for (const AssetDescriptor& kept : m_shown) {
        const qsizetype position = m_month.indexOf(kept.id);
        // Positions must rise strictly, so a repeated id fails as well and leads to a reset.
        if (position <= previous)
            return false;
        previous = position;
    }
    return true;
}

// Walks the new list with m_shown catching up, so that every row before the current one already
// matches. From A D to A B C D E, row 0 matches, rows 1 to 2 go in before D, row 3 matches and row
// 4 goes in at the end.
void AssetGridModel::insertRowsNewIn(const QList<AssetDescriptor>& next)
{
    for (qsizetype row = 0; row < next.size(); ++row) {
        if (row < m_shown.size() && m_shown.at(row).id == next.at(row).id) {
            if (m_shown.at(row) != next.at(row)) {
                m_shown[row] = next.at(row);
                announceRow(row);
            }
            continue;
        }
        // The new assets up to the next kept one.
        const std::optional<QString> kept = row < m_shown.size() ? std::optional(m_shown.at(row).id) : std::nullopt;
        qsizetype end = row + 1;
        // Past the last kept row, kept is empty and equals no id, so the run reaches the end of
        // the list.
        while (end < next.size() && next.at(end).id != kept)
            ++end;
        beginInsertRows({}, int(row), int(end - 1));
        // Opens the gap with blank descriptors and fills it in one pass. Both happen before
        // endInsertRows, so views told of the new rows find them filled.
        m_shown.insert(row, end - row, AssetDescriptor());
        std::copy(next.cbegin() + row, next.cbegin() + end, m_shown.begin() + row);
        endInsertRows();
        row = end - 1;
    }
}

bool AssetGridModel::isSelected(int row) const
{
    return m_selectedId && asset(row).id == *m_selectedId;
}

bool AssetGridModel::isExported(int row) const
{
    return m_tile.isExported(asset(row));
}

QVariant AssetGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    // Only looks the loader up: reading a role never creates one, and a row without a loader
    // reports neither a shown nor a failed thumbnail.
    const ThumbnailLoader* thumbnail = loader(asset(row).id);
    switch (role) {
    case AssetIdRole:
        return asset(row).id;
    case ExportedRole:
        return isExported(row);
    case SelectedRole:
        return isSelected(row);
    case ThumbnailFailedRole:
        return thumbnail && thumbnail->failed();
    case ThumbnailShownRole:
        return thumbnail && thumbnail->image().has_value();
    case Qt::AccessibleTextRole:
        return ThumbnailView::accessibleLabel(asset(row), isExported(row), thumbnail && thumbnail->failed());
    case Qt::AccessibleDescriptionRole:
        return ThumbnailView::accessibleHint();
    default:
        return {};
    }
}

ThumbnailView::Picture AssetGridModel::picture(int row, qreal ratio, bool load)
{
    ThumbnailLoader* thumbnail = load ? &loaderFor(asset(row).id) : loader(asset(row).id);
    if (!thumbnail)
        return {};
    if (load)
        thumbnail->ensureStarted();
    return pictureOf(*thumbnail, ratio);
}

ThumbnailView::Picture AssetGridModel::pictureOf(ThumbnailLoader& thumbnail, qreal ratio)
{
    // The order of the tests matters: the budget is spent only when there is a picture and no tile
    // image for this ratio yet.
    if (thumbnail.image() && !thumbnail.hasTileImage(ratio) && !mayPrepareTileImage()) {
        m_unpreparedIds.insert(thumbnail.assetId());
        return {thumbnail.image(), thumbnail.failed(), false};
    }
    return {thumbnail.tileImage(ratio), thumbnail.failed()};
}

bool AssetGridModel::mayPrepareTileImage()
{
    // The first request of a turn queues the reset; later ones find the flag set and queue
    // nothing.
    if (!std::exchange(m_turnEndQueued, true))
        QMetaObject::invokeMethod(this, &AssetGridModel::endTurn, Qt::QueuedConnection);
    // Requests 1 to 8 see counts 0 to 7 and pass; the ninth sees 8 and is refused.
    return m_tileImagesThisTurn++ < kTileImagesPerTurn;
}

void AssetGridModel::endTurn()
{
    m_turnEndQueued = false;
    m_tileImagesThisTurn = 0;
    // The set is emptied before announcing, so ids added in response collect for the following
    // turn. Ids whose loader has been dropped since are skipped.
    for (const QString& id : std::exchange(m_unpreparedIds, {})) {
        if (m_loaders.contains(id))
            announceRow(m_month.indexOf(id));
    }
}

void AssetGridModel::retryThumbnail(int row)
{
    loaderFor(asset(row).id).retry();
}

ThumbnailLoader* AssetGridModel::loader(const QString& assetId) const
{
    return m_loaders.value(assetId);
}

ThumbnailLoader& AssetGridModel::loaderFor(const QString& assetId)
{
    if (ThumbnailLoader* existing = m_loaders.value(assetId))
        return *existing;
    auto* made = new ThumbnailLoader(assetId, m_manager, &m_month.thumbnailAssets(), m_clock, this);
    // Captures the id rather than the row, because rows shift while the loader lives.
    connect(made, &ThumbnailLoader::changed, this, [this, assetId] { announceRow(m_month.indexOf(assetId)); });
    m_loaders.insert(assetId, made);
    return *made;
}

void AssetGridModel::keepLoaders(const QSet<QString>& assetIds)
{
    for (auto loader = m_loaders.begin(); loader != m_loaders.end();) {
        if (assetIds.contains(loader.key())) {
            ++loader;
            continue;
        }
        // Pointers and references from loader() and loaderFor() end here, so callers must not keep
        // them across this call.
        delete loader.value();
        loader = m_loaders.erase(loader);
    }
}

void AssetGridModel::announceAssets(const QSet<QString>& assetIds)
{
    for (const QString& id : assetIds)
        announceRow(m_month.indexOf(id));
}

void AssetGridModel::announceRow(qsizetype row)
{
    // Drops ids the month no longer has, and places in its list beyond the rows announced so far.
    if (row < 0 || row >= rowCount())
        return;
    const QModelIndex changed = index(int(row));
    emit dataChanged(changed, changed);
}

void AssetGridModel::announceAll()
{
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1));
}

void AssetGridModel::followSelection()
{
    // Stores the new selection before announcing, so that the old row already reads as unselected
    // when views ask again.
    const std::optional<QString> previous = std::exchange(m_selectedId, m_month.selectedAssetId());
    if (previous)
        announceRow(m_month.indexOf(*previous));
    if (m_selectedId)
        announceRow(m_month.indexOf(*m_selectedId));
}

} // namespace lv

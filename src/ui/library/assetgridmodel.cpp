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
    , m_rows(int(month.assets().size()))
{
    connect(&month, &MonthViewModel::assetsAppended, this, [this](qsizetype first, qsizetype last) {
        beginInsertRows({}, int(first), int(last));
        m_rows = int(last) + 1;
        endInsertRows();
    });
    connect(&month, &MonthViewModel::assetsReplaced, this, [this] {
        beginResetModel();
        m_rows = int(m_month.assets().size());
        endResetModel();
    });
    connect(&month, &MonthViewModel::selectedAssetIdChanged, this, &AssetGridModel::followSelection);
    connect(&tile, &AssetTile::assetsChanged, this, &AssetGridModel::announceAssets);
    connect(&tile, &AssetTile::allAssetsChanged, this, &AssetGridModel::announceAll);
    connect(&manager, &PhotoLibraryManager::nextThumbnailContentRevisionChanged, this, &AssetGridModel::announceAll);
}

AssetGridModel::~AssetGridModel() = default;

int AssetGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

const AssetDescriptor& AssetGridModel::asset(int row) const
{
    return m_month.assets().at(row);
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
    if (thumbnail.image() && !thumbnail.hasTileImage(ratio) && !mayPrepareTileImage()) {
        m_unpreparedIds.insert(thumbnail.assetId());
        return {thumbnail.image(), thumbnail.failed(), false};
    }
    return {thumbnail.tileImage(ratio), thumbnail.failed()};
}

bool AssetGridModel::mayPrepareTileImage()
{
    if (!std::exchange(m_turnEndQueued, true))
        QMetaObject::invokeMethod(this, &AssetGridModel::endTurn, Qt::QueuedConnection);
    return m_tileImagesThisTurn++ < kTileImagesPerTurn;
}

void AssetGridModel::endTurn()
{
    m_turnEndQueued = false;
    m_tileImagesThisTurn = 0;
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
    const std::optional<QString> previous = std::exchange(m_selectedId, m_month.selectedAssetId());
    if (previous)
        announceRow(m_month.indexOf(*previous));
    if (m_selectedId)
        announceRow(m_month.indexOf(*m_selectedId));
}

} // namespace lv

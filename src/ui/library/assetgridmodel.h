#pragma once

#include "ui/library/thumbnailview.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>

namespace lv {

class AssetTile;
class AutoSyncClock;
class MonthViewModel;
class PhotoLibraryManager;
class ThumbnailLoader;

// The rows of a grid: the month model's assets, inserted per batch; a list the
// month replaces arrives as the rows removed, inserted and changed, so the tiles
// on screen stay where they are (only a reorder starts the rows over). Owns one thumbnail loader per asset id,
// made on the row's first paint and dropped when the row leaves the visible range.
// Only rows whose state moved are announced. A turn of the event loop prepares a
// few tile images; tiles beyond them are drawn from their pictures and announced
// again on the next turn. Main thread.
class AssetGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        AssetIdRole = Qt::UserRole + 1,
        ExportedRole,
        SelectedRole,
        ThumbnailFailedRole,
        ThumbnailShownRole,
    };

    // A tile image costs a smooth scale; a viewport of cached pictures at once would hold the loop up.
    static constexpr int kTileImagesPerTurn = 8;

    AssetGridModel(MonthViewModel& month, AssetTile& tile, PhotoLibraryManager& manager, AutoSyncClock& clock,
                   QObject* parent = nullptr);
    ~AssetGridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    MonthViewModel& month() const { return m_month; }
    AssetTile& tile() const { return m_tile; }
    const AssetDescriptor& asset(int row) const;
    bool isSelected(int row) const;
    bool isExported(int row) const;
    // What the row's thumbnail shows, drawn at `ratio`; the first call with `load`
    // starts its loader, one without it only reads a loader already there.
    ThumbnailView::Picture picture(int row, qreal ratio, bool load);
    void retryThumbnail(int row);
    // Loaders of other assets are cancelled and dropped.
    void keepLoaders(const QSet<QString>& assetIds);
    ThumbnailLoader* loader(const QString& assetId) const;
    qsizetype loaderCount() const { return m_loaders.size(); }

private:
    void followReplacement();
    void removeRowsGoneFromMonth();
    // The rows left, in their order, keep that order in the month's list.
    bool keptRowsKeepTheirOrder() const;
    void insertRowsNewIn(const QList<AssetDescriptor>& next);
    ThumbnailLoader& loaderFor(const QString& assetId);
    ThumbnailView::Picture pictureOf(ThumbnailLoader& thumbnail, qreal ratio);
    bool mayPrepareTileImage();
    void endTurn();
    void announceAssets(const QSet<QString>& assetIds);
    void announceRow(qsizetype row);
    void announceAll();
    void followSelection();

    MonthViewModel& m_month;
    AssetTile& m_tile;
    PhotoLibraryManager& m_manager;
    AutoSyncClock& m_clock;
    QHash<QString, ThumbnailLoader*> m_loaders;
    std::optional<QString> m_selectedId;
    int m_tileImagesThisTurn = 0;
    bool m_turnEndQueued = false;
    // Tiles drawn from their pictures this turn, to be prepared on the next.
    QSet<QString> m_unpreparedIds;
    // The rows as announced: the month's list changes before its signal arrives.
    QList<AssetDescriptor> m_shown;
};

} // namespace lv

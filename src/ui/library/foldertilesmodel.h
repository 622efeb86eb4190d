#pragma once

#include "model/library/photocollectiondescriptor.h"
#include "ui/design/covertile.h"

#include <QAbstractListModel>

namespace lv {

class CollectionExportRecordStore;
class FolderTileCovers;
struct FolderPaneState;

// The tiles of a folder pane's grid: one per direct child of its folder, in the
// folder's order. A tile's cover is asked for when it is first painted, so only
// tiles that come into view load theirs. Main thread.
class FolderTilesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { ChildIdRole = Qt::UserRole + 1, SelectedRole, FullyExportedRole };

    // All three outlive the model.
    FolderTilesModel(const FolderPaneState& state, CollectionExportRecordStore& records, FolderTileCovers& covers,
                     QObject* parent = nullptr);

    // The folder's children changed (or the folder): the rows follow.
    void refreshChildren();
    // Counts, selection or export state changed: every tile repaints.
    void refreshTiles();
    void setDisplayScale(qreal scale) { m_displayScale = scale; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const PhotoCollectionDescriptor& child(int row) const { return m_children.at(row); }
    // What the row's tile shows; an idle album starts its cover.
    CoverTile tile(int row);
    CoverTile tileOf(int row) const;

private:
    void followCover(const QString& childId);

    const FolderPaneState& m_state;
    CollectionExportRecordStore& m_records;
    FolderTileCovers& m_covers;
    QList<PhotoCollectionDescriptor> m_children;
    qreal m_displayScale = 1;
};

} // namespace lv

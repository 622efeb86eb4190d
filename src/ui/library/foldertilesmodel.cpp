/*
 * Presents the pane state, the export records and the loaded covers as list rows. It keeps its own
 * copy of the children, so a refresh can tell a changed list, which resets the model, from changed
 * contents, which only repaint. Painting goes through the non-const tile call, which may start a
 * cover load; its progress comes back as a content signal and repaints the row.
 */
#include "ui/library/foldertilesmodel.h"

#include "records/collectionexportrecordstore.h"
#include "ui/library/folderpanestate.h"
#include "ui/library/foldertileview.h"

#include <algorithm>

namespace lv {

FolderTilesModel::FolderTilesModel(const FolderPaneState& state, CollectionExportRecordStore& records,
                                   FolderTileCovers& covers, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_records(records)
    , m_covers(covers)
{
    connect(&covers, &FolderTileCovers::contentChanged, this, &FolderTilesModel::followCover);
    connect(&records, &RecordStoreBase::mutationCounterChanged, this, &FolderTilesModel::refreshTiles);
    connect(&records, &RecordStoreBase::configurationPendingChanged, this, &FolderTilesModel::refreshTiles);
}

void FolderTilesModel::refreshChildren()
{
    const QList<PhotoCollectionDescriptor> children = m_state.folder ? m_state.folder->children
                                                                     : QList<PhotoCollectionDescriptor>();
    // An equal list in the same order keeps its rows, since a reset would invalidate the view's
    // indexes for a mere change of counts.
    if (std::ranges::equal(children, m_children))
        return refreshTiles();
    beginResetModel();
    m_children = children;
    QSet<QString> ids;
    for (const PhotoCollectionDescriptor& child : std::as_const(m_children))
        ids.insert(child.id);
    // Dropping covers emits no content signal, so no row is announced while the reset is under
    // way.
    m_covers.keepOnly(ids);
    endResetModel();
}

void FolderTilesModel::refreshTiles()
{
    // With no children there is no first or last index to announce.
    if (!m_children.isEmpty())
        emit dataChanged(index(0), index(int(m_children.size()) - 1));
}

void FolderTilesModel::followCover(const QString& childId)
{
    for (int row = 0; row < m_children.size(); ++row) {
        if (m_children[row].id == childId)
            emit dataChanged(index(row), index(row));
    }
}

int FolderTilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_children.size());
}

CoverTile FolderTilesModel::tileOf(int row) const
{
    const PhotoCollectionDescriptor& child = m_children.at(row);
    const FolderTileView view{child, m_state.photoCount(child), FolderPaneState::albumCount(child),
                              m_state.isAlbumFullyExported(child, m_records), m_state.selectedChildIds.contains(child.id)};
    return view.tile(m_covers.content(child.id));
}

CoverTile FolderTilesModel::tile(int row)
{
    // Requested before the tile is built, so this paint already shows the loading state. The
    // repaint this triggers finds the cover no longer idle and starts nothing more.
    m_covers.request(m_children.at(row), m_displayScale);
    return tileOf(row);
}

QVariant FolderTilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_children.size())
        return {};
    const PhotoCollectionDescriptor& child = m_children.at(index.row());
    switch (role) {
    case ChildIdRole:
        return child.id;
    case SelectedRole:
        return m_state.selectedChildIds.contains(child.id);
    case FullyExportedRole:
        // The roles read through the const call, so querying data never starts a cover load.
        return tileOf(index.row()).isFullyExported;
    case Qt::DisplayRole:
        return tileOf(index.row()).title;
    case Qt::ToolTipRole:
        // A blank caption gives an invalid value, and the view then shows no tooltip.
        return tileOf(index.row()).caption.trimmed().isEmpty() ? QVariant() : tileOf(index.row()).caption;
    case Qt::AccessibleTextRole:
        return tileOf(index.row()).accessibilityLabel;
    default:
        return {};
    }
}

} // namespace lv

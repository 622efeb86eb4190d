/*
 * Turns a model row into a painted cell: the model hands over the finished tile, the hover tracker
 * its zoom, and the shared cover painter draws both at the fixed collection size.
 */
#include "ui/library/foldertiledelegate.h"

#include "ui/design/covertilehover.h"
#include "ui/design/covertilepainter.h"
#include "ui/library/foldertilesmodel.h"

#include <QPainter>

#include <cmath>

namespace lv {

FolderTileDelegate::FolderTileDelegate(const CoverTileHover& hover, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_hover(hover)
{
}

void FolderTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast drops const because asking for a tile may start its cover load; an index from
    // another kind of model paints nothing.
    auto* tiles = qobject_cast<FolderTilesModel*>(const_cast<QAbstractItemModel*>(index.model()));
    if (!tiles)
        return;
    const QSizeF size = CoverTilePainter::size(CoverTileStyle::collection);
    // Centred across and flush with the top: a tile 160 wide in a cell of 200 starts 20 in.
    const QRectF tile(option.rect.left() + (option.rect.width() - size.width()) / 2, option.rect.top(), size.width(),
                      size.height());
    CoverTilePainter::paint(*painter, tile, tiles->tile(index.row()), option.palette, m_hover.scale(index),
                            painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
}

QSize FolderTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    const QSizeF size = CoverTilePainter::size(CoverTileStyle::collection);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

} // namespace lv

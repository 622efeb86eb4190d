/*
 * Paints one cell by asking the months model for the row's tile and handing it to the shared cover
 * painter. Painting and size hint use the same month size, so they agree.
 */
#include "ui/library/monthtiledelegate.h"

#include "ui/design/covertilepainter.h"
#include "ui/library/yearmonthsmodel.h"

#include <QPainter>

#include <cmath>

namespace lv {

void MonthTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* months = qobject_cast<YearMonthsModel*>(const_cast<QAbstractItemModel*>(index.model()));
    // Another model type, such as a proxy, leaves the cell unpainted.
    if (!months)
        return;
    const QSizeF size = CoverTilePainter::size(CoverTileStyle::month);
    // Centred across, flush with the top: a 180 wide tile in a 200 wide cell starts 10 in.
    const QRectF tile(option.rect.left() + (option.rect.width() - size.width()) / 2, option.rect.top(), size.width(),
                      size.height());
    CoverTile content = months->tile(index.row());
    // A month is never selected: the ring shows the tile the keyboard focus is on.
    content.isSelected = option.state.testFlag(QStyle::State_HasFocus);
    CoverTilePainter::paint(*painter, tile, content, option.palette, 1.0,
                            painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
}

QSize MonthTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    const QSizeF size = CoverTilePainter::size(CoverTileStyle::month);
    // Rounded up so that a fractional size is not cut off.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

} // namespace lv

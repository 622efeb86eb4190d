#include "ui/library/covertilegrid.h"

#include "ui/design/covertilepainter.h"

#include <QListView>

#include <cmath>

namespace lv {

void setUpCoverTileGrid(QListView* view, CoverTileStyle style, int columnSpacing, int rowSpacing)
{
    const QSizeF tile = CoverTilePainter::size(style);
    view->setViewMode(QListView::IconMode);
    view->setMovement(QListView::Static);
    view->setResizeMode(QListView::Adjust);
    view->setUniformItemSizes(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::NoFrame);
    view->setGridSize(QSize(int(std::ceil(tile.width())) + columnSpacing, int(std::ceil(tile.height())) + rowSpacing));
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->viewport()->setAutoFillBackground(false);
}

} // namespace lv

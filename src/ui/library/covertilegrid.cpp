/*
 * Centres the columns of an icon-mode list view by giving its viewport a left margin. Resizes and
 * geometry updates both lead to centre(), which relies on the grid size that setUpCoverTileGrid()
 * sets.
 */
#include "ui/library/covertilegrid.h"

#include "ui/design/covertilepainter.h"

#include <algorithm>
#include <cmath>

namespace lv {

int CoverTileGridView::centringMargin(int available, int gridWidth)
{
    // Also avoids a division by zero. Otherwise 1000 available and cells of 180 give 5 columns,
    // 900 wide, and a margin of 50; a view narrower than one cell gets 0.
    if (gridWidth <= 0)
        return 0;
    const int columns = std::max(1, available / gridWidth);
    return std::max(0, (available - columns * gridWidth) / 2);
}

void CoverTileGridView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    centre();
}

void CoverTileGridView::updateGeometries()
{
    QListView::updateGeometries();
    centre();
}

void CoverTileGridView::centre()
{
    // The width beside the scroll bar, whether or not it shows now.
    const int available = viewport()->width() + viewportMargins().left();
    const int margin = centringMargin(available, gridSize().width());
    // The viewport is already narrowed by the current margin, which is why it was added back
    // above: 950 plus 50 measures 1000 again and yields the same 50. Setting the margin only on a
    // difference ends the cycle of geometry updates.
    if (margin != viewportMargins().left())
        setViewportMargins(margin, 0, 0, 0);
}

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

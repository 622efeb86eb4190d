#pragma once

#include "ui/design/covertile.h"

#include <QListView>

namespace lv {

// A grid of cover tiles whose columns sit centred in its width: what is left beside
// the cells is shared on both sides (each tile sits centred in its cell).
class CoverTileGridView : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    // The left margin that centres the cells of `gridWidth` in `available`.
    static int centringMargin(int available, int gridWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    void centre();
};

// Makes a list view a grid of cover tiles of the style: static icon cells of the
// tile's size plus the spacing, no item selection (the pane keeps its own), per-pixel
// scrolling, no frame.
void setUpCoverTileGrid(QListView* view, CoverTileStyle style, int columnSpacing, int rowSpacing);

} // namespace lv

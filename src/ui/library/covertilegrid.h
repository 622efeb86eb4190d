#pragma once

#include "ui/design/covertile.h"

class QListView;

namespace lv {

// Makes a list view a grid of cover tiles of the style: static icon cells of the
// tile's size plus the spacing, no item selection (the pane keeps its own), per-pixel
// scrolling, no frame.
void setUpCoverTileGrid(QListView* view, CoverTileStyle style, int columnSpacing, int rowSpacing);

} // namespace lv

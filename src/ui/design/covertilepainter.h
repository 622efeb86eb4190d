#pragma once

#include "ui/design/covertile.h"

#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace lv {

// Paints one cover tile into a rectangle, for item delegates: the cover area (a
// mosaic of up to four images, placeholders, or the folder symbol), the exported
// badge, the selection ring, and the title and caption cut to the cover's width.
// The paint follows layout(), which tests read.
class CoverTilePainter {
public:
    static constexpr qreal kHoverScale = 1.02;
    static constexpr qreal kRingWidth = 3;
    static constexpr qreal kBadgeInset = 6;
    static constexpr int kFolderSymbolSize = 56;
    static constexpr int kEmptySymbolSize = 36;

    enum class Cover { folderSymbol, loadingPlaceholder, emptySymbol, failedSymbol, mosaic };

    // One cell of the mosaic; without an image it shows the placeholder colour.
    struct Cell {
        QRectF rect;
        std::optional<qsizetype> image;

        friend bool operator==(const Cell&, const Cell&) = default;
    };

    struct Layout {
        QRectF cover;
        Cover kind = Cover::loadingPlaceholder;
        QList<Cell> cells;
        // The symbol of the folder, empty and failed covers, centred in the cover.
        QString symbol;
        QRectF symbolRect;
        std::optional<QRectF> badge;
        bool ring = false;
        QRectF title;
        QRectF caption;
        // The help tag over the cover; empty when none.
        QString tooltip;
    };

    // The tile at its natural size at the top-left of `rect`.
    static Layout layout(const QRectF& rect, const CoverTile& tile);
    // Cover, title and caption with their spacing.
    static QSizeF size(CoverTileStyle style);
    // `hoverScale` scales the whole tile about its centre (1 to kHoverScale).
    static void paint(QPainter& painter, const QRectF& rect, const CoverTile& tile, const QPalette& palette,
                      qreal hoverScale, qreal devicePixelRatio);
};

} // namespace lv

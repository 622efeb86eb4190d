#pragma once

#include "model/library/assetdescriptor.h"

#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

namespace lv {

// How one asset's grid thumbnail is drawn and spoken: the picture or its
// placeholder (with a Retry control after a failed load), the not-exported dot,
// the selection ring and the video badge.
class ThumbnailView {
public:
    // One load of one asset's thumbnail.
    struct LoadIdentity {
        QString assetId;
        qint64 contentRevision = 0;
        int retryToken = 0;
        friend bool operator==(const LoadIdentity&, const LoadIdentity&) = default;
    };

    // What the picture layer shows: `image` is a tile image (see tileImage) at the
    // painter's pixel ratio, or, while that is not prepared yet, the loaded picture
    // itself, drawn scaled.
    struct Picture {
        std::optional<QImage> image;
        bool failed = false;
        bool isTileImage = true;
    };

    static constexpr QSizeF kTargetSize{256, 256};
    static constexpr int kSide = 100;
    static constexpr int kCornerRadius = 4;

    // Paints the thumbnail centred in `cell`.
    static void paint(QPainter& painter, const QRect& cell, const QPalette& palette, const AssetDescriptor& asset,
                      bool isSelected, bool isExported, const Picture& picture);
    // The picture as a tile draws it: aspect-filled to the tile's device pixels with
    // its corners cut round, so that a paint is a plain blit.
    static QImage tileImage(const QImage& picture, qreal ratio);
    // Where the Retry control of a failed thumbnail lies in `cell`.
    static QRect retryRect(const QRect& cell);
    static QRect pictureRect(const QRect& cell);

    // "Photo, from March 5, 2024, not yet exported".
    static QString accessibleLabel(const AssetDescriptor& asset, bool isExported, bool failed);
    static QString accessibleHint() { return QStringLiteral("Open details"); }
};

} // namespace lv

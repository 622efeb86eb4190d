#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace lv {

// The geometry of a cover tile: a month of the year overview or an album or folder.
enum class CoverTileStyle { month, collection };

struct CoverTileGeometry {
    qreal side = 0;
    qreal cornerRadius = 0;
    // Two cells and the 1-pixel gap between them fill the side.
    qreal cellSide = 0;
    static constexpr qreal kGap = 1;
    // Between the cover, the title and the caption.
    static constexpr qreal kRowSpacing = 6;

    static CoverTileGeometry of(CoverTileStyle style);
};

// What a tile's cover area shows.
struct CoverTileContent {
    enum class Kind { idle, loading, empty, failed, images };

    Kind kind = Kind::idle;
    // In the order of the group's assets; only with `images`.
    QList<QImage> images;

    static CoverTileContent idle() { return {}; }
    static CoverTileContent loading() { return {Kind::loading, {}}; }
    static CoverTileContent empty() { return {Kind::empty, {}}; }
    static CoverTileContent failed() { return {Kind::failed, {}}; }
    static CoverTileContent withImages(QList<QImage> images) { return {Kind::images, std::move(images)}; }

    friend bool operator==(const CoverTileContent&, const CoverTileContent&) = default;
};

// Everything one tile shows; its owner builds it and keeps the content.
struct CoverTile {
    CoverTileStyle style = CoverTileStyle::month;
    QString title;
    QString caption;
    QString accessibilityLabel;
    CoverTileContent content;
    bool isFullyExported = false;
    // The folder symbol instead of covers.
    bool isFolder = false;
    bool isSelected = false;
};

} // namespace lv

/*
 * Builds a scrolling page of cards, two rows of surface swatches and a strip of cover tiles. The
 * constructor shows the tiles without images and then sets the key of m_load, whose function runs
 * loadCovers(). That coroutine gathers up to four images and hands them to showCovers(), which
 * rebuilds the whole tile list and passes it to TileStrip. The strip takes both its height and its
 * painting from one layout(), so the two agree.
 */
#include "ui/design/designgallery.h"

#include "photolibrary/photolibraryservice.h"
#include "platform/system/accessibilitysettings.h"
#include "ui/design/covertilepainter.h"
#include "ui/design/loadcoverimages.h"
#include "ui/design/lvcard.h"
#include "ui/design/lvpalette.h"
#include "ui/design/surfacepainter.h"
#include "ui/design/typography.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace lv {

namespace {

QString roleName(SurfaceRole role)
{
    switch (role) {
    case SurfaceRole::panel:
        return QStringLiteral("Panel");
    case SurfaceRole::overlay:
        return QStringLiteral("Overlay");
    case SurfaceRole::floatingPanel:
        return QStringLiteral("Floating panel");
    case SurfaceRole::bar:
        return QStringLiteral("Bar");
    case SurfaceRole::toolbarAccessory:
        return QStringLiteral("Toolbar accessory");
    }
    return {};
}

// One surface role, rounded, named inside.
class SurfaceSwatch : public QWidget {
public:
    // Holds the settings by reference and uses them at each paint, so they must outlive the
    // swatch.
    SurfaceSwatch(SurfaceRole role, const AccessibilitySettings& settings)
        : m_role(role)
        , m_settings(settings)
    {
        setMinimumSize(96, 64);
        setAccessibleName(roleName(role));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        SurfacePainter::paint(painter, {QRectF(rect()).adjusted(1, 1, -1, -1), 10}, m_role, m_settings,
                              devicePixelRatioF(), palette());
        painter.setPen(LvPalette::primary(palette()));
        painter.drawText(rect(), Qt::AlignCenter, roleName(m_role));
    }

private:
    SurfaceRole m_role;
    const AccessibilitySettings& m_settings;
};

QWidget* surfaceRow(const QString& title, const AccessibilitySettings& settings)
{
    auto* row = new QWidget;
    auto* layout = new QGridLayout(row);
    auto* label = new QLabel(title);
    label->setFont(Typography::font(Typography::Style::subheadline));
    // The title spans five columns, one for each role that roleName() knows.
    layout->addWidget(label, 0, 0, 1, 5);
    int column = 0;
    for (const SurfaceRole role : allSurfaceRoles())
        layout->addWidget(new SurfaceSwatch(role, settings), 1, column++);
    return row;
}

CoverTile tile(CoverTileStyle style, const QString& title, const QString& caption, CoverTileContent content)
{
    CoverTile made;
    made.style = style;
    made.title = title;
    made.caption = caption;
    made.accessibilityLabel = title;
    made.content = std::move(content);
    return made;
}

} // namespace

// Cover tiles painted as an item delegate paints them, in rows that wrap at the width.
class DesignGallery::TileStrip : public QWidget {
public:
    static constexpr qreal kSpacing = 16;

    TileStrip()
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on how the rows wrap, so the parent layout has to ask
        // heightForWidth().
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setTiles(QList<CoverTile> tiles)
    {
        m_tiles = std::move(tiles);
        updateGeometry();
        update();
    }
    const QList<CoverTile>& tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QList<QRectF> cells = layout(width);
        // Without tiles there is no last cell to read, so the height is 0. Otherwise the last
        // tile's bottom is rounded up and 4 is added, the same margin as at the top.
        return cells.isEmpty() ? 0 : int(std::ceil(cells.last().bottom())) + 4;
    }
    QSize sizeHint() const override { return {800, heightForWidth(800)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QList<QRectF> cells = layout(width());
        for (qsizetype n = 0; n < m_tiles.size(); ++n)
            CoverTilePainter::paint(painter, cells[n], m_tiles[n], palette(), 1, devicePixelRatioF());
    }

private:
    // Returns one cell per tile in the order of m_tiles, which paintEvent() relies on when it uses
    // one index for both. The margin of 4 leaves room for the selection ring, which reaches 1.5
    // past the cover.
    QList<QRectF> layout(int width) const
    {
        QList<QRectF> cells;
        QPointF next(4, 4);
        qreal rowHeight = 0;
        for (const CoverTile& shown : m_tiles) {
            const QSizeF size = CoverTilePainter::size(shown.style);
            // With tiles 200 wide in a width of 800, the first three start at 4, 220 and 436; the
            // fourth would end at 652 + 200 = 852, so it wraps. The test for x > 4 lets a tile
            // wider than the strip stay at the start of its row, where wrapping would just leave a
            // gap above it.
            if (next.x() > 4 && next.x() + size.width() > width) {
                next = QPointF(4, next.y() + rowHeight + kSpacing);
                rowHeight = 0;
            }
            cells.append(QRectF(next, size));
            next.rx() += size.width() + kSpacing;
            rowHeight = std::max(rowHeight, size.height());
        }
        return cells;
    }

    QList<CoverTile> m_tiles;
};

DesignGallery::DesignGallery(const AccessibilitySettings& settings, PhotoLibraryService& library, QWidget* parent)
    : QWidget(parent)
    , m_solid(std::make_unique<AccessibilitySettings>(settings.source()))
    , m_tiles(new TileStrip)
    , m_load(this, [self = QPointer<DesignGallery>(this), &library](int) { return loadCovers(self, library); })
{
    // A copy of the current overrides with reduce transparency forced on, so the second surface
    // row can differ from the first without touching the caller's settings.
    LVAccessibilityOverrides solid = settings.overrides();
    solid.reduceTransparency = true;
    m_solid->setOverrides(solid);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* cards = new QHBoxLayout;
    auto* titled = new LVCard(settings, QStringLiteral("Destination"), QStringLiteral("externaldrive.fill"));
    auto* body = new QLabel(QStringLiteral("Backups go to the folder you choose."));
    body->setTextFormat(Qt::PlainText);
    titled->addContent(body);
    auto* plain = new LVCard(settings);
    auto* plainBody = new QLabel(QStringLiteral("A card without a title shows only its content."));
    plainBody->setTextFormat(Qt::PlainText);
    plain->addContent(plainBody);
    cards->addWidget(titled);
    cards->addWidget(plain);
    layout->addLayout(cards);
    layout->addWidget(surfaceRow(QStringLiteral("Surfaces"), settings));
    layout->addWidget(surfaceRow(QStringLiteral("Surfaces with reduce transparency"), *m_solid));
    layout->addWidget(m_tiles);
    layout->addStretch();
    // Comes before the load starts, so the strip has its tiles while the images are still on their
    // way.
    showCovers({});
    m_load.setKey(0);
}

// Defined here because the header only forward declares AccessibilitySettings, and unique_ptr
// needs the complete type to delete it.
DesignGallery::~DesignGallery() = default;

QList<CoverTile> DesignGallery::tiles() const
{
    return m_tiles->tiles();
}

// Static and given a guarded pointer, because the gallery can be destroyed while the coroutine
// waits: `self` must be checked after each co_await before it is used. Without years it ends early
// and the placeholders stay.
Task<void> DesignGallery::loadCovers(QPointer<DesignGallery> self, PhotoLibraryService& library)
{
    const QList<int> years = library.years();
    if (years.isEmpty())
        co_return;
    QList<QImage> images;
    // Goes back from December until four images are there, passing over months that fail or have
    // no images. A month's images are added together, which can take the list past four, so the
    // call below cuts it.
    for (int month = 12; month >= 1 && images.size() < 4; --month) {
        const auto cover = co_await loadCoverImages(library, PhotoFetchScope::timeline(years.first(), month), 180, 2);
        if (!self)
            co_return;
        if (cover && cover->kind == CoverTileContent::Kind::images)
            images += cover->images;
    }
    self->showCovers(images.mid(0, 4));
}

// With an empty list, as in the constructor's call, the tiles that want images show as loading.
// With fewer images than `count`, mid() returns what there is: two images on the tile for three
// leave two placeholder cells in the mosaic.
void DesignGallery::showCovers(const QList<QImage>& images)
{
    using Style = CoverTileStyle;
    const auto withImages = [&](qsizetype count) {
        return images.isEmpty() ? CoverTileContent::loading() : CoverTileContent::withImages(images.mid(0, count));
    };
    QList<CoverTile> tiles{tile(Style::month, QStringLiteral("January"), QStringLiteral("Loading"),
                                CoverTileContent::loading()),
                           tile(Style::month, QStringLiteral("February"), QStringLiteral("0 photos"),
                                CoverTileContent::empty()),
                           tile(Style::month, QStringLiteral("March"), QStringLiteral("Failed"),
                                CoverTileContent::failed()),
                           tile(Style::month, QStringLiteral("April"), QStringLiteral("1 photo"), withImages(1)),
                           tile(Style::month, QStringLiteral("May"), QStringLiteral("3 photos"), withImages(3)),
                           tile(Style::collection, QStringLiteral("Summer holidays by the sea, every day"),
                                QStringLiteral("48 photos"), withImages(4)),
                           tile(Style::collection, QStringLiteral("Travel"), QStringLiteral("3 albums \u00B7 120 photos"),
                                CoverTileContent::idle())};
    // These indexes follow the order of the list above: May, the summer collection and Travel. The
    // folder flag makes the painter ignore Travel's idle content.
    tiles[4].isFullyExported = true;
    tiles[5].isSelected = true;
    tiles[6].isFolder = true;
    m_tiles->setTiles(tiles);
}

} // namespace lv

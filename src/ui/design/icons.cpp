/*
 * Renders SVG icons from the resources in a single colour and caches the results. Icons::pixmap()
 * looks in the IconStore by name, size, ratio and colour; on a miss it gets the parsed renderer,
 * renders, tints and stores the pixmap. The store is one shared instance without a lock, so
 * pixmap() asserts the main thread.
 */
#include "ui/design/icons.h"

#include "platform/async/mainthread.h"

#include <QCache>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace lv {

namespace {

const QString kFolder = QStringLiteral(":/icons");
// Rendered pixmaps are bounded by their bytes.
constexpr int kCacheBytes = 48 * 1024 * 1024;

struct PixmapKey {
    QString name;
    int size = 0;
    qreal ratio = 1;
    QRgb colour = 0;

    friend bool operator==(const PixmapKey&, const PixmapKey&) = default;
};

size_t qHash(const PixmapKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.size, key.ratio, key.colour);
}

struct IconStore {
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    QCache<PixmapKey, QPixmap> pixmaps{kCacheBytes};
    qint64 rendered = 0;

    static IconStore& instance()
    {
        static IconStore store;
        return store;
    }

    QSvgRenderer* renderer(const QString& name)
    {
        auto found = renderers.find(name);
        if (found == renderers.end()) {
            auto parsed = std::make_shared<QSvgRenderer>(kFolder + u'/' + name + QStringLiteral(".svg"));
            // A name without a valid file is kept as null, so later requests do not parse it
            // again.
            found = renderers.insert(name, parsed->isValid() ? parsed : nullptr);
        }
        return found->get();
    }
};

// Premultiplied ink: black keeps its coverage, white over it removes it.
void tint(QImage& image, const QColor& colour)
{
    const QRgb target = colour.rgba();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Black has red 0 and white has red equal to alpha, so the difference is the ink:
            // opaque black gives 255 - 0 = 255, half covered black 128, opaque white 255 - 255 =
            // 0. The target's alpha then scales it.
            const int coverage = qAlpha(line[x]) - qRed(line[x]);
            const int alpha = coverage * qAlpha(target) / 255;
            line[x] = qPremultiply(qRgba(qRed(target), qGreen(target), qBlue(target), alpha));
        }
    }
}

QPixmap render(QSvgRenderer& renderer, int pixels, const QColor& colour)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    tint(image, colour);
    return QPixmap::fromImage(std::move(image));
}

} // namespace

QPixmap Icons::pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio)
{
    assertMainThread();
    const qreal ratio = std::max<qreal>(devicePixelRatio, 1.0);
    const PixmapKey key{name, size, ratio, colour.rgba()};
    IconStore& store = IconStore::instance();
    if (const QPixmap* cached = store.pixmaps.object(key))
        return *cached;
    QSvgRenderer* renderer = store.renderer(name);
    const int pixels = int(std::ceil(size * ratio));
    if (!renderer || pixels <= 0)
        return {};
    QPixmap pixmap = render(*renderer, pixels, colour);
    pixmap.setDevicePixelRatio(ratio);
    ++store.rendered;
    // The cache owns this copy and deletes it at once if it costs more than the limit, so `pixmap`
    // itself is returned. The cost is in bytes: size 16 at ratio 1.5 gives 24 pixels a side and 24
    // * 24 * 4 = 2304.
    store.pixmaps.insert(key, new QPixmap(pixmap), std::max(1, pixels * pixels * 4));
    return pixmap;
}

bool Icons::contains(const QString& name)
{
    return QFile::exists(kFolder + u'/' + name + QStringLiteral(".svg"));
}

QStringList Icons::names()
{
    QStringList names;
    for (const QString& file : QDir(kFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        names << file.chopped(4);
    // Sorted again because dropping the ending can change the order: "folder.fill.svg" comes
    // before "folder.svg", but "folder" before "folder.fill".
    names.sort();
    return names;
}

qint64 Icons::renderedCount()
{
    return IconStore::instance().rendered;
}

} // namespace lv

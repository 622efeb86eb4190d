// Renders an SVG icon as square PNGs at build time: render-icon <svg> <size>:<png>...
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Loads the SVG once, then parses, draws and saves one target at a time, so PNGs written before a
// failing target stay on disk. Exit code 2 means bad arguments, 1 an unreadable SVG or a failed
// write.
int main(int argc, char** argv)
{
    // The build machine may have no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: render-icon <svg> <size>:<png>...\n");
        return 2;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render-icon: %s is not a valid SVG\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (const QString& target : arguments.mid(2)) {
        const qsizetype colon = target.indexOf(u':');
        bool isNumber = false;
        // For "64:a.png" colon is 2, giving size 64 and path "a.png". Without a colon the index is
        // -1, clamped to 0 because first() must not get a negative length.
        const int size = target.first(qMax(colon, 0)).toInt(&isNumber);
        if (colon < 0 || !isNumber || size <= 0) {
            std::fprintf(stderr, "render-icon: \"%s\" is not <size>:<png>\n", qPrintable(target));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Painting must finish before the image is saved.
        painter.end();
        if (!image.save(target.sliced(colon + 1), "PNG")) {
            std::fprintf(stderr, "render-icon: %s cannot be written\n", qPrintable(target.sliced(colon + 1)));
            return 1;
        }
    }
    return 0;
}

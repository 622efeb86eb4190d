#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace lv {

// The application's symbols, drawn for it as SVGs in the ":/icons" resource under the
// names the views use. Ink is black; white painted over ink cuts it away, so a symbol
// renders in one colour with its knock-outs transparent. Main thread.
class Icons {
public:
    // The symbol `size` logical pixels square in `colour` at the display's ratio. Each
    // combination is rendered once and cached; each SVG is parsed once. A null pixmap
    // for a name without a symbol.
    static QPixmap pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio);
    static bool contains(const QString& name);
    static QStringList names();
    // How many pixmaps have been rendered from SVGs so far, for measurements.
    static qint64 renderedCount();
};

} // namespace lv

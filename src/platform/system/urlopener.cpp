/*
 * Hands the address to Qt, which picks the desktop's handler.
 */
#include "platform/system/urlopener.h"

#include <QDesktopServices>

namespace lv {

void ProductionUrlOpener::open(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace lv

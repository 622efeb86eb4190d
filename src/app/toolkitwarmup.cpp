/*
 * Triggers the toolkit's one-time loading early by calling functions that need it and discarding
 * their results.
 */
#include "app/toolkitwarmup.h"

#include "platform/async/detached.h"
#include "platform/async/mainthread.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>

namespace lv::ToolkitWarmUp {

void start()
{
    assertMainThread();
    detail::startOnSharedPool(TaskPriority::utility, [] { QImageReader::supportedImageFormats(); });
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QFont regular = QGuiApplication::font();
    QFont bold = regular;
    bold.setWeight(QFont::Bold);
    // Measuring text makes Qt load the engine for each weight; creating a QFont alone does not.
    for (const QFont& font : {regular, bold})
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("Lumvale"));
}

} // namespace lv::ToolkitWarmUp

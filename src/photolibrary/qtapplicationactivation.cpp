/*
 * Turns Qt's application state signal into the base class's became-active notice, ignoring changes
 * to other states.
 */
#include "photolibrary/qtapplicationactivation.h"

#include <QGuiApplication>

namespace lv {

QtApplicationActivation::QtApplicationActivation(QObject* parent)
    : ApplicationActivation(parent)
{
    // The application object has to exist by now, since qGuiApp is null before that.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            notifyBecameActive();
    });
}

} // namespace lv

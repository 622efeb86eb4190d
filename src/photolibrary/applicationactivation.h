#pragma once

#include <QObject>

namespace lv {

// Tells when the application becomes active. Tests call notifyBecameActive();
// the composition uses QtApplicationActivation. Main thread.
class ApplicationActivation : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void notifyBecameActive() { emit becameActive(); }

signals:
    void becameActive();
};

} // namespace lv

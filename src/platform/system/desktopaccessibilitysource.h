#pragma once

#include "platform/system/desktopaccessibility.h"

#include <QObject>

namespace lv {

// Where the desktop's accessibility settings come from. Main thread.
class DesktopAccessibilitySource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual DesktopAccessibility current() const = 0;

signals:
    // Emitted only when current() changed.
    void changed();
};

} // namespace lv

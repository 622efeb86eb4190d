#pragma once

#include "photolibrary/applicationactivation.h"

namespace lv {

// Becoming active is the application state turning to Qt::ApplicationActive.
class QtApplicationActivation : public ApplicationActivation {
    Q_OBJECT

public:
    explicit QtApplicationActivation(QObject* parent = nullptr);
};

} // namespace lv

#pragma once

#include "platform/async/task.h"

#include <QString>

class QAbstractButton;
class QMessageBox;

namespace lv {

// Opens `box` window-modal and waits for the user's answer: true when `yes` was the
// button clicked, false for any other button (Escape and the close button click the
// box's escape button). A box ended without a click, as a quit ends every open box,
// or destroyed with its window, throws CancellationError: nobody answered, so nothing
// may be decided or stored for the user. Main thread.
Task<bool> askInBox(QMessageBox* box, QAbstractButton* yes, QString function);

} // namespace lv

/*
 * Turns a message box's signals into one awaited answer. Either finished or destroyed resumes the
 * continuation, and a flag shared by both handlers keeps it from being resumed twice.
 */
#include "ui/design/questionbox.h"

#include "platform/async/continuation.h"
#include "platform/core/error.h"

#include <QMessageBox>

#include <memory>

namespace lv {

Task<bool> askInBox(QMessageBox* box, QAbstractButton* yes, QString function)
{
    return withCheckedContinuation<bool>(
        [box, yes](Continuation<bool> continuation) {
            // Shared ownership lets the flag outlive this function, which returns once the box is
            // open.
            const auto ended = std::make_shared<bool>(false);
            QObject::connect(
                box, &QDialog::finished, box,
                [box, yes, continuation, ended](int) {
                    *ended = true;
                    // Null when the box was closed by code and not through a button.
                    QAbstractButton* clicked = box->clickedButton();
                    if (!clicked)
                        continuation.resumeThrowing(std::make_exception_ptr(CancellationError()));
                    else
                        continuation.resume(clicked == yes);
                },
                Qt::SingleShotConnection);
            QObject::connect(box, &QObject::destroyed, [continuation, ended] {
                if (!*ended)
                    continuation.resumeThrowing(std::make_exception_ptr(CancellationError()));
            });
            // Opened last, so both handlers are in place before the box can end.
            box->open();
        },
        std::move(function));
}

} // namespace lv

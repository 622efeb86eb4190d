#include "ui/design/widgetauthorizationprompt.h"

#include "platform/async/continuation.h"
#include "platform/core/error.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace lv {

WidgetAuthorizationPrompt::WidgetAuthorizationPrompt(DialogParent parent)
    : m_parent(std::move(parent))
{
}

QString WidgetAuthorizationPrompt::messageText()
{
    return QStringLiteral("Allow Lumvale to read your photo library?");
}

QString WidgetAuthorizationPrompt::informativeText(const QString& libraryFolder)
{
    return QStringLiteral("Lumvale reads the photos and videos in “%1” to back them up into folders you choose. "
                          "It never changes the library.")
        .arg(libraryFolder);
}

QString WidgetAuthorizationPrompt::allowButtonText()
{
    return QStringLiteral("Allow");
}

QString WidgetAuthorizationPrompt::denyButtonText()
{
    return QStringLiteral("Don’t Allow");
}

Task<bool> WidgetAuthorizationPrompt::askForAccess(const QString& libraryFolder)
{
    auto* box = new QMessageBox(QMessageBox::Question, QString(), messageText(), QMessageBox::NoButton,
                                m_parent ? m_parent() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informativeText(libraryFolder));
    QPushButton* allow = box->addButton(allowButtonText(), QMessageBox::AcceptRole);
    box->addButton(denyButtonText(), QMessageBox::RejectRole);
    box->setDefaultButton(allow);
    m_box = box;
    auto answered = withCheckedContinuation<bool>(
        [box, allow](Continuation<bool> continuation) {
            const auto answered = std::make_shared<bool>(false);
            QObject::connect(
                box, &QDialog::finished, box,
                [box, allow, continuation, answered](int) {
                    *answered = true;
                    continuation.resume(box->clickedButton() == allow);
                },
                Qt::SingleShotConnection);
            // A box that goes unanswered, with its window at quit, ends the ask as cancelled
            // rather than leaving the asking task suspended for good.
            QObject::connect(box, &QObject::destroyed, [continuation, answered] {
                if (!*answered)
                    continuation.resumeThrowing(std::make_exception_ptr(CancellationError()));
            });
            box->open();
        },
        QStringLiteral("askForAccess"));
    co_return co_await std::move(answered);
}

} // namespace lv

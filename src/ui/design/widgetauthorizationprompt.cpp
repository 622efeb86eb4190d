/*
 * Puts a yes-or-no question in a message box and suspends the caller until askInBox() delivers the
 * answer. The box deletes itself on close, and m_box, a QPointer, then turns null without any
 * clean-up here.
 */
#include "ui/design/widgetauthorizationprompt.h"

#include "ui/design/questionbox.h"

#include <QMessageBox>
#include <QPushButton>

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
    // The parent is looked up for each question rather than once at construction, so the box
    // attaches to whatever window m_parent names at that moment. An empty m_parent gives a box
    // without a parent.
    auto* box = new QMessageBox(QMessageBox::Question, QString(), messageText(), QMessageBox::NoButton,
                                m_parent ? m_parent() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informativeText(libraryFolder));
    QPushButton* allow = box->addButton(allowButtonText(), QMessageBox::AcceptRole);
    // As the box's one button with the reject role, this is also what Escape stands for.
    box->addButton(denyButtonText(), QMessageBox::RejectRole);
    box->setDefaultButton(allow);
    // Recorded before the wait, so openBox() can reach the box while the coroutine is suspended.
    m_box = box;
    Task<bool> asking = askInBox(box, allow, QStringLiteral("askForAccess"));
    co_return co_await std::move(asking);
}

} // namespace lv

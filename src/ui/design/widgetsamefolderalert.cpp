/*
 * Asks in a warning box whether a folder is the same destination or a new one, and maps the bool
 * from askInBox() to a FolderSelectionDecision. The box deletes itself on close, which also clears
 * m_box.
 */
#include "ui/design/widgetsamefolderalert.h"

#include "ui/design/questionbox.h"

#include <QMessageBox>
#include <QPushButton>

namespace lv {

// Held through a QPointer, so a destroyed parent yields null when the box is made.
WidgetSameFolderAlert::WidgetSameFolderAlert(QWidget* parent)
    : WidgetSameFolderAlert([parent = QPointer(parent)]() -> QWidget* { return parent; })
{
}

WidgetSameFolderAlert::WidgetSameFolderAlert(DialogParent parent)
    : m_parent(std::move(parent))
{
}

Task<FolderSelectionDecision> WidgetSameFolderAlert::askIfSameFolder(const QString& folder)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), messageText(), QMessageBox::NoButton,
                                m_parent ? m_parent() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(informativeText(folder));
    QPushButton* sameButton = box->addButton(sameFolderButtonText(), QMessageBox::AcceptRole);
    // The only button with the reject role, so Escape maps to the new-folder choice, not to the
    // default button.
    box->addButton(newFolderButtonText(), QMessageBox::RejectRole);
    box->setDefaultButton(sameButton);
    m_box = box;
    Task<bool> asking = askInBox(box, sameButton, QStringLiteral("askIfSameFolder"));
    const bool same = co_await std::move(asking);
    co_return same ? FolderSelectionDecision::sameDestination : FolderSelectionDecision::newDestination;
}

} // namespace lv

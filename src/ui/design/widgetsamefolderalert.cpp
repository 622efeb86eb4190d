#include "ui/design/widgetsamefolderalert.h"

#include "platform/async/continuation.h"

#include <QMessageBox>
#include <QPushButton>

namespace lv {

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
    QPushButton* same = box->addButton(sameFolderButtonText(), QMessageBox::AcceptRole);
    box->addButton(newFolderButtonText(), QMessageBox::RejectRole);
    box->setDefaultButton(same);
    m_box = box;
    auto answered = withCheckedContinuation<FolderSelectionDecision>(
        [box, same](Continuation<FolderSelectionDecision> continuation) {
            QObject::connect(
                box, &QDialog::finished, box,
                [box, same, continuation](int) {
                    continuation.resume(box->clickedButton() == same ? FolderSelectionDecision::sameDestination
                                                                     : FolderSelectionDecision::newDestination);
                },
                Qt::SingleShotConnection);
            box->open();
        },
        QStringLiteral("askIfSameFolder"));
    co_return co_await std::move(answered);
}

} // namespace lv

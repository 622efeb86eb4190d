/*
 * Opens the question without blocking: open() returns the box at once, and the answer arrives
 * later through buttonClicked, which passes to confirm() when the destructive button was the one
 * clicked.
 */
#include "ui/export/supersedeconfirmation.h"

#include "export/exportmanager.h"

#include <QAbstractButton>
#include <QPushButton>

namespace lv {

QMessageBox* SupersedeConfirmation::open(QWidget* parent, ExportManager& exports, const QString& actionName,
                                         std::function<void()> action)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kTitle), QString::fromUtf8(kTitle),
                                QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromUtf8(kMessage));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton* run
        = box->addButton(QStringLiteral("Run ") + actionName + QStringLiteral(" Now"), QMessageBox::DestructiveRole);
    QAbstractButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel takes both Return and Escape, so a stray key press leaves the automatic run going.
    box->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    const QPointer<ExportManager> manager = &exports;
    // The handler runs after open() has returned, so it captures copies, not references to the
    // arguments. With the box as context the connection ends with it, and a null manager pointer
    // means the action is not run either.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [run, manager, action = std::move(action)](QAbstractButton* clicked) {
                         if (clicked == run && manager)
                             confirm(*manager, action);
                     });
    box->open();
    return box;
}

void SupersedeConfirmation::confirm(ExportManager& exports, const std::function<void()>& action)
{
    // The automatic run may have ended while the question was open; superseding then
    // would cancel a manual export started meanwhile from another window.
    if (exports.isAutoSyncRunActive())
        exports.supersedeAutoRunForManualExport();
    action();
}

} // namespace lv

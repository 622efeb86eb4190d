/*
 * Opens a directory dialog without blocking and turns its finished signal into a coroutine result:
 * the chosen path, or no value on cancel. chooseFolder() picks the start folder, has makeDialog()
 * build the dialog and waits on a continuation that the signal resumes. The dialog deletes itself
 * on close, after which m_dialog reads null.
 */
#include "ui/design/widgetfolderpanel.h"

#include "platform/async/continuation.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace lv {

// The widget is held weakly, so a panel that outlives it opens a dialog without a parent instead
// of using a dangling pointer.
WidgetFolderPanel::WidgetFolderPanel(QWidget* parent)
    : WidgetFolderPanel([parent = QPointer(parent)]() -> QWidget* { return parent; })
{
}

WidgetFolderPanel::WidgetFolderPanel(DialogParent parent)
    : m_parent(std::move(parent))
{
}

QString WidgetFolderPanel::startFolder(const std::optional<QString>& current, const QString& pictures,
                                       const QString& home)
{
    // For a current folder /data/photos/backup this gives /data/photos, so the folder in use
    // appears in the list. With no current folder the string is empty and the loop skips it.
    const QString parent = current ? QFileInfo(*current).absolutePath() : QString();
    for (const QString& candidate : {parent, pictures}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return candidate;
    }
    // The last resort, returned without a check.
    return home;
}

Task<std::optional<QString>> WidgetFolderPanel::chooseFolder(std::optional<QString> current)
{
    QFileDialog* dialog = makeDialog(startFolder(
        current, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath()));
    m_dialog = dialog;
    auto answered = withCheckedContinuation<std::optional<QString>>(
        [dialog](Continuation<std::optional<QString>> continuation) {
            // Connected before open(), so the result can't be missed. finished is emitted for both
            // accept and reject, and the single-shot connection resumes the continuation at most
            // once.
            QObject::connect(
                dialog, &QDialog::finished, dialog,
                [dialog, continuation](int result) {
                    // The result code is tested as well as the list, because selectedFiles() can
                    // hold a path even after a cancel.
                    const QStringList chosen = dialog->selectedFiles();
                    continuation.resume(result == QDialog::Accepted && !chosen.isEmpty()
                                            ? std::optional(chosen.first())
                                            : std::nullopt);
                },
                Qt::SingleShotConnection);
            dialog->open();
        },
        QStringLiteral("chooseFolder"));
    co_return co_await std::move(answered);
}

QFileDialog* WidgetFolderPanel::makeDialog(const QString& start) const
{
    auto* dialog = new QFileDialog(m_parent ? m_parent() : nullptr, title(), start);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, prompt());
    // Only Qt's own dialog has a layout to carry the message; the desktop's has no room for it.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(new QLabel(message(), dialog), grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

} // namespace lv

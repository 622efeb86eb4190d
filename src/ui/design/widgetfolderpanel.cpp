#include "ui/design/widgetfolderpanel.h"

#include "platform/async/continuation.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace lv {

WidgetFolderPanel::WidgetFolderPanel(QWidget* parent)
    : WidgetFolderPanel([parent = QPointer(parent)]() -> QWidget* { return parent; })
{
}

WidgetFolderPanel::WidgetFolderPanel(DialogParent parent)
    : m_parent(std::move(parent))
{
}

Task<std::optional<QString>> WidgetFolderPanel::chooseFolder()
{
    QFileDialog* dialog = makeDialog();
    m_dialog = dialog;
    auto answered = withCheckedContinuation<std::optional<QString>>(
        [dialog](Continuation<std::optional<QString>> continuation) {
            QObject::connect(
                dialog, &QDialog::finished, dialog,
                [dialog, continuation](int result) {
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

QFileDialog* WidgetFolderPanel::makeDialog() const
{
    auto* dialog = new QFileDialog(m_parent ? m_parent() : nullptr, title());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The native dialog cannot carry the message.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, prompt());
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(new QLabel(message(), dialog), grid->rowCount(), 0, 1, grid->columnCount());
    return dialog;
}

} // namespace lv

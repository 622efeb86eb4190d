#pragma once

#include "destination/folderpanel.h"

#include "ui/design/dialogparent.h"

#include <QFileDialog>
#include <QPointer>

class QWidget;

namespace lv {

// The folder chooser: the desktop's own dialog where it has one, else Qt's, with
// the message below its list. It opens beside the folder in use, else in
// Pictures, else in the home folder.
class WidgetFolderPanel : public FolderPanel {
public:
    explicit WidgetFolderPanel(QWidget* parent = nullptr);
    explicit WidgetFolderPanel(DialogParent parent);

    Task<std::optional<QString>> chooseFolder(std::optional<QString> current) override;

    // The first of: the parent of `current`, `pictures`, `home`, that is a folder.
    static QString startFolder(const std::optional<QString>& current, const QString& pictures, const QString& home);

    // The dialog while it is open.
    QFileDialog* openDialog() const { return m_dialog; }

private:
    QFileDialog* makeDialog(const QString& start) const;

    DialogParent m_parent;
    QPointer<QFileDialog> m_dialog;
};

} // namespace lv

#pragma once

#include "destination/folderpanel.h"

#include "ui/design/dialogparent.h"

#include <QFileDialog>
#include <QPointer>

class QWidget;

namespace lv {

// The folder chooser as a window-modal file dialog.
class WidgetFolderPanel : public FolderPanel {
public:
    explicit WidgetFolderPanel(QWidget* parent = nullptr);
    explicit WidgetFolderPanel(DialogParent parent);

    Task<std::optional<QString>> chooseFolder() override;

    // The dialog while it is open.
    QFileDialog* openDialog() const { return m_dialog; }

private:
    QFileDialog* makeDialog() const;

    DialogParent m_parent;
    QPointer<QFileDialog> m_dialog;
};

} // namespace lv

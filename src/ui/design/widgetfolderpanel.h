#pragma once

#include "destination/folderpanel.h"

#include <QPointer>

class QFileDialog;
class QWidget;

namespace lv {

// The folder chooser as a window-modal file dialog.
class WidgetFolderPanel : public FolderPanel {
public:
    explicit WidgetFolderPanel(QWidget* parent = nullptr);

    Task<std::optional<QString>> chooseFolder() override;

    // The dialog while it is open.
    QFileDialog* openDialog() const { return m_dialog; }

private:
    QFileDialog* makeDialog() const;

    QPointer<QWidget> m_parent;
    QPointer<QFileDialog> m_dialog;
};

} // namespace lv

#pragma once

#include "destination/samefolderalert.h"

#include <QPointer>

class QMessageBox;
class QWidget;

namespace lv {

// The same-folder question as a window-modal warning box.
class WidgetSameFolderAlert : public SameFolderAlert {
public:
    explicit WidgetSameFolderAlert(QWidget* parent = nullptr);

    Task<FolderSelectionDecision> askIfSameFolder(const QString& folder) override;

    // The box while it is open.
    QMessageBox* openBox() const { return m_box; }

private:
    QPointer<QWidget> m_parent;
    QPointer<QMessageBox> m_box;
};

} // namespace lv

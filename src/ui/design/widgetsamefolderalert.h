#pragma once

#include "destination/samefolderalert.h"

#include "ui/design/dialogparent.h"

#include <QMessageBox>
#include <QPointer>

class QWidget;

namespace lv {

// The same-folder question as a window-modal warning box.
class WidgetSameFolderAlert : public SameFolderAlert {
public:
    explicit WidgetSameFolderAlert(QWidget* parent = nullptr);
    explicit WidgetSameFolderAlert(DialogParent parent);

    Task<FolderSelectionDecision> askIfSameFolder(const QString& folder) override;

    // The box while it is open.
    QMessageBox* openBox() const { return m_box; }

private:
    DialogParent m_parent;
    QPointer<QMessageBox> m_box;
};

} // namespace lv

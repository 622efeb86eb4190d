#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace lv {

class ExportManager;

// A pane's export button: it runs its action at once, unless an Auto Export run
// is active at the press; then it first asks whether to supersede that run.
class AutoSyncAwareExportButton : public QPushButton {
    Q_OBJECT

public:
    // The label is `actionName`, shown as it stands; `exports` outlives the button.
    AutoSyncAwareExportButton(ExportManager& exports, const QString& actionName, std::function<void()> action,
                              QWidget* parent = nullptr);

    QString actionName() const { return m_actionName; }
    // A pane shown for another collection: the label follows.
    void setActionName(const QString& actionName);
    // The open question, if any.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void press();

    ExportManager& m_exports;
    QString m_actionName;
    std::function<void()> m_action;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace lv

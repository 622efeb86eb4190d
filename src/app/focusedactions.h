#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lv {

// "Import Existing Backup…" as the focused window offers it.
struct ImportBackupAction {
    std::function<void()> action;

    void operator()() const { action(); }
};

// The sidebar select-all item as the focused window offers it.
struct SelectAllSidebarItemsAction {
    QString label;
    std::function<void()> action;

    void operator()() const { action(); }
};

// What one main window's content publishes for the menu commands; setting
// none withdraws a value. Main thread.
class FocusedActions : public QObject {
    Q_OBJECT

public:
    // Set to true on a widget that handles Ctrl+A itself while it has focus.
    static constexpr auto kKeepsSelectAllProperty = "lumvaleKeepsSelectAll";

    using QObject::QObject;

    const std::optional<ImportBackupAction>& importBackupAction() const { return m_importBackupAction; }
    void setImportBackupAction(std::optional<ImportBackupAction> action);
    const std::optional<SelectAllSidebarItemsAction>& selectAllSidebarItemsAction() const
    {
        return m_selectAllSidebarItemsAction;
    }
    void setSelectAllSidebarItemsAction(std::optional<SelectAllSidebarItemsAction> action);

signals:
    void changed();

private:
    std::optional<ImportBackupAction> m_importBackupAction;
    std::optional<SelectAllSidebarItemsAction> m_selectAllSidebarItemsAction;
};

} // namespace lv

/*
 * Replaces or withdraws a window's actions. One signal serves both and is emitted after each
 * store, even when the same action is set again.
 */
#include "app/focusedactions.h"

namespace lv {

void FocusedActions::setImportBackupAction(std::optional<ImportBackupAction> action)
{
    m_importBackupAction = std::move(action);
    emit changed();
}

void FocusedActions::setSelectAllSidebarItemsAction(std::optional<SelectAllSidebarItemsAction> action)
{
    m_selectAllSidebarItemsAction = std::move(action);
    emit changed();
}

} // namespace lv

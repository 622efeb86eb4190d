/*
 * Runs the stored action on a click or, while an auto-sync run is active, passes it to a
 * confirmation instead. The manager is asked at each press, so the button keeps no run state that
 * could go stale.
 */
#include "ui/export/autosyncawareexportbutton.h"

#include "export/exportmanager.h"
#include "ui/export/supersedeconfirmation.h"

namespace lv {

AutoSyncAwareExportButton::AutoSyncAwareExportButton(ExportManager& exports, const QString& actionName,
                                                     std::function<void()> action, QWidget* parent)
    : QPushButton(actionName, parent)
    , m_exports(exports)
    , m_actionName(actionName)
    , m_action(std::move(action))
{
    connect(this, &QPushButton::clicked, this, &AutoSyncAwareExportButton::press);
}

void AutoSyncAwareExportButton::setActionName(const QString& actionName)
{
    m_actionName = actionName;
    setText(actionName);
}

void AutoSyncAwareExportButton::press()
{
    if (!m_exports.isAutoSyncRunActive()) {
        m_action();
        return;
    }
    // The QPointer lets confirmation() return null once the box is destroyed.
    m_confirmation = SupersedeConfirmation::open(this, m_exports, m_actionName, m_action);
}

} // namespace lv

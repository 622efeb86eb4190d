/*
 * Chooses one recovery banner from two problem flags and passes a tap on it on as the prompt's own
 * signal. The owner must call showProblems() again when a flag changes, because nothing here
 * watches the services.
 */
#include "ui/settings/autoexportrecoveryprompt.h"

#include "ui/settings/migrationconflictbanner.h"
#include "ui/settings/safetyconfirmationbanner.h"

#include <QVBoxLayout>

namespace lv {

AutoExportRecoveryPrompt::Banner AutoExportRecoveryPrompt::bannerFor(bool hasMigrationConflict,
                                                                     bool needsSafetyConfirmation)
{
    // With both flags set the conflict wins, so the confirmation appears only once a later call
    // reports no conflict.
    if (hasMigrationConflict)
        return Banner::migrationConflict;
    return needsSafetyConfirmation ? Banner::safetyConfirmation : Banner::none;
}

AutoExportRecoveryPrompt::AutoExportRecoveryPrompt(QWidget* parent)
    : QWidget(parent)
    , m_conflict(new MigrationConflictBanner(this))
    , m_safety(new SafetyConfirmationBanner(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(m_conflict);
    layout->addWidget(m_safety);
    connect(m_conflict, &RecoveryBanner::tapped, this, &AutoExportRecoveryPrompt::showMigrationRecovery);
    connect(m_safety, &RecoveryBanner::tapped, this, &AutoExportRecoveryPrompt::showSafetyConfirmation);
    showProblems(false, false);
}

void AutoExportRecoveryPrompt::showProblems(bool hasMigrationConflict, bool needsSafetyConfirmation)
{
    m_banner = bannerFor(hasMigrationConflict, needsSafetyConfirmation);
    m_conflict->setVisible(m_banner == Banner::migrationConflict);
    m_safety->setVisible(m_banner == Banner::safetyConfirmation);
    // Hiding the prompt itself also drops its 6-pixel margins, so the form shows no gap when there
    // is no problem.
    setVisible(m_banner != Banner::none);
}

} // namespace lv

#pragma once

#include <QWidget>

namespace lv {

class MigrationConflictBanner;
class SafetyConfirmationBanner;

// The first item of the Auto Export form: the banner of the destination problem
// that holds Auto Export back, the conflict before the confirmation, or nothing.
class AutoExportRecoveryPrompt : public QWidget {
    Q_OBJECT

public:
    enum class Banner { none, migrationConflict, safetyConfirmation };

    static Banner bannerFor(bool hasMigrationConflict, bool needsSafetyConfirmation);

    explicit AutoExportRecoveryPrompt(QWidget* parent = nullptr);

    void showProblems(bool hasMigrationConflict, bool needsSafetyConfirmation);
    Banner banner() const { return m_banner; }
    MigrationConflictBanner* migrationConflictBanner() const { return m_conflict; }
    SafetyConfirmationBanner* safetyConfirmationBanner() const { return m_safety; }

signals:
    void showMigrationRecovery();
    void showSafetyConfirmation();

private:
    Banner m_banner = Banner::none;
    MigrationConflictBanner* m_conflict = nullptr;
    SafetyConfirmationBanner* m_safety = nullptr;
};

} // namespace lv
